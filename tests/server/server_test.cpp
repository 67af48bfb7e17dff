/*
 * Runs a real Server on a loopback port and checks it from the client side, through the raw bytes
 * RawClient sends and receives. ServerTest starts a fresh server for each test with handle() as
 * its handler; the request path picks the behaviour, and unlisted paths echo what the handler saw
 * through describe(). Tests of blocked handlers send /block, wait on gate_ until the handlers are
 * there, and open it before reading their answers. The lifecycle tests build their own Server
 * instead.
 */
#include "internal/server/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "gate.h"
#include "raw_client.h"

namespace server {
namespace {

namespace http = platform::http;
using servertest::Gate;
using servertest::RawClient;
using servertest::RawResponse;
using servertest::request;

// Uses about 6 MB of stack, as a walk over a 10,000-level JSON document may.
int deepWalk(int depth) {
  // volatile keeps the frame in use, and the addition after the recursive call keeps it from
  // becoming a tail call, so each level really takes its 600 bytes. Each level adds its depth and
  // subtracts it again, so the result is 0.
  volatile char frame[600];
  frame[0] = static_cast<char>(depth);
  return depth == 0 ? frame[0] : deepWalk(depth - 1) + frame[0] - static_cast<char>(depth);
}

// What the request looked like to the handler, one field a line.
std::string describe(const http::Request& r) {
  // A POST of {"k":1} to /p gives POST, /p, /p, an empty query line, 7, an empty X-Test line and
  // the body. Echoing 16 body bytes keeps answers to huge uploads short.
  return r.method + "\n" + r.path + "\n" + r.rawPath + "\n" + r.rawQuery + "\n" +
         std::to_string(r.body.size()) + "\n" + std::string(r.headers.get("X-Test")) + "\n" +
         r.body.substr(0, 16);
}

class ServerTest : public testing::Test {
 protected:
  // Few spare threads, so that blocking handlers make the pool grow.
  virtual Server::Options options() const { return {.ioThreads = 2, .warmWorkers = 4}; }

  void SetUp() override {
    server_ = std::make_unique<Server>(
        [this](http::Request& r, http::Response& w) { handle(r, w); }, options());
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
    port_ = server_->port();
    ASSERT_NE(port_, 0);
  }

  void TearDown() override {
    // A test that ends early at a failed ASSERT may leave handlers held in gate_.pass(); opening
    // the gate first lets them go on.
    gate_.open();
    server_->stop();
  }

  void handle(http::Request& r, http::Response& w) {
    if (r.path == "/block") {
      gate_.pass();
      w.body = "unblocked";
    } else if (r.path == "/big") {
      w.body.assign(std::stoul(r.query("n")), 'b');
    } else if (r.path == "/throw") {
      throw std::runtime_error("boom");
    } else if (r.path == "/no-content") {
      w.status = 204;
      // A 204 has no body, so the server has to leave this text out;
      // AnswersWithoutBodyWhereNoneBelongs checks that.
      w.body = "dropped";
    } else if (r.path == "/deep") {
      w.body = std::to_string(deepWalk(10000));
    } else {
      w.headers.set("Content-Type", "text/plain");
      w.headers.set("Content-Length", "999");  // the server writes its own
      // A line break in a value could start a header of its own; the tests expect it to arrive as
      // two spaces, in "seen  Injected: yes".
      w.headers.set("X-Reply", "seen\r\nInjected: yes");
      w.body = describe(r);
    }
  }

  // One fresh connection still gets an answer.
  void expectServing() {
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(request("GET", "/alive")));
    EXPECT_EQ(c.read().status, 200);
  }

  // Declared before server_ so that it is destroyed after it, because handlers running in the
  // server use the gate.
  Gate gate_;
  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
};

TEST_F(ServerTest, KeepsTheConnectionForManyRequests) {
  struct Case {
    std::string bytes;
    std::string wantBody;
  };
  // Two chunks of 5 and 6 bytes, which the handler must see joined as the 11 bytes "hello world".
  std::string chunked =
      "PUT /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
  // Percent escapes are decoded in path alone: /a%20b/%2F becomes "/a b//", while rawPath and
  // rawQuery keep the sent form. The absolute target loses its scheme and host.
  const Case cases[] = {
      {request("GET", "/a%20b/%2F?x=1&y=%20", "", "X-Test: one\r\n"),
       "GET\n/a b//\n/a%20b/%2F\nx=1&y=%20\n0\none\n"},
      {request("POST", "/p", "{\"k\":1}"), "POST\n/p\n/p\n\n7\n\n{\"k\":1}"},
      {chunked, "PUT\n/c\n/c\n\n11\n\nhello world"},
      {request("DELETE", "http://host:1/abs?q"), "DELETE\n/abs\n/abs\nq\n0\n\n"},
      {request("PURGE", "/odd-method"), "PURGE\n/odd-method\n/odd-method\n\n0\n\n"},
  };
  RawClient c(port_);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    ASSERT_TRUE(c.send(k.bytes));
    RawResponse res = c.read();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, k.wantBody);
    EXPECT_EQ(res.header("Content-Length"), std::to_string(k.wantBody.size()));
    EXPECT_EQ(res.header("Content-Type"), "text/plain");
    EXPECT_EQ(res.header("X-Reply"), "seen  Injected: yes");
    EXPECT_FALSE(res.hasHeader("Injected"));
    EXPECT_NE(res.header("Connection"), "close");
    EXPECT_TRUE(res.hasHeader("Date"));
  }

  // Pipelined: both sent at once, answered in order.
  ASSERT_TRUE(c.send(request("GET", "/first") + request("GET", "/second")));
  // The first read() may pull both answers into its buffer; it removes just the first, and the
  // second call takes the rest.
  EXPECT_EQ(c.read().body, "GET\n/first\n/first\n\n0\n\n");
  EXPECT_EQ(c.read().body, "GET\n/second\n/second\n\n0\n\n");
}

TEST_F(ServerTest, ClosesWhenTheRequestAsksOrCannotKeepAlive) {
  struct Case {
    std::string bytes;
    bool wantOpen;
  };
  const Case cases[] = {
      {"GET /x HTTP/1.0\r\n\r\n", false},
      {"GET /x HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
      {request("GET", "/x", "", "Connection: close\r\n"), false},
      {request("GET", "/x"), true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    RawClient c(port_);
    ASSERT_TRUE(c.send(k.bytes));
    EXPECT_EQ(c.read().status, 200);
    if (k.wantOpen) {
      ASSERT_TRUE(c.send(k.bytes));
      EXPECT_EQ(c.read().status, 200);
    } else {
      EXPECT_TRUE(c.closedByServer());
    }
  }
}

TEST_F(ServerTest, AnswersWithoutBodyWhereNoneBelongs) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("HEAD", "/big?n=1000")));
  // Without toHead the client would wait for the 1000 bytes that the header announces.
  RawResponse head = c.read(/*toHead=*/true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), "1000");

  ASSERT_TRUE(c.send(request("GET", "/no-content")));
  RawResponse none = c.read();
  EXPECT_EQ(none.status, 204);
  EXPECT_FALSE(none.hasHeader("Content-Length"));

  // Had any body bytes gone out above, this answer would not parse.
  ASSERT_TRUE(c.send(request("GET", "/after")));
  RawResponse after = c.read();
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, "GET\n/after\n/after\n\n0\n\n");
}

TEST_F(ServerTest, BlockedHandlersDoNotStallOtherConnections) {
  // Many more blocked handlers than the pool keeps warm.
  constexpr int kBlocked = 40;
  std::vector<std::unique_ptr<RawClient>> blocked;
  for (int i = 0; i < kBlocked; ++i) {
    blocked.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(blocked.back()->send(request("GET", "/block")));
  }
  // All 40 handlers have to be held together, ten times the 4 warm workers, before the next
  // connection is tried.
  ASSERT_TRUE(gate_.waitForWaiting(kBlocked));

  expectServing();

  gate_.open();
  for (auto& c : blocked) EXPECT_EQ(c->read().body, "unblocked");
}

// Every connection on the one lane, whose thread runs their handlers.
class OneLaneServerTest : public ServerTest {
 protected:
  // With a single I/O thread, no other lane can take over the work and hide a stall.
  Server::Options options() const override { return {.ioThreads = 1, .warmWorkers = 1}; }
};

TEST_F(OneLaneServerTest, BlockedHandlerDoesNotStallItsLane) {
  RawClient idle(port_);
  ASSERT_TRUE(idle.send(request("GET", "/before")));
  EXPECT_EQ(idle.read().status, 200);
  RawClient blocked(port_);
  ASSERT_TRUE(blocked.send(request("GET", "/block")));
  ASSERT_TRUE(gate_.waitForWaiting(1));

  // A connection the lane served before its thread blocked, and a new one.
  ASSERT_TRUE(idle.send(request("GET", "/during")));
  EXPECT_EQ(idle.read().body, "GET\n/during\n/during\n\n0\n\n");
  expectServing();

  gate_.open();
  EXPECT_EQ(blocked.read().body, "unblocked");
  for (RawClient* c : {&blocked, &idle}) {
    ASSERT_TRUE(c->send(request("GET", "/after")));
    EXPECT_EQ(c->read().body, "GET\n/after\n/after\n\n0\n\n");
  }
}

TEST_F(ServerTest, RefusesMalformedRequests) {
  struct Case {
    std::string bytes;
    int wantStatus;
  };
  // The last header is 2 MiB and gets 431, while AcceptsLargeHeadersAndBodies sends 900 KiB and
  // gets 200, so the size limit has to lie between them.
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", 400},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/2.x\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"GET nopath HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'h') + "\r\n\r\n", 431},
  };
  for (const Case& k : cases) {
    // Cut short so that a failure doesn't print the 2 MiB header.
    SCOPED_TRACE(k.bytes.substr(0, 60));
    RawClient c(port_);
    ASSERT_TRUE(c.send(k.bytes));
    RawResponse res = c.read();
    EXPECT_EQ(res.status, k.wantStatus);
    EXPECT_EQ(res.header("Connection"), "close");
    // After a malformed request the start of the next one can't be known, so the connection has to
    // end with the answer.
    EXPECT_TRUE(c.closedByServer());
  }
  expectServing();
}

TEST_F(ServerTest, AcceptsLargeHeadersAndBodies) {
  // describe() echoes X-Test, so these 921,600 bytes travel in both directions.
  std::string header = "X-Test: " + std::string(900 * 1024, 'h') + "\r\n";
  std::string body(10'000'000, 'x');
  body.replace(0, 5, "start");
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("POST", "/upload", body, header)));
  RawResponse res = c.read();
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.body.starts_with("POST\n/upload\n/upload\n\n10000000\nhhhh")) << res.body.size();
  EXPECT_TRUE(res.body.ends_with("\nstartxxxxxxxxxxx"));

  ASSERT_TRUE(c.send(request("GET", "/big?n=20000000")));
  EXPECT_EQ(c.read().body.size(), 20'000'000u);
}

TEST_F(ServerTest, SendsContinueBeforeAnExpectedBody) {
  RawClient c(port_);
  std::string body(100'000, 'e');
  ASSERT_TRUE(
      c.send("POST /expect HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\n"
             "Content-Length: 100000\r\n\r\n"));
  // read() treats any status below 200 as having no body, so it stops after the interim answer.
  // The body goes out only then, so the server can't have waited for it.
  EXPECT_EQ(c.read().status, 100);
  ASSERT_TRUE(c.send(body));
  RawResponse res = c.read();
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, "POST\n/expect\n/expect\n\n100000\n\neeeeeeeeeeeeeeee");
}

TEST_F(ServerTest, SurvivesClientsThatGoAway) {
  const std::string cases[] = {
      "GET /x HTT",
      "GET /x HTTP/1.1\r\nHost: t\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\nonly part",
      "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
      request("GET", "/big?n=50000000"),  // gone before reading the answer
      request("GET", "/block"),           // gone while the handler waits
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    RawClient c(port_);
    ASSERT_TRUE(c.send(bytes));
    c.close();
  }
  // A client that stops sending half way through still gets nothing but a closed
  // connection.
  RawClient half(port_);
  ASSERT_TRUE(half.send("GET /x HTTP/1.1\r\nHost:"));
  // Only the sending half ends, so the client could still receive an answer; closedByServer()
  // would return false if one byte came.
  half.shutdownSend();
  EXPECT_TRUE(half.closedByServer());

  gate_.open();
  expectServing();
}

TEST_F(ServerTest, HandlerFailureIsAnswered500) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("GET", "/throw")));
  EXPECT_EQ(c.read().status, 500);
  EXPECT_TRUE(c.closedByServer());
  expectServing();
}

TEST_F(ServerTest, HandlersHaveDeepStacks) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("GET", "/deep")));
  RawResponse res = c.read();
  EXPECT_EQ(res.status, 200);
  // deepWalk() comes to 0, so this body shows that the recursion ran to its end on the handler's
  // stack.
  EXPECT_EQ(res.body, "0");
}

TEST_F(ServerTest, ServesManyConnectionsAtOnce) {
  constexpr int kClients = 200;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<RawClient>(port_));
    ASSERT_TRUE(clients.back()->connected());
    // All requests go out before any answer is read, and the number in the query shows that each
    // client gets its own answer back.
    ASSERT_TRUE(clients.back()->send(request("GET", "/c?i=" + std::to_string(i))));
  }
  for (int i = 0; i < kClients; ++i) {
    RawResponse res = clients[i]->read();
    EXPECT_EQ(res.body, "GET\n/c\n/c\ni=" + std::to_string(i) + "\n0\n\n") << i;
  }
}

TEST(ServerLifecycleTest, StopClosesIdleConnections) {
  Server server([](http::Request&, http::Response& w) { w.body = "ok"; });
  ASSERT_TRUE(server.listen("127.0.0.1:0"));
  server.start();
  RawClient c(server.port());
  ASSERT_TRUE(c.send(request("GET", "/")));
  EXPECT_EQ(c.read().body, "ok");
  server.stop();
  EXPECT_TRUE(c.closedByServer());
  RawClient late(server.port());
  EXPECT_FALSE(late.connected());
}

TEST(ServerLifecycleTest, ListenFailuresNameAddressAndCause) {
  // Holds the port for the first case; listening is enough, so start() is never called.
  Server taken([](http::Request&, http::Response&) {});
  ASSERT_TRUE(taken.listen("127.0.0.1:0"));
  std::string busy = "127.0.0.1:" + std::to_string(taken.port());

  struct Case {
    std::string address;
    std::string wantPrefix;
  };
  // The cases compare prefixes, which leaves the text after "bind: " open. 70000 is above the
  // highest port, 65535, and ::1:80 has no brackets to tell address from port.
  const Case cases[] = {
      {busy, "listen tcp " + busy + ": bind: "},
      {":abc", "listen tcp :abc: invalid port"},
      {":70000", "listen tcp :70000: invalid port"},
      {"127.0.0.1", "listen tcp 127.0.0.1: missing port"},
      {"::1:80", "listen tcp ::1:80: too many colons"},
      {"[::1", "listen tcp [::1: malformed address"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.address);
    Server server([](http::Request&, http::Response&) {});
    auto st = server.listen(k.address);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().starts_with(k.wantPrefix)) << st.error().message();
  }
}

}  // namespace
}  // namespace server
