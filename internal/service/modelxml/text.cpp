#include "internal/service/modelxml/text.h"

#include "internal/platform/text.h"
#include "internal/platform/utf8.h"

namespace modelxml {

namespace {

bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Lead bytes of the non-ASCII white-space characters: C2 (U+0085, U+00A0), E1 (U+1680),
// E2 (U+2000 block, U+2028, U+2029, U+202F, U+205F), E3 (U+3000). Any other lead byte, the
// Chinese ones among them, ends the trimming at once.
bool mayLeadSpace(unsigned char c) {
  return c == 0xC2 || (c >= 0xE1 && c <= 0xE3);
}

// Bytes of the white-space character that starts `s`, or 0.
std::size_t spaceAtFront(std::string_view s) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
  if (!mayLeadSpace(c)) return 0;
  auto [cp, used] = platform::utf8::decode(s);
  return cp != platform::utf8::kInvalid && platform::text::isSpace(cp) ? used : 0;
}

// Bytes of the white-space character that ends `s`, or 0.
std::size_t spaceAtBack(std::string_view s) {
  const unsigned char last = static_cast<unsigned char>(s.back());
  if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
  // Non-ASCII spaces are two or three bytes long; find the lead byte.
  for (std::size_t len = 2; len <= 3 && len <= s.size(); ++len) {
    const unsigned char lead = static_cast<unsigned char>(s[s.size() - len]);
    if ((lead & 0xC0) == 0x80) continue;
    if (!mayLeadSpace(lead)) return 0;
    auto [cp, used] = platform::utf8::decode(s.substr(s.size() - len));
    return used == len && cp != platform::utf8::kInvalid && platform::text::isSpace(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = spaceAtFront(s);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = spaceAtBack(s);
    if (n == 0) break;
    s.remove_suffix(n);
  }
  return s;
}

bool containsChinese(std::string_view s) {
  // U+4E00..U+9FA5 are the three-byte sequences E4 B8 80 .. E9 BE A5.
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0xE4 || b0 > 0xE9) continue;
    const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
    const unsigned char b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) continue;
    const char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (b2 & 0x3F);
    if (cp >= 0x4E00 && cp <= 0x9FA5) return true;
  }
  return false;
}

std::optional<AnchoredText> matchAnchored(std::string_view s) {
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return std::nullopt;
  const std::string_view inner = s.substr(1, s.size() - 2);
  // The anchor holds no comma, so only the last comma can start it.
  const std::size_t comma = inner.rfind(',');
  if (comma == std::string_view::npos || comma == 0) return std::nullopt;
  const std::string_view anchor = inner.substr(comma + 1);
  constexpr std::string_view kPrefix = "i18n_";
  if (anchor.size() <= kPrefix.size() || !anchor.starts_with(kPrefix)) return std::nullopt;
  for (char c : anchor.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return AnchoredText{inner.substr(0, comma), anchor};
}

}  // namespace modelxml
