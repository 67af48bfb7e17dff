// The server's limits: body size, time-outs, connection cap and graceful shutdown.

#include <gtest/gtest.h>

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
using servertest::RawResponse;
using servertest::request;

constexpr std::string_view kTooLarge =
    "{\"success\":false,\"code\":\"BODY_TOO_LARGE\",\"message\":\"请求体过大\"}\n";

class LimitsTest : public testing::Test {
 protected:
  void start(Server::Options o) {
    o.ioThreads = 2;
    server_ = std::make_unique<Server>(
        [this](http::Request& r, http::Response& w) {
          if (r.path == "/block") gate_.pass();
          w.body = r.path + " " + std::to_string(r.body.size());
        },
        o);
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
    port_ = server_->port();
  }
  void TearDown() override {
    gate_.open();
    if (server_) server_->stop();
  }
  // Waits until the server holds `n` connections.
  bool holds(std::size_t n) {
    for (int i = 0; i < 3000 && server_->connections() != n; ++i) std::this_thread::sleep_for(10ms);
    return server_->connections() == n;
  }

  Gate gate_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

TEST_F(LimitsTest, BodiesBeyondTheLimitAreRefusedBeforeTheyAreRead) {
  start({.maxBodyBytes = 1000});
  struct Case {
    std::string name;
    std::string bytes;  // all the client sends
    int wantStatus;
  };
  const std::string chunkedHead =
      "POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"at the limit", request("POST", "/p", std::string(1000, 'x')), 200},
      // Only the header is sent: the answer cannot wait for the body.
      {"declared length", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 1000000000\r\n\r\n", 413},
      {"declared, continue expected",
       "POST /p HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 1001\r\n\r\n", 413},
      {"chunks", chunkedHead + "3e8\r\n" + std::string(1000, 'x') + "\r\n1\r\n", 413},
      {"chunk extensions", chunkedHead + "1;ext=" + std::string(1200, 'e') + "\r\nx\r\n", 413},
      {"trailer", chunkedHead + "1\r\nx\r\n0\r\nX-T: " + std::string(1200, 't') + "\r\n\r\n", 413},
      {"chunked within", chunkedHead + "2\r\nxy\r\n0\r\nX-T: t\r\n\r\n", 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(port_);
    ASSERT_TRUE(c.send(k.bytes));
    RawResponse res = c.read();
    EXPECT_EQ(res.status, k.wantStatus);
    if (k.wantStatus != 413) continue;
    EXPECT_EQ(res.body, kTooLarge);
    EXPECT_EQ(res.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(c.closedByServer());
  }
}

TEST_F(LimitsTest, SlowAndSilentClientsAreCutOff) {
  start({.idleTimeout = 1s, .headerTimeout = 1s, .bodyTimeout = 1s});
  // Silent from the start, and silent after an answer.
  RawClient silent(port_);
  RawClient kept(port_);
  ASSERT_TRUE(kept.send(request("GET", "/once")));
  EXPECT_EQ(kept.read().status, 200);
  EXPECT_TRUE(silent.closedByServer());
  EXPECT_TRUE(kept.closedByServer());

  // A byte every 100 ms keeps no step alive past its own time-out.
  struct Case {
    std::string name;
    std::string start;
  };
  const Case cases[] = {
      {"header", "GET /slow HTTP/1.1\r\nX-Drip: "},
      {"body", "POST /slow HTTP/1.1\r\nHost: t\r\nContent-Length: 100000\r\n\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(port_);
    ASSERT_TRUE(c.send(k.start));
    bool cut = false;
    for (int i = 0; i < 300 && !cut; ++i) {
      if (!c.send("a")) break;
      cut = c.inputWithin(100);
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(c.closedByServer());
  }
  EXPECT_TRUE(holds(0));
}

TEST_F(LimitsTest, AtTheCapNewClientsTakeThePlaceOfIdleOnes) {
  start({.maxConnections = 4, .idleTimeout = 600s, .headerTimeout = 600s});
  std::vector<std::unique_ptr<RawClient>> idle;
  for (std::size_t i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(holds(i + 1));
    std::this_thread::sleep_for(20ms);  // so the waits are ordered
  }

  // Each new client is served; the one idle longest makes room for it. The new clients stay
  // connected, idle in turn but for a shorter while.
  std::vector<std::unique_ptr<RawClient>> served;
  for (std::size_t i = 0; i < 4; ++i) {
    served.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(served.back()->send(request("GET", "/legit")));
    EXPECT_EQ(served.back()->read().status, 200) << i;
  }
  for (auto& c : idle) EXPECT_TRUE(c->closedByServer());
  served.clear();
  ASSERT_TRUE(holds(0));

  // With every connection inside a handler there is no room: turned away at once.
  std::vector<std::unique_ptr<RawClient>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(busy.back()->send(request("GET", "/block")));
  }
  ASSERT_TRUE(gate_.waitForWaiting(4));
  RawClient late(port_);
  EXPECT_TRUE(late.closedByServer());
  gate_.open();
  for (auto& b : busy) EXPECT_EQ(b->read().status, 200);
}

TEST_F(LimitsTest, ShutdownFinishesRequestsInFlightAndRefusesNewOnes) {
  start({});
  RawClient idle(port_);
  ASSERT_TRUE(idle.send(request("GET", "/first")));
  EXPECT_EQ(idle.read().status, 200);
  RawClient inFlight(port_);
  ASSERT_TRUE(inFlight.send(request("POST", "/block", "payload")));
  ASSERT_TRUE(gate_.waitForWaiting(1));

  std::thread stopping([&] { server_->shutdown(30s); });
  EXPECT_TRUE(idle.closedByServer());
  for (int i = 0; i < 3000; ++i) {
    RawClient late(port_);
    if (!late.connected()) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(RawClient(port_).connected());

  gate_.open();
  RawResponse res = inFlight.read();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "/block 7");
  EXPECT_EQ(res.header("Connection"), "close");
  inFlight.close();  // the server reads on until the client closes too
  stopping.join();
  EXPECT_EQ(server_->connections(), 0u);
}

TEST_F(LimitsTest, ShutdownCutsWhatOutlastsTheGracePeriod) {
  start({});
  RawClient inFlight(port_);
  ASSERT_TRUE(inFlight.send(request("GET", "/block")));
  ASSERT_TRUE(gate_.waitForWaiting(1));
  std::thread opener([&] {
    // The handler finishes only after the grace period; shutdown waits for it.
    std::this_thread::sleep_for(500ms);
    gate_.open();
  });
  server_->shutdown(100ms);
  opener.join();
  EXPECT_TRUE(inFlight.closedByServer());
}

}  // namespace
}  // namespace server
