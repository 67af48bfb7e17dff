#pragma once

// Conversions between Beast's HTTP messages and the server's own request and response.

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional.hpp>
#include <cstdint>
#include <string>

#include "internal/platform/error.h"
#include "internal/platform/http.h"

namespace server {

namespace bhttp = boost::beast::http;

// A request body read into one string. Unlike Beast's string body it does not reserve the
// declared Content-Length up front, so a client announcing a huge body makes the server
// allocate only what actually arrives.
struct RequestBody {
  using value_type = std::string;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec);

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : boost::beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using WireRequest = bhttp::request<RequestBody>;
using WireResponse = bhttp::response<bhttp::string_body>;

// Our request from a parsed one; fails when its target is malformed. The body is moved.
platform::Result<platform::http::Request> fromWire(WireRequest& in);

// The answer to send for `in`, a handler's response to a request that asked for `keepAlive`
// in HTTP version `version` (10 or 11). Content-Length always tells the body's length; for
// `headOnly` (a HEAD request) the body itself is left out. Statuses 1xx, 204 and 304 carry
// no body. The result keeps the connection open when its Connection header allows it.
void toWire(platform::http::Response&& in, unsigned version, bool keepAlive, bool headOnly,
            WireResponse& out);

// A plain-text answer "<code> <reason>" that closes the connection, for requests that could
// not be read.
void plainError(bhttp::status status, WireResponse& out);

}  // namespace server
