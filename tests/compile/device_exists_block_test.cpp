/*
 * Checks the blocks that announce a room's devices, one per device in list order.
 * buildDeviceExists writes 76 bytes about the device, the numbers of input and output loops, then
 * 4 bytes per input loop and 32 per output loop. The tests compare these bytes with the log
 * fields, which keep full values where the block cuts them. Blocks too long for a frame carry a
 * refusal instead of their data.
 */
#include <gtest/gtest.h>

#include "internal/service/compile/device_exists_block.h"
#include "internal/service/compile/frame.h"
#include "tests/compile/bytes.h"
#include "tests/compile/fields.h"
#include "tests/compile/loops.h"

namespace compile {
namespace {

using compile_test::fieldLines;
using compile_test::fieldsOf;
using compile_test::fromHex;
using compile_test::inputLoop;
using compile_test::listing;
using compile_test::outputLoop;
using compile_test::zeros;

domain::ConfigDevice device(std::string name, std::int64_t type,
                            std::optional<std::int64_t> addr = std::nullopt) {
  domain::ConfigDevice d;
  // The id is copied before the next line moves the name away; swapping the two lines would leave
  // the id with a moved-from string.
  d.DeviceID = name;
  d.Name = std::move(name);
  d.DeviceType = type;
  d.DeviceAddr = addr;
  return d;
}

domain::ConfigData room(std::vector<domain::ConfigDevice> devices) {
  domain::ConfigData config;
  config.Devices = std::move(devices);
  return config;
}

TEST(DeviceExistsBlock, DeviceWithoutLoops) {
  const domain::ConfigData config = room({device("主机", 0x10)});
  auto blocks = buildDeviceExists(config);
  ASSERT_EQ(blocks.size(), 1u);
  std::string want =
      fromHex("03 10 01 00 80 25 00 00 01 05 F4 01") + zeros(64) + fromHex("00 00 00 00");
  // 12 leading bytes and 64 zeros reach offset 76, where the two 16-bit loop counts follow. They
  // are written even when both are 0, so the shortest block has 80 bytes.
  EXPECT_EQ(listing(blocks[0].data), listing(want));
  EXPECT_EQ(fieldLines(fieldsOf(blocks[0])),
            (std::vector<std::string>{"设备名称=主机", "设备类型=16", "设备地址=1", "输入回路数=0",
                                      "输出回路数=0"}));
}

// An explicit DeviceAddr takes precedence over the position, and 0 counts as explicit: "e" gets
// address 0, not 5. Type and address are stored in 8 bits, so 300 becomes 2C and 258 becomes 02,
// while the log keeps the whole numbers.
TEST(DeviceExistsBlock, AddressByPositionOrDeviceAddr) {
  struct Case {
    const char* name;
    std::size_t index;
    std::string_view typeAndAddress;
    std::string_view loggedType, loggedAddress;
  };
  const domain::ConfigData config = room({device("a", 1), device("b", 2), device("c", 300, 17),
                                          device("d", 4, 258), device("e", 5, 0)});
  auto blocks = buildDeviceExists(config);
  ASSERT_EQ(blocks.size(), 5u);
  const Case cases[] = {
      {"first by position", 0, "01 01", "1", "1"},
      {"second by position", 1, "02 02", "2", "2"},
      {"explicit 17, type 300 cut to 8 bits", 2, "2C 11", "300", "17"},
      {"explicit 258 cut to 8 bits", 3, "04 02", "4", "258"},
      {"explicit 0", 4, "05 00", "5", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(blocks[c.index].data.substr(1, 2)), c.typeAndAddress);
    EXPECT_EQ(fieldsOf(blocks[c.index])[1].Value, c.loggedType);
    EXPECT_EQ(fieldsOf(blocks[c.index])[2].Value, c.loggedAddress);
  }
}

TEST(DeviceExistsBlock, LoopsFromOffset76) {
  domain::ConfigDevice d = device("面板", 0x20);
  d.InputLoops = std::vector<domain::InputLoop>{inputLoop(1, "按键1"), inputLoop(3, "按键3")};
  d.OutputLoops = std::vector<domain::OutputLoop>{outputLoop(5, "", "主灯")};
  const domain::ConfigData config = room({d});
  auto blocks = buildDeviceExists(config);
  ASSERT_EQ(blocks.size(), 1u);
  // 80 + 8 + 32 = 120 bytes.
  ASSERT_EQ(blocks[0].data.size(), 80u + 4 * 2 + 32 * 1);
  // The counts 2 and 1 come first, then the input addresses 1 and 3 in 4 bytes each, then the
  // output loop's text in 32 bytes. The key names and the output address 5 are not in the bytes;
  // they appear only in the log.
  EXPECT_EQ(listing(blocks[0].data.substr(76)),
            listing(fromHex("02 00 01 00 01 00 00 00 03 00 00 00 D6 F7 B5 C6") + zeros(28)));
  EXPECT_EQ(fieldLines(fieldsOf(blocks[0])),
            (std::vector<std::string>{"设备名称=面板", "设备类型=32", "设备地址=1", "输入回路数=2",
                                      "输出回路数=1", "输入回路1=按键1", "输入回路3=按键3",
                                      "输出回路5=主灯"}));
}

TEST(DeviceExistsBlock, InputLoopAddressKeepsLow16Bits) {
  domain::ConfigDevice d = device("a", 1);
  d.InputLoops = std::vector<domain::InputLoop>{inputLoop(70000)};
  const domain::ConfigData config = room({d});
  auto blocks = buildDeviceExists(config);
  // 70000 is hex 11170, of which 70 11 remains. The other two bytes of the record stay 0 and do
  // not take the overflow.
  EXPECT_EQ(listing(blocks[0].data.substr(80)), "70 11 00 00");
  // Five fields describe the device, so the loops start at index 5, labelled with the full
  // address.
  EXPECT_EQ(fieldsOf(blocks[0])[5].Name, "输入回路70000");
}

TEST(DeviceExistsBlock, NoDevicesNoBlocks) {
  // The first configuration has no device list at all, the second has one without entries; neither
  // may produce a block.
  const domain::ConfigData empty, noDevices = room({});
  EXPECT_TRUE(buildDeviceExists(empty).empty());
  EXPECT_TRUE(buildDeviceExists(noDevices).empty());
}

TEST(DeviceExistsBlock, BlockLongerThanAFrameIsRefused) {
  struct Case {
    std::size_t inputs, outputs;
    bool fits;
  };
  // The limit is 65,525 bytes. The first row stays one byte below it, at 80 + 4 + 32 * 2045, and
  // one more input loop passes it. The last row passes it with input loops alone: 80 + 4 * 16362 =
  // 65,528.
  const Case cases[] = {
      {1, 2045, true},   // 65,524 bytes
      {2, 2045, false},  // 65,528 bytes
      {0, 2046, false},
      {16362, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, " + std::to_string(c.outputs) + " outputs");
    domain::ConfigDevice d = device("大设备", 1);
    d.InputLoops = std::vector<domain::InputLoop>(c.inputs);
    d.OutputLoops = std::vector<domain::OutputLoop>(c.outputs);
    const domain::ConfigData config = room({d});
    auto blocks = buildDeviceExists(config);
    ASSERT_EQ(blocks.size(), 1u);
    if (c.fits) {
      EXPECT_FALSE(blocks[0].tooLong);
      EXPECT_EQ(blocks[0].data.size(), 80 + 4 * c.inputs + 32 * c.outputs);
      EXPECT_LE(blocks[0].data.size(), kMaxBlockBytes);
    } else {
      ASSERT_TRUE(blocks[0].tooLong);
      EXPECT_EQ(blocks[0].tooLong->Attribute, "outputLoops");
      EXPECT_EQ(blocks[0].tooLong->Value, std::to_string(c.outputs));
      EXPECT_NE(blocks[0].tooLong->Reason.find("大设备"), std::string::npos);
      // Just the type byte is left of a refused block, so its data must not be framed; tooLong has
      // to be checked first.
      EXPECT_EQ(listing(blocks[0].data), "03");
    }
  }
}

}  // namespace
}  // namespace compile
