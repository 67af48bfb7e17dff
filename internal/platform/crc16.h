#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// CRC-16/MODBUS of `data`: register 0xFFFF, each byte XORed into its low 8 bits and shifted
// out through the reflected polynomial 0xA001, no final XOR. "123456789" gives 0x4B37. The
// room host checks every frame of an image with it.
std::uint16_t crc16Modbus(std::string_view data);

}  // namespace platform
