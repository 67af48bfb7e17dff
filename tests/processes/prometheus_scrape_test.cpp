// Debian's Prometheus server scrapes the real server program and answers, through its own
// query API, the request counts and latency histogram of the requests this test sent.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "internal/platform/form_encode.h"
#include "internal/platform/http_client.h"
#include "mock/temp_dir.h"
#include "support/child_process.h"

namespace {

namespace bj = boost::json;
using support::ChildProcess;

constexpr const char* kPrometheus = "/usr/bin/prometheus";

// A request that fails to send becomes a default Reply, so callers only test the status. The
// start-up loop below relies on this while the server is not listening yet.
platform::httpclient::Reply get(int port, const std::string& target) {
  static const platform::httpclient::Client client(std::chrono::seconds(10));
  platform::httpclient::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + target;
  auto reply = client.send(platform::Context(), req, 1 << 24);
  return reply ? *reply : platform::httpclient::Reply{};
}

// The value Prometheus gives for the instant query `promql` ("" while it has no sample).
std::string queryValue(int prometheusPort, const std::string& promql) {
  // PromQL holds braces, quotes and equals signs, so it must be escaped to arrive as one query
  // parameter.
  auto reply = get(prometheusPort, "/api/v1/query?query=" + platform::queryEscape(promql));
  if (reply.status != 200) return "";
  boost::system::error_code ec;
  bj::value answer = bj::parse(reply.body, ec);
  if (ec || answer.at("status") != "success") return "";
  const auto& result = answer.at("data").at("result").as_array();
  // Only a result of exactly one series counts. No series, or several, gives the same "" as an
  // error, so a query meant for one number cannot pass on an ambiguous answer.
  if (result.size() != 1) return "";
  // Prometheus gives a sample as a pair of timestamp and value, with the value as a string, so
  // element 1 is returned as text.
  return std::string(result[0].at("value").as_array()[1].as_string());
}

TEST(PrometheusScrape, SeesTheRequestsSent) {
  ASSERT_TRUE(std::filesystem::exists(kPrometheus)) << "scripts/setup.sh installs prometheus";
  testutil::TempDir dir;
  const int port = support::freeLoopbackPort();
  ChildProcess server(SERVER_BINARY, {}, {{"PORT", std::to_string(port)}}, dir.path());
  bool up = false;
  // Up to 600 tries with 50 ms pauses allow about 30 seconds of start-up, plus the time of the
  // requests, and stop at the first 200.
  for (int i = 0; i < 600 && !up; ++i) {
    up = get(port, "/metrics").status == 200;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up) << server.output();

  // The two counts differ so that a mix-up between the routes shows in the numbers.
  constexpr int kHealth = 7, kMissing = 3;
  for (int i = 0; i < kHealth; ++i) ASSERT_EQ(get(port, "/api/health").status, 200);
  // Three different ids, m-0 to m-2, must be counted under the single route label
  // /api/models/{modelId}.
  for (int i = 0; i < kMissing; ++i)
    ASSERT_EQ(get(port, "/api/models/m-" + std::to_string(i)).status, 404);

  const int prometheusPort = support::freeLoopbackPort();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Prometheus starts. The timeout is set too because Prometheus refuses one longer than the
  // scrape interval.
  std::ofstream(dir / "prometheus.yml") << "global:\n"
                                           "  scrape_interval: 1s\n"
                                           "  scrape_timeout: 1s\n"
                                           "scrape_configs:\n"
                                           "  - job_name: studio\n"
                                           "    static_configs:\n"
                                           "      - targets: ['127.0.0.1:"
                                        << port << "']\n";
  ChildProcess prometheus(
      kPrometheus,
      {"--config.file=" + (dir / "prometheus.yml"), "--storage.tsdb.path=" + (dir / "tsdb"),
       "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
      {}, dir.path());

  // Values are compared as the text Prometheus sends. The last query looks for raw ids in the
  // route label: count over no series yields no sample, hence "".
  const std::map<std::string, std::string> want = {
      {"up{job=\"studio\"}", "1"},
      {"http_requests_total{method=\"GET\",route=\"/api/health\",status=\"2xx\"}",
       std::to_string(kHealth)},
      {"http_request_duration_seconds_count{method=\"GET\",route=\"/api/health\"}",
       std::to_string(kHealth)},
      {"http_request_duration_seconds_bucket{method=\"GET\",route=\"/api/health\",le=\"+Inf\"}",
       std::to_string(kHealth)},
      {"http_requests_total{method=\"GET\",route=\"/api/models/{modelId}\",status=\"4xx\"}",
       std::to_string(kMissing)},
      {"count(http_requests_total{route=~\".*/m-[0-9]+\"})", ""},
  };
  std::map<std::string, std::string> got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Each pass asks every query again, since a scrape may land between two passes and change
    // several values.
    for (const auto& [promql, value] : want) got[promql] = queryValue(prometheusPort, promql);
  }
  for (const auto& [promql, value] : want) EXPECT_EQ(got[promql], value) << promql;
  if (got != want) ADD_FAILURE() << prometheus.output();

  // A bucket the requests all fall in holds them all; the sum is their total time.
  EXPECT_EQ(queryValue(prometheusPort,
                       "http_request_duration_seconds_bucket{method=\"GET\",route=\"/api/health\","
                       "le=\"10\"}"),
            std::to_string(kHealth));
  // The time spent differs from run to run, so only its sign can be checked.
  EXPECT_GT(std::stod(queryValue(prometheusPort,
                                 "http_request_duration_seconds_sum{method=\"GET\","
                                 "route=\"/api/health\"}")),
            0);
}

}  // namespace
