#pragma once

// The plain HTTP request and response of this server: what the router, the guards and the
// handlers see. Only the server corner (internal/server) knows the wire.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/context.h"

namespace platform::http {

// Header fields in arrival order; names compare ignoring ASCII case.
class Headers {
 public:
  // The first value of `name`, or the empty string.
  std::string_view get(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces every value of `name` with one.
  void set(std::string_view name, std::string value);
  void add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
  }
  const std::vector<std::pair<std::string, std::string>>& all() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;
  std::string target;    // as sent: path and query, still percent-encoded
  std::string path;      // percent-decoded path, without the query
  std::string rawPath;   // percent-encoded path, without the query
  std::string rawQuery;  // the text after "?", without it
  // The IP address of the connection's peer as text ("127.0.0.1", "::1"; an IPv4-mapped
  // IPv6 address in its IPv4 form); empty when unknown.
  std::string remoteAddress;
  Headers headers;
  std::string body;
  Context context;
  // Path parameters of the matched route, percent-decoded.
  std::vector<std::pair<std::string, std::string>> params;
  // The pattern of the route that took the request ("/api/models/{modelId}"), set by the
  // router and valid as long as it serves; empty when no route took it.
  std::string_view route;

  std::string_view param(std::string_view name) const;
  // The first value of a query parameter, percent-decoded; empty when missing.
  std::string query(std::string_view name) const;
};

// A body written to the connection piece by piece, for answers too long to hold whole.
struct BodyStream {
  std::size_t length = 0;  // the whole body's length in bytes, sent as Content-Length
  // Appends the next piece to `out` (which the caller has emptied); called again after each
  // piece has gone out, until `length` bytes have come. False when the body cannot be
  // produced: the connection is then closed short of `length`, so no client takes what it got
  // for the whole answer.
  std::function<bool(std::string& out)> next;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // When set, the body is this stream's and `body` is not used. Empty for most answers.
  std::optional<BodyStream> stream;
};

using Handler = std::function<void(Request&, Response&)>;

}  // namespace platform::http
