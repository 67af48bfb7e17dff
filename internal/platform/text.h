#pragma once

// Unicode-aware trimming and lower-casing of UTF-8 text, for keyword searches and label
// parsing.

#include <string>
#include <string_view>

namespace platform::text {

// True for the Unicode white-space code points: the ASCII blanks (tab, line feed, vertical
// tab, form feed, carriage return, space), U+0085, U+00A0 and the space separators U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool isSpace(char32_t cp);

// `s` without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

// `s` with every letter mapped to its lower-case form (Unicode simple case mapping).
// Bytes that are not valid UTF-8 are kept as they are.
std::string toLower(std::string_view s);

}  // namespace platform::text
