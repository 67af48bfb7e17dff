#include "internal/platform/crc16.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {

// Slicing-by-8 tables: kCrcTables[0] is the classic byte table (the register after shifting
// one byte value through the bitwise algorithm); kCrcTables[k] advances that by k zero bytes,
// so eight bytes are folded with eight independent lookups instead of a chain of eight.
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrcTables() {
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned n = 0; n < 256; ++n) {
    std::uint16_t reg = static_cast<std::uint16_t>(n);
    for (int bit = 0; bit < 8; ++bit)
      reg = (reg & 1) ? static_cast<std::uint16_t>((reg >> 1) ^ 0xA001) : (reg >> 1);
    tables[0][n] = reg;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (unsigned n = 0; n < 256; ++n)
      tables[k][n] =
          static_cast<std::uint16_t>((tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF]);
  return tables;
}

constexpr auto kCrcTables = makeCrcTables();

}  // namespace

std::uint16_t crc16Modbus(std::string_view data) {
  const auto& t = kCrcTables;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
  std::uint16_t reg = 0xFFFF;
  std::size_t i = 0;
  for (; i + 8 <= data.size(); i += 8) {
    unsigned lo = (reg & 0xFF) ^ byte(i);
    unsigned hi = (reg >> 8) ^ byte(i + 1);
    reg = t[7][lo] ^ t[6][hi] ^ t[5][byte(i + 2)] ^ t[4][byte(i + 3)] ^ t[3][byte(i + 4)] ^
          t[2][byte(i + 5)] ^ t[1][byte(i + 6)] ^ t[0][byte(i + 7)];
  }
  for (; i < data.size(); ++i)
    reg = static_cast<std::uint16_t>((reg >> 8) ^ t[0][(reg ^ byte(i)) & 0xFF]);
  return reg;
}

}  // namespace platform
