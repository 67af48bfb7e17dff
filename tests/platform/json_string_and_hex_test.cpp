#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "internal/platform/crypto.h"
#include "internal/platform/json.h"
#include "internal/platform/utf8.h"
#include "tests/support/appended_strings.h"

namespace platform {
namespace {

TEST(JsonWriteString, EscapesAndCopiesRuns) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  // Inputs with a NUL pass an explicit length, since a plain literal would end at it. The literal
  // with \xff is split in two because a following b would be read as one more hex digit.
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
      {"two- and four-byte characters stay", "é😀", R"("é😀")"},
      {"overlong three-byte form replaced byte by byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"overlong two-byte form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"lead byte without its continuation", "\xe4\xb8x", R"("\ufffd\ufffdx")"},
      {"lone continuation byte", "a\x80", R"("a\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Text already in the string shows that the quoted value is appended and the old content
    // survives.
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
      {"é", "é"},
      {"😀", "😀"},
      {"\xe4\xb8", R"(\ufffd\ufffd)"},
      {"~", "~"},
  };
  for (const auto& special : specials) {
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(special.want + " at " + std::to_string(at));
      // Both runs together hold 40 bytes, so only the position of the special piece changes: at 3
      // it follows aaa and precedes 37 b's.
      std::string before(at, 'a'), after(40 - at, 'b');
      std::string out;
      json::writeString(out, before + special.in + after);
      EXPECT_EQ(out, '"' + before + special.want + after + '"');
    }
  }
}

// Random mixes of plain bytes, escapes and valid and broken UTF-8 pieces, against the rules
// applied one character at a time.
TEST(JsonWriteString, AgreesWithTheCharacterByCharacterRules) {
  auto reference = [](std::string_view s) {
    std::string out = "\"";
    // Holds a backslash, u, four digits and the final NUL: seven bytes, enough because the values
    // printed here stay below 0x10000.
    char buf[8];
    for (std::size_t i = 0; i < s.size();) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c < 0x80) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c == '\n') {
          out += "\\n";
        } else if (c == '\r') {
          out += "\\r";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
        ++i;
        continue;
      }
      // A bad sequence moves on by a single byte, so \xe4\xb8 at the end yields two replacements,
      // while a good character moves on by its full length.
      auto [cp, len] = utf8::decode(s.substr(i));
      if (cp == utf8::kInvalid) {
        out += "\\ufffd";
        ++i;
      } else if (cp == 0x2028 || cp == 0x2029) {
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
        out += buf;
        i += len;
      } else {
        out += s.substr(i, len);
        i += len;
      }
    }
    return out + '"';
  };
  // Neighbouring pieces may join into something neither is alone: \xc2 followed by \x80 is the
  // valid character U+0080, and \xe2\x80 followed by \x80 is U+2000.
  const std::string_view pieces[] = {"a",
                                     "Z0 ",
                                     "\"",
                                     "\\",
                                     "<",
                                     "&",
                                     "\n",
                                     "\x01",
                                     "主",
                                     "é",
                                     "😀",
                                     "\u2028",
                                     "\u2029",
                                     "\xe2\x80",
                                     "\xe0\x80\x80",
                                     "\xed\xa0\x80",
                                     "\xc2",
                                     "\x80",
                                     "\xff",
                                     "0123456789abcdef"};
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string in;
    int count = static_cast<int>(random() % 24);
    for (int k = 0; k < count; ++k) in += pieces[random() % std::size(pieces)];
    std::string out;
    json::writeString(out, in);
    // Stops at the first mismatch; the input is shown in hex because broken UTF-8 would not print
    // legibly.
    ASSERT_EQ(out, reference(in)) << "input bytes: " << crypto::hex(in);
  }
}

// Every byte of a string may grow to six; strings around the length written through a
// buffer of its own must come out whole.
TEST(JsonWriteString, LongestGrowthAroundTheShortStringLength) {
  auto repeated = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  for (std::size_t n : {63, 64, 65, 200}) {
    SCOPED_TRACE(n);
    std::string out;
    // At n = 64 this must give 64 * 6 + 2 = 386 characters, the two being the quotes.
    json::writeString(out, repeated("\x01", n));
    EXPECT_EQ(out, '"' + repeated(R"(\u0001)", n) + '"');
    out.clear();
    json::writeString(out, repeated("\xff", n));
    EXPECT_EQ(out, '"' + repeated(R"(\ufffd)", n) + '"');
  }
}

// A default view has a null data pointer as well as length zero, and must still give two quotes.
TEST(JsonWriteString, EmptyViewWithoutData) {
  std::string out;
  json::writeString(out, std::string_view{});
  EXPECT_EQ(out, "\"\"");
}

TEST(CryptoHex, LowerCaseTwoDigitsPerByte) {
  EXPECT_EQ(crypto::hex(std::string_view()), "");
  EXPECT_EQ(crypto::hex(std::string("\x00\x0f\xcc\xc0\xff", 5)), "000fccc0ff");
}

// appendHex adds exactly two digits per byte after what the string held, whether the string
// has room or must grow.
TEST(CryptoHex, AppendsExactlyItsDigitsWhateverTheStringHeld) {
  for (const auto& c : support::appendStarts()) {
    for (std::size_t n : {0, 1, 7, 8, 14, 16, 20, 31, 33, 500, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(n) + " bytes");
      std::string bytes, want = c.text;
      for (std::size_t i = 0; i < n; ++i) {
        // The factor 37 is odd, so 256 successive bytes take every value once, and the sizes 500
        // and 4096 cover all of them. The first two bytes are 0b and 30.
        bytes += static_cast<char>(i * 37 + 11);
        char digits[3];
        // Where char is signed, a byte such as 0x8b would widen to ffffff8b without the cast, and
        // the buffer would keep only ff.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes.back()));
        want += digits;
      }
      std::string out = c.make();
      crypto::appendHex(out, bytes);
      EXPECT_EQ(out, want);
    }
  }
}

}  // namespace
}  // namespace platform
