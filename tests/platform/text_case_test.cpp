/*
 * Table tests of trimSpace and toLower on UTF-8 text, covering white space and letters beyond
 * ASCII as well as invalid bytes, which both functions leave in place.
 */
#include <gtest/gtest.h>

#include "internal/platform/text.h"

namespace {

TEST(TrimSpace, UnicodeWhiteSpace) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"  \t\n\v\f\r", ""},
      {" a b ", "a b"},
      {"\u3000主机\u3000", "主机"},
      {"\u00a0x\u0085", "x"},
      {"\u2003\u2028y\u205f", "y"},
      {"\u200bz", "\u200bz"},  // zero-width space is not white space
      {"\xff ", "\xff"},       // invalid bytes stop the trim but stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::text::trimSpace(c.in), c.want);
  }
}

TEST(ToLower, UnicodeLetters) {
  // The last letter of ΣΑΣ becomes σ and not the word-final ς, so the mapping does not depend on a
  // letter's position.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"ABC xyz 123", "abc xyz 123"},
      {"ÄÖÜ", "äöü"},
      {"ΣΑΣ", "σασ"},
      {"ПРИВЕТ", "привет"},
      {"ＡＢＣ", "ａｂｃ"},  // full-width Latin
      {"中文不变", "中文不变"},
      {"A\xff"
       "B",
       "a\xff"
       "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(platform::text::toLower(c.in), c.want);
  }
}

}  // namespace
