/*
 * Serves HTTP/1.1 on the loopback address so that a test can answer requests through its own
 * handler. One thread accepts connections and starts a further thread for each, which reads
 * requests and writes answers until the peer, the handler or stop() ends it. The mutex guards the
 * set of open sockets, the connection threads, the accept count and the stopping flag. The handler
 * is called without that lock, so connections served at the same time may enter it together.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace support {

namespace {

// The limit is tested before each read, so the buffer can pass it by up to one chunk.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

// Only ASCII letters are folded, whatever the locale, which is what header names need.
bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
    // end the whole test process. A send may also take only part of the data, hence the loop.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads more bytes into `buf`; false at end of stream or on error.
bool readMore(int fd, std::string& buf) {
  char chunk[16384];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must be present: "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4" or "%zz"
    // is copied unchanged.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plusIsSpace && c == '+') ? ' ' : c;
  }
  return out;
}

// The first header of that name wins. An absent header and an empty one both give an empty text;
// hasHeader tells them apart.
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (equalFold(k, name)) return v;
  }
  return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
  for (const auto& kv : headers) {
    if (equalFold(kv.first, name)) return true;
  }
  return false;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, int port) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A stand-in started again on the port of one that stopped gets it back at once.
  int reuse = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose, and getsockname below reads the choice back.
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 128) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("loopback http server");
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts last, when the socket is listening and port_ is set, so a client may connect
  // as soon as the constructor returns.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
}

std::string LoopbackHttpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

int LoopbackHttpServer::connectionsAccepted() const {
  std::lock_guard lock(mu_);
  return accepted_;
}

void LoopbackHttpServer::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);  // wakes the blocked accept
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  // The acceptor is joined first, so no connection thread can be added after the list is taken.
  acceptor_.join();
  {
    std::lock_guard lock(mu_);
    threads.swap(connections_);
  }
  // These joins run without the lock, because serve() needs it to finish.
  for (auto& t : threads) t.join();
  ::close(listenFd_);
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mu_);
    // The flag is read after accept and under the lock. A connection that arrives while stop()
    // runs is closed here, since stop() may already have gone through open_.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ++accepted_;
    // The socket is registered before its thread starts and under the same lock, so stop() can
    // wake it.
    open_.insert(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackHttpServer::serve(int fd) {
  std::string buf;
  // The buffer outlives each request: bytes read beyond one request are the start of the next.
  while (serveOne(fd, buf)) {
  }
  // Erasing and closing under one lock keeps stop() from shutting down a descriptor number that
  // has since been reused.
  std::lock_guard lock(mu_);
  open_.erase(fd);
  ::close(fd);
}

bool LoopbackHttpServer::serveOne(int fd, std::string& buf) {
  std::size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHead || !readMore(fd, buf)) return false;
  }
  HttpRequest req;
  std::string_view head(buf.data(), headEnd);
  std::size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  // The target is what lies between the first and the last blank. "GET /a?x=1 HTTP/1.1" gives the
  // path "/a" and the query "x=1"; a line with a single blank ends the connection.
  std::size_t sp2 = requestLine.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.method = std::string(requestLine.substr(0, sp1));
  std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  std::size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));

  std::string_view rest =
      lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    std::size_t e = rest.find("\r\n");
    std::string_view line = rest.substr(0, e);
    rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                             std::string(trim(line.substr(colon + 1))));
  }
  std::size_t length = 0;
  // Without this header, or with one that does not start with a number, the body is taken as
  // empty.
  if (std::string cl = req.header("Content-Length"); !cl.empty()) {
    length = std::strtoull(cl.c_str(), nullptr, 10);
    if (length > kMaxBody) return false;
  }
  // Such a client may hold its body back until it sees this interim answer, so it has to go out
  // before the body is read.
  if (equalFold(req.header("Expect"), "100-continue") &&
      !writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  // The views into the head end here; the request already holds its own copies.
  buf.erase(0, headEnd + 4);
  while (buf.size() < length) {
    if (!readMore(fd, buf)) return false;
  }
  req.body = buf.substr(0, length);
  buf.erase(0, length);

  HttpResponse res = handler_(req);
  // Returning without an answer makes serve() close the connection, which the client sees as a
  // broken exchange.
  if (res.drop) return false;
  std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
  // A 204 answer has no body in HTTP, so anything the handler put there is left out along with its
  // headers.
  if (res.status != 204) {
    out += "Content-Type: " + res.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
  }
  bool close = equalFold(req.header("Connection"), "close");
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (res.status != 204) out += res.body;
  return writeAll(fd, out) && !close;
}

}  // namespace support
