#pragma once

// GBK (code page 936) as the C library's iconv converts it.

#include <optional>
#include <string>
#include <string_view>

namespace compile {

// The GBK bytes of a UTF-8 text; nullopt when the text is not valid UTF-8, when one of its
// characters has no GBK code, or when the system offers no GBK converter.
// Safe to call from any number of threads (each thread keeps its own converter).
std::optional<std::string> encodeGbk(std::string_view utf8);

}  // namespace compile
