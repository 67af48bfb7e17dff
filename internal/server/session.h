#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <memory>
#include <optional>

#include "internal/platform/http.h"
#include "internal/server/body_memory.h"
#include "internal/server/connections.h"
#include "internal/server/lane.h"
#include "internal/server/request_parser.h"
#include "internal/server/response.h"
#include "internal/server/server.h"

namespace server {

// One client connection: read a request, run the handler on the lane's thread, write the
// answer, and again while the connection is kept alive. At most one of these steps is under
// way at a time, so the session needs no lock; the pending step holds the session alive. Requests
// that cannot be read are answered 400 (431 for oversized headers, 413 for oversized bodies, 503
// for bodies that find no room within the body memory budget) and the connection is closed; a
// client that goes away just ends the session. A streamed body (platform::http::BodyStream) goes
// out one piece at a time, each asked for once the last has been written. The session is listed in
// `connections` while its socket is open, with the deadline of its current step.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // `socket` belongs to `lane`'s context; `handler`, `lane`, `connections`, `limits` and
  // `bodyMemory` must outlive the session.
  Session(boost::asio::ip::tcp::socket socket, const platform::http::Handler& handler, Lane& lane,
          Connections& connections, const Server::Options& limits, BodyMemory& bodyMemory);
  ~Session();

  // The I/O context that runs this session's steps.
  boost::asio::any_io_executor executor() { return socket_.get_executor(); }
  // Starts reading the first request. Call on the session's I/O thread.
  void start() { readHeader(); }

 private:
  void readHeader();
  // Parses what the buffer holds and reads the rest of the header when needed.
  void parseHeader();
  void onHeader(boost::beast::error_code ec);
  void readBody();
  void failRead(const boost::beast::error_code& ec);
  // Runs the handler for the complete request and writes its answer.
  void dispatch();
  // Runs the handler and turns its response into response_.
  void handle(platform::http::Request& request, unsigned version, bool keepAlive, bool headOnly);
  // Answers a request that could not be read; the answer closes the connection.
  void refuse(int status);
  // Makes `answer`, one of the server's own, response_: with the header fields of
  // Server::Options::ownAnswers, closing the connection.
  void ownAnswer(const platform::http::Request& request, platform::http::Response answer);
  // Writes the answer's head with its body or the body's first piece.
  void write();
  // Writes the next piece of a streamed body.
  void writeMore();
  // Fills response_.body with the next piece of a streamed body; false when that fails or
  // the piece does not fit the announced length.
  bool produce();
  void onWrite(boost::beast::error_code ec);
  // Ends the connection after a final answer: no more output, then the client's leftover
  // input is read and dropped until it closes too.
  void finish();
  void drain(std::size_t left);
  void close();
  // The current step, waiting for `what`, must end within `limit`.
  void due(Wait what, std::chrono::milliseconds limit);

  boost::asio::ip::tcp::socket socket_;
  std::string peer_;  // the peer's address, handed to every request of the connection
  const platform::http::Handler& handler_;
  Lane& lane_;
  Connections& connections_;
  const Server::Options& limits_;
  BodyMemory& bodyMemory_;
  Connections::Entry entry_;
  boost::beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  WireResponse response_;
};

}  // namespace server
