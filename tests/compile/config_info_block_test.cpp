/*
 * Checks the 213-byte block that opens an image: type, author, tool version, release time, hotel
 * data, configuration version and MCU name, all at fixed offsets. buildConfigInfo takes the
 * version and the time as arguments and the rest from the compile context. Each test compares the
 * bytes as hex listings, and two also read the log fields, which show full values where the block
 * stores fewer bits.
 */
#include <gtest/gtest.h>

#include "internal/service/compile/config_info_block.h"
#include "tests/compile/bytes.h"
#include "tests/compile/fields.h"

namespace compile {
namespace {

using compile_test::fieldLines;
using compile_test::fieldsOf;
using compile_test::fromHex;
using compile_test::listing;
using compile_test::localTime;
using compile_test::zeros;

const platform::Time kRelease = localTime(2025, 3, 7, 8, 9, 10, 8 * 3600);
// The year takes two bytes with the high one first (07 E9 is 2025), unlike the other numbers in
// this block, which start with the low byte.
const std::string kReleaseBytes = fromHex("07 E9 03 07 08 09 0A");

TEST(ConfigInfoBlock, EmptyContextLayout) {
  Block block = buildConfigInfo(0, kRelease, domain::CompileContext{});
  // Unset texts and numbers still take their full width as zeros, so later fields keep their
  // offsets.
  std::string want = fromHex("01") + zeros(32) + zeros(4) + kReleaseBytes + zeros(32) + zeros(4) +
                     zeros(64) + zeros(3) + zeros(64) + zeros(2);
  ASSERT_EQ(want.size(), 213u);
  EXPECT_EQ(listing(block.data), listing(want));
  EXPECT_FALSE(block.tooLong);
}

TEST(ConfigInfoBlock, EveryFieldAtItsOffset) {
  // The values are matched to members by position, so reordering the struct's members would put
  // texts into the wrong fields without a compile error where the types agree.
  domain::CompileContext context{"张三", "1.2.3",  "海景酒店",  1001,
                                 "华东", "大床房", "STM32F103", std::nullopt};
  Block block = buildConfigInfo(70000, kRelease, context);
  ASSERT_EQ(block.data.size(), kConfigInfoBytes);
  struct Slice {
    const char* name;
    std::size_t offset;
    std::string want;
  };
  // Chinese characters take two bytes each, as in GBK, and zeros fill the field: 张三 is 4 bytes
  // plus 28. The version 70000 is hex 011170, hence 70 11 01.
  const Slice slices[] = {
      {"type", 0, fromHex("01")},
      {"author", 1, fromHex("D5 C5 C8 FD") + zeros(28)},
      {"tool version", 33, fromHex("01 02 03 00")},
      {"release date", 37, kReleaseBytes},
      {"hotel name", 44, fromHex("BA A3 BE B0 BE C6 B5 EA") + zeros(24)},
      {"hotel code", 76, fromHex("E9 03 00 00")},
      {"hotel group", 80, fromHex("BB AA B6 AB") + zeros(28)},
      {"room type", 112, fromHex("B4 F3 B4 B2 B7 BF") + zeros(26)},
      {"configuration version, low 24 bits", 144, fromHex("70 11 01")},
      {"MCU name", 147, "STM32F103" + zeros(55)},
      {"trailing zeros", 211, zeros(2)},
  };
  for (const auto& s : slices) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(listing(block.data.substr(s.offset, s.want.size())), listing(s.want));
  }
  EXPECT_EQ(fieldLines(fieldsOf(block)), (std::vector<std::string>{
                                             "作者=张三",
                                             "工具版本=1.2.3",
                                             "发布时间=2025-03-07 08:09:10",
                                             "酒店名称=海景酒店",
                                             "酒店代号=1001",
                                             "项目分组=华东",
                                             "房型名称=大床房",
                                             "配置版本=70000",
                                             "MCU名称=STM32F103",
                                         }));
}

// The hotel code is an unsigned 32-bit number, so its largest value must not turn into -1 in the
// log. The version is signed: -1 leaves FF FF FF in its 24 bits, while the log prints -1.
TEST(ConfigInfoBlock, LargestHotelCodeAndNegativeVersion) {
  domain::CompileContext context;
  context.HotelCode = 4294967295u;
  Block block = buildConfigInfo(-1, kRelease, context);
  EXPECT_EQ(listing(block.data.substr(76, 4)), "FF FF FF FF");
  EXPECT_EQ(listing(block.data.substr(144, 3)), "FF FF FF");
  EXPECT_EQ(fieldsOf(block)[4].Value, "4294967295");
  EXPECT_EQ(fieldsOf(block)[7].Value, "-1");
}

}  // namespace
}  // namespace compile
