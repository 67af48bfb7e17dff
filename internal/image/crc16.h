#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace image {

// CRC-16/MODBUS of `data`: register 0xFFFF, each byte XORed into its low 8 bits and shifted
// out through the reflected polynomial 0xA001, no final XOR. "123456789" gives 0x4B37.
std::uint16_t crc16(std::string_view data);

// A CRC as the reports show it: "0x4B37".
std::string crcText(std::uint16_t crc);

}  // namespace image
