/*
 * Formats a 16-bit CRC as 0x and four upper-case digits, zeros kept: 171 gives 0x00AB.
 */
#include "internal/image/crc_text.h"

namespace image {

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
