// Damaged images: every kind of fault is found and named with its frame and image offset, and
// whatever can still be read is read.

#include <gtest/gtest.h>

#include <functional>

#include "internal/image/frames.h"
#include "internal/image/report.h"
#include "internal/platform/json.h"
#include "tests/image/image_bytes.h"

namespace image {
namespace {

using image_test::bytes;
using image_test::zeros;

// 1 type byte and 212 zeros make 213 bytes, which with the 10-byte header give the first frame's
// 223.
const std::string kConfigInfo = bytes("01") + zeros(212);
// 12 bytes and 64 zeros, 76 in all, so the loop count that follows stands at byte 76 of the block.
const std::string kDeviceHead = bytes("03 10 01 00 80 25 00 00 01 05 F4 01") + zeros(64);
const std::string kDeviceNoLoops = kDeviceHead + bytes("00 00 00 00");
// A loop count of 1 and one 4-byte entry: 76 + 4 + 4 = 84 bytes, a frame of 94.
const std::string kDeviceOneInput = kDeviceHead + bytes("01 00 00 00 05 00 00 00");
// The count byte stands at 116 and the 8-byte records start at 117. This one record has address 2
// and loopAddr 3, and the block is 125 bytes long.
const std::string kAction =
    bytes("04") + zeros(115) + bytes("01") + bytes("20 02 03 00 01 00 00 00");

// Frames at 0 (223 bytes), 223 (90), 313 (94), 407 (135); 2 bytes of padding from 542.
std::string sound() {
  return image_test::imageOf({kConfigInfo, kDeviceNoLoops, kDeviceOneInput, kAction});
}
// The last entry is no frame: it is the end of frame 4, where the padding begins.
constexpr std::size_t kFrameStarts[] = {0, 223, 313, 407, 542};

// Recomputes the CRC of the frame at `at` after its data was changed.
void refreshCrc(std::string& image, std::size_t at) {
  // The length is little-endian and counts the header, while the CRC covers only the data after
  // it. The casts matter where char is signed: the frame at 407 has length 135, byte 0x87, which
  // would otherwise widen to a negative number.
  std::size_t length =
      static_cast<unsigned char>(image[at + 2]) | static_cast<unsigned char>(image[at + 3]) << 8;
  image_test::putLE(image, at + 4,
                    platform::crc16Modbus(std::string_view(image).substr(at + 10, length - 10)), 2);
}

// Frames are counted from 1; 0 marks a fault that belongs to no frame, such as stray bytes or
// missing padding. The offset counts from the start of the image.
struct ExpectedFault {
  std::size_t frame;
  std::size_t offset;
  std::string what;  // a part of the fault's text
};

void expectFaults(const Inspection& in, const std::vector<ExpectedFault>& want) {
  // The count must be exact, so a case also fails on a fault it does not expect. Leaving here on a
  // mismatch keeps the loop from indexing past the shorter list.
  ASSERT_EQ(in.faults.size(), want.size()) << (in.faults.empty() ? "" : in.faults[0].what);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(in.faults[i].what);
    EXPECT_EQ(in.faults[i].frame, want[i].frame);
    EXPECT_EQ(in.faults[i].offset, want[i].offset);
    EXPECT_NE(in.faults[i].what.find(want[i].what), std::string::npos);
  }
}

TEST(DamagedImage, TheSoundImageIsSound) {
  const std::string s = sound();
  Inspection in = inspect(s);
  EXPECT_TRUE(in.sound());
  EXPECT_EQ(in.frames.size(), 4u);
  EXPECT_EQ(in.padding, 2u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(in.frames[i].offset, kFrameStarts[i]);
}

// Every fault must be listed, in order. Faults in a header field point at that field, as 227 = 223
// + 4 for a CRC. Blocks shorter than their layout point at the end of the data they have, as 210 =
// 10 + 200.
TEST(DamagedImage, EachKindOfFaultIsNamed) {
  struct Case {
    const char* name;
    std::function<std::string()> image;
    std::vector<ExpectedFault> faults;
  } cases[] = {
      {"CRC field changed",
       [] {
         auto s = sound();
         s[223 + 4] ^= 1;
         return s;
       },
       {{2, 227, "CRC"}}},
      {"data byte changed",
       [] {
         auto s = sound();
         // This also puts a non-zero byte into the zero area, yet only the CRC fault is expected:
         // a block whose CRC fails is not checked against its layout. The layout cases below
         // therefore refresh the CRC.
         s[407 + 10 + 50] ^= 0x41;
         return s;
       },
       {{4, 411, "does not match the data's CRC"}}},
      {"frame number out of order",
       [] {
         auto s = sound();
         // Header fields lie outside the CRC, so changing the number or the total needs no
         // refresh.
         s[313 + 6] = 7;
         return s;
       },
       {{3, 319, "frame number 7, expected 3"}}},
      {"frame total differs",
       [] {
         auto s = sound();
         s[313 + 8] = 5;
         return s;
       },
       {{3, 321, "frame total 5 differs from the first frame's 4"}}},
      {"every total says 5",
       [] {
         auto s = sound();
         // All the headers agree with the first, so no single frame is at fault; the count is held
         // against the image, at the end of its last frame.
         for (std::size_t i = 0; i < 4; ++i) s[kFrameStarts[i] + 8] = 5;
         return s;
       },
       {{0, 542, "the image holds 4 frames, its headers say 5"}}},
      {"bytes left over",
       [] { return sound() + bytes("AB CD EF 01"); },
       {{0, 542, "6 bytes after frame 4 start no frame"}}},
      {"zero bytes beyond the padding",
       [] { return sound() + zeros(4); },
       {{0, 544, "6 zero bytes after the last frame, where the padding is 2"}}},
      {"padding missing",
       [] { return sound().substr(0, 542); },
       {{0, 542, "2 bytes of zero padding are missing"}}},
      {"bytes before the first frame",
       [] { return bytes("00 01 02 03") + sound(); },
       {{0, 0, "4 bytes before the first frame start no frame"}}},
      {"zero area not zero",
       [] {
         auto s = sound();
         s[407 + 10 + 20] = 1;
         refreshCrc(s, 407);
         return s;
       },
       {{4, 437, "byte 20 of the block is not zero"}}},
      {"reserved byte of an action record not zero",
       [] {
         auto s = sound();
         // Byte 5 of the record that starts at 117 is byte 122 of the block, and 407 + 10 + 122 =
         // 539 in the image.
         s[407 + 10 + 117 + 5] = 1;
         refreshCrc(s, 407);
         return s;
       },
       {{4, 539, "byte 122 of the block is not zero"}}},
      {"action count byte wrong",
       [] {
         auto s = sound();
         s[407 + 10 + 116] = 2;
         refreshCrc(s, 407);
         return s;
       },
       {{4, 533, "the action count byte says 2, the block holds 1 records"}}},
      {"device loop count too high",
       [] {
         auto s = sound();
         // With two loops the layout needs 76 + 4 + 2 * 4 = 88 bytes, but the block still has 84.
         // The fault stands at 313 + 94 = 407, where the block ends.
         s[313 + 10 + 76] = 2;
         refreshCrc(s, 313);
         return s;
       },
       {{3, 407, "device-exists block is 84 bytes, its layout gives 88"}}},
      {"config-info block too short",
       [] { return image_test::imageOf({kConfigInfo.substr(0, 200)}); },
       {{1, 210, "config-info block is 200 bytes, its layout gives 213"}}},
      {"device-exists block shorter than its head",
       [] { return image_test::imageOf({kDeviceHead.substr(0, 40)}); },
       {{1, 50, "device-exists block is 40 bytes, its layout gives 80"}}},
      {"action block with a part record",
       [] { return image_test::imageOf({kAction + bytes("01 02 03")}); },
       {{1, 135, "ends in 3 bytes that make no whole action record"}}},
      {"empty input", [] { return std::string(); }, {{0, 0, "the image is empty"}}},
      {"zeros only", [] { return zeros(8); }, {{0, 0, "8 zero bytes and no frame"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = c.image();
    expectFaults(inspect(s), c.faults);
  }
}

// A broken magic or length loses that frame; the reader finds the next one and reads on.
TEST(DamagedImage, FramesAfterABrokenHeaderAreStillRead) {
  // Both cases damage frame 2. With its magic gone the bytes belong to no frame, so the fault
  // carries 0; with only the length wrong the frame is still recognised, and the fault carries 2.
  struct Case {
    const char* name;
    std::size_t at;
    std::string replacement;
    ExpectedFault first;
  } cases[] = {
      {"magic", 223, bytes("00"), {0, 223, "start no frame"}},
      {"length below the header",
       225,
       bytes("05 00"),
       {2, 225, "frame length 5 is shorter than the 10-byte header"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string s = sound();
    s.replace(c.at, c.replacement.size(), c.replacement);
    Inspection in = inspect(s);
    ASSERT_FALSE(in.faults.empty());
    // Only the first fault is pinned down; the test leaves open which others follow from the lost
    // frame.
    EXPECT_EQ(in.faults[0].frame, c.first.frame);
    EXPECT_EQ(in.faults[0].offset, c.first.offset);
    EXPECT_NE(in.faults[0].what.find(c.first.what), std::string::npos) << in.faults[0].what;
    ASSERT_EQ(in.frames.size(), 3u);
    EXPECT_EQ(in.frames[1].offset, 313u);
    EXPECT_EQ(in.frames[2].offset, 407u);
    EXPECT_TRUE(in.frames[2].crcOk);
    // Reading a field of the last frame shows that its block is decoded and not merely located.
    EXPECT_EQ(image_test::fieldAt(flatFields(in.frames[2].data), "actions[0].loopAddr"), "3");
  }
}

TEST(DamagedImage, TruncatedAtEveryFrameBoundary) {
  const std::string s = sound();
  // Starts at 1 because a cut at 0 leaves an empty image, which has a fault of its own. The
  // remaining frames are whole, so only the total of 4 in their headers gives the cut away.
  for (std::size_t k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::string cut = s.substr(0, kFrameStarts[k]);
    Inspection in = inspect(cut);
    ASSERT_EQ(in.frames.size(), k);
    for (const Frame& f : in.frames) EXPECT_TRUE(f.crcOk);
    ASSERT_FALSE(in.faults.empty());
    EXPECT_EQ(in.faults[0].frame, 0u);
    EXPECT_EQ(in.faults[0].offset, kFrameStarts[k]);
    EXPECT_EQ(in.faults[0].what,
              "the image holds " + std::to_string(k) + " frames, its headers say 4");
  }
}

TEST(DamagedImage, TruncatedInsideEveryHeader) {
  const std::string s = sound();
  for (std::size_t k = 0; k < 4; ++k) {
    // A cut of 10 would leave a whole header. From 1 to 9 bytes the part is no frame in the
    // result, but the fault still names it as number k + 1, at the place where it starts.
    for (std::size_t cut = 1; cut < 10; ++cut) {
      SCOPED_TRACE(std::to_string(k) + "/" + std::to_string(cut));
      const std::string part = s.substr(0, kFrameStarts[k] + cut);
      Inspection in = inspect(part);
      ASSERT_EQ(in.frames.size(), k);
      ASSERT_FALSE(in.faults.empty());
      EXPECT_EQ(in.faults[0].frame, k + 1);
      EXPECT_EQ(in.faults[0].offset, kFrameStarts[k]);
      EXPECT_EQ(in.faults[0].what,
                "the frame header is cut short: " + std::to_string(cut) + " of 10 bytes");
    }
  }
}

TEST(DamagedImage, TruncatedInsideABlockKeepsTheWholeFields) {
  const std::string s = sound().substr(0, 10 + 40);
  Inspection in = inspect(s);
  ASSERT_EQ(in.frames.size(), 1u);
  EXPECT_FALSE(in.frames[0].complete);
  EXPECT_FALSE(in.frames[0].crcOk);
  ASSERT_FALSE(in.faults.empty());
  EXPECT_EQ(in.faults[0].frame, 1u);
  // The fault points at the length field, byte 2 of the header: it promises 223 bytes where 50 are
  // there.
  EXPECT_EQ(in.faults[0].offset, 2u);
  EXPECT_NE(in.faults[0].what.find("runs past the end of the image: 50 bytes present"),
            std::string::npos);
  // author (1..32) and the tool version (33..36) are whole; the release date (37..43) is not.
  auto fields = flatFields(in.frames[0].data);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[1].first, "toolVersion");

  // An action block cut inside its second action record keeps the first record.
  std::string block = kAction + bytes("21 03 04 00 02 00 00 00");
  // The count is set to the two records before imageOf builds the frame, so the cut is the only
  // damage.
  block[116] = 2;
  // Keeps the header, the 117 bytes before the records, the first record and 5 of the second's 8
  // bytes. The second's address byte is among them, yet it must read as absent because its record
  // is not whole.
  std::string cut = image_test::imageOf({block}).substr(0, 10 + 117 + 8 + 5);
  fields = flatFields(inspect(cut).frames[0].data);
  EXPECT_EQ(image_test::fieldAt(fields, "actions[0].address"), "2");
  EXPECT_EQ(image_test::fieldAt(fields, "actions[1].address"), "(absent)");
}

TEST(DamagedImage, OnlyTheWholeImageIsSound) {
  const std::string s = sound();
  // The range includes 542 and 543, where all four frames are whole and only padding is missing.
  for (std::size_t n = 0; n < s.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string part = s.substr(0, n);
    EXPECT_FALSE(inspect(part).sound());
  }
  EXPECT_TRUE(inspect(s).sound());
}

TEST(DamagedImage, ReportsNameEveryFault) {
  std::string s = sound();
  s[223 + 4] ^= 1;
  Inspection in = inspect(s);
  std::string text;
  appendTextReport(text, in);
  EXPECT_NE(text.find(": damaged\n"), std::string::npos);
  EXPECT_NE(text.find("faults: 1\n  frame 2, offset 227: CRC "), std::string::npos) << text;
  EXPECT_NE(text.find("CRC 0x"), std::string::npos);
  std::string json;
  appendJsonReport(json, in);
  auto doc = platform::json::parse(json);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->at("sound"), false);
  EXPECT_EQ(doc->at("faults").at(0).at("frame"), 2);
  EXPECT_EQ(doc->at("faults").at(0).at("offset"), 227);
  // Faults number frames from 1 but the array counts from 0, so frame 2 is entry 1. Entry 3 is
  // frame 4, whose fields are still given in full.
  EXPECT_EQ(doc->at("frames").at(1).at("crcOk"), false);
  EXPECT_EQ(doc->at("frames").at(3).at("fields").at("actions").at(0).at("method").at("name"),
            "SetRelay");
}

// A header that promises a block and ends the image: both reports still come out whole.
TEST(DamagedImage, ReportsOfAFrameWithoutItsData) {
  // The header alone: length 223, CRC 0x8030 with its low byte first, frame 1 of 9. Without data
  // there is nothing to compute a CRC over, so the text report says "unchecked", and the block
  // type, the first byte of the data, stays empty.
  const std::string s = bytes("CC C0 DF 00 30 80 01 00 09 00");
  Inspection in = inspect(s);
  ASSERT_EQ(in.frames.size(), 1u);
  EXPECT_TRUE(in.frames[0].data.empty());
  std::string text;
  appendTextReport(text, in);
  EXPECT_NE(text.find("CRC 0x8030 unchecked, empty\n"), std::string::npos) << text;
  std::string json;
  appendJsonReport(json, in);
  auto doc = platform::json::parse(json);
  ASSERT_TRUE(doc.has_value()) << json;
  EXPECT_EQ(doc->at("frames").at(0).at("blockType"), "");
  EXPECT_EQ(doc->at("frames").at(0).at("complete"), false);
}

}  // namespace
}  // namespace image
