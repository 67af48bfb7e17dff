/*
 * Reads image blocks by tables of field offsets and reports where a block departs from its layout.
 * The first byte selects the layout; describeBlock then passes the fields to a sink, checkBlock
 * collects faults, and blockKey builds an identifying text. All three read counts and numbers
 * through the same bounds-checked helpers, so a block that is cut short yields fewer fields
 * instead of a read past its end. The functions keep no state between calls, and the values handed
 * to a sink point into the caller's bytes.
 */
#include "internal/image/blocks.h"

#include <algorithm>
#include <span>

namespace image {

namespace {

constexpr unsigned char kConfigInfo = 1;
constexpr unsigned char kDeviceExists = 3;
constexpr unsigned char kDeviceAction = 4;

// The sizes of whole blocks and heads include the type byte at offset 0. Record sizes are those of
// one list entry.
constexpr std::size_t kConfigInfoBytes = 213;
constexpr std::size_t kDeviceHeadBytes = 80;
constexpr std::size_t kInputLoopBytes = 4;
constexpr std::size_t kOutputLoopBytes = 32;
constexpr std::size_t kActionHeadBytes = 117;
constexpr std::size_t kActionBytes = 8;

using Kind = Value::Kind;

// A code is the index into its table, so the order of the names is part of the layout. Index 0 is
// an empty name, which reads as a code without a known meaning.
constexpr std::string_view kEventKinds[] = {"", "单击", "双击", "长按", "长按释放"};
constexpr std::string_view kMethods[] = {"", "SetRelay", "SetBrightness", "SetCurtain"};

// A field at a fixed offset of a block or of a record.
struct Slot {
  std::string_view name;
  std::size_t offset;
  std::size_t width;
  Kind kind = Kind::Number;
  std::span<const std::string_view> meanings = {};  // Code: names by code, "" for none
};

// Bytes that the layout fills with zeros.
struct ZeroArea {
  std::size_t offset;
  std::size_t width;
};

constexpr Slot kConfigInfoSlots[] = {
    {"author", 1, 32, Kind::Text},
    {"toolVersion", 33, 4, Kind::Version},
    {"releaseDate", 37, 7, Kind::Date},
    {"hotelName", 44, 32, Kind::Text},
    {"hotelCode", 76, 4},
    {"hotelGroupName", 80, 32, Kind::Text},
    {"roomTypeName", 112, 32, Kind::Text},
    {"configVersion", 144, 3},
    {"mcuName", 147, 64, Kind::Text},
};
// Slots and zero areas together cover the block after its type byte: mcuName ends at 147 + 64 =
// 211, and these 2 bytes complete the 213. A slot that is moved or resized needs its neighbours
// adjusted too.
constexpr ZeroArea kConfigInfoZeros[] = {{211, 2}};

// The values at 4 to 11 are the same in every device-exists block; their meaning on the host
// side is not known, so they are named by their offsets.
constexpr Slot kDeviceSlots[] = {
    {"deviceType", 1, 1}, {"address", 2, 1},  {"fixed4", 4, 4},          {"fixed8", 8, 1},
    {"fixed9", 9, 1},     {"fixed10", 10, 2}, {"inputLoopCount", 76, 2}, {"outputLoopCount", 78, 2},
};
constexpr ZeroArea kDeviceZeros[] = {{3, 1}, {12, 64}};
constexpr Slot kInputLoopSlots[] = {{"loopAddr", 0, 2}};
constexpr ZeroArea kInputLoopZeros[] = {{2, 2}};
constexpr Slot kOutputLoopSlots[] = {{"alias", 0, 32, Kind::Text}};

constexpr Slot kActionHeadSlots[] = {
    {"inputDeviceType", 1, 1},
    {"inputAddress", 2, 1},
    {"loopAddr", 5, 2},
    {"eventKind", 7, 2, Kind::Code, kEventKinds},
    {"conditionMask", 9, 8},
    {"execModeCode", 49, 1},
    {"alias", 50, 32, Kind::Text},
    {"sceneNo", 82, 2},
    {"actionCount", 116, 1},
};
// These fill the gaps between the slots above: conditionMask ends at 17 and execModeCode starts at
// 49, hence 32 bytes from 17.
constexpr ZeroArea kActionHeadZeros[] = {{3, 2}, {17, 32}, {84, 32}};
constexpr Slot kActionSlots[] = {
    {"deviceType", 0, 1}, {"address", 1, 1},
    {"loopAddr", 2, 2},   {"method", 4, 1, Kind::Code, kMethods},
    {"delay", 6, 1},      {"delayUnit", 7, 1},
};
constexpr ZeroArea kActionZeros[] = {{5, 1}};

// Little-endian unsigned integer of `width` (at most 8) bytes. REQUIRES: the bytes are present.
std::uint64_t le(std::string_view data, std::size_t offset, std::size_t width) {
  std::uint64_t v = 0;
  // Goes from the last byte to the first, so the bytes 34 12 (hex) give 0x1234. The cast keeps
  // bytes from 0x80 up from being sign-extended.
  for (std::size_t i = width; i-- > 0;) v = v << 8 | static_cast<unsigned char>(data[offset + i]);
  return v;
}

bool holds(std::string_view data, std::size_t offset, std::size_t width) {
  // The first test keeps the subtraction from wrapping, and no sum of offset and width is formed
  // that could overflow. For 3 bytes from offset 2 of a 4-byte block, 3 <= 2 fails.
  return offset <= data.size() && width <= data.size() - offset;
}

// REQUIRES: `data` holds the slot whole; callers check that first. The result's `bytes` is a view
// into `data`, so it is valid only as long as the image bytes are.
Value valueAt(std::string_view data, const Slot& slot) {
  Value v;
  v.kind = slot.kind;
  switch (slot.kind) {
    case Kind::Number:
    case Kind::Code:
      v.number = le(data, slot.offset, slot.width);
      // A plain number has an empty table and so never gets a meaning. For an event kind, code 2
      // gives the third name, and code 9 stays a number without one.
      if (v.number < slot.meanings.size()) v.meaning = slot.meanings[v.number];
      break;
    default:
      v.bytes = data.substr(slot.offset, slot.width);
  }
  return v;
}

void describeSlots(std::string_view data, std::span<const Slot> slots, FieldSink& sink) {
  for (const Slot& slot : slots)
    if (holds(data, slot.offset, slot.width)) sink.field(slot.name, valueAt(data, slot));
}

// The list of `count` records of `size` bytes from `offset`, as far as the block holds them.
void describeList(std::string_view data, std::string_view name, std::size_t offset,
                  std::size_t count, std::size_t size, std::span<const Slot> slots,
                  FieldSink& sink) {
  // The list is opened and closed even when no record fits, so a sink sees an empty list rather
  // than none. The loop ends at the first record that is not held whole.
  sink.beginList(name);
  for (std::size_t i = 0; i < count && holds(data, offset, size); ++i, offset += size) {
    sink.beginRecord(i);
    // Slot offsets of a record count from the record's start, so the slots get a view of that
    // record alone.
    describeSlots(data.substr(offset, size), slots, sink);
    sink.endRecord();
  }
  sink.endList();
}

std::size_t countAt(std::string_view data, std::size_t offset, std::size_t width) {
  // A count that the block does not hold reads as 0, the same as a stored zero.
  return holds(data, offset, width) ? static_cast<std::size_t>(le(data, offset, width)) : 0;
}

void checkZeros(std::string_view data, std::size_t base, std::span<const ZeroArea> areas,
                std::vector<BlockFault>& faults) {
  for (const ZeroArea& area : areas) {
    // Stops at the end of a short block; missing bytes are left to the size checks. Only the first
    // byte that is not zero is reported for an area, and its offset counts from the block's start,
    // not from `base`.
    for (std::size_t i = area.offset; i < area.offset + area.width && base + i < data.size(); ++i)
      if (data[base + i] != '\0') {
        faults.push_back({base + i, "byte " + std::to_string(base + i) +
                                        " of the block is not zero, as its layout has it"});
        break;
      }
  }
}

void checkSize(std::string_view data, std::size_t expected, std::string_view what,
               std::vector<BlockFault>& faults) {
  if (data.size() == expected) return;
  // The fault stands where the lengths part: at the end of a block that is too short, or at the
  // first surplus byte of one that is too long. With 213 expected, 10 bytes give offset 10 and 215
  // bytes give 213.
  faults.push_back({std::min(data.size(), expected),
                    std::string(what) + " block is " + std::to_string(data.size()) +
                        " bytes, its layout gives " + std::to_string(expected)});
}

void checkDeviceExists(std::string_view data, std::vector<BlockFault>& faults) {
  checkZeros(data, 0, kDeviceZeros, faults);
  // Without a whole head the loop counts cannot be relied on, so the block is measured against the
  // head alone. The return also keeps the subtraction below from wrapping.
  if (data.size() < kDeviceHeadBytes) {
    checkSize(data, kDeviceHeadBytes, "the device-exists", faults);
    return;
  }
  const std::size_t inputs = countAt(data, 76, 2), outputs = countAt(data, 78, 2);
  // Only the records the block holds: a count of 65,535 in a short block costs nothing.
  const std::size_t held = std::min(inputs, (data.size() - kDeviceHeadBytes) / kInputLoopBytes);
  // The second record starts at 80 + 4 = 84, so its zero bytes are 86 and 87.
  for (std::size_t i = 0; i < held; ++i)
    checkZeros(data, kDeviceHeadBytes + i * kInputLoopBytes, kInputLoopZeros, faults);
  // Uses the stated counts, not `held`, so that missing records show up as a wrong size: 2 inputs
  // and 3 outputs give 80 + 8 + 96 = 184 bytes.
  checkSize(data, kDeviceHeadBytes + inputs * kInputLoopBytes + outputs * kOutputLoopBytes,
            "the device-exists", faults);
}

void checkDeviceAction(std::string_view data, std::vector<BlockFault>& faults) {
  checkZeros(data, 0, kActionHeadZeros, faults);
  if (data.size() < kActionHeadBytes) {
    checkSize(data, kActionHeadBytes, "the device-action", faults);
    return;
  }
  // The number of records comes from the block's length, since the count byte cannot express more
  // than 255.
  const std::size_t records = (data.size() - kActionHeadBytes) / kActionBytes;
  for (std::size_t i = 0; i < records; ++i)
    checkZeros(data, kActionHeadBytes + i * kActionBytes, kActionZeros, faults);
  // A block of 130 bytes has 13 after its head: one whole record and 5 bytes over, reported at
  // offset 125.
  if (std::size_t rest = (data.size() - kActionHeadBytes) % kActionBytes; rest != 0)
    faults.push_back({data.size() - rest, "the device-action block ends in " +
                                              std::to_string(rest) +
                                              " bytes that make no whole action record"});
  const std::size_t count = countAt(data, 116, 1);
  // Compared modulo 256 because the count is a single byte: 258 records match a count of 2.
  if (records % 256 != count)
    faults.push_back({116, "the action count byte says " + std::to_string(count) +
                               ", the block holds " + std::to_string(records) + " records"});
}

}  // namespace

std::string_view blockName(std::string_view data) {
  if (data.empty()) return "";
  switch (static_cast<unsigned char>(data[0])) {
    case kConfigInfo:
      return "configInfo";
    case kDeviceExists:
      return "deviceExists";
    case kDeviceAction:
      return "deviceAction";
    default:
      return "";
  }
}

std::string blockLabel(std::string_view data) {
  std::string_view name = blockName(data);
  if (!name.empty()) return std::string(name);
  if (data.empty()) return "empty";
  return "type " + std::to_string(static_cast<unsigned char>(data[0]));
}

void describeBlock(std::string_view data, FieldSink& sink) {
  if (data.empty()) return;
  switch (static_cast<unsigned char>(data[0])) {
    case kConfigInfo:
      describeSlots(data, kConfigInfoSlots, sink);
      return;
    case kDeviceExists: {
      describeSlots(data, kDeviceSlots, sink);
      const std::size_t inputs = countAt(data, 76, 2), outputs = countAt(data, 78, 2);
      // Both counts must be present before a list is opened; otherwise a cut head would look like
      // a device with two empty lists.
      if (!holds(data, 76, 4)) return;
      describeList(data, "inputLoops", kDeviceHeadBytes, inputs, kInputLoopBytes, kInputLoopSlots,
                   sink);
      // Output loops start after the stated number of input loops, at 88 for 2 inputs. If the
      // block ends before that point, this list comes out empty.
      describeList(data, "outputLoops", kDeviceHeadBytes + inputs * kInputLoopBytes, outputs,
                   kOutputLoopBytes, kOutputLoopSlots, sink);
      return;
    }
    case kDeviceAction:
      describeSlots(data, kActionHeadSlots, sink);
      // A shorter block would make the subtraction below wrap to a huge record count.
      if (!holds(data, 0, kActionHeadBytes)) return;
      describeList(data, "actions", kActionHeadBytes,
                   (data.size() - kActionHeadBytes) / kActionBytes, kActionBytes, kActionSlots,
                   sink);
      return;
    default:
      sink.field("typeCode", valueAt(data, {"typeCode", 0, 1}));
      // The block is not empty here, so the size less 1 cannot wrap; a block of just its type byte
      // gives an empty `data` field.
      sink.field("data", valueAt(data, {"data", 1, data.size() - 1, Kind::Bytes}));
  }
}

void checkBlock(std::string_view data, std::vector<BlockFault>& faults) {
  if (data.empty()) return;
  switch (static_cast<unsigned char>(data[0])) {
    case kConfigInfo:
      checkZeros(data, 0, kConfigInfoZeros, faults);
      checkSize(data, kConfigInfoBytes, "the config-info", faults);
      return;
    case kDeviceExists:
      checkDeviceExists(data, faults);
      return;
    case kDeviceAction:
      checkDeviceAction(data, faults);
      return;
    default:
      return;
  }
}

std::string blockKey(std::string_view data) {
  auto byte = [&](std::size_t i) { return std::to_string(countAt(data, i, 1)); };
  // An empty block is treated as code 0, which matches no case and ends as "type none".
  switch (data.empty() ? 0 : static_cast<unsigned char>(data[0])) {
    case kConfigInfo:
      return "configInfo";
    case kDeviceExists:
      if (holds(data, 2, 1)) return "device " + byte(2);
      break;
    case kDeviceAction:
      // The scene number ends at byte 84, so this one test covers the four parts of the key. Input
      // address 5, loop 2, event kind 1 and scene 0 give "action 5/2/1/0".
      if (holds(data, 0, 84))
        return "action " + byte(2) + "/" + std::to_string(countAt(data, 5, 2)) + "/" +
               std::to_string(countAt(data, 7, 2)) + "/" + std::to_string(countAt(data, 82, 2));
      break;
  }
  // Also reached by known types too short for their key: a device-exists block of 2 bytes gives
  // "type 3".
  return "type " + (data.empty() ? std::string("none") : byte(0));
}

}  // namespace image
