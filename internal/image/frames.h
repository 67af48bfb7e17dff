#pragma once

// Reading a configuration image: its frames, checked one by one, and its faults. An image is
// frames back to back, each a 10-byte header (0xCC 0xC0, frame length including the header,
// CRC-16/MODBUS of the data bytes, frame number, frame total; little-endian) and its block,
// followed by zero bytes up to a length that is a multiple of 4.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace image {

// One frame as found in the image.
struct Frame {
  std::size_t position = 0;  // 1-based place among the frames found
  std::size_t offset = 0;    // of its first header byte in the image
  std::uint16_t length = 0;  // the length field
  std::uint16_t storedCrc = 0;
  std::uint16_t number = 0;
  std::uint16_t total = 0;
  // The block's bytes present in the image (fewer than length - 10 when the image ends early).
  std::string_view data;
  bool complete = true;  // the image holds all `length` bytes
  bool crcOk = false;    // complete, and the CRC of the data matches
};

// A departure from the format. `frame` is the position of the frame it is in (0 when it is
// about the image as a whole or bytes outside every frame); `offset` the image byte at fault.
struct Fault {
  std::size_t frame = 0;
  std::size_t offset = 0;
  std::string what;
};

struct Inspection {
  std::size_t size = 0;  // bytes of the image
  std::vector<Frame> frames;
  std::vector<Fault> faults;  // in image order
  std::size_t padding = 0;    // zero bytes after the last frame
  bool sound() const { return faults.empty(); }
};

// Reads `bytes` as an image and checks: the magic bytes of each frame, its length field
// against the bytes present, the CRC-16 of its data, frame numbers running 1..n, the same
// total in every frame and n equal to it, each known block against its layout, and the bytes
// after the last frame (only the zero padding to a multiple of 4). Bytes where a header is
// expected but no magic stands are skipped up to the next 0xCC 0xC0 (one fault), so frames
// after damage are still read. The frames' data are views into `bytes`. Never fails and never
// reads outside `bytes`.
Inspection inspect(std::string_view bytes);
// The frames would view a string that is gone.
Inspection inspect(std::string&& bytes) = delete;

// The image bytes of a file's content: the content itself, or, when the content is hex text
// (only hex digits and ASCII white space, an even number of digits, at least one), the bytes
// it spells. A binary image starts with 0xCC, which is not a hex digit.
std::string imageBytes(std::string content);

}  // namespace image
