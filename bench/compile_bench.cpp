// Compile of a large reference room into its answer's JSON text, beside the floor for the same
// image: one MD5, the image's lower-case hex, and the upper-case spaced hex of every frame.

#include <benchmark/benchmark.h>
#include <memory>

#include <string>
#include <vector>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/compile/build.h"
#include "internal/service/compile/compile_log.h"
#include "reference_room.h"

namespace {

using benchroom::referenceContext;
using benchroom::referenceRoom;

const platform::Time kRelease{1741306150, 0, 8 * 3600};

void BM_CompileToJson(benchmark::State& state) {
  const auto config = std::make_shared<const domain::ConfigData>(referenceRoom());
  const domain::CompileContext context = referenceContext();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const compile::Image image = compile::Build(config, context, kRelease);
    std::string text;
    compile::appendAnswerJson(text, image);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CompileToJson)->Unit(benchmark::kMicrosecond);

// The unavoidable work of an answer for the same image: its MD5 and lower-case hex, and the
// upper-case spaced hex of each frame.
void BM_Floor(benchmark::State& state) {
  const auto config = std::make_shared<const domain::ConfigData>(referenceRoom());
  const compile::Image image = compile::Build(config, referenceContext(), kRelease);
  if (image.refused()) {
    state.SkipWithError("the reference room was refused");
    return;
  }
  std::vector<std::string_view> frames;
  std::string_view rest = image.bytes;
  while (rest.size() >= 10 && static_cast<unsigned char>(rest[0]) == 0xCC) {
    std::size_t length = static_cast<unsigned char>(rest[2]) |
                         static_cast<std::size_t>(static_cast<unsigned char>(rest[3])) << 8;
    frames.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  }
  for (auto _ : state) {
    std::string md5 = platform::crypto::md5Hex(image.bytes);
    std::string hex = platform::crypto::hex(image.bytes);
    benchmark::DoNotOptimize(md5);
    benchmark::DoNotOptimize(hex);
    for (auto frame : frames) {
      std::string spaced = compile::spacedUpperHex(frame);
      benchmark::DoNotOptimize(spaced);
    }
  }
  state.counters["image_bytes"] = static_cast<double>(image.bytes.size());
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMicrosecond);

// Breakdown: the image and its log alone, without the answer's MD5, hex and JSON.
void BM_BuildOnly(benchmark::State& state) {
  const auto config = std::make_shared<const domain::ConfigData>(referenceRoom());
  const domain::CompileContext context = referenceContext();
  for (auto _ : state) {
    compile::Image image = compile::Build(config, context, kRelease);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_BuildOnly)->Unit(benchmark::kMicrosecond);

// Breakdown: the answer's JSON text of an already compiled room.
void BM_AnswerTextOnly(benchmark::State& state) {
  const auto config = std::make_shared<const domain::ConfigData>(referenceRoom());
  const compile::Image image = compile::Build(config, referenceContext(), kRelease);
  for (auto _ : state) {
    std::string text;
    compile::appendAnswerJson(text, image);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_AnswerTextOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
