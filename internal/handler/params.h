#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace handler {

// A decimal integer with an optional leading sign, as path and query parameters carry them;
// nothing for an empty text, any other character, or a value outside the 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view s);

}  // namespace handler
