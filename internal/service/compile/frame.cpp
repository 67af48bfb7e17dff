/*
 * Puts a header with length, checksum, number and total before a block, either at the end of an
 * existing string or in a new one.
 */
#include "internal/service/compile/frame.h"

#include "internal/platform/crc16.h"
#include "internal/service/compile/field_encoding.h"

namespace compile {

void appendFrame(std::string& out, std::string_view block, std::uint16_t number,
                 std::uint16_t total) {
  out += static_cast<char>(0xCC);
  out += static_cast<char>(0xC0);
  // The length counts the header too: a 5-byte block gives 15, written 0F 00.
  appendLE(out, block.size() + kFrameHeaderBytes, 2);
  appendLE(out, platform::crc16Modbus(block), 2);
  appendLE(out, number, 2);
  appendLE(out, total, 2);
  out.append(block);
}

std::string wrapFrame(std::string_view block, std::uint16_t number, std::uint16_t total) {
  std::string frame;
  frame.reserve(block.size() + kFrameHeaderBytes);
  appendFrame(frame, block, number, total);
  return frame;
}

}  // namespace compile
