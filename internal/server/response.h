#pragma once

// The server's own responses on the wire.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "internal/platform/http.h"

namespace server {

namespace bhttp = boost::beast::http;

using WireResponse = bhttp::response<bhttp::string_body>;

// The answer to send for `in`, a handler's response to a request that asked for `keepAlive`
// in HTTP version `version` (10 or 11). Content-Length always tells the body's length; for
// `headOnly` (a HEAD request) the body itself is left out. Statuses 1xx, 204 and 304 carry
// no body. The handler's framing headers (Content-Length, Transfer-Encoding, Connection) are
// replaced, though "Connection: close" is honoured; line breaks in header values become
// blanks. Throws std::length_error for a header longer than 64 KiB.
void toWire(platform::http::Response&& in, unsigned version, bool keepAlive, bool headOnly,
            WireResponse& out);

// A plain-text answer "<code> <reason>" that closes the connection, for requests that could
// not be read or handled.
void plainError(bhttp::status status, WireResponse& out);

}  // namespace server
