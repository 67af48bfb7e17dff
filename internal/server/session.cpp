#include "internal/server/session.h"

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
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
using Phase = Connections::Phase;

// What is read and thrown away after a final answer, so that closing a socket with unread
// input does not reset the connection before the client has read that answer.
constexpr std::size_t kDrainLimit = std::size_t{4} << 20;
// Input buffer space kept between requests.
constexpr std::size_t kKeptBuffer = 16 * 1024;
// Room for body bytes: a body is read in pieces of up to this size (the parser moves each into
// the request as it comes), not in the small pieces that suit a header.
constexpr std::size_t kBodyReadPiece = 64 * 1024;
// The most bytes asked for by one read while waiting for a request.
constexpr std::size_t kReadSize = 64 * 1024;
// The most the input buffer may hold: the largest header and one read beyond it. A chunk-size
// line with its extensions, and the trailer, must fit too, so no framing line grows without
// bound; one that does not fit is answered 400.
constexpr std::size_t kBufferLimit = (std::size_t{1} << 20) + kReadSize;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The most handed to one send. Asio's own limit is 64 KiB, so that an answer of a megabyte
// costs a system call, a completion and a reactor turn per 64 KiB; one send takes what the
// socket's buffer has room for instead.
constexpr std::size_t kSendAtOnce = std::size_t{16} << 20;

std::size_t sendWhole(const error_code& ec, std::size_t) {
  return ec ? 0 : kSendAtOnce;
}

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

Session::Session(net::ip::tcp::socket socket, const http::Handler& handler, Lane& lane,
                 Connections& connections, const Server::Options& limits, BodyMemory& bodyMemory)
    : socket_(std::move(socket)),
      peer_(peerAddress(socket_)),
      handler_(handler),
      lane_(lane),
      connections_(connections),
      limits_(limits),
      bodyMemory_(bodyMemory),
      buffer_(kBufferLimit) {
  connections_.add(entry_, socket_.native_handle());
  limits_.events->connectionOpened();
}

Session::~Session() {
  connections_.remove(entry_);
  limits_.events->connectionClosed();
}

void Session::due(Wait what, std::chrono::milliseconds limit) {
  entry_.wait.store(what, std::memory_order_relaxed);
  entry_.deadline.store(Connections::after(limit), std::memory_order_relaxed);
}

void Session::readHeader() {
  // Room taken by one huge header is not held for the rest of an idle connection's life.
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
  parser_.emplace(limits_.maxBodyBytes, bodyMemory_);
  if (buffer_.size() != 0) {  // the next request came with the last one
    if (!entry_.move(Phase::kBusy, Phase::kHead)) return close();
    return parseHeader();
  }
  if (connections_.closing()) return close();
  // Idle until the first byte: the header's own time-out starts with it.
  due(Wait::idle, limits_.idleTimeout);
  entry_.enter(Phase::kIdle);
  // Room as beast sizes its own reads: what the buffer has, at least 512 bytes, so an idle
  // connection holds little.
  socket_.async_read_some(buffer_.prepare(boost::beast::read_size(buffer_, kReadSize)),
                          [self = shared_from_this()](error_code ec, std::size_t n) {
                            // Ended to make room or at shutdown: the request is not taken.
                            if (ec || !self->entry_.move(Phase::kIdle, Phase::kHead))
                              return self->close();
                            self->buffer_.commit(n);
                            self->parseHeader();
                          });
}

void Session::parseHeader() {
  due(Wait::header, limits_.headerTimeout);
  error_code ec;
  buffer_.consume(parser_->put(buffer_.data(), ec));
  if (ec != bhttp::error::need_more) return onHeader(ec);
  bhttp::async_read_header(
      socket_, buffer_, *parser_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
}

void Session::onHeader(error_code ec) {
  if (ec) return failRead(ec);
  if (!entry_.move(Phase::kHead, Phase::kBusy)) return close();
  if (parser_->is_done()) return dispatch();
  due(Wait::body, limits_.bodyTimeout);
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
    buffer_.reserve(std::min(buffer_.size() + kBodyReadPiece, buffer_.max_size()));
  bhttp::async_read(socket_, buffer_, *parser_,
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      if (ec) return self->failRead(ec);
                      self->dispatch();
                    });
}

void Session::failRead(const error_code& ec) {
  if (ec == bhttp::error::header_limit) return refuse(431);
  if (ec == bhttp::error::body_limit) return refuse(parser_->overBudget() ? 503 : 413);
  if (isMalformed(ec)) return refuse(400);
  close();
}

void Session::dispatch() {
  RequestParser& parsed = *parser_;
  entry_.deadline.store(Connections::kNever, std::memory_order_relaxed);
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
    toWire(std::move(response), version, keepAlive && !connections_.closing(), headOnly, response_);
  } catch (const std::exception& e) {
    platform::logError("[server] handler of " + request.method + " " + request.path +
                       " failed: " + e.what());
    ownAnswer(request, plainError(500));
  } catch (...) {
    platform::logError("[server] handler of " + request.method + " " + request.path + " failed");
    ownAnswer(request, plainError(500));
  }
}

void Session::ownAnswer(const http::Request& request, http::Response answer) {
  if (limits_.ownAnswers) limits_.ownAnswers(request, answer);
  toWire(std::move(answer), 11, false, false, response_);
}

void Session::refuse(int status) {
  limits_.events->requestRefused(status);
  ownAnswer(parser_->request(), status == 413   ? bodyTooLarge()
                                : status == 503 ? serverBusy()
                                                : plainError(status));
  write();
}

void Session::write() {
  // One deadline for the whole answer, however many pieces it takes: a client that stops
  // reading releases what the answer holds.
  due(Wait::write, limits_.writeTimeout);
  if (response_.left > 0 && !produce()) return close();
  std::array<net::const_buffer, 2> buffers{net::buffer(response_.head),
                                           net::buffer(response_.body)};
  net::async_write(socket_, buffers, sendWhole,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->onWrite(ec); });
}

void Session::writeMore() {
  if (!produce()) return close();
  net::async_write(socket_, net::buffer(response_.body), sendWhole,
                   [self = shared_from_this()](error_code ec, std::size_t) { self->onWrite(ec); });
}

bool Session::produce() {
  response_.body.clear();
  bool ok = false;
  // A piece may take a while to write; the lane counts it as a handler's run.
  lane_.enterHandler();
  try {
    ok = response_.next && response_.next(response_.body);
  } catch (...) {
    // Breaks off as a failing stream does.
  }
  lane_.leaveHandler();
  ok = ok && !response_.body.empty() && response_.body.size() <= response_.left;
  if (!ok) {
    platform::logLine("[server] a streamed answer broke off: connection closed");
    response_.next = nullptr;
    response_.left = 0;
    return false;
  }
  response_.left -= response_.body.size();
  if (response_.left == 0) response_.next = nullptr;  // lets go of what the stream holds
  return true;
}

void Session::onWrite(error_code ec) {
  if (ec) return close();
  if (response_.left > 0) return writeMore();
  if (!response_.keepAlive) return finish();
  response_.body = {};  // a large body is not kept for the life of the connection
  readHeader();
}

void Session::finish() {
  error_code ignored;
  socket_.shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  buffer_.consume(buffer_.size());
  due(Wait::drain, limits_.headerTimeout);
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
  connections_.remove(entry_);
  response_.next = nullptr;  // a streamed answer cut short lets go of what it holds
  response_.left = 0;
  error_code ignored;
  socket_.close(ignored);
}

}  // namespace server
