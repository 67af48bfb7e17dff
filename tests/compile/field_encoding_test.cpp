/*
 * Checks the encoders that turn text, version strings, times and integers into bytes of a set
 * width. A table row holds one input and the exact bytes expected, and listing() turns the result
 * into spaced hex so that a mismatch can be read. The rows sit at the edges: cutting and zero
 * padding at the width, malformed version parts, zone offsets and high bits that do not fit.
 */
#include <gtest/gtest.h>

#include "internal/service/compile/field_encoding.h"
#include "tests/compile/bytes.h"

namespace compile {
namespace {

using compile_test::fromHex;
using compile_test::listing;
using compile_test::localTime;
using compile_test::zeros;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(GbkFixed, EncodesCutsAndPads) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string want;
  };
  // The width counts bytes, not characters. In the split row "A" takes byte 1 and fifteen
  // characters take bytes 2 to 31, so byte 32 gets D6, the first half of the sixteenth character,
  // and its D0 is dropped.
  const Case cases[] = {
      {"ASCII", "AB", 32, fromHex("41 42") + zeros(30)},
      {"empty", "", 32, zeros(32)},
      {"Chinese in GBK", "主灯", 32, fromHex("D6 F7 B5 C6") + zeros(28)},
      {"euro sign as code page 936 has it", "€", 32, fromHex("80") + zeros(31)},
      {"17 Chinese characters keep the first 16", repeat("中", 17), 32,
       repeat(fromHex("D6 D0"), 16)},
      {"cut splits a two-byte character", "A" + repeat("中", 16), 32,
       fromHex("41") + repeat(fromHex("D6 D0"), 15) + fromHex("D6")},
      {"exactly the width, no terminator", repeat("x", 32), 32, repeat("x", 32)},
      {"a character without GBK code makes the whole text UTF-8", "主😀", 32,
       fromHex("E4 B8 BB F0 9F 98 80") + zeros(25)},
      {"UTF-8 fallback is cut at the width too", repeat("😀", 9), 32, repeat("😀", 8)},
      {"invalid UTF-8 is kept as it is", "\xFF中", 32, "\xFF中" + zeros(28)},
      {"surrogate encoded in UTF-8 is invalid", "\xED\xA0\x80", 32, "\xED\xA0\x80" + zeros(29)},
      {"64-byte field", "STM32F103", 64, "STM32F103" + zeros(55)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(gbkFixed(c.text, c.width)), listing(c.want));
  }
}

TEST(ToolVersionBytes, ReadsUpToFourDecimalParts) {
  struct Case {
    std::string_view version;
    std::string_view want;
  };
  // A part is read up to the first character that is no digit, so "2rc1" gives 2. A part with no
  // number in front gives 0 but still takes its place, as in "1..3". Only the low byte is stored:
  // 300 is 0x12C and leaves 2C, -1 leaves FF.
  const Case cases[] = {
      {"1.2.3", "01 02 03 00"},
      {"1.2.3.4.5", "01 02 03 04"},
      {"v1.2", "00 02 00 00"},
      {"", "00 00 00 00"},
      {"1.300", "01 2C 00 00"},
      {" 7.-1.+3.x", "07 FF 03 00"},
      {"2rc1.5", "02 05 00 00"},
      {"1..3", "01 00 03 00"},
      {"99999999999999999999", "FF 00 00 00"},
      {"- 5", "00 00 00 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(listing(toolVersionBytes(c.version)), c.want);
  }
}

TEST(ReleaseDate, BytesAndTextInTheTimesOwnZone) {
  struct Case {
    const char* name;
    platform::Time time;
    std::string_view bytes;
    std::string_view text;
  };
  // The year takes two bytes, high byte first: 07 E8 is 2024. The second row is 02:00 UTC on 1
  // January 2025; its offset of minus five hours moves it back to 21:00 on 31 December, which
  // changes day, month and year.
  const Case cases[] = {
      {"worked example", localTime(2025, 3, 7, 8, 9, 10, 8 * 3600), "07 E9 03 07 08 09 0A",
       "2025-03-07 08:09:10"},
      {"local date before the UTC date", platform::Time{1735696800, 0, -5 * 3600},
       "07 E8 0C 1F 15 00 00", "2024-12-31 21:00:00"},
      {"UTC midnight", localTime(2000, 1, 1, 0, 0, 0, 0), "07 D0 01 01 00 00 00",
       "2000-01-01 00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(releaseDateBytes(c.time)), c.bytes);
    EXPECT_EQ(releaseDateText(c.time), c.text);
  }
}

TEST(AppendLE, NarrowFieldsKeepTheLowBits) {
  struct Case {
    const char* name;
    std::int64_t value;
    std::size_t width;
    std::string_view want;
  };
  // 70000 is 0x11170: two bytes keep 0x1170, written 70 11, and the third byte brings back the
  // leading 01.
  const Case cases[] = {
      {"loop address 70000 in 16 bits", 70000, 2, "70 11"},
      {"device type 300 in 8 bits", 300, 1, "2C"},
      {"version 70000 in 24 bits", 70000, 3, "70 11 01"},
      {"negative value, two's complement", -1, 2, "FF FF"},
      {"64 bits little-endian", 0x0102030405060708, 8, "08 07 06 05 04 03 02 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    appendLE(out, c.value, c.width);
    EXPECT_EQ(listing(out), c.want);
  }
}

}  // namespace
}  // namespace compile
