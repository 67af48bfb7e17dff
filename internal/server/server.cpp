#include "internal/server/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/log.h"
#include "internal/server/session.h"
#include "internal/server/worker_pool.h"

namespace server {

namespace {

namespace net = boost::asio;
namespace http = platform::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Dead peers of idle connections are found by TCP keep-alive probes after this long.
constexpr int kKeepAliveSeconds = 15;
// Pause before accepting again after a failed accept (out of descriptors, say).
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

struct HostPort {
  std::string host;
  unsigned short port;
};

platform::Result<HostPort> splitHostPort(std::string_view address) {
  std::string_view host;
  std::string_view port;
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
      return platform::fail("malformed address");
    host = address.substr(1, close - 1);
    port = address.substr(close + 2);
  } else {
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return platform::fail("missing port in address");
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos)
      return platform::fail("too many colons in address");
    port = address.substr(colon + 1);
  }
  unsigned long number = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return platform::fail("invalid port \"" + std::string(port) + "\"");
    number = number * 10 + static_cast<unsigned long>(c - '0');
    if (number > 65535) return platform::fail("invalid port \"" + std::string(port) + "\"");
  }
  return HostPort{std::string(host), static_cast<unsigned short>(number)};
}

void tune(tcp::socket& socket) {
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  socket.set_option(net::socket_base::keep_alive(true), ignored);
  int seconds = kKeepAliveSeconds;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

void raiseOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// One I/O thread's own context: the connections it serves never touch another thread's
// queue, so the I/O threads share no lock.
struct Lane {
  net::io_context ioc{1};
  net::executor_work_guard<net::io_context::executor_type> guard{ioc.get_executor()};
};

struct Server::Impl {
  Impl(http::Handler h, Options o)
      : handler(std::move(h)),
        options(o),
        workers(WorkerPool::Options{.warm = o.warmWorkers, .max = o.maxWorkers}) {
    if (options.ioThreads == 0)
      options.ioThreads = std::max<std::size_t>(2, std::thread::hardware_concurrency());
    for (std::size_t i = 0; i < options.ioThreads; ++i) lanes.push_back(std::make_unique<Lane>());
    acceptor.emplace(lanes[0]->ioc);
    retry.emplace(lanes[0]->ioc);
  }

  // Opens, binds and listens on `endpoint`; the error names the step that failed.
  platform::Status bind(const tcp::endpoint& endpoint, bool dualStack) {
    error_code ec;
    const char* step = "socket";
    acceptor->open(endpoint.protocol(), ec);
    if (!ec && dualStack) acceptor->set_option(net::ip::v6_only(false), ec);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) {
      step = "bind";
      acceptor->bind(endpoint, ec);
    }
    if (!ec) {
      step = "listen";
      acceptor->listen(tcp::acceptor::max_listen_connections, ec);
    }
    if (!ec) return {};
    error_code ignored;
    acceptor->close(ignored);
    return platform::fail(std::string(step) + ": " + ec.message());
  }

  platform::Status listen(std::string_view address) {
    std::string prefix = "listen tcp " + std::string(address) + ": ";
    auto hp = splitHostPort(address);
    if (!hp) return platform::fail(prefix + hp.error().message());
    platform::Status bound = platform::fail("no address");
    if (hp->host.empty()) {
      // Every interface: IPv6 and IPv4 on one socket where the system has IPv6.
      bound = bind(tcp::endpoint(tcp::v6(), hp->port), true);
      if (!bound) bound = bind(tcp::endpoint(tcp::v4(), hp->port), false);
    } else {
      tcp::resolver resolver(lanes[0]->ioc);
      error_code ec;
      auto results =
          resolver.resolve(hp->host, std::to_string(hp->port), tcp::resolver::numeric_service, ec);
      if (ec) return platform::fail(prefix + "lookup " + hp->host + ": " + ec.message());
      for (const auto& entry : results) {
        bound = bind(entry.endpoint(), false);
        if (bound) break;
      }
    }
    if (!bound) return platform::fail(prefix + bound.error().message());
    return workers.start();
  }

  // Accepts connections one after the other, handing them to the lanes in turn.
  void accept() {
    net::io_context& lane = lanes[nextLane]->ioc;
    nextLane = (nextLane + 1) % lanes.size();
    acceptor->async_accept(lane, [this](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Usually out of descriptors: wait for connections to close instead of spinning.
        retry->expires_after(kAcceptRetry);
        retry->async_wait([this](error_code ec) {
          if (!ec) accept();
        });
        return;
      }
      tune(socket);
      auto session = std::make_shared<Session>(std::move(socket), handler, workers);
      // Started on its own lane's thread, which owns it from now on.
      net::post(session->executor(), [session] { session->start(); });
      accept();
    });
  }

  // Runs one lane until stop(). An exception escaping a completion handler ends only that
  // handler (and the connection it served), never the thread.
  void loop(Lane& lane) {
    for (;;) {
      try {
        lane.ioc.run();
        break;
      } catch (const std::exception& e) {
        platform::logLine(std::string("[server] I/O error: ") + e.what());
      }
    }
    std::lock_guard lock(mu);
    if (--running == 0) allStopped.notify_all();
  }

  // Starts accepting and a thread for each lane but, when the caller runs the first lane
  // itself, that one. False once stopped.
  bool begin(bool callerRunsFirstLane) {
    std::lock_guard lock(mu);
    if (stopped) return false;
    net::post(lanes[0]->ioc, [this] { accept(); });
    for (std::size_t i = callerRunsFirstLane ? 1 : 0; i < lanes.size(); ++i) {
      ++running;
      threads.emplace_back([this, &lane = *lanes[i]] { loop(lane); });
    }
    if (callerRunsFirstLane) ++running;
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = true;
    }
    for (auto& lane : lanes) lane->ioc.stop();
    for (auto& t : threads) t.join();
    {
      std::unique_lock lock(mu);
      allStopped.wait(lock, [this] { return running == 0; });
    }
    workers.shutdown();
    // Destroying the I/O contexts destroys the pending operations and with them the
    // sessions they keep alive, closing every connection.
    retry.reset();
    acceptor.reset();
    lanes.clear();
  }

  http::Handler handler;
  Options options;
  WorkerPool workers;
  std::vector<std::unique_ptr<Lane>> lanes;
  std::size_t nextLane = 0;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  std::vector<std::thread> threads;
  std::mutex mu;
  std::condition_variable allStopped;
  std::size_t running = 0;
  bool stopped = false;
};

Server::Server(http::Handler handler) : Server(std::move(handler), Options{}) {}

Server::Server(http::Handler handler, Options options)
    : impl_(std::make_unique<Impl>(std::move(handler), options)) {}

Server::~Server() {
  stop();
}

platform::Status Server::listen(std::string_view address) {
  return impl_->listen(address);
}

unsigned short Server::port() const {
  error_code ec;
  if (!impl_->acceptor || !impl_->acceptor->is_open()) return 0;
  auto endpoint = impl_->acceptor->local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::start() {
  impl_->begin(false);
}

void Server::run() {
  if (impl_->begin(true)) impl_->loop(*impl_->lanes[0]);
}

void Server::stop() {
  impl_->stop();
}

platform::Status serve(std::string_view address, http::Handler handler) {
  raiseOpenFileLimit();
  Server server(std::move(handler));
  if (auto st = server.listen(address); !st) return st;
  server.run();
  return {};
}

}  // namespace server
