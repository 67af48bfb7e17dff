#pragma once

#include <string>
#include <string_view>

namespace platform::http {

// The canonical text of the web origin `text` names, "scheme://host[:port]": scheme and host
// in lower case, the port as a plain number and left out when it is the scheme's default (80
// for http, 443 for https). Two texts name the same origin exactly when their canonical texts
// are equal. Empty when `text` is not an origin: no scheme or host, user information, a path
// (a trailing "/" included), a query, a fragment, a port above 65535, or the opaque origin
// "null".
std::string canonicalOrigin(std::string_view text);

}  // namespace platform::http
