#pragma once

#include <cstdint>
#include <string>

namespace image {

// A CRC as the reports show it: "0x4B37".
std::string crcText(std::uint16_t crc);

}  // namespace image
