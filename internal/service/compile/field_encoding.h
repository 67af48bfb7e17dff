#pragma once

// The field encodings shared by the block builders. Multi-byte integers are little-endian;
// a field narrower than its value receives the value's low-order bits (two's complement for
// negative values), unchecked.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/clock.h"

namespace compile {

// Appends the low `width` bytes of `value` (two's complement when negative), low byte first.
// REQUIRES: width <= 8.
template <std::integral T>
void appendLE(std::string& out, T value, std::size_t width) {
  auto bits = static_cast<std::uint64_t>(value);
  char bytes[8];
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  out.append(bytes, width);
}
void appendZeros(std::string& out, std::size_t count);

// A fixed-width text field: the text in GBK, or its UTF-8 bytes when it is not valid UTF-8 or
// has a character without a GBK code; cut at `width` bytes (which may split a two-byte
// character) or padded with zero bytes to `width`. No terminator is reserved.
std::string gbkFixed(std::string_view text, std::size_t width);
void appendGbkFixed(std::string& out, std::string_view text, std::size_t width);

// 4 bytes: the low 8 bits of each of the first four "."-separated parts read as decimal
// integers (leading white space, optional sign, digits; anything else reads as 0); missing
// parts are 0.
std::string toolVersionBytes(std::string_view version);

// 7 bytes from `t` in its own zone offset: year (high byte first), month, day, hour, minute,
// second.
std::string releaseDateBytes(const platform::Time& t);
// The same point as "YYYY-MM-DD hh:mm:ss".
std::string releaseDateText(const platform::Time& t);

}  // namespace compile
