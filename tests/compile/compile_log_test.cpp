#include "internal/service/compile/compile_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/compile/bytes.h"

namespace compile {
namespace {

// A frame's spaced hex is appended after what the string held, three characters per byte but
// the last, whether the string has room or must grow (when it grows, the library may hand the
// writer more room than was asked for; none of it may become part of the string).
TEST(SpacedUpperHex, AppendsExactlyItsDigitsWhateverTheStringHeld) {
  auto reserved = [](std::string s, std::size_t capacity) {
    s.reserve(capacity);
    return s;
  };
  struct Case {
    const char* name;
    std::string start;
  } cases[] = {
      {"empty", ""},
      {"short, in place", "ab"},
      {"short buffer full", std::string(15, 'x')},
      {"grown buffer full", reserved(std::string(40, 'x'), 40)},
      {"room to spare", reserved("ab", 1000)},
  };
  for (const auto& c : cases) {
    for (std::size_t n : {0, 1, 5, 6, 10, 11, 20, 237, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " bytes");
      std::string bytes;
      for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + 11);
      std::string out = c.start;
      appendSpacedUpperHex(out, bytes);
      EXPECT_EQ(out, c.start + compile_test::listing(bytes));
    }
  }
}

}  // namespace
}  // namespace compile
