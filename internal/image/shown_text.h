#pragma once

// How the image's fixed-width GBK text fields are shown: as UTF-8, with every byte that does
// not read as GBK written \xNN, so that a damaged or hostile field can neither garble a
// terminal nor be mistaken for another text.

#include <string>
#include <string_view>

namespace image {

// Appends the text of a fixed-width field: its bytes without the trailing zero bytes that pad
// it, read as GBK (code page 936, as the C library's iconv reads it) and written as UTF-8.
// Written as \xNN (two lower-case hex digits): a byte that starts no GBK character, a lead
// byte whose trail byte is missing (a text cut at the field's end) or not a trail byte, and
// control bytes (below 0x20, and 0x7F). A backslash is written \\. Without a GBK converter
// every byte above 0x7F is written \xNN. Safe to call from any number of threads.
void appendShownText(std::string& out, std::string_view field);
std::string shownText(std::string_view field);

}  // namespace image
