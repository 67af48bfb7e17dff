#include <gtest/gtest.h>

#include "internal/service/compile/frame.h"
#include "tests/compile/bytes.h"

namespace compile {
namespace {

using compile_test::fromHex;
using compile_test::listing;

TEST(Crc16Modbus, KnownValues) {
  struct Case {
    std::string data;
    std::uint16_t want;
  };
  const Case cases[] = {
      {"123456789", 0x4B37},
      {"", 0xFFFF},
      {fromHex("01 02 03"), 0x6161},
      {fromHex("00"), 0x40BF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(listing(c.data));
    EXPECT_EQ(crc16Modbus(c.data), c.want);
  }
}

// Eight bytes at a time must give what the bit-by-bit definition gives, whatever the length
// and wherever the last partial group ends.
TEST(Crc16Modbus, AgreesWithTheBitwiseDefinitionAtEveryLength) {
  auto bitwise = [](std::string_view data) {
    std::uint16_t reg = 0xFFFF;
    for (char c : data) {
      reg ^= static_cast<unsigned char>(c);
      for (int bit = 0; bit < 8; ++bit)
        reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : (reg >> 1);
    }
    return reg;
  };
  std::string data;
  std::uint32_t seed = 12345;
  for (int length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    EXPECT_EQ(crc16Modbus(data), bitwise(data));
    seed = seed * 1103515245 + 12345;
    data += static_cast<char>(seed >> 16);
  }
}

TEST(WrapFrame, HeaderLengthCrcNumberAndTotal) {
  struct Case {
    const char* name;
    std::string block;
    std::uint16_t number, total;
    std::string want;
  };
  const Case cases[] = {
      {"empty block", "", 1, 1, "CC C0 0A 00 FF FF 01 00 01 00"},
      {"three bytes as frame 2 of 5", fromHex("01 02 03"), 2, 5,
       "CC C0 0D 00 61 61 02 00 05 00 01 02 03"},
      {"CRC stored low byte first", "123456789", 300, 513,
       "CC C0 13 00 37 4B 2C 01 01 02 31 32 33 34 35 36 37 38 39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(wrapFrame(c.block, c.number, c.total)), c.want);
  }
}

TEST(WrapFrame, LongestBlockStillHasItsLength) {
  std::string frame = wrapFrame(std::string(kMaxBlockBytes, '\x04'), 1, 1);
  ASSERT_EQ(frame.size(), 65535u);
  EXPECT_EQ(listing(frame.substr(0, 4)), "CC C0 FF FF");
}

}  // namespace
}  // namespace compile
