#include "internal/domain/captcha.h"

#include "internal/platform/crypto.h"
#include "internal/platform/utf8.h"

namespace domain {

namespace {

namespace utf8 = platform::utf8;

// Unicode White_Space.
bool isSpace(char32_t c) {
  return (c >= U'\t' && c <= U'\r') || c == U' ' || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [c, n] = utf8::decode(s);
    if (!isSpace(c)) break;
    s.remove_prefix(n);
  }
  // White space is at most three bytes long: try the last one to three bytes as a code point.
  for (bool trimmed = true; trimmed && !s.empty();) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      auto [c, used] = utf8::decode(s.substr(s.size() - n));
      if (used == n && isSpace(c)) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return s;
}

char32_t asciiLower(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

// Whether the characters are equal under simple case folding. Beside the ASCII pairs only the
// Kelvin sign (k) and the long s (s) fold onto ASCII letters; other non-ASCII characters are
// compared as they are, which is enough because the codes are ASCII.
char32_t fold(char32_t c) {
  if (c == 0x212A) return U'k';
  if (c == 0x17F) return U's';
  return asciiLower(c);
}

bool foldEqual(char32_t a, char32_t b) {
  return fold(a) == fold(b);
}

}  // namespace

bool Captcha::IsMatch(std::string_view input) const {
  std::string_view in = trimSpace(input);
  std::string_view code = Code;
  while (!in.empty() && !code.empty()) {
    auto [a, na] = utf8::decode(in);
    auto [b, nb] = utf8::decode(code);
    if (a == utf8::kInvalid || b == utf8::kInvalid) {
      if (in.substr(0, na) != code.substr(0, nb)) return false;
    } else if (!foldEqual(a, b)) {
      return false;
    }
    in.remove_prefix(na);
    code.remove_prefix(nb);
  }
  return in.empty() && code.empty();
}

std::string captchaCodeDigest(std::string_view key, std::string_view code) {
  std::string folded;
  for (std::string_view in = trimSpace(code); !in.empty();) {
    auto [c, n] = utf8::decode(in);
    if (c == utf8::kInvalid)
      folded.append(in.substr(0, n));  // compared as bytes, as IsMatch does
    else
      utf8::append(folded, fold(c));
    in.remove_prefix(n);
  }
  return platform::crypto::hex(platform::crypto::hmacSha256(key, folded));
}

}  // namespace domain
