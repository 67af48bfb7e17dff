#include "internal/domain/captcha.h"

#include <gtest/gtest.h>

namespace {

TEST(Captcha, IsMatch) {
  struct Case {
    const char* code;
    const char* input;
    bool want;
  } cases[] = {
      {"AB2Z", "AB2Z", true},
      {"AB2Z", "ab2z", true},
      {"AB2Z", "aB2z", true},
      {"AB2Z", "  ab2z\t\n", true},
      {"AB2Z", "\u3000AB2Z\u00a0", true},  // ideographic space, no-break space
      {"KS23", "\u212a\u017f23", true},    // Kelvin sign and long s fold onto k and s
      {"AB2Z", "AB2", false},
      {"AB2Z", "AB2ZZ", false},
      {"AB2Z", "A B2Z", false},
      {"AB2Z", "", false},
      {"AB2Z", "   ", false},
      {"AB2Z", "AB2\xff", false},
      {"AB2Z", "ＡＢ２Ｚ", false},  // full-width forms are other characters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " vs \"" + c.input + "\"");
    domain::Captcha captcha{.ID = "id", .Code = c.code, .SVG = "", .ExpiresAt = {}};
    EXPECT_EQ(captcha.IsMatch(c.input), c.want);
  }
}

}  // namespace
