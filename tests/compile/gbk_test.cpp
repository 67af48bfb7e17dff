/*
 * Checks the GBK encoder against the C library's iconv over the Basic Multilingual Plane, then
 * against fixed rows for text that is invalid or has no GBK form. Both helpers answer nullopt for
 * text that cannot be encoded, so their results compare directly.
 */
#include "internal/service/compile/gbk.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "internal/platform/utf8.h"
#include "tests/compile/bytes.h"

namespace compile {
namespace {

using compile_test::listing;

// The output starts with a marker, so a refused text also shows that appendGbk left the caller's
// string unchanged.
std::optional<std::string> encodeGbk(std::string_view text) {
  std::string out = "kept:";
  if (!appendGbk(out, text)) {
    EXPECT_EQ(out, "kept:");
    return std::nullopt;
  }
  return out.substr(5);
}

// What the C library's converter makes of a whole text.
std::optional<std::string> converted(std::string_view text) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  // Without a GBK converter every text would count as not encodable, and each character that
  // appendGbk does encode would be reported as a mismatch.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // Twice the input is enough room, as a GBK character takes at most two bytes and its UTF-8 form
  // at least one.
  std::string out(text.size() * 2, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t outLeft = out.size();
  bool ok = iconv(cd, &in, &inLeft, &dst, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Texts are encoded character by character; every character of the Basic Multilingual Plane,
// between ASCII letters, must come out as the converter writes the same text.
TEST(AppendGbk, EveryCharacterAsTheConverterWritesIt) {
  std::size_t mismatches = 0;
  for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
    // Surrogates have no valid UTF-8 form, so there is no text to compare.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string text = "a";
    platform::utf8::append(text, cp);
    text += "b";
    auto got = encodeGbk(text);
    auto want = converted(text);
    // Every mismatch is counted, but only the first five are printed.
    if (got != want && ++mismatches <= 5)
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": got "
                    << (got ? listing(*got) : "none") << ", want "
                    << (want ? listing(*want) : "none");
  }
  EXPECT_EQ(mismatches, 0u);
}

TEST(AppendGbk, TextsOutsideTheTable) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want;
  };
  // In the mixed row "1" is a literal of its own, because a hex escape would take it as a further
  // digit of \xC6.
  const Case cases[] = {
      {"ASCII only", "STM32", "STM32"},
      {"mixed", "A主灯1",
       "A\xD6\xF7\xB5\xC6"
       "1"},
      {"beyond the Basic Multilingual Plane", "主😀", std::nullopt},
      {"invalid UTF-8 after a character", "主\xFF", std::nullopt},
      {"invalid UTF-8 after a character beyond the plane", "😀\xFF", std::nullopt},
      {"overlong form", "主\xC0\xAF", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeGbk(c.text), c.want);
  }
}

}  // namespace
}  // namespace compile
