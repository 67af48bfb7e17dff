// The frame and block examples of the image format, read back by the image reader.

#include <gtest/gtest.h>

#include "internal/image/blocks.h"
#include "internal/image/crc_text.h"
#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/image/shown_text.h"
#include "internal/platform/crc16.h"
#include "tests/image/image_bytes.h"

namespace image {
namespace {

using image_test::bytes;
using image_test::fieldAt;
using image_test::zeros;

// 0x4B37 is the usual check value of CRC-16/MODBUS for "123456789". No input leaves the register
// at its start value, so an empty block is stored with CRC 0xFFFF, which the first frame example
// below relies on.
TEST(Crc16, Examples) {
  struct Case {
    std::string data;
    std::uint16_t crc;
  } cases[] = {
      {"123456789", 0x4B37},
      {"", 0xFFFF},
      {bytes("01 02 03"), 0x6161},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(platform::crc16Modbus(c.data), c.crc);
  }
}

// The header is CC C0 followed by four little-endian 16-bit values: length, CRC, number, total.
// The length counts the 10 header bytes too, so 0D 00 means 10 + 3 data bytes, while the CRC
// covers the data alone: 01 02 03 gives 0x6161, as in the Crc16 examples.
TEST(FrameHeader, ExamplesReadBack) {
  struct Case {
    const char* name;
    std::string image;
    std::uint16_t length, crc, number, total;
    std::size_t dataBytes;
  } cases[] = {
      {"empty block", bytes("CC C0 0A 00 FF FF 01 00 01 00 00 00"), 10, 0xFFFF, 1, 1, 0},
      {"3-byte block as frame 2 of 5", bytes("CC C0 0D 00 61 61 02 00 05 00 01 02 03"), 13, 0x6161,
       2, 5, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Inspection in = inspect(c.image);
    // Stops this test before frames[0] is read if the reader found no frame.
    ASSERT_EQ(in.frames.size(), 1u);
    // f refers into in, so the inspection must stay a named local for as long as f is used.
    const Frame& f = in.frames[0];
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(f.storedCrc, c.crc);
    EXPECT_EQ(f.number, c.number);
    EXPECT_EQ(f.total, c.total);
    EXPECT_EQ(f.data.size(), c.dataBytes);
    EXPECT_TRUE(f.crcOk);
    EXPECT_TRUE(f.complete);
  }
  // The empty block as frame 1 of 1, padded, is a sound image.
  EXPECT_TRUE(inspect(cases[0].image).sound());
}

// The config-info block of a context with every text empty and code 0, version 70000,
// released 2025-03-07 08:09:10, tool version 1.2.3.4.
TEST(ConfigInfoBlock, ExampleReadsBack) {
  // The parts add up to 1 + 32 + 4 + 7 + 32 + 4 + 64 + 3 + 64 + 2 = 213 bytes. The year is stored
  // high byte first (07 E9 = 2025), but the version low byte first in three bytes: 70 11 01 is
  // 0x011170 = 70000. The 64 zeros after the hotel code are two 32-byte texts, group name and room
  // type.
  std::string block = bytes("01") + zeros(32) + bytes("01 02 03 04") +
                      bytes("07 E9 03 07 08 09 0A") + zeros(32) + zeros(4) + zeros(64) +
                      bytes("70 11 01") + zeros(64) + zeros(2);
  ASSERT_EQ(block.size(), 213u);
  auto fields = flatFields(block);
  EXPECT_EQ(fields, (image_test::Fields{{"author", ""},
                                        {"toolVersion", "1.2.3.4"},
                                        {"releaseDate", "2025-03-07 08:09:10"},
                                        {"hotelName", ""},
                                        {"hotelCode", "0"},
                                        {"hotelGroupName", ""},
                                        {"roomTypeName", ""},
                                        {"configVersion", "70000"},
                                        {"mcuName", ""}}));
  // flatFields only shows values, so the structure of the block is checked separately: an empty
  // list after checkBlock means that it found nothing to report.
  std::vector<BlockFault> faults;
  checkBlock(block, faults);
  EXPECT_TRUE(faults.empty());
}

TEST(DeviceExistsBlock, ExamplesReadBack) {
  // These 12 bytes and 64 zeros end at offset 76, where the loop counts start. The names fixed4,
  // fixed8, fixed9 and fixed10 carry their offsets: 80 25 00 00 at 4 is 9600, F4 01 at 10 is 500.
  const std::string head = bytes("03 10 02 00 80 25 00 00 01 05 F4 01") + zeros(64);
  struct Case {
    const char* name;
    // The input count comes first, then the output count, low byte first. An input loop takes 4
    // bytes with its address in front, an output loop a 32-byte GBK alias, so the second case has
    // 76 + 4 + 2 * 4 + 32 = 120 bytes.
    std::string tail;  // from offset 76
    image_test::Fields fields;
  } cases[] = {
      {"no loops",
       bytes("00 00 00 00"),
       {{"deviceType", "16"},
        {"address", "2"},
        {"fixed4", "9600"},
        {"fixed8", "1"},
        {"fixed9", "5"},
        {"fixed10", "500"},
        {"inputLoopCount", "0"},
        {"outputLoopCount", "0"}}},
      {"inputs 1 and 3, output 主灯",
       bytes("02 00 01 00 01 00 00 00 03 00 00 00 D6 F7 B5 C6") + zeros(28),
       {{"deviceType", "16"},
        {"address", "2"},
        {"fixed4", "9600"},
        {"fixed8", "1"},
        {"fixed9", "5"},
        {"fixed10", "500"},
        {"inputLoopCount", "2"},
        {"outputLoopCount", "1"},
        {"inputLoops[0].loopAddr", "1"},
        {"inputLoops[1].loopAddr", "3"},
        {"outputLoops[0].alias", "主灯"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string block = head + c.tail;
    EXPECT_EQ(flatFields(block), c.fields);
    std::vector<BlockFault> faults;
    checkBlock(block, faults);
    // The streamed text is evaluated only when the expectation fails, so faults[0] is not touched
    // while the list is empty.
    EXPECT_TRUE(faults.empty()) << faults[0].what;
  }
}

// The worked example of the device-action block: 125 bytes, framed CC C0 87 00 87 00.
TEST(DeviceActionBlock, WorkedExampleReadsBack) {
  // The sizes are 9 + 8 + 32 + 1 + 32 + 2 + 32 + 1 = 117 bytes up to and including the action
  // count, then 8 bytes for each action. BB D8 BC D2 is 回家 in GBK, padded to its 32 bytes.
  const std::string block = bytes("04 10 01 00 00 02 00 02 00") + bytes("03 00 00 00 00 00 00 00") +
                            zeros(32) + bytes("00") + bytes("BB D8 BC D2") + zeros(28) +
                            bytes("05 00") + zeros(32) + bytes("01") +
                            bytes("20 02 03 00 01 00 00 00");
  ASSERT_EQ(block.size(), 125u);
  const std::string framed = image_test::frame(block, 1, 1);
  // The length is 125 + 10 = 135 = 0x87. The CRC of this block happens to be 0x0087 as well, hence
  // the repeated pair.
  EXPECT_EQ(framed.substr(0, 6), bytes("CC C0 87 00 87 00"));

  // An image is padded to a multiple of 4: 135 bytes need one zero to reach 136.
  const std::string padded = framed + zeros(1);
  Inspection in = inspect(padded);
  EXPECT_TRUE(in.sound()) << in.faults[0].what;
  ASSERT_EQ(in.frames.size(), 1u);
  EXPECT_EQ(blockName(in.frames[0].data), "deviceAction");
  EXPECT_EQ(flatFields(in.frames[0].data),
            (image_test::Fields{{"inputDeviceType", "16"},
                                {"inputAddress", "1"},
                                {"loopAddr", "2"},
                                {"eventKind", "2 (双击)"},
                                {"conditionMask", "3"},
                                {"execModeCode", "0"},
                                {"alias", "回家"},
                                {"sceneNo", "5"},
                                {"actionCount", "1"},
                                {"actions[0].deviceType", "32"},
                                {"actions[0].address", "2"},
                                {"actions[0].loopAddr", "3"},
                                {"actions[0].method", "1 (SetRelay)"},
                                {"actions[0].delay", "0"},
                                {"actions[0].delayUnit", "0"}}));
}

// Starts from a zeroed block of 117 + 8 bytes and sets single fields by offset. Codes with a known
// meaning are shown as number and name, others as the bare number, and wide values must come out
// unsigned.
TEST(DeviceActionBlock, CodesAndWideValues) {
  std::string block = bytes("04") + zeros(116) + zeros(8);
  image_test::putLE(block, 7, 4, 2);        // long-press release
  image_test::putLE(block, 9, ~0ull, 8);    // every condition bit
  image_test::putLE(block, 82, 0xFFFF, 2);  // scene number
  // The count has to agree with the one 8-byte record that follows offset 117.
  block[116] = 1;
  block[117 + 4] = 3;  // SetCurtain
  // As a signed char this byte would be -1; the reader must show 255.
  block[117 + 6] = static_cast<char>(0xFF);
  auto fields = flatFields(block);
  EXPECT_EQ(fieldAt(fields, "eventKind"), "4 (长按释放)");
  EXPECT_EQ(fieldAt(fields, "conditionMask"), "18446744073709551615");
  EXPECT_EQ(fieldAt(fields, "sceneNo"), "65535");
  EXPECT_EQ(fieldAt(fields, "actions[0].method"), "3 (SetCurtain)");
  EXPECT_EQ(fieldAt(fields, "actions[0].delay"), "255");
  // Only the low byte changes. The high byte at offset 8 is still 0 from putLE, so the kind reads
  // as 9.
  block[7] = 9;
  block[117 + 4] = 7;
  fields = flatFields(block);
  EXPECT_EQ(fieldAt(fields, "eventKind"), "9");
  EXPECT_EQ(fieldAt(fields, "actions[0].method"), "7");
}

// A block of another type shows its first byte in decimal (0A gives 10) and the rest as lower-case
// hex. An empty block has no type byte and therefore no fields at all.
TEST(OtherBlocks, ShownAsTheirBytes) {
  EXPECT_EQ(flatFields(bytes("05 AB CD")),
            (image_test::Fields{{"typeCode", "5"}, {"data", "abcd"}}));
  EXPECT_EQ(flatFields(bytes("0A")), (image_test::Fields{{"typeCode", "10"}, {"data", ""}}));
  EXPECT_TRUE(flatFields("").empty());
  EXPECT_EQ(blockName(bytes("05")), "");
}

// Zeros at the end are padding and are dropped, but a zero before the last non-zero byte is kept
// as \x00. A lead byte without a valid trail byte is escaped alone and reading goes on at the next
// byte, so B5 20 gives \xb5 and a space. A backslash in the text is doubled to tell it from an
// escape.
TEST(ShownText, GbkAsUtf8AndOtherBytesEscaped) {
  struct Case {
    const char* name;
    std::string field;
    std::string shown;
  } cases[] = {
      {"ASCII padded", bytes("41 42") + zeros(30), "AB"},
      {"Chinese", bytes("D6 F7 B5 C6") + zeros(28), "主灯"},
      {"exactly the width", std::string(32, 'x'), std::string(32, 'x')},
      {"two-byte character cut at the end", bytes("D6 F7 B5"), "主\\xb5"},
      {"lead byte before a byte that is no trail byte", bytes("B5 20"), "\\xb5 "},
      {"ASCII byte as a trail byte", bytes("B5 41"), "礎"},
      {"byte that starts no character", bytes("FF 41"), "\\xffA"},
      {"control bytes", bytes("1B 5B 33 31 6D 07 7F"), "\\x1b[31m\\x07\\x7f"},
      {"zero inside the text", bytes("41 00 42 00 00"), "A\\x00B"},
      {"backslash doubled", "a\\x41", "a\\\\x41"},
      {"empty", zeros(32), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shownText(c.field), c.shown);
  }
}

// Content counts as hex text when, white space aside, it is a non-empty, even number of hex
// digits. Anything else is returned unchanged, white space included.
TEST(ImageBytes, HexTextDetectedByContent) {
  struct Case {
    const char* name;
    std::string content;
    std::string bytes;
  } cases[] = {
      {"lower-case datHex", "ccc00a00ffff01000100", bytes("CC C0 0A 00 FF FF 01 00 01 00")},
      {"spaced upper-case with a line feed", "CC C0 0A\n", bytes("CC C0 0A")},
      {"binary", bytes("CC C0 0A 00"), bytes("CC C0 0A 00")},
      {"odd number of digits stays as it is", "abc", "abc"},
      {"other text stays as it is", "hello", "hello"},
      {"white space only stays as it is", " \n", " \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(imageBytes(c.content), c.bytes);
  }
}

}  // namespace
}  // namespace image
