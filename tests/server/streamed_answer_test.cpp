// Answers whose body is written piece by piece as the connection takes it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/server/server.h"
#include "raw_client.h"

namespace server {
namespace {

namespace http = platform::http;
using namespace std::chrono_literals;
using servertest::RawClient;
using servertest::RawResponse;
using servertest::request;

// The body "/pieces" streams: `count` pieces of `size` bytes, piece i all of letter 'a' + i % 26.
std::string piecesBody(std::size_t count, std::size_t size) {
  std::string body;
  for (std::size_t i = 0; i < count; ++i) body.append(size, static_cast<char>('a' + i % 26));
  return body;
}

class StreamedAnswerTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ =
        std::make_unique<Server>([this](http::Request& r, http::Response& w) { handle(r, w); },
                                 Server::Options{.ioThreads = 2, .writeTimeout = 1s});
    ASSERT_TRUE(server_->listen("127.0.0.1:0"));
    server_->start();
    port_ = server_->port();
  }
  void TearDown() override { server_->stop(); }

  // "/pieces?count=&size=": as piecesBody. "/fail?at=": fails on piece `at` of ten 1 KiB
  // pieces. "/overrun": pieces longer than announced. "/empty-piece": a piece of nothing.
  // "/endless": 1 GiB that a token is held for, until the server lets go of the stream.
  void handle(http::Request& r, http::Response& w) {
    w.headers.set("Content-Type", "text/plain");
    // Pieces of `size` bytes, failing on piece `failAt`.
    auto pieces = [this](std::size_t size, std::size_t failAt) {
      return [this, size, failAt, i = std::size_t{0}](std::string& out) mutable {
        ++calls_;
        if (i == failAt) return false;
        out.append(size, static_cast<char>('a' + i++ % 26));
        return true;
      };
    };
    if (r.path == "/pieces") {
      const std::size_t count = std::stoul(r.query("count"));
      const std::size_t size = std::stoul(r.query("size"));
      w.stream = http::BodyStream{count * size, pieces(size, count)};
    } else if (r.path == "/fail") {
      w.stream = http::BodyStream{10 * 1024, pieces(1024, std::stoul(r.query("at")))};
    } else if (r.path == "/overrun") {
      w.stream = http::BodyStream{1000, pieces(300, 10)};
    } else if (r.path == "/empty-piece") {
      w.stream = http::BodyStream{1000, pieces(0, 10)};
    } else if (r.path == "/endless") {
      auto token = std::make_shared<int>(0);
      {
        std::lock_guard lock(mu_);
        held_ = token;
        handed_ = true;
      }
      w.stream = http::BodyStream{std::size_t{1} << 30, [token](std::string& out) {
                                    out.append(64 * 1024, 'e');
                                    return true;
                                  }};
    } else {
      w.body = "plain";
    }
  }

  std::unique_ptr<Server> server_;
  unsigned short port_ = 0;
  std::atomic<int> calls_{0};
  std::mutex mu_;
  std::weak_ptr<int> held_;
  bool handed_ = false;
};

TEST_F(StreamedAnswerTest, BodiesComeWholeInOrderUnderTheirLength) {
  RawClient c(port_);
  struct Case {
    std::size_t count;
    std::size_t size;
  };
  const Case cases[] = {{0, 5}, {1, 5}, {3, 1}, {40, 100'000}, {2000, 1000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.count) + " x " + std::to_string(k.size));
    // The connection stays usable between streamed answers and after them.
    ASSERT_TRUE(c.send(request(
        "GET", "/pieces?count=" + std::to_string(k.count) + "&size=" + std::to_string(k.size))));
    RawResponse res = c.read();
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.header("Content-Length"), std::to_string(k.count * k.size));
    EXPECT_FALSE(res.hasHeader("Transfer-Encoding"));
    EXPECT_EQ(res.header("Content-Type"), "text/plain");
    EXPECT_TRUE(res.body == piecesBody(k.count, k.size));
    ASSERT_TRUE(c.send(request("GET", "/plain")));
    EXPECT_EQ(c.read().body, "plain");
  }
}

TEST_F(StreamedAnswerTest, HeadTellsTheLengthWithoutProducingTheBody) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("HEAD", "/pieces?count=3&size=7")));
  RawResponse res = c.read(true);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.header("Content-Length"), "21");
  ASSERT_TRUE(c.send(request("GET", "/plain")));
  EXPECT_EQ(c.read().body, "plain");
  EXPECT_EQ(calls_, 0);
}

TEST_F(StreamedAnswerTest, AStreamThatBreaksOffClosesTheConnectionShortOfItsLength) {
  const std::string cases[] = {"/fail?at=0", "/fail?at=4", "/overrun", "/empty-piece"};
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    RawClient c(port_);
    ASSERT_TRUE(c.send(request("GET", target)));
    // The connection ends short of the announced length: no whole answer is read.
    EXPECT_EQ(c.read().status, 0);
  }
  RawClient after(port_);
  ASSERT_TRUE(after.send(request("GET", "/plain")));
  EXPECT_EQ(after.read().status, 200);
}

TEST_F(StreamedAnswerTest, AClientThatStopsReadingIsCutAndTheStreamLetGo) {
  RawClient c(port_);
  ASSERT_TRUE(c.send(request("GET", "/endless")));
  // Nothing is read: the answer stalls once the socket buffers are full, and the write
  // time-out ends it.
  bool released = false;
  for (int i = 0; i < 600 && !released; ++i) {
    std::this_thread::sleep_for(100ms);
    std::lock_guard lock(mu_);
    released = handed_ && held_.expired();
  }
  EXPECT_TRUE(released);
  for (int i = 0; i < 600 && server_->connections() != 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server_->connections(), 0u);
}

}  // namespace
}  // namespace server
