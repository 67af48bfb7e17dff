#pragma once

// The frame that wraps every block of the configuration image: a 10-byte header (0xCC 0xC0,
// frame length, CRC-16/MODBUS of the data bytes, frame number, frame total; all
// little-endian) followed by the block's data bytes unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace compile {

inline constexpr std::size_t kFrameHeaderBytes = 10;
// The longest block whose frame length still fits the 16-bit length field.
inline constexpr std::size_t kMaxBlockBytes = 0xFFFF - kFrameHeaderBytes;
// Frame numbers and the frame total are 16-bit fields.
inline constexpr std::size_t kMaxFrames = 0xFFFF;

// The frame around `block` as frame `number` of `total` (block length + 10 bytes).
// REQUIRES: block.size() <= kMaxBlockBytes.
std::string wrapFrame(std::string_view block, std::uint16_t number, std::uint16_t total);
// Appends that frame to `out`. REQUIRES: as wrapFrame; `block` does not point into `out`.
void appendFrame(std::string& out, std::string_view block, std::uint16_t number,
                 std::uint16_t total);

}  // namespace compile
