#include "internal/server/request_parser.h"

#include <algorithm>

#include "internal/platform/http_target.h"
#include "internal/platform/json.h"

namespace server {

namespace {

// The request line and header fields together.
constexpr std::uint32_t kHeaderLimit = 1 << 20;
// How much of a declared Content-Length is reserved before the bytes arrive.
constexpr std::uint64_t kReserveLimit = std::uint64_t{1} << 20;

}  // namespace

RequestParser::RequestParser(std::size_t maxBody, BodyMemory& memory)
    : framingLeft_(maxBody), ceiling_(maxBody), memory_(memory) {
  header_limit(kHeaderLimit);
  body_limit(std::uint64_t{maxBody});
}

RequestParser::~RequestParser() {
  memory_.give(charged_);
}

void RequestParser::makeRoom(std::size_t more, boost::beast::error_code& ec) {
  std::string& body = request_.body;
  if (more <= body.capacity() - body.size()) return;
  // The buffer doubles, up to the declared length or the limit; while it moves, the old
  // buffer and the new one are both held.
  const std::size_t want = std::max(body.size() + more, std::min(2 * body.capacity(), ceiling_));
  if (!memory_.take(want)) {
    overBudget_ = true;
    ec = bhttp::error::body_limit;
    return;
  }
  // A new string gets exactly the room asked for (a string's own reserve may double it).
  std::string grown;
  grown.reserve(want);
  grown.append(body);
  body.swap(grown);
  grown = std::string();
  memory_.give(charged_);
  charged_ = want;
}

void RequestParser::spend(std::size_t n, boost::beast::error_code& ec) {
  if (n + request_.body.size() > framingLeft_) {
    ec = bhttp::error::body_limit;
    return;
  }
  framingLeft_ -= n;
}

bool RequestParser::expectsContinue() const {
  return version_ >= 11 &&
         platform::json::equalFold(request_.headers.get("Expect"), "100-continue");
}

void RequestParser::on_request_impl(bhttp::verb method, boost::beast::string_view methodText,
                                    boost::beast::string_view target, int version,
                                    boost::beast::error_code& ec) {
  if (!platform::http::setTarget(request_, target)) {
    ec = bhttp::error::bad_target;
    return;
  }
  request_.method = methodText;
  method_ = method;
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(bhttp::field, boost::beast::string_view name,
                                  boost::beast::string_view value, boost::beast::error_code& ec) {
  // Fields after the header are the trailer of a chunked body.
  if (is_header_done()) {
    spend(name.size() + value.size(), ec);
    if (ec) return;
  }
  request_.headers.add(std::string(name), std::string(value));
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length,
                                      boost::beast::error_code& ec) {
  if (!length) return;
  ceiling_ = static_cast<std::size_t>(*length);
  if (*length > 0) makeRoom(static_cast<std::size_t>(std::min(*length, kReserveLimit)), ec);
}

std::size_t RequestParser::on_body_impl(boost::beast::string_view body,
                                        boost::beast::error_code& ec) {
  makeRoom(body.size(), ec);
  if (ec) return 0;
  request_.body.append(body.data(), body.size());
  return body.size();
}

void RequestParser::on_chunk_header_impl(std::uint64_t, boost::beast::string_view extensions,
                                         boost::beast::error_code& ec) {
  spend(extensions.size(), ec);
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                              boost::beast::error_code& ec) {
  makeRoom(body.size(), ec);
  if (ec) return 0;
  request_.body.append(body.data(), body.size());
  return body.size();
}

}  // namespace server
