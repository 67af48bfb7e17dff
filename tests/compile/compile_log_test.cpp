#include "internal/service/compile/compile_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/compile/bytes.h"
#include "tests/support/appended_strings.h"

namespace compile {
namespace {

// A frame's spaced hex is appended after what the string held, three characters per byte but
// the last, whether the string has room or must grow.
TEST(SpacedUpperHex, AppendsExactlyItsDigitsWhateverTheStringHeld) {
  for (const auto& c : support::appendStarts()) {
    for (std::size_t n : {0, 1, 5, 6, 10, 11, 20, 237, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " bytes");
      std::string bytes;
      for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 37 + 11);
      std::string out = c.make();
      appendSpacedUpperHex(out, bytes);
      EXPECT_EQ(out, c.text + compile_test::listing(bytes));
    }
  }
}

}  // namespace
}  // namespace compile
