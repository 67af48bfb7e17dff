// roomimage: reads, compares and compiles room configuration images without a server.

#include <cstdio>
#include <string>
#include <vector>

#include "cmd/roomimage/compile_command.h"
#include "cmd/roomimage/files.h"
#include "cmd/version.h"
#include "internal/image/diff.h"
#include "internal/image/frames.h"
#include "internal/image/report.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  roomimage inspect [--json] FILE|-\n"
    "  roomimage diff A B\n"
    "  roomimage compile CONFIG.json [--context CONTEXT.json] [--models MODELS.json]\n"
    "                    [--at TIME] [-o OUT.bin]\n"
    "  roomimage --version\n"
    "Images are binary or hex text (the compile answer's datHex).\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// An empty file holds no image at all: it is unreadable, not a damaged image.
platform::Result<std::string> readImage(const std::string& path) {
  auto content = roomimage::readInput(path);
  if (!content) return content;
  if (content->empty()) return platform::fail(path + ": empty file");
  return image::imageBytes(std::move(*content));
}

// Exit status 0 for a sound image, 1 for a damaged one, 2 when the file cannot be read.
int runInspect(const std::vector<std::string>& args) {
  bool json = false;
  std::string path;
  for (const auto& a : args) {
    if (a == "--json" && !json)
      json = true;
    else if (path.empty() && (a == "-" || !a.starts_with("-")))
      path = a;
    else
      return usage();
  }
  if (path.empty()) return usage();
  auto bytes = readImage(path);
  if (!bytes) {
    std::fprintf(stderr, "roomimage inspect: %s\n", bytes.error().message().c_str());
    return 2;
  }
  const image::Inspection inspection = image::inspect(*bytes);
  std::string out;
  if (json)
    image::appendJsonReport(out, inspection);
  else
    image::appendTextReport(out, inspection);
  roomimage::print(out);
  return inspection.sound() ? 0 : 1;
}

// One tab-separated line per difference; exit status 0 when equal, 1 when they differ, 2
// when a file cannot be read. Faults of either image go to standard error.
int runDiff(const std::vector<std::string>& args) {
  // Standard input can be read only once.
  if (args.size() != 2 || (args[0] == "-" && args[1] == "-")) return usage();
  std::string bytes[2];
  image::Inspection inspections[2];
  for (int i = 0; i < 2; ++i) {
    auto read = readImage(args[i]);
    if (!read) {
      std::fprintf(stderr, "roomimage diff: %s\n", read.error().message().c_str());
      return 2;
    }
    bytes[i] = std::move(*read);
    inspections[i] = image::inspect(bytes[i]);
    for (const auto& f : inspections[i].faults)
      std::fprintf(stderr, "roomimage diff: %s: frame %zu, offset %zu: %s\n", args[i].c_str(),
                   f.frame, f.offset, f.what.c_str());
  }
  const auto differences = image::diff(bytes[0], inspections[0], bytes[1], inspections[1]);
  std::string out;
  for (const auto& d : differences)
    out += d.frame + '\t' + d.block + '\t' + d.path + '\t' + d.before + '\t' + d.after + '\n';
  roomimage::print(out);
  return differences.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "inspect") return runInspect(args);
  if (command == "diff") return runDiff(args);
  if (command == "compile") return roomimage::runCompile(args);
  if (command == "--version" && args.empty()) {
    std::printf("roomimage %s\n", version::kText);
    return 0;
  }
  return usage();
}
