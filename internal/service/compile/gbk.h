#pragma once

// GBK (code page 936) as the C library's iconv converts it.

#include <string>
#include <string_view>

namespace compile {

// Appends the GBK bytes of a UTF-8 text. False, with `out` unchanged, when the text is not
// valid UTF-8, when one of its characters has no GBK code, or when the system offers no GBK
// converter (ASCII text is always its own GBK form). Safe to call from any number of threads.
bool appendGbk(std::string& out, std::string_view utf8);

}  // namespace compile
