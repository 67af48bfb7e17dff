/*
 * Compiles one room from files: the arguments become a set of paths and a time, the JSON files are
 * decoded into configuration, context and models, and the models then serve as the catalogue for
 * the compile. The answer is printed before the refusal check, so a refused image still shows its
 * errors on standard output. Bad arguments and files that fail to read, decode or write all end
 * through usageError with status 2.
 */
#include "cmd/roomimage/compile_command.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "cmd/roomimage/files.h"
#include "cmd/roomimage/models_file.h"
#include "internal/platform/clock.h"
#include "internal/platform/json.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/room_compile.h"

namespace roomimage {

namespace {

int usageError(const std::string& message) {
  std::fprintf(stderr, "roomimage compile: %s\n", message.c_str());
  return 2;
}

// Reads the JSON file at `path` into `out` with the rules the endpoint reads its body by.
template <class T>
platform::Status readJsonFile(const std::string& path, T& out) {
  auto text = readInput(path);
  if (!text) return std::unexpected(text.error());
  if (auto st = platform::json::decodeBody(*text, out); !st)
    return std::unexpected(st.error().wrap(path));
  return {};
}

struct Options {
  std::string config, context, models, at, out;
};

// Takes the arguments in one pass. A repeated flag overwrites its earlier value, while a second
// configuration path is an error. For `a.json --at T`, index 0 fills config, index 1 selects o.at,
// and the step to index 2 stores T there.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* target = a == "--context"  ? &o.context
                          : a == "--models" ? &o.models
                          : a == "--at"     ? &o.at
                          : a == "-o"       ? &o.out
                                            : nullptr;
    if (target != nullptr) {
      // The value is taken as it stands, even with a leading dash: `--at -o` stores "-o" as the
      // time, which fails later as a time rather than here.
      if (i + 1 == args.size()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      *target = args[++i];
    } else if (o.config.empty() && (a == "-" || !a.starts_with("-"))) {
      o.config = a;
    } else {
      error = "unexpected argument " + a;
      return std::nullopt;
    }
  }
  if (o.config.empty()) {
    error = "the configuration file is missing";
    return std::nullopt;
  }
  return o;
}

}  // namespace

int runCompile(const std::vector<std::string>& args) {
  std::string error;
  auto options = parse(args, error);
  if (!options) return usageError(error);

  domain::ConfigData config;
  if (auto st = readJsonFile(options->config, config); !st) return usageError(st.error().message());
  domain::CompileContext context;
  if (!options->context.empty())
    if (auto st = readJsonFile(options->context, context); !st)
      return usageError(st.error().message());
  std::vector<domain::DeviceModel> models;
  if (!options->models.empty())
    if (auto st = readJsonFile(options->models, models); !st)
      return usageError(st.error().message());
  // The clock is the default; give --at to make the release time independent of when the command
  // runs.
  platform::Time releaseTime = platform::Time::now();
  if (!options->at.empty()) {
    auto at = platform::parseRFC3339(options->at);
    if (!at) return usageError("--at " + options->at + ": not an RFC 3339 time");
    releaseTime = *at;
  }

  ModelsFile catalogue(std::move(models));
  const compile::Image image = service::compileRoom(
      platform::Context(), catalogue, std::make_shared<const domain::ConfigData>(std::move(config)),
      std::move(context), releaseTime);
  std::string answer;
  compile::appendAnswerJson(answer, image);
  answer += '\n';
  print(answer);
  // Leaving before the write keeps an existing output file untouched when the image is refused.
  if (image.refused()) return 1;
  if (!options->out.empty()) {
    // A failed write gives status 2 although the whole answer has already been printed.
    if (auto st = writeOutput(options->out, image.bytes); !st)
      return usageError(st.error().message());
  }
  return 0;
}

}  // namespace roomimage
