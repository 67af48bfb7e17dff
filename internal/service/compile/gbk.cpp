#include "internal/service/compile/gbk.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>

#include "internal/platform/utf8.h"

namespace compile {

namespace {

// An iconv descriptor carries conversion state and must not be shared between threads.
class GbkConverter {
 public:
  GbkConverter() : cd_(iconv_open("GBK", "UTF-8")) {}
  ~GbkConverter() {
    if (available()) iconv_close(cd_);
  }
  GbkConverter(const GbkConverter&) = delete;
  GbkConverter& operator=(const GbkConverter&) = delete;

  bool available() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> convert(std::string_view text) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    // A character never takes more GBK bytes than UTF-8 bytes.
    std::string out(text.size(), '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd_, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    if (iconv(cd_, nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1))
      return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
  }

 private:
  iconv_t cd_;
};

// The converter's code of every character of the Basic Multilingual Plane, read from it once
// per process: looking characters up is far cheaper than running the converter on each text
// of a compile. GBK is stateless, so a text's code is its characters' codes one after another.
// An entry holds a one-byte code as its value and a two-byte code as (first << 8) | second.
class GbkTable {
 public:
  static constexpr char32_t kSize = 0x10000;
  static constexpr std::uint16_t kNoCode = 0;  // the converter refuses the character
  // The converter gave something else than one or two bytes: convert such a text whole.
  static constexpr std::uint16_t kAskConverter = 0xFFFF;

  GbkTable() {
    GbkConverter converter;
    available_ = converter.available();
    if (!available_) return;
    for (char32_t cp = 0; cp < 0x80; ++cp) codes_[cp] = static_cast<std::uint16_t>(cp);
    for (char32_t cp = 0x80; cp < kSize; ++cp) {
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // surrogates are not valid UTF-8
      std::string utf8;
      platform::utf8::append(utf8, cp);
      codes_[cp] = entryOf(converter.convert(utf8));
    }
  }

  bool available() const { return available_; }
  std::uint16_t operator[](char32_t cp) const { return codes_[cp]; }

 private:
  static std::uint16_t entryOf(const std::optional<std::string>& code) {
    if (!code) return kNoCode;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*code)[i]); };
    if (code->size() == 1 && byte(0) != 0) return byte(0);
    if (code->size() == 2 && byte(0) != 0 && !(byte(0) == 0xFF && byte(1) == 0xFF))
      return static_cast<std::uint16_t>(byte(0) << 8 | byte(1));
    return kAskConverter;
  }

  bool available_ = false;
  std::array<std::uint16_t, kSize> codes_{};
};

std::optional<std::string> convertWhole(std::string_view utf8) {
  if (!platform::utf8::valid(utf8)) return std::nullopt;
  thread_local GbkConverter converter;
  if (!converter.available()) return std::nullopt;
  return converter.convert(utf8);
}

}  // namespace

bool appendGbk(std::string& out, std::string_view utf8) {
  static const GbkTable table;
  const std::size_t start = out.size();
  // A text the table cannot take character by character goes to the converter whole.
  auto convertInstead = [&] {
    out.resize(start);
    auto whole = convertWhole(utf8);
    if (whole) out += *whole;
    return whole.has_value();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {  // ASCII is its own GBK form
      out += utf8[i++];
      continue;
    }
    // Checked here rather than left to the converter, whose UTF-8 reader is not relied on to
    // refuse surrogates and overlong forms.
    auto [cp, length] = platform::utf8::decode(utf8.substr(i));
    std::uint16_t code = cp == platform::utf8::kInvalid || !table.available() ? GbkTable::kNoCode
                         : cp >= GbkTable::kSize ? GbkTable::kAskConverter
                                                 : table[cp];
    if (code == GbkTable::kNoCode) {
      out.resize(start);
      return false;
    }
    if (code == GbkTable::kAskConverter) return convertInstead();
    if (code > 0xFF) out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    i += length;
  }
  return true;
}

}  // namespace compile
