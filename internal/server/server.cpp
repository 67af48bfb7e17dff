#include "internal/server/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/log.h"
#include "internal/platform/memory.h"
#include "internal/server/connections.h"
#include "internal/server/lane.h"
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
// How often the lanes are watched for threads held by handlers: a lane whose threads are all
// blocked waits one to two ticks for another. While no handler runs, the ticks stretch up to
// the longer one, so an idle server stays idle.
constexpr auto kWatchTick = std::chrono::milliseconds(1);
constexpr auto kIdleWatchTick = std::chrono::milliseconds(10);
// How often connections are checked against their deadlines: the lateness of a time-out.
constexpr auto kSweepTick = std::chrono::milliseconds(250);
// How often a shutdown looks whether the connections have all closed.
constexpr auto kDrainPoll = std::chrono::milliseconds(20);
// Descriptors kept free of client connections: listener, data files, outbound requests, logs.
constexpr rlim_t kSpareDescriptors = 256;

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

// Raises the soft limit of open files to the hard one; returns the limit now in force.
rlim_t raiseOpenFileLimit() {
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return RLIM_INFINITY;
  if (limit.rlim_cur != limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur;
}

}  // namespace

// The context that accepts connections and watches the lanes. It runs no request handler, so
// both go on whatever the handlers do. Its pending accept holds a socket of a lane, so it
// goes away before the lanes.
struct Front {
  net::io_context context{1};
  net::executor_work_guard<net::io_context::executor_type> guard{context.get_executor()};
  tcp::acceptor acceptor{context};
  net::steady_timer retry{context};
  net::steady_timer tick{context};
  net::steady_timer sweep{context};
};

struct Server::Impl {
  Impl(http::Handler h, Options o)
      : handler(std::move(h)),
        limits(o),
        bodyMemory(o.maxBodyMemory != 0 ? std::max(o.maxBodyMemory, o.maxBodyBytes)
                                        : 4 * o.maxBodyBytes),
        workers(poolOptions(o)),
        front(std::in_place) {
    for (std::size_t i = 0; i < laneCount(o); ++i) lanes.push_back(std::make_unique<Lane>(workers));
  }

  static std::size_t laneCount(const Options& o) {
    return o.ioThreads != 0 ? o.ioThreads
                            : std::max<std::size_t>(2, std::thread::hardware_concurrency());
  }

  // Each lane keeps a thread of its own; the spare ones stand ready to take over a lane whose
  // threads are all held by handlers.
  static WorkerPool::Options poolOptions(const Options& o) {
    std::size_t lanes = laneCount(o);
    return WorkerPool::Options{.warm = lanes + o.warmWorkers,
                               .max = std::max(o.maxWorkers, lanes + 1)};
  }

  // Opens, binds and listens on `endpoint`; the error names the step that failed.
  platform::Status bind(const tcp::endpoint& endpoint, bool dualStack) {
    error_code ec;
    const char* step = "socket";
    front->acceptor.open(endpoint.protocol(), ec);
    if (!ec && dualStack) front->acceptor.set_option(net::ip::v6_only(false), ec);
    if (!ec) front->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) {
      step = "bind";
      front->acceptor.bind(endpoint, ec);
    }
    if (!ec) {
      step = "listen";
      front->acceptor.listen(tcp::acceptor::max_listen_connections, ec);
    }
    if (!ec) return {};
    error_code ignored;
    front->acceptor.close(ignored);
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
      tcp::resolver resolver(front->context);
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
    Lane& lane = *lanes[nextLane];
    nextLane = (nextLane + 1) % lanes.size();
    front->acceptor.async_accept(lane.context(), [this, &lane](error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // Usually out of descriptors: wait for connections to close instead of spinning.
        front->retry.expires_after(kAcceptRetry);
        front->retry.async_wait([this](error_code ec) {
          if (!ec) accept();
        });
        return;
      }
      // At the cap a new client takes the place of the connection that has waited longest,
      // idle or stuck in its request head; with none such it is turned away rather than let
      // the process run out of descriptors.
      if (connections.size() >= limits.maxConnections) {
        if (!connections.evict(limits.stuckHeadAfter)) {
          limits.events->connectionRejected();
          error_code ignored;
          socket.close(ignored);
          return accept();
        }
        limits.events->connectionEvicted();
      }
      tune(socket);
      auto session = std::make_shared<Session>(std::move(socket), handler, lane, connections,
                                               limits, bodyMemory);
      // Started on its lane, which owns it from now on.
      net::post(lane.context(), [session] { session->start(); });
      accept();
    });
  }

  // Lets each lane take on a thread when its own are all held by handlers.
  void watchLanes(std::chrono::milliseconds interval) {
    front->tick.expires_after(interval);
    front->tick.async_wait([this, interval](error_code ec) {
      if (ec) return;
      bool handling = false;
      for (auto& lane : lanes) handling = lane->watch() || handling;
      watchLanes(handling ? kWatchTick : std::min(interval * 2, kIdleWatchTick));
    });
  }

  // Ends the connections that are past their deadlines.
  void sweepConnections() {
    front->sweep.expires_after(kSweepTick);
    front->sweep.async_wait([this](error_code ec) {
      if (ec) return;
      connections.sweep([this](Wait w) { limits.events->connectionTimedOut(w); });
      sweepConnections();
    });
  }

  void shutdown(std::chrono::milliseconds grace) {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
    }
    connections.beginClosing();
    // The acceptor belongs to the front's thread.
    std::promise<void> closed;
    net::post(front->context, [&] {
      error_code ignored;
      front->acceptor.close(ignored);
      closed.set_value();
    });
    closed.get_future().wait();
    auto deadline = std::chrono::steady_clock::now() + grace;
    // Connections that go idle after their last answer are ended on the next round.
    while (connections.size() > 0 && std::chrono::steady_clock::now() < deadline) {
      connections.endIdle();
      std::this_thread::sleep_for(kDrainPoll);
    }
    if (connections.size() > 0) {
      platform::logLine("[server] grace period over: closing " +
                        std::to_string(connections.size()) + " connections");
      connections.endIdle(true);
    }
    stop();
  }

  // Runs the front until stop().
  void loop() {
    for (;;) {
      try {
        front->context.run();
        break;
      } catch (const std::exception& e) {
        platform::logLine(std::string("[server] I/O error: ") + e.what());
      }
    }
    std::lock_guard lock(mu);
    acceptRunning = false;
    acceptStopped.notify_all();
  }

  // Starts the lanes and the front, the latter on a thread of its own unless the caller runs
  // it. False once stopped.
  bool begin(bool callerAccepts) {
    std::lock_guard lock(mu);
    if (stopped) return false;
    for (auto& lane : lanes) lane->start();
    net::post(front->context, [this] {
      accept();
      watchLanes(kWatchTick);
      sweepConnections();
    });
    acceptRunning = true;
    if (!callerAccepts) acceptThread = std::thread([this] { loop(); });
    return true;
  }

  void stop() {
    {
      std::lock_guard lock(mu);
      if (stopped) return;
      stopped = true;
    }
    front->context.stop();
    if (acceptThread.joinable()) acceptThread.join();
    {
      std::unique_lock lock(mu);
      acceptStopped.wait(lock, [this] { return !acceptRunning; });
    }
    // The lanes' threads return to the pool once out of their handlers.
    for (auto& lane : lanes) lane->stop();
    workers.shutdown();
    // Destroying the I/O contexts destroys the pending operations and with them the
    // sessions they keep alive, closing every connection.
    front.reset();
    lanes.clear();
  }

  http::Handler handler;
  const Options limits;
  Connections connections;
  BodyMemory bodyMemory;
  WorkerPool workers;
  std::vector<std::unique_ptr<Lane>> lanes;
  std::size_t nextLane = 0;
  std::optional<Front> front;
  std::thread acceptThread;
  std::mutex mu;
  std::condition_variable acceptStopped;
  bool acceptRunning = false;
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
  if (!impl_->front || !impl_->front->acceptor.is_open()) return 0;
  auto endpoint = impl_->front->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void Server::start() {
  impl_->begin(false);
}

void Server::run() {
  if (impl_->begin(true)) impl_->loop();
}

void Server::stop() {
  impl_->stop();
}

void Server::shutdown(std::chrono::milliseconds grace) {
  impl_->shutdown(grace);
}

std::size_t Server::connections() const {
  return impl_->connections.size();
}

std::size_t Server::bodyMemory() const {
  return impl_->bodyMemory.held();
}

sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  return stopSignals;
}

platform::Status serve(std::string_view address, http::Handler handler, Server::Options options,
                       std::chrono::milliseconds grace) {
  platform::keepFreedMemory();
  rlim_t files = raiseOpenFileLimit();
  if (files != RLIM_INFINITY) {
    rlim_t room = files > kSpareDescriptors ? files - kSpareDescriptors : files / 2;
    options.maxConnections = std::min<std::size_t>(options.maxConnections, room);
  }
  const sigset_t stopSignals = blockStopSignals();

  Server server(std::move(handler), options);
  if (auto st = server.listen(address); !st) return st;
  server.start();
  int signal = 0;
  sigwait(&stopSignals, &signal);
  platform::logLine(std::string("[server] SIG") + sigabbrev_np(signal) + " received: stopping (" +
                    std::to_string(server.connections()) + " connections open)");
  std::thread([stopSignals] {
    int again = 0;
    sigwait(&stopSignals, &again);
    platform::logLine(std::string("[server] SIG") + sigabbrev_np(again) +
                      " received again: exiting now");
    std::_Exit(128 + again);
  }).detach();
  server.shutdown(grace);
  platform::logLine("[server] stopped");
  return {};
}

}  // namespace server
