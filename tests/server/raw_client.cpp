/*
 * Drives one TCP connection for the tests and picks HTTP/1.x responses apart by hand. The
 * constructor connects, send() pushes bytes out, and read() calls fill() until buffer_ holds a
 * whole response, then removes just that response. Bytes beyond it stay in buffer_, so
 * closedByServer() and inputWithin() look there before they touch the socket.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>

namespace servertest {

namespace {

// Applies to each blocking socket call, not to a whole response; when it expires the call returns
// -1 and the caller reports failure.
constexpr int kGiveUpSeconds = 30;

bool equalFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::string RawResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return v;
  return {};
}

bool RawResponse::hasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (equalFold(k, name)) return true;
  return false;
}

RawClient::RawClient(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  timeval tv{kGiveUpSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RawClient::~RawClient() {
  close();
}

void RawClient::close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor makes a second close() do nothing, such as the destructor's after a
  // test has closed by hand.
  fd_ = -1;
}

void RawClient::shutdownSend() {
  ::shutdown(fd_, SHUT_WR);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a broken connection into an error instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool RawClient::fill() {
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

RawResponse RawClient::read(bool toHead) {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return {};
  }
  // Keeping the last header's CRLF lets the loop below find a line end for every header.
  std::string_view head = std::string_view(buffer_).substr(0, end + 2);
  RawResponse res;
  std::size_t lineEnd = head.find("\r\n");
  std::string_view statusLine = head.substr(0, lineEnd);
  // "HTTP/1.1 200" is 12 characters, with the status digits at offsets 9 to 11.
  if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12) return {};
  res.status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
  head.remove_prefix(lineEnd + 2);
  while (!head.empty()) {
    lineEnd = head.find("\r\n");
    std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd + 2);
    std::size_t colon = line.find(':');
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    res.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  // head points into buffer_, so the erase has to wait until the headers are copied into res.
  buffer_.erase(0, end + 4);
  // A 100 answer also ends at its head, which leaves the final answer for the next read().
  bool bodyless = toHead || res.status == 204 || res.status == 304 || res.status < 200;
  std::size_t length =
      bodyless ? 0 : std::strtoull(res.header("Content-Length").c_str(), nullptr, 10);
  while (buffer_.size() < length) {
    if (!fill()) return {};
  }
  res.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return res;
}

bool RawClient::closedByServer() {
  if (!buffer_.empty()) return false;
  char c;
  for (;;) {
    // Waiting data loses one byte here, so this check belongs at the end of a connection's use.
    ssize_t n = ::recv(fd_, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return true;
    return n < 0 && (errno == ECONNRESET || errno == EPIPE);
  }
}

bool RawClient::inputWithin(int ms) {
  if (!buffer_.empty()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

std::string request(std::string_view method, std::string_view target, std::string_view body,
                    std::string_view extra) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n";
  out += extra;
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace servertest
