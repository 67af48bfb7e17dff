#pragma once

// A client that speaks HTTP/1.1 byte by byte over one TCP connection to a loopback port, so
// tests can send exactly what they want, malformed or not. Every read and write gives up
// after a generous while, so a server that hangs fails the test instead of blocking it.

#include <string>
#include <string_view>
#include <vector>

namespace servertest {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of header `name` (any case), or "" when absent.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

class RawClient {
 public:
  explicit RawClient(unsigned short port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false when the connection broke.
  bool send(std::string_view bytes);
  // Reads one response. A response to HEAD, 204 and 304 has no body; any other is read by
  // its Content-Length. Fails (status 0) when the connection ends before a whole response.
  RawResponse read(bool toHead = false);
  // True when the server closed the connection: the next read sees its end (or a reset)
  // without any data.
  bool closedByServer();
  // True when input (data or the connection's end) is waiting within `ms` milliseconds.
  bool inputWithin(int ms);
  // Closes the sending half, as a client does that has nothing more to say.
  void shutdownSend();
  void close();

 private:
  // Reads more into buffer_; false at end of stream or on error.
  bool fill();

  int fd_ = -1;
  std::string buffer_;
};

// "GET <target> HTTP/1.1" with a Host header and `extra` header lines (each ending in CRLF),
// and a Content-Length body when `body` is not empty.
std::string request(std::string_view method, std::string_view target, std::string_view body = "",
                    std::string_view extra = "");

}  // namespace servertest
