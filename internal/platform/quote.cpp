/*
 * Makes text printable on one line: appendEscaped walks it one UTF-8 sequence at a time, copies
 * what isPrint accepts and writes the rest as backslash escapes. quote also escapes quote marks
 * and backslashes; appendLogText leaves them, so there a written \n and an escaped line feed look
 * alike.
 */
#include "internal/platform/quote.h"

#include <algorithm>

#include "internal/platform/utf8.h"

namespace platform {

bool isPrint(char32_t c) {
  if (c < 0x20 || c == 0x7F) return false;
  if (c < 0x7F) return true;
  if (c >= 0x80 && c <= 0xA0) return false;  // C1 controls, no-break space
  if (c == 0xAD) return false;               // soft hyphen
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
      (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF)
    return false;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c >= 0xE000 && c <= 0xF8FF) return false;  // private use
  // The mask drops the plane and the lowest bit, so the last two code points of each plane match:
  // 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if (c >= 0xE0000) return false;
  return true;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void hex(std::string& out, char32_t v, int digits) {
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// Appends `s` with the escapes of "%q"; quote marks and backslashes are escaped only when
// `quoted` (the text then goes between double quotes).
void appendEscaped(std::string& out, std::string_view s, bool quoted) {
  for (std::size_t i = 0; i < s.size();) {
    auto [cp, len] = utf8::decode(s.substr(i));
    if (cp == utf8::kInvalid) {
      // Only one byte is consumed, so decoding resumes at the very next one: a stray 0xFF becomes
      // \xff.
      out += "\\x";
      hex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    switch (cp) {
      case '"':
        out += quoted ? "\\\"" : "\"";
        break;
      case '\\':
        out += quoted ? "\\\\" : "\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (isPrint(cp)) {
          out.append(s.substr(i, len));
        } else if (cp < 0x20 || cp == 0x7F) {
          out += "\\x";
          hex(out, cp, 2);
        } else if (cp < 0x10000) {
          out += "\\u";
          hex(out, cp, 4);
        } else {
          out += "\\U";
          hex(out, cp, 8);
        }
    }
    i += len;
  }
}

}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  appendEscaped(out, s, true);
  out += '"';
  return out;
}

void appendLogText(std::string& out, std::string_view s) {
  auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x7F; };
  // Printable ASCII would pass through appendEscaped unchanged when unquoted, so it is appended
  // whole without decoding.
  if (std::all_of(s.begin(), s.end(), plain)) {
    out.append(s);
    return;
  }
  appendEscaped(out, s, false);
}

}  // namespace platform
