#pragma once

// Byte-listing helpers for the compiler tests: expected bytes are written as the hex listings
// of the format description ("CC C0 0D 00"), and compared as upper-case spaced hex so that a
// failure shows where the bytes differ.

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/platform/clock.h"

namespace compile_test {

// Bytes from hex digit pairs; blanks anywhere are ignored.
inline std::string fromHex(std::string_view listing) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  int high = -1;
  for (char c : listing) {
    if (c == ' ') continue;
    if (high < 0) {
      high = digit(c);
    } else {
      out += static_cast<char>(high * 16 + digit(c));
      high = -1;
    }
  }
  return out;
}

inline std::string zeros(std::size_t n) {
  return std::string(n, '\0');
}

// Upper-case hex pairs separated by blanks.
inline std::string listing(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The instant shown as the given local date and time in a zone `offsetSeconds` east of UTC.
inline platform::Time localTime(int year, int month, int day, int hour, int minute, int second,
                                std::int32_t offsetSeconds) {
  std::int64_t local =
      platform::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return platform::Time{local - offsetSeconds, 0, offsetSeconds};
}

}  // namespace compile_test
