#pragma once

// The pieces of string handling that JSON writing and reading share: finding the next byte of
// a string that cannot be copied as it is, and the \u escape. Texts hold long runs of plain
// bytes (hex listings, names), so sixteen bytes are checked at once where the processor allows.

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::json::scan {

// Printable ASCII other than " and \ (and, with `Html`, other than < > &, which the server's
// texts escape).
template <bool Html>
constexpr std::array<bool, 256> plainBytes() {
  std::array<bool, 256> plain{};
  for (unsigned c = 0x20; c < 0x80; ++c)
    plain[c] = c != '"' && c != '\\' && !(Html && (c == '<' || c == '>' || c == '&'));
  return plain;
}

// The first byte from `p` on that is not plain (or `end`): a control character, the start of
// a multi-byte sequence, " or \ (and, with `Html`, < > &).
template <bool Html>
inline const char* skipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed comparison: bytes from 0x80 up count as negative, so one test finds both the
    // control characters and the start of every multi-byte sequence.
    __m128i special = _mm_cmplt_epi8(v, space);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, quote));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(v, backslash));
    if constexpr (Html) {
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
      special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    }
    if (int mask = _mm_movemask_epi8(special)) return p + __builtin_ctz(mask);
  }
#endif
  static constexpr auto kPlain = plainBytes<Html>();
  while (p != end && kPlain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

#if defined(__SSE2__)
// The sixteen bytes from `p` on as bit masks (bit i for byte i): `stops` marks " \ and the
// control characters, `high` the bytes from 0x80 up.
struct Block16 {
  unsigned stops;
  unsigned high;
};
inline Block16 block16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Unsigned: max(v, 0x1F) is 0x1F exactly for the control characters.
  const __m128i controlMax = _mm_set1_epi8(0x1F);
  __m128i stops = _mm_cmpeq_epi8(_mm_max_epu8(v, controlMax), controlMax);
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  return {static_cast<unsigned>(_mm_movemask_epi8(stops)),
          static_cast<unsigned>(_mm_movemask_epi8(v))};
}
#endif

// The six characters of the escape \uXXXX of the UTF-16 code unit `code`, lower-case hex.
inline std::array<char, 6> unicodeEscape(unsigned code) {
  constexpr char kHex[] = "0123456789abcdef";
  return {'\\',
          'u',
          kHex[(code >> 12) & 0xF],
          kHex[(code >> 8) & 0xF],
          kHex[(code >> 4) & 0xF],
          kHex[code & 0xF]};
}

}  // namespace platform::json::scan
