#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

std::array<unsigned char, 16> md5(std::string_view data);
std::array<unsigned char, 32> sha256(std::string_view data);
std::array<unsigned char, 32> hmacSha256(std::string_view key, std::string_view data);

// Lower-case hexadecimal of bytes.
std::string hex(std::string_view bytes);
void appendHex(std::string& out, std::string_view bytes);
template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& a) {
  return hex(std::string_view(reinterpret_cast<const char*>(a.data()), N));
}
inline std::string md5Hex(std::string_view data) {
  return hex(md5(data));
}

// Standard base64 with padding.
std::string base64(std::string_view data);
std::optional<std::string> base64Decode(std::string_view text);
// URL-safe base64 without padding; decoding refuses any other character, "=" included.
std::string base64UrlRaw(std::string_view data);
std::optional<std::string> base64UrlRawDecode(std::string_view text);

// Bytes from the operating system's secure random source (OpenSSL's generator).
std::string randomBytes(std::size_t n);
// A uniformly drawn integer in [0, n) without modulo bias; n > 0.
std::uint32_t randomBelow(std::uint32_t n);

// Compares in time independent of where the texts differ (lengths must match).
bool constantTimeEqual(std::string_view a, std::string_view b);

// Frees the calling thread's crypto state now. A thread that may end while the process exits
// calls it last: left to the thread's exit handlers, the state could be freed after the
// library's own clean-up at exit, which crashes.
void releaseThreadState();

}  // namespace platform::crypto
