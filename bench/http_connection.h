/*
 * Gives load tools a blocking keep-alive HTTP client and a reading of a process's CPU time, meant
 * to be taken twice and subtracted. An exchange sends head and body, then reads until one whole
 * answer is in. Bytes beyond that answer stay buffered for the next call, so exchanges on one
 * connection must not overlap; failures throw.
 */
#pragma once

// A plain HTTP/1.1 client connection on loopback and the CPU time of a process, for the load
// tools that measure a running server from outside.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace benchhttp {

// User and system CPU time of process `pid` so far, in seconds.
inline double processCpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The process name may itself contain spaces or ')', so the last ')' marks its end. A missing
  // process leaves the text empty and throws below.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("no such process");
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  // After the name: state and ten more fields come before utime and stime.
  for (int i = 0; i < 11; ++i) fields >> skip;
  double utime = 0, stime = 0;
  fields >> utime >> stime;
  // Both fields count clock ticks: at 100 ticks a second, 250 + 50 gives 3.0 s.
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Connection {
 public:
  explicit Connection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error("connect failed");
    // Head and body go out in separate sends; without this the body could wait for the head's
    // acknowledgement and inflate the wall time.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Connection() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends one request and returns the answer's status and body.
  std::pair<int, std::string> exchange(const std::string& method, const std::string& path,
                                       const std::string& body) {
    std::string head = method + " " + path + " HTTP/1.1\r\nHost: bench\r\n";
    if (!body.empty()) {
      head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n";
    }
    head += "\r\n";
    sendAll(head);
    sendAll(body);
    return readAnswer();
  }

 private:
  void sendAll(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      // May accept only part of the data, hence the loop; MSG_NOSIGNAL makes a closed peer an
      // error return instead of a SIGPIPE.
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }

  void fill() {
    char chunk[256 * 1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("connection closed");
    in_.append(chunk, static_cast<std::size_t>(n));
  }

  std::pair<int, std::string> readAnswer() {
    std::size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) fill();
    std::string head = in_.substr(0, end);
    in_.erase(0, end + 4);
    // In "HTTP/1.1 200 OK" the first space is at 8, so atoi starts at 9 and stops after 200.
    int status = std::atoi(head.c_str() + head.find(' ') + 1);
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      std::size_t at = head.find(name);
      // Both spellings are 16 characters long, colon and space included.
      if (at != std::string::npos) length = std::strtoull(head.c_str() + at + 16, nullptr, 10);
    }
    while (in_.size() < length) fill();
    std::string body = in_.substr(0, length);
    in_.erase(0, length);
    return {status, std::move(body)};
  }

  int fd_;
  std::string in_;
};

}  // namespace benchhttp
