#include "internal/service/compile/gbk.h"

#include <iconv.h>

#include <algorithm>

#include "internal/platform/utf8.h"

namespace compile {

namespace {

// One converter per thread: an iconv descriptor carries conversion state and must not be
// shared, and opening one per text would dominate the cost of a compile.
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

}  // namespace

std::optional<std::string> encodeGbk(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(utf8);  // ASCII is its own GBK form
  // The converter's own UTF-8 reader is not relied on to refuse surrogates and overlong forms.
  if (!platform::utf8::valid(utf8)) return std::nullopt;
  thread_local GbkConverter converter;
  if (!converter.available()) return std::nullopt;
  return converter.convert(utf8);
}

}  // namespace compile
