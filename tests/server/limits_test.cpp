// The server's limits: body size, time-outs, connection cap and graceful shutdown.

#include <gtest/gtest.h>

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
using servertest::RawResponse;
using servertest::request;

constexpr std::string_view kTooLarge =
    "{\"success\":false,\"code\":\"BODY_TOO_LARGE\",\"message\":\"请求体过大\"}\n";

class LimitsTest : public testing::Test {
 protected:
  void start(Server::Options o) {
    if (o.ioThreads == 0) o.ioThreads = 2;
    server_ = std::make_unique<Server>(
        [this](http::Request& r, http::Response& w) {
          if (r.path == "/block") gate_.pass();
          if (r.path == "/write") ++writes_;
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
  std::atomic<int> writes_{0};  // handlers of "/write" that ran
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

TEST_F(LimitsTest, AtTheCapStuckRequestHeadsMakeRoom) {
  start({.maxConnections = 4, .idleTimeout = 600s, .headerTimeout = 600s, .stuckHeadAfter = 1s});
  // Each begins a request and never ends its head.
  std::vector<std::unique_ptr<RawClient>> stuck;
  for (std::size_t i = 0; i < 4; ++i) {
    stuck.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(stuck.back()->send("GE"));
    ASSERT_TRUE(holds(i + 1));
  }
  // A head under way for less than a while is a request in flight: no room yet.
  EXPECT_TRUE(RawClient(port_).closedByServer());

  // Each new client is served; a stuck one makes room for it. The new clients stay connected,
  // so each needs room of its own. (Which stuck one goes first follows when the server read its
  // first bytes, which the clients do not decide.)
  std::this_thread::sleep_for(1100ms);
  std::vector<std::unique_ptr<RawClient>> served;
  for (std::size_t i = 0; i < 4; ++i) {
    served.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(served.back()->send(request("GET", "/legit")));
    EXPECT_EQ(served.back()->read().status, 200) << i;
  }
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(stuck[i]->closedByServer()) << i;
}

TEST_F(LimitsTest, RequestsTakenOnAtShutdownAreAnsweredOrNotRun) {
  // One lane of at most two threads, both held by handlers: the server reads nothing more.
  start({.ioThreads = 1, .warmWorkers = 0, .maxWorkers = 1});
  RawClient waiting(port_);  // idle, its session waiting for a request
  ASSERT_TRUE(holds(1));
  RawClient first(port_), second(port_);
  ASSERT_TRUE(first.send(request("GET", "/block")));
  ASSERT_TRUE(second.send(request("GET", "/block")));
  ASSERT_TRUE(gate_.waitForWaiting(2));
  // Its request arrives while no thread reads; the shutdown then finds it idle.
  ASSERT_TRUE(waiting.send(request("POST", "/write", "x")));
  std::this_thread::sleep_for(50ms);
  std::thread stopping([&] { server_->shutdown(30s); });
  std::this_thread::sleep_for(100ms);
  gate_.open();
  EXPECT_EQ(first.read().status, 200);
  EXPECT_EQ(second.read().status, 200);
  first.close();
  second.close();
  RawResponse answer = waiting.read();
  waiting.close();
  stopping.join();
  // Either the write ran and was answered, or it never ran.
  EXPECT_EQ(writes_.load(), answer.status == 200 ? 1 : 0) << "answered " << answer.status;
}

TEST_F(LimitsTest, BodiesInMemoryStayWithinTheirBudget) {
  constexpr std::size_t kBody = 1'000'000;
  start({.maxBodyBytes = 1 << 20, .maxBodyMemory = 4 << 20});
  // Eight bodies near the limit at once, each held by its handler: four fit.
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->send(request("POST", "/block", std::string(kBody, 'b'))));
  }
  ASSERT_TRUE(gate_.waitForWaiting(4));
  std::vector<bool> refused(clients.size(), false);
  int busy = 0;
  for (int round = 0; round < 500 && busy < 4; ++round) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (refused[i] || !clients[i]->inputWithin(1)) continue;
      RawResponse res = clients[i]->read();
      EXPECT_EQ(res.status, 503);
      EXPECT_EQ(res.header("Retry-After"), "1");
      EXPECT_EQ(
          res.body,
          "{\"success\":false,\"code\":\"SERVER_BUSY\",\"message\":\"服务器繁忙，请稍后再试\"}"
          "\n");
      refused[i] = true;
      ++busy;
    }
  }
  EXPECT_EQ(busy, 4);
  EXPECT_LE(server_->bodyMemory(), std::size_t{4} << 20);
  gate_.open();
  int served = 0;
  for (std::size_t i = 0; i < clients.size(); ++i)
    if (!refused[i]) served += clients[i]->read().status == 200;
  EXPECT_EQ(served, 4);
  clients.clear();
  EXPECT_EQ(server_->bodyMemory(), 0u);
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
