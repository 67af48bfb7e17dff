#include "internal/image/shown_text.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <memory>

namespace image {

namespace {

// The UTF-8 form of every GBK character, built once with iconv: double-byte characters by
// lead byte 0x81..0xFE and trail byte 0x40..0xFE, and the single byte 0x80.
class GbkTable {
 public:
  GbkTable() {
    iconv_t cd = iconv_open("UTF-8", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
        convert(cd, {static_cast<char>(lead), static_cast<char>(trail)},
                doubles_[index(lead, trail)]);
    convert(cd, {static_cast<char>(0x80)}, single80_);
    iconv_close(cd);
  }

  // The UTF-8 bytes of the character at the start of `bytes` and the number of bytes it
  // takes; 0 bytes taken when none starts there. REQUIRES: bytes non-empty, first byte >= 0x80.
  std::string_view character(std::string_view bytes, std::size_t& taken) const {
    auto lead = static_cast<unsigned char>(bytes[0]);
    taken = 0;
    if (lead == 0x80) {
      if (single80_.size == 0) return {};
      taken = 1;
      return single80_.view();
    }
    if (lead == 0xFF || bytes.size() < 2) return {};
    auto trail = static_cast<unsigned char>(bytes[1]);
    if (trail < 0x40 || trail == 0xFF) return {};
    const Utf8& u = doubles_[index(lead, trail)];
    if (u.size == 0) return {};
    taken = 2;
    return u.view();
  }

 private:
  struct Utf8 {
    std::uint8_t size = 0;
    char bytes[4] = {};
    std::string_view view() const { return {bytes, size}; }
  };

  static std::size_t index(unsigned lead, unsigned trail) {
    return (lead - 0x81) * 0xBF + (trail - 0x40);
  }

  // Keeps only conversions to one printable character (not a control character).
  static void convert(iconv_t cd, std::string in, Utf8& out) {
    char* inPtr = in.data();
    std::size_t inLeft = in.size();
    char buf[8];
    char* outPtr = buf;
    std::size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0)
      return;
    std::size_t n = sizeof buf - outLeft;
    if (n < 2 || n > 4) return;  // a multi-byte GBK character is never ASCII
    out.size = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) out.bytes[i] = buf[i];
  }

  std::array<Utf8, 0x7E * 0xBF> doubles_{};
  Utf8 single80_;
};

const GbkTable& gbk() {
  static const auto table = std::make_unique<GbkTable>();
  return *table;
}

void appendEscaped(std::string& out, unsigned char b) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char esc[] = {'\\', 'x', kDigits[b >> 4], kDigits[b & 15]};
  out.append(esc, 4);
}

}  // namespace

void appendShownText(std::string& out, std::string_view field) {
  while (!field.empty() && field.back() == '\0') field.remove_suffix(1);
  const GbkTable* table = nullptr;
  std::size_t i = 0;
  while (i < field.size()) {
    auto b = static_cast<unsigned char>(field[i]);
    if (b >= 0x20 && b < 0x7F) {
      // A run of printable ASCII is copied as it is, backslashes doubled.
      std::size_t end = i;
      while (end < field.size() && static_cast<unsigned char>(field[end]) >= 0x20 &&
             static_cast<unsigned char>(field[end]) < 0x7F && field[end] != '\\')
        ++end;
      out.append(field.substr(i, end - i));
      if (end == i) {
        out.append("\\\\");
        ++end;
      }
      i = end;
      continue;
    }
    if (b < 0x80) {
      appendEscaped(out, b);
      ++i;
      continue;
    }
    if (table == nullptr) table = &gbk();
    std::size_t taken = 0;
    std::string_view utf8 = table->character(field.substr(i), taken);
    if (taken == 0) {
      appendEscaped(out, b);
      ++i;
    } else {
      out.append(utf8);
      i += taken;
    }
  }
}

std::string shownText(std::string_view field) {
  std::string out;
  appendShownText(out, field);
  return out;
}

}  // namespace image
