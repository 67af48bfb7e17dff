#pragma once

// The blocks of a configuration image, read from their layouts: the config-info block (type
// code 1), the device-exists block (3) and the device-action block (4). Blocks of any other
// type are shown as their bytes. Reading never goes past the block: a field that the block
// does not hold whole is left out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace image {

// One field of a block as read from its bytes.
struct Value {
  enum class Kind {
    Number,   // an unsigned little-endian integer
    Code,     // a number with a known meaning (event kind, action method)
    Text,     // a fixed-width GBK text field, `bytes` as stored (zero padding included)
    Date,     // the 7 release-date bytes
    Version,  // the 4 tool-version bytes
    Bytes,    // bytes of unknown meaning
  };
  Kind kind = Kind::Number;
  std::uint64_t number = 0;  // Number, Code
  std::string_view meaning;  // Code: the name of the code, empty when unknown
  std::string_view bytes;    // Text, Date, Version, Bytes: the bytes in the image
};

// Receives the fields of a block in layout order. A list holds records, each a run of fields.
class FieldSink {
 public:
  virtual ~FieldSink() = default;
  virtual void field(std::string_view name, const Value& value) = 0;
  virtual void beginList(std::string_view name) = 0;
  virtual void beginRecord(std::size_t index) = 0;  // 0-based
  virtual void endRecord() = 0;
  virtual void endList() = 0;
};

// The name of a block by its first byte: "configInfo", "deviceExists", "deviceAction"; empty
// for an empty block or another type code.
std::string_view blockName(std::string_view data);
// The name, else "empty" for an empty block or "type <code>" for another type code.
std::string blockLabel(std::string_view data);

// Writes every field that `data` holds whole to `sink`, in layout order. The lists of a
// device-exists block follow its loop counts; the action records of a device-action block
// are all the whole 8-byte records after its head (the count byte keeps only the low 8 bits
// of the number). A block of another type gives its type code and the bytes after it.
void describeBlock(std::string_view data, FieldSink& sink);

// A departure of a block from its layout; `offset` counts from the block's first byte.
struct BlockFault {
  std::size_t offset;
  std::string what;
};

// Appends the block's departures from its layout: a size its layout (and its counts) does
// not give, and bytes other than zero where the layout has zero bytes. Other types have none.
void checkBlock(std::string_view data, std::vector<BlockFault>& faults);

// A key that names what a block is about regardless of where it stands in the image: the
// configuration for the config-info block, the device address for a device-exists block, the
// input address, loop, event kind and scene number for a device-action block.
std::string blockKey(std::string_view data);

}  // namespace image
