#pragma once

// Standard form encoding (application/x-www-form-urlencoded) of query strings.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// `s` with a blank as "+" and every byte other than the unreserved ASCII letters, digits and
// "-", "_", ".", "~" as a percent escape with upper-case hex digits (UTF-8 bytes each
// escaped).
std::string queryEscape(std::string_view s);

// "k1=v1&k2=v2..." with every key and value escaped, ordered by key (stable for equal keys).
std::string encodeForm(std::vector<std::pair<std::string, std::string>> params);

}  // namespace platform
