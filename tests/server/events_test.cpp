// What the server tells its Events: connections opened and closed, evictions and rejections at
// the cap, time-outs by what the connection waited for, and the requests it refused itself.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "internal/server/server.h"
#include "raw_client.h"

namespace server {
namespace {

namespace http = platform::http;
using namespace std::chrono_literals;
using servertest::Gate;
using servertest::RawClient;
using servertest::request;

// The counters are atomic because the server reports from its own threads while the test thread
// reads them.
struct Recorded : Events {
  void connectionOpened() override { ++opened; }
  void connectionClosed() override { ++closed; }
  void connectionEvicted() override { ++evicted; }
  void connectionRejected() override { ++rejected; }
  void connectionTimedOut(Wait w) override { ++timedOut[static_cast<std::size_t>(w)]; }
  // Other statuses are ignored, so a 503, for example, would leave the three counters unchanged.
  void requestRefused(int status) override {
    if (status == 413) ++refused413;
    if (status == 431) ++refused431;
    if (status == 400) ++refused400;
  }
  int timeouts(Wait w) const { return timedOut[static_cast<std::size_t>(w)]; }

  std::atomic<int> opened{0}, closed{0}, evicted{0}, rejected{0};
  // Indexed by the numeric value of Wait, so the size must stay above its largest enumerator.
  std::array<std::atomic<int>, 5> timedOut{};
  std::atomic<int> refused413{0}, refused431{0}, refused400{0};
};

class EventsTest : public testing::Test {
 protected:
  // Overwrites ioThreads and events in whatever options the test passes; the rest is kept.
  void start(Server::Options o) {
    o.ioThreads = 2;
    o.events = events_;
    server_ = std::make_unique<Server>(
        [this](http::Request& r, http::Response& w) {
          if (r.path == "/block") gate_.pass();
          w.body = "ok";
        },
        o);
    // Port 0 lets the system pick a free port, which is read back below for the clients.
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
    port_ = server_->port();
  }
  void TearDown() override {
    // The gate opens before the stop because a handler held in pass cannot return by itself. This
    // also covers tests that an ASSERT ended early.
    gate_.open();
    if (server_) server_->stop();
  }
  // Waits until `done` holds; false after a long while.
  template <class F>
  static bool eventually(F done) {
    // Polls for about 30 seconds (3000 times 10 ms). The condition is checked once more
    // afterwards, so a change during the last sleep still counts.
    for (int i = 0; i < 3000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }

  std::shared_ptr<Recorded> events_ = std::make_shared<Recorded>();
  Gate gate_;
  // Declared after gate_ and therefore destroyed before it, since the handlers use the gate.
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

TEST_F(EventsTest, TimeOutsAreToldByWhatTheConnectionWaitedFor) {
  start({.idleTimeout = 300ms, .headerTimeout = 300ms, .bodyTimeout = 300ms});
  struct Case {
    std::string name;
    std::string sent;  // then nothing more
    Wait want;
  };
  // Each row stops at a different point: nothing sent, a head without its closing blank line, and
  // a full head with 2 of 10 body bytes.
  const Case cases[] = {
      {"idle", "", Wait::idle},
      {"header", "GET /a HTTP/1.1\r\nHost: t\r\n", Wait::header},
      {"body", "POST /a HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nab", Wait::body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = events_->timeouts(c.want);
    RawClient client(port_);
    if (!c.sent.empty()) {
      ASSERT_TRUE(client.send(c.sent));
    }
    EXPECT_TRUE(client.closedByServer());
    // Read without polling, so the time-out must be counted before the client can see the close.
    EXPECT_EQ(events_->timeouts(c.want), before + 1);
  }
  EXPECT_EQ(events_->timeouts(Wait::write), 0);
  EXPECT_TRUE(eventually([&] { return events_->closed == events_->opened; }));
  EXPECT_EQ(events_->opened, 3);
}

TEST_F(EventsTest, AtTheCapEvictionsAndRejectionsAreTold) {
  // The time-outs are far longer than the test, so connections leave because of the cap and not by
  // expiring.
  start({.maxConnections = 2, .idleTimeout = 600s, .headerTimeout = 600s});
  RawClient first(port_), second(port_);
  ASSERT_TRUE(eventually([&] { return server_->connections() == 2; }));
  // A third client takes the place of an idle one.
  RawClient third(port_);
  ASSERT_TRUE(third.send(request("GET", "/a")));
  EXPECT_EQ(third.read().status, 200);
  EXPECT_EQ(events_->evicted, 1);

  // With both connections held by handlers none is idle: the next client is turned away.
  RawClient busy1(port_);
  // Connecting is enough to evict. The third client took one of the first two places, and busy1
  // now takes the other, because that client has been idle longer than the third. The third and
  // busy1 remain.
  ASSERT_TRUE(eventually([&] { return events_->evicted == 2; }));
  ASSERT_TRUE(third.send(request("GET", "/block")));
  ASSERT_TRUE(busy1.send(request("GET", "/block")));
  // Both requests must have reached their handlers first; a connection still idle would be evicted
  // and the next client let in.
  ASSERT_TRUE(gate_.waitForWaiting(2));
  RawClient turnedAway(port_);
  EXPECT_TRUE(turnedAway.closedByServer());
  EXPECT_EQ(events_->rejected, 1);
}

TEST_F(EventsTest, RequestsTheServerRefusesItselfAreTold) {
  start({.maxBodyBytes = 100});
  struct Case {
    std::string bytes;
    int wantStatus;
  };
  // The first row declares 101 bytes against a limit of 100 and sends none of them, so the header
  // alone must bring the refusal. The second carries a header value of 2 MiB, and the third a
  // length that is not a number.
  const Case cases[] = {
      {"POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 101\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'h') + "\r\n\r\n", 431},
      {"GET / HTTP/1.1\r\nHost: t\r\nContent-Length: x\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantStatus);
    RawClient client(port_);
    ASSERT_TRUE(client.send(c.bytes));
    EXPECT_EQ(client.read().status, c.wantStatus);
  }
  // Exactly one per counter: a refusal is told once, and under its own status.
  EXPECT_EQ(events_->refused413, 1);
  EXPECT_EQ(events_->refused431, 1);
  EXPECT_EQ(events_->refused400, 1);
}

}  // namespace
}  // namespace server
