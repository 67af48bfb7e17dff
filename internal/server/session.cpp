#include "internal/server/session.h"

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "internal/platform/log.h"

namespace server {

namespace {

namespace net = boost::asio;
namespace http = platform::http;
using boost::beast::error_code;

// What is read and thrown away after a final answer, so that closing a socket with unread
// input does not reset the connection before the client has read that answer.
constexpr std::size_t kDrainLimit = std::size_t{4} << 20;
// Input buffer space kept between requests.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// Room for body bytes: a body is read in pieces of up to this size (the parser moves each into
// the request as it comes), not in the small pieces that suit a header.
constexpr std::size_t kBodyReadPiece = 64 * 1024;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

bool isMalformed(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message &&
         ec != bhttp::error::short_read;
}

std::string peerAddress(const net::ip::tcp::socket& socket) {
  error_code ec;
  auto endpoint = socket.remote_endpoint(ec);
  if (ec) return {};
  net::ip::address a = endpoint.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
  return a.to_string();
}

}  // namespace

Session::Session(net::ip::tcp::socket socket, const http::Handler& handler, Lane& lane)
    : socket_(std::move(socket)), peer_(peerAddress(socket_)), handler_(handler), lane_(lane) {}

void Session::readHeader() {
  // Room taken by one huge header is not held for the rest of an idle connection's life.
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
  parser_.emplace();
  bhttp::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
}

void Session::onHeader(error_code ec) {
  if (ec) return failRead(ec);
  if (parser_->is_done()) return dispatch();
  if (parser_->expectsContinue()) {
    net::async_write(socket_, net::buffer(kContinue),
                     [self = shared_from_this()](error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->readBody();
                     });
    return;
  }
  readBody();
}

void Session::readBody() {
  if (buffer_.capacity() - buffer_.size() < kBodyReadPiece)
    buffer_.reserve(buffer_.size() + kBodyReadPiece);
  bhttp::async_read(socket_, buffer_, *parser_,
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      if (ec) return self->failRead(ec);
                      self->dispatch();
                    });
}

void Session::failRead(const error_code& ec) {
  if (ec == bhttp::error::header_limit) return refuse(431);
  if (isMalformed(ec)) return refuse(400);
  close();
}

void Session::dispatch() {
  RequestParser& parsed = *parser_;
  parsed.request().remoteAddress = peer_;
  lane_.enterHandler();
  handle(parsed.request(), parsed.version(), parsed.keep_alive(),
         parsed.method() == bhttp::verb::head);
  lane_.leaveHandler();
  parser_.reset();
  write();
}

void Session::handle(http::Request& request, unsigned version, bool keepAlive, bool headOnly) {
  try {
    http::Response response;
    handler_(request, response);
    toWire(std::move(response), version, keepAlive, headOnly, response_);
  } catch (const std::exception& e) {
    platform::logLine("[server] handler of " + request.method + " " + request.path +
                      " failed: " + e.what());
    plainError(500, response_);
  } catch (...) {
    platform::logLine("[server] handler of " + request.method + " " + request.path + " failed");
    plainError(500, response_);
  }
}

void Session::refuse(int status) {
  plainError(status, response_);
  write();
}

void Session::write() {
  std::array<net::const_buffer, 2> buffers{net::buffer(response_.head),
                                           net::buffer(response_.body)};
  net::async_write(socket_, buffers,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->onWrite(ec); });
}

void Session::onWrite(error_code ec) {
  if (ec) return close();
  if (!response_.keepAlive) return finish();
  response_.body = {};  // a large body is not kept for the life of the connection
  readHeader();
}

void Session::finish() {
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  drain(kDrainLimit);
}

void Session::drain(std::size_t left) {
  socket_.async_read_some(buffer_.prepare(64 * 1024),
                          [self = shared_from_this(), left](error_code ec, std::size_t n) {
                            if (ec || n >= left) return self->close();
                            self->drain(left - n);
                          });
}

void Session::close() {
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace server
