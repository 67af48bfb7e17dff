#pragma once

// The server's answers as they go on the wire.

#include <cstddef>
#include <functional>
#include <string>

#include "internal/platform/http.h"

namespace server {

struct WireResponse {
  std::string head;  // status line and header fields, up to and with the empty line
  std::string body;
  bool keepAlive = false;  // the connection stays open after this answer
  // A streamed body: `next` fills `body` with each piece in turn while `left` bytes are still
  // to come; empty for a body held whole.
  std::function<bool(std::string&)> next;
  std::size_t left = 0;
};

// The answer to send for `in`, a handler's response to a request in HTTP version `version`
// (10 or 11) that asked for `keepAlive`. Content-Length always tells the body's length; for
// `headOnly` (a HEAD request) the body itself is left out. Statuses 1xx, 204 and 304 carry
// no body. A streamed body (Response::stream) is announced by its length and handed over as
// `next`, except to HEAD. The handler's framing headers (Content-Length, Transfer-Encoding,
// Connection) are replaced, though "Connection: close" is honoured; header fields with an invalid
// name are dropped and line breaks in values become blanks. A status outside 100..999 becomes 500.
// `out.head` keeps its capacity, so a connection formats its answers without allocating.
void toWire(platform::http::Response&& in, unsigned version, bool keepAlive, bool headOnly,
            WireResponse& out);

// A plain-text answer "<status> <reason>", for requests that could not be read or handled.
platform::http::Response plainError(int status);

// 413 with the answer envelope, code "BODY_TOO_LARGE": the answer to a request whose body
// passes the body limit.
platform::http::Response bodyTooLarge();

// 503 with the answer envelope, code "SERVER_BUSY", and "Retry-After: 1": the answer to a
// request whose body finds no room within the memory that bodies may take together.
platform::http::Response serverBusy();

}  // namespace server
