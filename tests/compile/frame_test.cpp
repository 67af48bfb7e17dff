/*
 * Checks the frame put around a block, byte for byte: two fixed bytes, then length, CRC, frame
 * number and total, each in two bytes with the low byte first, then the block itself. The length
 * includes the ten header bytes, so a block of three bytes gives 0D 00.
 */
#include <gtest/gtest.h>

#include "internal/service/compile/frame.h"
#include "tests/compile/bytes.h"

namespace compile {
namespace {

using compile_test::fromHex;
using compile_test::listing;

TEST(WrapFrame, HeaderLengthCrcNumberAndTotal) {
  struct Case {
    const char* name;
    std::string block;
    std::uint16_t number, total;
    std::string want;
  };
  // The CRC covers the block alone, so an empty block leaves it at FF FF.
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
  // The longest block and its ten header bytes make 65535, the largest length that two bytes can
  // hold.
  std::string frame = wrapFrame(std::string(kMaxBlockBytes, '\x04'), 1, 1);
  ASSERT_EQ(frame.size(), 65535u);
  EXPECT_EQ(listing(frame.substr(0, 4)), "CC C0 FF FF");
}

}  // namespace
}  // namespace compile
