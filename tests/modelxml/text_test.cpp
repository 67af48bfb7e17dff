/*
 * Pins the string helpers for trimming, finding Chinese characters and splitting an anchored
 * value, with incomplete UTF-8 among the inputs of the first two.
 */
#include "internal/service/modelxml/text.h"

#include <gtest/gtest.h>

namespace modelxml {
namespace {

TEST(TrimSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {" \t\r\n x y \v\f", "x y"},
      {"\u3000开关\u3000", "开关"},
      {"\u00A0a\u2003\u2029", "a"},
      {"\u0085a\u0085", "a"},
      {"   ", ""},
      {"", ""},
      {"a\u200Bb", "a\u200Bb"},  // zero-width space is not white space
      {"\xE3\x80", "\xE3\x80"},  // a truncated sequence stays
      {"x\xFF ", "x\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trimSpace(c.in), c.want);
  }
}

// The range runs from U+4E00 to U+9FA5 with both ends included, and the neighbours on either side
// are refused. \xE4\xB8 is U+4E00 without its last byte, so it does not count.
TEST(ContainsChinese, LooksForTheUnifiedIdeographRange) {
  struct Case {
    std::string in;
    bool want;
  };
  const Case cases[] = {
      {"开关", true},    {"LED灯", true},   {"\u4E00", true},    {"\u9FA5", true},
      {"\u9FA6", false}, {"\u4DFF", false}, {"123 abc", false},  {"，。", false},
      {"\u3400", false}, {"", false},       {"\xE4\xB8", false}, {"x\xE4\xB8\x80", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(containsChinese(c.in), c.want);
  }
}

// Text may contain commas, so [a,b,i18n_42] gives "a,b". The match must cover the whole string: a
// leading space already fails, so untrimmed input has to be trimmed first.
TEST(MatchAnchored, SplitsAtTheLastCommaBeforeTheAnchor) {
  auto m = matchAnchored("[a,b,i18n_42]");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Text, "a,b");
  EXPECT_EQ(m->Anchor, "i18n_42");
  for (const char* no : {"", "[]", "[,i18n_1]", "[x,i18n_]", "x,i18n_1]", "[x,i18n_1",
                         "[x,i18n_1x]", " [x,i18n_1]", "[xi18n_1]"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(matchAnchored(no));
  }
}

}  // namespace
}  // namespace modelxml
