#pragma once

// The HTTP/1.1 server: accepts connections, reads requests and runs one handler for each.
// Handlers see only the plain request and response of platform/http.h.
//
// Connections are shared out among lanes, event loops whose threads run the handlers inline.
// Connections are kept alive and served concurrently; any number of them may wait idle. A
// handler may block (on a remote service, say) without holding up other connections or the
// accepting of new ones: a lane whose threads are all held by handlers for a few milliseconds
// takes on another thread. The request line and headers together may take up to 1 MiB (more is
// answered 431); a body beyond the body limit is answered 413 before it is read. Unreadable
// requests are answered 400 and end their connection. A HEAD request runs the handler as for
// GET; the answer keeps the Content-Length of the body it leaves out.
//
// Every step that waits on the client has a time-out: the wait for a request's first byte, the
// rest of its header, its body, and the writing of the answer; a client sending a byte at a
// time is cut off at the step's end. At the connection cap a new connection takes the place of
// the connection that has waited longest, idle or with a request head under way for a while,
// or is closed at once when there is none such.

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "internal/platform/error.h"
#include "internal/platform/http.h"

namespace server {

// What a connection waits for when its time-out ends it: the first byte of a request, the rest
// of its header, its body, the client taking the answer, or the client closing after a final
// answer.
enum class Wait { idle, header, body, write, drain };

// What the server tells as it serves, for its metrics. Called on the server's threads, many at
// once: an implementation must be quick and must not block. Each call does nothing unless
// overridden.
class Events {
 public:
  virtual ~Events() = default;
  virtual void connectionOpened() {}
  virtual void connectionClosed() {}
  // An idle connection ended at the connection cap to make room for a new one.
  virtual void connectionEvicted() {}
  // A new connection closed at once: at the cap, with none idle.
  virtual void connectionRejected() {}
  // A connection ended by the time-out of what it waited for.
  virtual void connectionTimedOut(Wait) {}
  // A request answered by the server itself, without the handler: 400, 413 or 431.
  virtual void requestRefused(int /*status*/) {}
};

class Server {
 public:
  struct Options {
    // Lanes, each normally run by one thread; 0: one per processor, at least two.
    std::size_t ioThreads = 0;
    // Spare threads kept ready to take over lanes whose threads are held by handlers.
    std::size_t warmWorkers = 64;
    // The most threads running lanes, and so handlers, at once.
    std::size_t maxWorkers = 4096;

    // Request body bytes, chunk extensions and trailers counted in.
    std::size_t maxBodyBytes = std::size_t{32} << 20;
    // The memory that request bodies may hold at once, all connections together; 0: four times
    // maxBodyBytes. A body that finds no room is answered 503 with Retry-After.
    std::size_t maxBodyMemory = 0;
    std::size_t maxConnections = 10000;
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(60)};
    // At the connection cap, a connection whose request head has been under way this long
    // may make room for a new one, as an idle one may.
    std::chrono::milliseconds stuckHeadAfter{std::chrono::seconds(2)};

    // Adds header fields to the answers the server writes itself, which no handler sees
    // (400, 413 and 431 for requests it cannot take, 500 for a handler that threw), given what
    // was read of the request: the CORS headers, say. None when empty.
    std::function<void(const platform::http::Request&, platform::http::Response&)> ownAnswers{};

    // Told of connections and refusals; must outlive the server.
    std::shared_ptr<Events> events = std::make_shared<Events>();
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

  // Serves, accepting connections on the calling thread, until stop() is called from
  // another thread. REQUIRES as for start().
  void run();

  // Stops accepting, waits for the handlers that are running, and closes every connection.
  // Idempotent; not to be called from a handler. The server cannot be started again.
  void stop();

  // Stops accepting and closes idle connections; requests in flight are answered, each
  // closing its connection, for up to `grace`. Then the remaining connections are cut and
  // stop() waits for the handlers still running. Not to be called from a handler.
  // REQUIRES: start() or run() called.
  void shutdown(std::chrono::milliseconds grace);

  // Open client connections.
  std::size_t connections() const;
  // Memory that request bodies hold now.
  std::size_t bodyMemory() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocks SIGTERM and SIGINT in the calling thread and in every thread it starts from now on, so
// that serve() can wait for them. Call it first in main, before any thread is started (a thread
// without the mask would let the signal end the process at once). Returns the two signals.
sigset_t blockStopSignals();

// Listens on `address` (see Server::listen) and serves `handler` until SIGTERM or SIGINT, then
// shuts down with `grace` (Server::shutdown) and returns success; a second signal ends the
// process at once with status 128 + the signal. Fails when the address cannot be bound.
// Raises the process's soft limit of open files to its hard limit first, and keeps the
// connection cap far enough below it that the process never runs out of descriptors.
platform::Status serve(std::string_view address, platform::http::Handler handler,
                       Server::Options options, std::chrono::milliseconds grace);

}  // namespace server
