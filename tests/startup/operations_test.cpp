// The real server program as operations see it: its log in the JSON format, read back line by
// line with Boost.JSON's parser, and the metrics on a listener of their own.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "internal/platform/clock.h"
#include "internal/platform/http_client.h"
#include "mock/temp_dir.h"
#include "support/child_process.h"

namespace {

namespace bj = boost::json;

// The answer to GET http://127.0.0.1:<port><target>; status 0 when there is none.
platform::httpclient::Reply get(int port, const std::string& target) {
  // One client is built on the first call and reused by later ones, so the polling in answers()
  // does not build a new client for each try.
  static const platform::httpclient::Client client(std::chrono::seconds(30));
  platform::httpclient::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + target;
  auto reply = client.send(platform::Context(), req, 1 << 24);
  // A request without an answer becomes a default Reply instead of an error. The polling relies on
  // this, because a refused connection is the normal result until the server listens.
  return reply ? *reply : platform::httpclient::Reply{};
}

// Waits until the program answers the health route on `port`.
bool answers(int port) {
  // 600 tries with a pause of 50 ms give the server at least 30 seconds to come up.
  for (int i = 0; i < 600; ++i) {
    if (get(port, "/api/health").status == 200) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Operations, JsonLogLinesParse) {
  testutil::TempDir dir;
  const int port = support::freeLoopbackPort();
  support::ChildProcess program(
      SERVER_BINARY, {},
      {{"PORT", std::to_string(port)}, {"LOG_FORMAT", "json"}, {"SESSION_TTL_HOURS", "9000"}},
      dir.path());
  ASSERT_TRUE(answers(port)) << program.output();
  // %0A decodes to a newline inside the path. The log must escape it, or the record would break
  // into two lines. The query ?x=1 appears in neither the message nor the path expected below.
  EXPECT_EQ(get(port, "/api/models/a%0Ab?x=1").status, 404);
  EXPECT_EQ(get(port, "/api/nothing").status, 404);
  // The server is stopped before its log is read, so that the closing "[server] stopped" line is
  // part of the output.
  EXPECT_EQ(program.terminate(), 0);

  struct Want {
    std::string message;  // the start of the line's message
    std::string level;
    bool request;  // a request log line with its fields
    std::string path, route;
    std::int64_t status;
    bool seen = false;
  };
  // The blank at the end of the two request messages makes the prefix cover the whole path. A 404
  // from a known route still names its pattern, as /api/models/{modelId} does, while a path that
  // fits no route logs an empty one.
  Want wants[] = {
      {"[server] development mode: mock data source", "info", false},
      {"[server] warning: SESSION_TTL_HOURS=9000", "warn", false},
      {"[server] listening on :" + std::to_string(port), "info", false},
      {"GET /api/models/a\nb ", "info", true, "/api/models/a\nb", "/api/models/{modelId}", 404},
      {"GET /api/nothing ", "info", true, "/api/nothing", "", 404},
      {"[server] stopped", "info", false},
  };
  std::istringstream lines(program.output());
  // getline splits at raw newlines, so an unescaped one in a message would leave two fragments and
  // the parse would fail.
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    boost::system::error_code ec;
    bj::value v = bj::parse(line, ec);
    ASSERT_FALSE(ec);
    const bj::object& o = v.as_object();
    ASSERT_TRUE(o.contains("time") && o.contains("level") && o.contains("message"));
    EXPECT_TRUE(platform::parseRFC3339(std::string(o.at("time").as_string())).has_value());
    const std::string message(o.at("message").as_string());
    // A line that fits no entry is still held to the checks above: valid JSON, the three common
    // fields and a readable time.
    for (Want& w : wants) {
      if (!message.starts_with(w.message)) continue;
      w.seen = true;
      EXPECT_EQ(o.at("level"), w.level.c_str());
      if (!w.request) continue;
      EXPECT_EQ(o.at("method"), "GET");
      EXPECT_EQ(o.at("path"), w.path.c_str());
      EXPECT_EQ(o.at("route"), w.route.c_str());
      EXPECT_EQ(o.at("status"), w.status);
      EXPECT_TRUE(o.at("duration").is_double());
      EXPECT_GT(o.at("duration").as_double(), 0);
    }
  }
  // Without this check a line that was never logged would pass unnoticed, since its expectations
  // above would never run.
  for (const Want& w : wants) EXPECT_TRUE(w.seen) << w.message << "\n" << program.output();
}

TEST(Operations, MetricsOnAnAddressOfTheirOwn) {
  testutil::TempDir dir;
  const int port = support::freeLoopbackPort();
  const int metricsPort = support::freeLoopbackPort();
  support::ChildProcess program(SERVER_BINARY, {},
                                {{"PORT", std::to_string(port)},
                                 {"METRICS_LISTEN", "127.0.0.1:" + std::to_string(metricsPort)}},
                                dir.path());
  // Besides waiting, this makes the successful health request whose counter is looked up below.
  ASSERT_TRUE(answers(port)) << program.output();
  EXPECT_EQ(get(port, "/metrics").status, 404);
  auto metrics = get(metricsPort, "/metrics");
  EXPECT_EQ(metrics.status, 200);
  // Only the series name and labels are compared, not the count, because the number of health
  // polls that reach the server varies. The status label is the class 2xx, not the code 200.
  EXPECT_NE(
      metrics.body.find("http_requests_total{method=\"GET\",route=\"/api/health\",status=\"2xx\"}"),
      std::string::npos)
      << metrics.body;
  // The separation holds both ways: the main port has no metrics and the metrics port has no API.
  EXPECT_EQ(get(metricsPort, "/api/health").status, 404);
  EXPECT_EQ(program.terminate(), 0);
  EXPECT_NE(program.output().find("[server] metrics on 127.0.0.1:" + std::to_string(metricsPort) +
                                  "/metrics\n"),
            std::string::npos)
      << program.output();
}

}  // namespace
