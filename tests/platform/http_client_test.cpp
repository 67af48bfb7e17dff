// The outbound client against a server in the test process.

#include "internal/platform/http_client.h"

#include <gtest/gtest.h>

#include "internal/server/server.h"

namespace {

namespace http = platform::http;
using platform::httpclient::Client;
using platform::httpclient::Request;

// Runs a real server on a loopback port next to the client, so the tests cover the whole exchange.
// The handler echoes method, body and X-Token, and leaves the request in last for checks on what
// arrived.
class HttpClientTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which url() then reads back from the server.
  HttpClientTest() {
    (void)server.listen("127.0.0.1:0");
    server.start();
  }
  std::string url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + target;
  }

  // Declared before server, so it is destroyed after the server whose handler writes to it.
  http::Request last;
  server::Server server{[this](http::Request& r, http::Response& w) {
    last = r;
    w.status = r.path == "/missing" ? 404 : 201;
    w.body = r.method + " " + r.body + " " + std::string(r.headers.get("X-Token"));
  }};
  Client client{std::chrono::seconds(5)};
  platform::Context ctx;
};

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReportsAnyStatus) {
  Request req;
  req.method = "PATCH";
  req.url = url("/records/1?x=y");
  req.headers = {{"X-Token", "abc"}, {"Content-Type", "application/json"}};
  req.body = R"({"a":1})";
  auto reply = client.send(ctx, req, 1024);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->status, 201);
  EXPECT_EQ(reply->body, R"(PATCH {"a":1} abc)");
  EXPECT_FALSE(reply->truncated);
  EXPECT_EQ(last.rawQuery, "x=y");

  req = Request{};
  req.url = url("/missing");
  auto missing = client.send(ctx, req, 1024);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// With no request body or token the reply is "GET" and two spaces, 5 bytes. A limit of 3 cuts it;
// a limit equal to the length does not count as truncation.
TEST_F(HttpClientTest, StopsReadingAtTheLimit) {
  Request req;
  req.url = url("/x");
  auto reply = client.send(ctx, req, 3);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->body, "GET");
  EXPECT_TRUE(reply->truncated);
  auto exact = client.send(ctx, req, 5);  // "GET  " is the whole body
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->body, "GET  ");
  EXPECT_FALSE(exact->truncated);
}

TEST_F(HttpClientTest, ErrorsNameMethodAndAddressWithoutTheQuery) {
  Request req;
  req.url = "http://127.0.0.1:1/path?secret=1";
  auto refused = client.send(ctx, req, 10);
  ASSERT_FALSE(refused);
  // rfind from position 0 can match only at the start, so this is a prefix check that leaves the
  // reason after it open.
  EXPECT_EQ(refused.error().message().rfind("GET http://127.0.0.1:1/path: ", 0), 0u)
      << refused.error().message();
  EXPECT_EQ(refused.error().message().find("secret"), std::string::npos);

  req.url = "file:///etc/passwd";
  EXPECT_FALSE(client.send(ctx, req, 10));

  platform::Context cancelled;
  // Cancelled before sending. The error still answers to ErrCanceled although method and address
  // are put in front of its text.
  cancelled.cancel();
  req.url = url("/x");
  auto c = client.send(cancelled, req, 10);
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().is(platform::ErrCanceled));
  EXPECT_EQ(c.error().message(), "GET " + url("/x") + ": context canceled");
}

}  // namespace
