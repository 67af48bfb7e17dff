#pragma once

#include <string_view>

#include "internal/platform/error.h"
#include "internal/platform/http.h"

namespace platform::http {

// Fills `target`, `rawPath`, `path` and `rawQuery` of `r` from a request target as it
// arrives on the wire: an absolute path with an optional query ("/api/x?y=1"), an absolute
// URL whose scheme and authority are dropped ("http://host/api/x"), or "*". The path is
// percent-decoded as a whole ("+" stays "+"). Fails, leaving `r` unchanged, on control
// characters, a malformed percent escape or any other form of target.
Status setTarget(Request& r, std::string_view target);

}  // namespace platform::http
