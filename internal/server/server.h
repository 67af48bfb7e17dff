#pragma once

// The HTTP/1.1 server: accepts connections, reads requests and runs one handler for each on a
// worker thread. Handlers see only the plain request and response of platform/http.h.
//
// Connections are kept alive and served concurrently; any number of them may wait idle. A
// handler may block (on a remote service, say) without holding up other connections or the
// accepting of new ones. Request bodies have no size limit; the request line and headers
// together may take up to 1 MiB (more is answered 431). Unreadable requests are answered 400
// and end their connection. A HEAD request runs the handler as for GET; the answer keeps the
// Content-Length of the body it leaves out. No read, write or idle time-outs apply.

#include <cstddef>
#include <memory>
#include <string_view>

#include "internal/platform/error.h"
#include "internal/platform/http.h"

namespace server {

class Server {
 public:
  struct Options {
    // Threads doing network input and output; 0: one per processor, at least two.
    std::size_t ioThreads = 0;
    // Handler threads kept ready and the most that run at once.
    std::size_t warmWorkers = 64;
    std::size_t maxWorkers = 4096;
  };

  explicit Server(platform::http::Handler handler);
  Server(platform::http::Handler handler, Options options);
  // Stops the server when still running.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address`: "host:port" or ":port" (every interface), the host a
  // name, an IPv4 address or a bracketed IPv6 address, port 0 for any free port. Fails with
  // "listen tcp <address>: <reason>" when the address is malformed or cannot be bound.
  // REQUIRES: called once, before start() or run().
  platform::Status listen(std::string_view address);

  // The port listened on (the chosen one after port 0); 0 before listen().
  unsigned short port() const;

  // Serves in background threads and returns at once.
  // REQUIRES: listen() succeeded; neither start() nor run() called before.
  void start();

  // Serves, using the calling thread as one of the I/O threads, until stop() is called
  // from another thread. REQUIRES as for start().
  void run();

  // Stops accepting, waits for the handlers that are running, and closes every connection.
  // Idempotent; not to be called from a handler. The server cannot be started again.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Listens on `address` (see Server::listen) and serves `handler` until the process ends.
// Returns only when the address cannot be bound, with the error. Raises the process's soft
// limit of open files to its hard limit first, so thousands of connections can be held.
platform::Status serve(std::string_view address, platform::http::Handler handler);

}  // namespace server
