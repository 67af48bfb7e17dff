#include "internal/platform/crc16.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace platform {
namespace {

TEST(Crc16Modbus, KnownValues) {
  struct Case {
    std::string data;
    std::uint16_t want;
  };
  const Case cases[] = {
      {"123456789", 0x4B37},
      {"", 0xFFFF},
      {"\x01\x02\x03", 0x6161},
      {std::string(1, '\0'), 0x40BF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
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

}  // namespace
}  // namespace platform
