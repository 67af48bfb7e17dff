// libFuzzer target: a room built from the fuzzer's bytes (every choice of the room generator
// read from them), compiled, and its compile answer checked. It asserts for every input:
// - the answer's text is one strict JSON document;
// - its datHex is the image, its datMd5 the image's MD5, and each log entry's bytes, name,
//   title and fields are those of its frame as the image reader reads them
//   (support/compile_answer_check.h);
// - the answer's text is the one written from its records (MakeResult).
// The generator never makes a room the compiler refuses. The seed corpus is written by
// seeds_compileanswer (scripts/fuzz.sh runs it): rooms from fixed seeds.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "internal/domain/compile_records.h"
#include "internal/platform/clock.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/compile/build.h"
#include "support/compile_answer_check.h"
#include "support/room_generator.h"

namespace {

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

// 2025-03-07 08:09:10 at +08:00: a fixed release time keeps a crash reproducible.
const platform::Time kRelease{1741306150, 0, 8 * 3600};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  roomgen::Choices choices(data, size);
  const roomgen::Room room = roomgen::generateRoom(choices);
  const compile::Image image = compile::Build(
      std::make_shared<const domain::ConfigData>(room.config), room.context, kRelease);
  check(!image.refused(), "the compiler refused a generated room");

  std::string text;
  compile::appendAnswerJson(text, image);
  auto answer = answercheck::parseStrict(text);
  check(answer.has_value(), answer ? "" : answer.error());
  const auto faults = answercheck::compileAnswerFaults(*answer, &image.bytes);
  check(faults.empty(), faults.empty() ? "" : faults.front());

  std::string fromRecords;
  domain::appendJson(fromRecords, compile::MakeResult(image));
  check(text == fromRecords, "the answer's text is not the one of its records");
  return 0;
}
