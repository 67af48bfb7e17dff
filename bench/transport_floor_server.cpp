// The least a server can spend on a compile request over HTTP: it reads each request and its
// body and answers with the reference room's compile answer, byte for byte what the compile
// route answers. With a parser named, it also parses the body into a JSON tree first (and
// throws the tree away). With "compile", it compiles the reference room it holds and writes the
// answer for each request, as the server does, instead of sending one built at start: all of a
// compile request's work but turning the body into the room's records.
// scripts/bench_compile_floor.sh runs it beside the server under the same load.
//
//   PORT=<port> bench_transport_floor_server [none|boost-json|simdjson] [compile]
//   bench_transport_floor_server --parsers     (prints the parsers this build has)
//
// One thread per connection, blocking sockets, keep-alive; loopback only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <memory>

#include <algorithm>
#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#ifdef HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include "internal/platform/memory.h"
#include "internal/service/compile/answer_text.h"
#include "internal/service/compile/build.h"
#include "reference_room.h"

namespace {

enum class Parser { None, BoostJson, Simdjson };

const auto kRoom = std::make_shared<const domain::ConfigData>(benchroom::referenceRoom());
const domain::CompileContext kContext = benchroom::referenceContext();

// The compile answer in its envelope, as the compile route writes it.
std::string referenceBody() {
  const compile::Image image = compile::Build(kRoom, kContext, platform::Time::now());
  std::string body = R"({"success":true,"data":)";
  compile::appendAnswerJson(body, image);
  body += "}\n";
  return body;
}

std::string headFor(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

void parse(Parser parser, std::string_view body) {
  if (parser == Parser::BoostJson) {
    boost::json::monotonic_resource arena;
    boost::system::error_code ec;
    boost::json::value tree = boost::json::parse(body, ec, &arena);
    if (ec) std::fprintf(stderr, "unparsable body: %s\n", ec.message().c_str());
  }
#ifdef HAVE_SIMDJSON
  if (parser == Parser::Simdjson) {
    thread_local simdjson::dom::parser reader;
    if (reader.parse(body.data(), body.size()).error()) std::fprintf(stderr, "unparsable body\n");
  }
#endif
}

bool receive(int fd, std::string& in) {
  char chunk[64 * 1024];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  in.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Sends the head and the body with one call where the socket takes them, as the server does.
bool sendAnswer(int fd, std::string_view head, std::string_view body) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  msghdr message{};
  message.msg_iov = parts;
  message.msg_iovlen = 2;
  for (std::size_t left = head.size() + body.size(); left > 0;) {
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n <= 0) return false;
    left -= static_cast<std::size_t>(n);
    for (auto sent = static_cast<std::size_t>(n); sent > 0;) {
      iovec& part = *message.msg_iov;
      std::size_t step = std::min(sent, part.iov_len);
      part.iov_base = static_cast<char*>(part.iov_base) + step;
      part.iov_len -= step;
      sent -= step;
      if (part.iov_len == 0 && message.msg_iovlen > 1) {
        ++message.msg_iov;
        --message.msg_iovlen;
      }
    }
  }
  return true;
}

void serve(int fd, Parser parser, bool compileEach, const std::string& prebuilt) {
  const std::string prebuiltHead = headFor(prebuilt.size());
  std::string in;
  for (;;) {
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos)
      if (!receive(fd, in)) return (void)::close(fd);
    std::size_t length = 0;
    std::string_view head(in.data(), end);
    for (std::size_t at = 0; (at = head.find("\r\n", at)) != std::string_view::npos;) {
      at += 2;
      if (::strncasecmp(head.data() + at, "content-length:", 15) == 0)
        length = std::strtoull(head.data() + at + 15, nullptr, 10);
    }
    while (in.size() < end + 4 + length)
      if (!receive(fd, in)) return (void)::close(fd);
    parse(parser, std::string_view(in).substr(end + 4, length));
    in.erase(0, end + 4 + length);
    bool sent;
    if (compileEach) {
      const std::string body = referenceBody();
      sent = sendAnswer(fd, headFor(body.size()), body);
    } else {
      sent = sendAnswer(fd, prebuiltHead, prebuilt);
    }
    if (!sent) return (void)::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* port = std::getenv("PORT");
  std::string_view name = argc > 1 ? argv[1] : "none";
  if (name == "--parsers") {
#ifdef HAVE_SIMDJSON
    std::puts("none boost-json simdjson");
#else
    std::puts("none boost-json");
#endif
    return 0;
  }
  Parser parser = name == "boost-json" ? Parser::BoostJson
                  : name == "simdjson" ? Parser::Simdjson
                                       : Parser::None;
#ifndef HAVE_SIMDJSON
  if (parser == Parser::Simdjson) {
    std::fprintf(stderr, "built without simdjson\n");
    return 2;
  }
#endif
  const bool compileEach = argc > 2 && std::string_view(argv[2]) == "compile";
  if (port == nullptr || *port == '\0' || (parser == Parser::None && name != "none") ||
      (argc > 2 && !compileEach)) {
    std::fprintf(stderr, "usage: PORT=<port> %s [none|boost-json|simdjson] [compile]\n", argv[0]);
    return 2;
  }
  platform::keepFreedMemory();  // as the server runs
  const std::string prebuilt = referenceBody();
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 128) != 0) {
    std::perror("listen");
    return 1;
  }
  for (;;) {
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(serve, fd, parser, compileEach, std::cref(prebuilt)).detach();
  }
}
