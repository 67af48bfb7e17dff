#pragma once

#include <string>
#include <string_view>

namespace platform {

// The "%q" form of a text: double quotes, backslash escapes for quotes, backslashes and
// control characters, \xNN for invalid bytes, \uNNNN / \UNNNNNNNN for other non-printable
// characters; printable Unicode (Chinese included) as it is.
std::string quote(std::string_view s);

}  // namespace platform
