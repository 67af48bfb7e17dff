#pragma once

// Byte helpers for the image tests: bytes written as the hex listings of the format ("CC C0
// 0D 00", as the compiler tests write them), framing by hand (not through the compiler), and a
// field lookup by path.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/image/crc_text.h"
#include "internal/image/report.h"
#include "internal/platform/crc16.h"
#include "tests/compile/bytes.h"

namespace image_test {

// Bytes from hex digit pairs; blanks are ignored.
inline std::string bytes(std::string_view listing) {
  return compile_test::fromHex(listing);
}
using compile_test::zeros;

inline void putLE(std::string& out, std::size_t at, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The frame around `block` as frame `number` of `total`, built by hand.
inline std::string frame(std::string_view block, std::uint16_t number, std::uint16_t total) {
  std::string f = bytes("CC C0") + zeros(8) + std::string(block);
  putLE(f, 2, f.size(), 2);
  putLE(f, 4, platform::crc16Modbus(block), 2);
  putLE(f, 6, number, 2);
  putLE(f, 8, total, 2);
  return f;
}

// Frames of `blocks` numbered 1..n of n, padded to a multiple of 4.
inline std::string imageOf(const std::vector<std::string>& blocks) {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i)
    out += frame(blocks[i], static_cast<std::uint16_t>(i + 1),
                 static_cast<std::uint16_t>(blocks.size()));
  out.append((4 - out.size() % 4) % 4, '\0');
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The shown value at `path`, or "(absent)".
inline std::string fieldAt(const Fields& fields, std::string_view path) {
  for (const auto& [p, v] : fields)
    if (p == path) return v;
  return "(absent)";
}

}  // namespace image_test
