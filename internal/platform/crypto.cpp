/*
 * Wraps OpenSSL for digests, HMAC and random bytes, and implements hexadecimal and base64 by hand.
 * The public base64 functions share one encoder and one decoder, which differ only by alphabet and
 * padding flag. Binary results are returned as raw bytes, and the hex functions turn them into
 * text.
 */
#include "internal/platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace platform::crypto {

namespace {

// N must equal the output length of md, because EVP_Digest writes the full digest into out
// whatever the array's size.
template <std::size_t N>
std::array<unsigned char, N> digest(const EVP_MD* md, std::string_view data) {
  std::array<unsigned char, N> out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr);
  return out;
}

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(std::string_view data, const char* alphabet, bool pad) {
  std::string out;
  // Rounds up to whole groups of four: 4 input bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  // Without padding this may be slightly more than needed.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(data[k]); };
  for (; i + 3 <= data.size(); i += 3) {
    // Three bytes form one 24-bit number that is cut into four 6-bit indices: "Man" is 0x4D616E,
    // giving 19, 22, 5, 46 and so "TWFu".
    std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  std::size_t rest = data.size() - i;
  // One leftover byte fills two characters, the second ending in four zero bits: "M" becomes "TQ",
  // or "TQ==" with padding.
  if (rest == 1) {
    std::uint32_t v = b(i) << 16;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (b(i) << 16) | (b(i + 1) << 8);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

// Returns nullopt for malformed text, while empty text decodes to an empty string. For "TQ" the
// indices 19 and 16 give acc = 1232 with 12 bits; shifting by 4 yields 77, "M", and the four bits
// left are zero. "TR" leaves a 1 there and is refused.
std::optional<std::string> decode(std::string_view text, const char* alphabet, bool padded) {
  int table[256];
  for (int& t : table) t = -1;
  for (int k = 0; k < 64; ++k) table[static_cast<unsigned char>(alphabet[k])] = k;
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    // At most two "=" are removed; one that remains has no table entry and fails in the loop
    // below.
    text.remove_suffix(pads);
  }
  // A single character beyond full groups holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = table[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    // Old bits may run off the top of acc without harm, since only the lowest 14 at most are still
    // read.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // Leftover bits must be zero (strict decoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::array<unsigned char, 16> md5(std::string_view data) {
  return digest<16>(EVP_md5(), data);
}
std::array<unsigned char, 32> sha256(std::string_view data) {
  return digest<32>(EVP_sha256(), data);
}

std::array<unsigned char, 32> hmacSha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, 32> out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &len);
  return out;
}

std::string hex(std::string_view bytes) {
  std::string out;
  appendHex(out, bytes);
  return out;
}

// bytes must not point into out, because growing out may move its buffer.
void appendHex(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t start = out.size();
  const std::size_t total = start + bytes.size() * 2;
  // The operation's size argument may be the grown capacity, not `total` (libstdc++ 12), so
  // only the size computed here is trusted.
  out.resize_and_overwrite(total, [&](char* p, std::size_t) {
    // The existing characters are kept, so writing starts behind them and fills exactly two digits
    // per byte.
    char* at = p + start;
    for (unsigned char c : bytes) {
      *at++ = kHex[c >> 4];
      *at++ = kHex[c & 15];
    }
    return total;
  });
}

std::string base64(std::string_view data) {
  return encode(data, kStd, true);
}
std::optional<std::string> base64Decode(std::string_view text) {
  return decode(text, kStd, true);
}
std::string base64UrlRaw(std::string_view data) {
  return encode(data, kUrl, false);
}
std::optional<std::string> base64UrlRawDecode(std::string_view text) {
  return decode(text, kUrl, false);
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // A failed generator throws, so the zero-filled buffer is not handed out as random data.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw std::runtime_error("crypto: secure random source failed");
  return out;
}

// For n = 10, limit is 4294967290, a multiple of 10; the six draws from there up are repeated, as
// they would favour remainders 0 to 5.
std::uint32_t randomBelow(std::uint32_t n) {
  // Reject draws from the incomplete top range so every value is equally likely.
  const std::uint32_t limit = UINT32_MAX - (UINT32_MAX % n);
  for (;;) {
    std::string b = randomBytes(4);
    std::uint32_t v = 0;
    for (char c : b) v = (v << 8) | static_cast<unsigned char>(c);
    if (v < limit) return v % n;
  }
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp reads a.size() bytes from both sides, so unequal lengths must return before it.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void releaseThreadState() {
  OPENSSL_thread_stop();
}

}  // namespace platform::crypto
