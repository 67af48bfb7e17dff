#include "internal/service/compile/frame.h"

#include <array>

#include "internal/service/compile/field_encoding.h"

namespace compile {

namespace {

// The register after shifting one byte value through the bitwise algorithm.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t reg = static_cast<std::uint16_t>(n);
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : (reg >> 1);
    table[n] = reg;
  }
  return table;
}

constexpr auto kCrcTable = makeCrcTable();

}  // namespace

std::uint16_t crc16Modbus(std::string_view data) {
  std::uint16_t reg = 0xFFFF;
  for (char c : data)
    reg = static_cast<std::uint16_t>((reg >> 8) ^
                                     kCrcTable[(reg ^ static_cast<unsigned char>(c)) & 0xFF]);
  return reg;
}

void appendFrame(std::string& out, std::string_view block, std::uint16_t number,
                 std::uint16_t total) {
  out += static_cast<char>(0xCC);
  out += static_cast<char>(0xC0);
  appendLE(out, block.size() + kFrameHeaderBytes, 2);
  appendLE(out, crc16Modbus(block), 2);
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
