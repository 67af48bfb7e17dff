#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform::utf8 {

inline constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the first code point of `s`: {code point, bytes used}. An invalid or truncated
// sequence, a surrogate or an overlong form gives {kInvalid, 1}. `s` must not be empty.
std::pair<char32_t, std::size_t> decode(std::string_view s);
// Appends the UTF-8 form of `cp`.
void append(std::string& out, char32_t cp);
// True when `s` is entirely valid UTF-8.
bool valid(std::string_view s);
// Number of code points, counting each invalid byte as one.
std::size_t count(std::string_view s);

}  // namespace platform::utf8
