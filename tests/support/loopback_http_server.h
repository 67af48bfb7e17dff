#pragma once

// A small HTTP/1.1 server on an ephemeral loopback port for tests that stand in for outside
// servers. One thread accepts; each connection gets a thread of its own and is kept alive
// between requests. Bodies are read by Content-Length.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace support {

struct HttpRequest {
  std::string method;
  std::string path;   // as sent: percent-encoded, without the query
  std::string query;  // the text after "?", without it
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compare ignoring ASCII case); empty when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  bool drop = false;  // close the connection instead of answering
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  // Listens on 127.0.0.1 at `port`, or at a port the system picks when it is 0; the handler
  // runs on connection threads, possibly several at once. Aborts the test program when the
  // socket cannot be opened.
  explicit LoopbackHttpServer(Handler handler, int port = 0);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;
  // Connections accepted so far.
  int connectionsAccepted() const;
  // Closes the listener and every open connection and joins the threads; idempotent.
  void stop();

 private:
  void acceptLoop();
  void serve(int fd);
  // Reads one request from the connection and answers it; false when the connection ends.
  bool serveOne(int fd, std::string& buf);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  int accepted_ = 0;
  bool stopping_ = false;
  std::set<int> open_;
  std::vector<std::thread> connections_;
};

// Percent-decoding; with `plusIsSpace` also '+' as a blank (form encoding).
std::string percentDecode(std::string_view text, bool plusIsSpace);

}  // namespace support
