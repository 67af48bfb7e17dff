/*
 * Computes a 16-bit CRC one byte at a time through a table built at compile time, and formats a
 * CRC as hex text.
 */
#include "internal/image/crc16.h"

#include <array>

namespace image {

namespace {

// The register after shifting each byte value through the eight bit steps.
constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned reg = n;
    // For n = 1 the steps give 0xA001, 0xF001 and so on to 0xC0C1, which becomes entry 1.
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 1) ? (reg >> 1) ^ 0xA001 : reg >> 1;
    table[n] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16(std::string_view data) {
  unsigned reg = 0xFFFF;
  // The mask keeps the index in 0..255.
  for (unsigned char b : data) reg = (reg >> 8) ^ kTable[(reg ^ b) & 0xFF];
  return static_cast<std::uint16_t>(reg);
}

std::string crcText(std::uint16_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0',
          'x',
          kDigits[crc >> 12],
          kDigits[crc >> 8 & 15],
          kDigits[crc >> 4 & 15],
          kDigits[crc & 15]};
}

}  // namespace image
