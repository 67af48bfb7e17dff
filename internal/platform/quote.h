#pragma once

#include <string>
#include <string_view>

namespace platform {

// The "%q" form of a text: double quotes, backslash escapes for quotes, backslashes and
// control characters, \xNN for invalid bytes, \uNNNN / \UNNNNNNNN for other non-printable
// characters; printable Unicode (Chinese included) as it is.
std::string quote(std::string_view s);

// True when "%q" writes the code point as it is: printable (letters, marks, numbers,
// punctuation, symbols, the ASCII space), which separators other than the ASCII space,
// controls, format characters and non-characters are not. Quote marks and the backslash
// count as printable here although "%q" escapes them.
bool isPrint(char32_t c);

// Appends `s` for a log line: what "%q" escapes (control characters as \n, \r, \t, \xNN,
// invalid bytes as \xNN, line separators and other non-printable characters as \uNNNN)
// is escaped, but quote marks and backslashes stay as they are. So a value can never end
// the line it is written in or start a forged one.
void appendLogText(std::string& out, std::string_view s);

}  // namespace platform
