/*
 * Trims and lower-cases UTF-8 text one code point at a time, with utf8::decode setting the step.
 * An invalid byte counts as content: trimming stops at it and lower-casing copies it unchanged.
 * The one shared state is the locale handle that non-ASCII case mapping uses.
 */
#include "internal/platform/text.h"

#include <locale.h>
#include <wctype.h>

#include "internal/platform/utf8.h"

namespace platform::text {

namespace {

// The C.UTF-8 character classes carry the full Unicode case tables; without that locale
// only ASCII letters are mapped.
locale_t unicodeLocale() {
  // Created once, on the first non-ASCII character, and kept for the life of the process; a failed
  // newlocale is remembered as null and not retried.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t lowerOf(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + ('a' - 'A') : cp;
  locale_t loc = unicodeLocale();
  if (loc == static_cast<locale_t>(0)) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

// The code point that ends `s` and its length in bytes; {kInvalid, 1} when `s` does not end
// in a valid sequence.
std::pair<char32_t, std::size_t> decodeLast(std::string_view s) {
  // `s` must not be empty, or the subtraction wraps; trimSpace checks this before each call.
  std::size_t start = s.size() - 1;
  // Steps back over at most three continuation bytes, since a sequence has at most four bytes.
  while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  auto [cp, len] = utf8::decode(s.substr(start));
  // The sequence must end exactly where `s` does: for 'A' followed by 0x80 the decode gives length
  // 1 of 2 bytes, so the stray byte is reported as invalid.
  if (cp == utf8::kInvalid || start + len != s.size()) return {utf8::kInvalid, 1};
  return {cp, len};
}

}  // namespace

bool isSpace(char32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [cp, len] = utf8::decode(s);
    if (cp == utf8::kInvalid || !isSpace(cp)) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    auto [cp, len] = decodeLast(s);
    if (cp == utf8::kInvalid || !isSpace(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += static_cast<char>(lowerOf(c));
      ++i;
      continue;
    }
    auto [cp, len] = utf8::decode(s.substr(i));
    if (cp == utf8::kInvalid) {
      out += s[i];
      ++i;
      continue;
    }
    // The lower-case form may take a different number of bytes, so `i` moves by the source length.
    utf8::append(out, lowerOf(cp));
    i += len;
  }
  return out;
}

}  // namespace platform::text
