// Inspecting the image of the reference room beside its floor: reading the file and computing
// the CRC of every frame. The inspection is timed alone (checks and block layouts), with the
// readable report and with the JSON report.

#include <benchmark/benchmark.h>
#include <memory>

#include <cstdio>
#include <filesystem>
#include <string>

#include "internal/image/crc_text.h"
#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/platform/crc16.h"
#include "internal/service/compile/build.h"
#include "reference_room.h"

namespace {

// A constant rather than the clock, so the release time handed to Build is the same on every run.
const platform::Time kRelease{1741306150, 0, 8 * 3600};

// The reference room's image in a file of its own, written once.
const std::string& imagePath() {
  // Runs once, at the first call. The benchmarks fetch the path before their timing loops, so
  // building and writing the image is not timed.
  static const std::string path = [] {
    const compile::Image image =
        compile::Build(std::make_shared<const domain::ConfigData>(benchroom::referenceRoom()),
                       benchroom::referenceContext(), kRelease);
    std::string p = (std::filesystem::temp_directory_path() / "bench_roomimage.bin").string();
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(image.bytes.data(), 1, image.bytes.size(), f);
    std::fclose(f);
    return p;
  }();
  return path;
}

std::string readFile(const std::string& path) {
  std::string content;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
  std::fclose(f);
  return content;
}

void BM_ReadAndCrc(benchmark::State& state) {
  const std::string& path = imagePath();
  std::size_t frames = 0, bytes = 0;
  for (auto _ : state) {
    const std::string image = readFile(path);
    std::string_view rest = image;
    unsigned sum = 0;
    // Reset on each pass, so the counter gives the frames of one image, not of the whole run.
    frames = 0;
    while (rest.size() >= 10) {
      // The length is two bytes, low byte first: 0x2C 0x01 gives 44 + 256 = 300. The casts to
      // unsigned char keep bytes from 0x80 up from turning negative.
      std::size_t length = static_cast<unsigned char>(rest[2]) |
                           static_cast<std::size_t>(static_cast<unsigned char>(rest[3])) << 8;
      // The length counts the 10 leading bytes too. Below 10, length - 10 would wrap around, and
      // zero would never advance; above rest.size(), remove_prefix would run past the end.
      if (length < 10 || length > rest.size()) break;
      sum += platform::crc16Modbus(rest.substr(10, length - 10));
      rest.remove_prefix(length);
      ++frames;
    }
    bytes = image.size();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["image_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadAndCrc)->Unit(benchmark::kMicrosecond);

// The file is read inside the timing, as in BM_ReadAndCrc, so the two times can be compared
// directly.
void BM_Inspect(benchmark::State& state) {
  const std::string& path = imagePath();
  for (auto _ : state) {
    const std::string image = readFile(path);
    // The local string does not hide the namespace here: a name before :: is looked up among
    // namespaces and types only.
    image::Inspection in = image::inspect(image);
    if (!in.sound()) state.SkipWithError("the reference room's image is not sound");
    benchmark::DoNotOptimize(in);
  }
}
BENCHMARK(BM_Inspect)->Unit(benchmark::kMicrosecond);

void BM_InspectTextReport(benchmark::State& state) {
  const std::string& path = imagePath();
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string image = readFile(path);
    std::string out;
    image::appendTextReport(out, image::inspect(image));
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["report_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_InspectTextReport)->Unit(benchmark::kMicrosecond);

void BM_InspectJsonReport(benchmark::State& state) {
  const std::string& path = imagePath();
  for (auto _ : state) {
    const std::string image = readFile(path);
    // Starts empty on each pass, so growing the string counts towards the report's time.
    std::string out;
    image::appendJsonReport(out, image::inspect(image));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_InspectJsonReport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
