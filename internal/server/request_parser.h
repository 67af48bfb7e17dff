#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstdint>

#include "internal/platform/http.h"
#include "internal/server/body_memory.h"

namespace server {

namespace bhttp = boost::beast::http;

// Reads one request straight into our own Request: method, target (split and decoded by
// platform::http::setTarget), headers in arrival order, body. Header lines may take up to
// 1 MiB together, with no limit on a single field. The body, with the chunk extensions and
// trailer fields of a chunked one, may take `maxBody` bytes; a declared Content-Length beyond
// that fails the parse with bhttp::error::body_limit before any body byte is read, a chunked
// body as soon as it passes the limit. A target that setTarget refuses fails the parse with
// bhttp::error::bad_target. The body is not reserved from a declared Content-Length beyond a
// small amount, so a client announcing a large body makes the server allocate only what
// actually arrives. Every allocation of the body's buffer takes its room from `memory` first
// (and gives it back with the parser); when there is none, the parse fails with
// bhttp::error::body_limit and overBudget() tells it from a body beyond the limit.
class RequestParser : public bhttp::basic_parser<true> {
 public:
  RequestParser(std::size_t maxBody, BodyMemory& memory);
  ~RequestParser() override;
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // The request read so far; complete once is_done().
  platform::http::Request& request() { return request_; }
  bhttp::verb method() const { return method_; }
  unsigned version() const { return version_; }
  // The client waits for "100 Continue" before sending the body.
  bool expectsContinue() const;
  // The body found no room within the memory budget.
  bool overBudget() const { return overBudget_; }

 private:
  void on_request_impl(bhttp::verb method, boost::beast::string_view methodText,
                       boost::beast::string_view target, int version,
                       boost::beast::error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, boost::beast::error_code&) override {}
  void on_field_impl(bhttp::field, boost::beast::string_view name, boost::beast::string_view value,
                     boost::beast::error_code&) override;
  void on_header_impl(boost::beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length,
                         boost::beast::error_code&) override;
  std::size_t on_body_impl(boost::beast::string_view body, boost::beast::error_code&) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view extensions,
                            boost::beast::error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 boost::beast::error_code&) override;
  void on_finish_impl(boost::beast::error_code&) override {}

  // Counts framing bytes (chunk extensions, trailer fields) against the body limit; the body
  // bytes themselves are counted by the base parser.
  void spend(std::size_t n, boost::beast::error_code& ec);
  // Grows the body's buffer to hold `more` bytes beyond what it holds, within the budget.
  void makeRoom(std::size_t more, boost::beast::error_code& ec);

  std::uint64_t framingLeft_;
  std::size_t ceiling_;  // the most the body may hold: its declared length, else the limit
  BodyMemory& memory_;
  std::size_t charged_ = 0;  // what the body's buffer holds of `memory_`
  bool overBudget_ = false;
  platform::http::Request request_;
  bhttp::verb method_ = bhttp::verb::unknown;
  unsigned version_ = 11;
};

}  // namespace server
