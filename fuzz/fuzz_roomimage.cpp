// libFuzzer target: the image reader, its reports and the diff on arbitrary bytes. Besides
// the sanitizers' checks it asserts what must hold for every input:
// - every frame's data and every fault offset lie within the input;
// - a sound image has frames numbered 1..n of n and a length that is a multiple of 4;
// - the JSON report reads back as JSON and says the same soundness;
// - an image compared with itself has no differences.
// The input is read both as it is and, when it is hex text, as the bytes it spells; its two
// halves are compared with each other.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/image/diff.h"
#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/platform/json.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void fuzzImage(std::string_view bytes) {
  const image::Inspection in = image::inspect(bytes);
  for (const auto& f : in.frames) {
    check(f.data.data() >= bytes.data() &&
              f.data.data() + f.data.size() <= bytes.data() + bytes.size(),
          "frame data outside the input");
    check(f.offset + 10 + f.data.size() <= bytes.size(), "frame beyond the input");
  }
  for (const auto& fault : in.faults) check(fault.offset <= bytes.size(), "fault offset beyond");
  if (in.sound()) {
    check(bytes.size() % 4 == 0, "sound image of a length that is no multiple of 4");
    for (std::size_t i = 0; i < in.frames.size(); ++i)
      check(in.frames[i].number == i + 1 && in.frames[i].total == in.frames.size() &&
                in.frames[i].crcOk,
            "sound image with a wrong frame header");
  }
  std::string text;
  image::appendTextReport(text, in);
  std::string json;
  image::appendJsonReport(json, in);
  auto doc = platform::json::parse(json);
  check(doc.has_value(), "JSON report does not read back");
  check(doc->at("sound").as_bool() == in.sound(), "JSON report says otherwise");
  check(image::diff(bytes, in, bytes, in).empty(), "an image differs from itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzzImage(input);
  const std::string spelled = image::imageBytes(input);
  if (spelled != input) fuzzImage(spelled);
  const std::string_view a = std::string_view(input).substr(0, size / 2);
  const std::string_view b = std::string_view(input).substr(size / 2);
  (void)image::diff(a, image::inspect(a), b, image::inspect(b));
  return 0;
}
