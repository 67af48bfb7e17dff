#include <gtest/gtest.h>

#include <string>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"

namespace platform {
namespace {

TEST(JsonWriteString, EscapesAndCopiesRuns) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain run", "abc DEF 123", R"("abc DEF 123")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"line feed, return, tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"NUL inside", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL stays", "\x7f", "\"\x7f\""},
      {"HTML-sensitive characters", "<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"Chinese stays", "主灯 on", R"("主灯 on")"},
      {"line and paragraph separators", "a\u2028b\u2029", R"("a\u2028b\u2029")"},
      {"invalid byte replaced",
       "a\xff"
       "b",
       R"("a\ufffdb")"},
      {"truncated sequence at the end", "ok\xe4\xb8", R"("ok\ufffd\ufffd")"},
      {"surrogate replaced byte by byte", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"escape at both ends", "<x>", R"("\u003cx\u003e")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix:";
    json::writeString(out, c.in);
    EXPECT_EQ(out, "prefix:" + c.want);
  }
}

// Long plain runs are scanned many bytes at a time: a byte that needs attention must be found
// wherever it falls in such a run, including the last bytes after the final whole group.
TEST(JsonWriteString, SpecialByteAtEveryPositionOfALongRun) {
  struct Special {
    std::string in;
    std::string want;
  };
  const Special specials[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"<", R"(\u003c)"},
      {">", R"(\u003e)"},
      {"&", R"(\u0026)"},
      {"\x1f", R"(\u001f)"},
      {"主", "主"},
      {"\xff", R"(\ufffd)"},
      {"\u2028", R"(\u2028)"},
      {" ", " "},
      {"~", "~"},
  };
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(special.want + " at " + std::to_string(at));
      std::string before(at, 'a'), after(40 - at, 'b');
      std::string out;
      json::writeString(out, before + special.in + after);
      EXPECT_EQ(out, '"' + before + special.want + after + '"');
    }
  }
}

TEST(CryptoHex, LowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(crypto::hex(std::string_view()), "");
  EXPECT_EQ(crypto::hex(std::string("\x00\x0f\xcc\xc0\xff", 5)), "000fccc0ff");
}

}  // namespace
}  // namespace platform
