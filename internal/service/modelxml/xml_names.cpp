/*
 * Checks names one code point at a time against the XML character ranges, and cuts a namespace
 * prefix only where the remainder can stand as a name itself.
 */
#include "internal/service/modelxml/xml_names.h"

#include "internal/platform/utf8.h"

namespace modelxml {

namespace {

// The gaps are deliberate parts of the ranges: 0xD7 and 0xF7 are the multiplication and division
// signs, 0x37E the Greek question mark.
bool isNameStart(char32_t c) {
  return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

}  // namespace

bool isXMLName(std::string_view s) {
  if (s.empty()) return false;
  bool first = true;
  while (!s.empty()) {
    auto [cp, used] = platform::utf8::decode(s);
    // Invalid UTF-8 makes the whole string no name. The first character has the stricter rule:
    // "a1" passes, "1a" does not.
    if (cp == platform::utf8::kInvalid || !(first ? isNameStart(cp) : isNameChar(cp))) {
      return false;
    }
    first = false;
    s.remove_prefix(used);
  }
  return true;
}

std::string_view localName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  const std::string_view local = name.substr(colon + 1);
  if (local.find(':') != std::string_view::npos) return name;
  // Checking the first character is enough when the whole name is valid, as its later characters
  // are then name characters already.
  auto [first, used] = platform::utf8::decode(local);
  if (first == platform::utf8::kInvalid || !isNameStart(first)) return name;
  return local;
}

}  // namespace modelxml
