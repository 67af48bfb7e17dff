// The request instruments through the server's whole handler: series by route template,
// method and status class, never by raw path.

#include <gtest/gtest.h>

#include <string>

#include "internal/config/config.h"
#include "internal/metrics/registry.h"
#include "internal/platform/http_target.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "mock/temp_dir.h"
#include "series.h"

namespace {

namespace http = platform::http;

// A new fixture is built for each test, so the data directory and handler are fresh, but the
// registry is shared by the whole process. That is why counts are checked as differences.
class RequestMetricsTest : public testing::Test {
 protected:
  // The data directory is set before the configuration reaches the repository and the router, so
  // that both are built on the temporary one.
  void SetUp() override {
    cfg.DataDir = dir.path();
    handler = router::New(cfg, mock::Repository(cfg));
  }

  http::Response call(const std::string& method, const std::string& target,
                      const std::string& body = "") {
    http::Request r;
    r.method = method;
    EXPECT_TRUE(http::setTarget(r, target));
    r.body = body;
    http::Response w;
    handler(r, w);
    return w;
  }

  // Members are destroyed in reverse order, so the handler goes before the directory its store
  // works in.
  testutil::TempDir dir;
  config::Config cfg;
  http::Handler handler;
};

TEST_F(RequestMetricsTest, CountsByRouteTemplateMethodAndStatusClass) {
  struct Case {
    std::string method, target, body;
    std::string wantRoute, wantMethod, wantClass;
  };
  // Labels come from fixed sets, whatever the client sends. A request that matches no route is
  // counted under "none": PATCH keeps its name but has no route on /api/models, and BREW, not a
  // known method, becomes "other". The doubled slash is answered with a redirect, hence 3xx, and
  // also has no route.
  const Case cases[] = {
      {"GET", "/api/health", "", "/api/health", "GET", "2xx"},
      {"HEAD", "/api/health", "", "/api/health", "HEAD", "2xx"},
      {"GET", "/api/models/no-such-model", "", "/api/models/{modelId}", "GET", "4xx"},
      {"POST", "/api/system-logs", R"({"level":"info","message":"m"})", "/api/system-logs", "POST",
       "2xx"},
      {"GET", "/api/nothing-here", "", "none", "GET", "4xx"},
      {"PATCH", "/api/models", "", "none", "PATCH", "4xx"},
      {"BREW", "/api/health", "", "none", "other", "4xx"},
      {"GET", "/api//health", "", "none", "GET", "3xx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // Durations and body bytes are kept by method and route alone; only the request count also
    // carries the status class. Looking up a duration with a status label would find nothing and
    // read 0.
    const metricstest::Labels series{{"method", c.wantMethod}, {"route", c.wantRoute}};
    metricstest::Labels counted = series;
    counted["status"] = c.wantClass;
    const metricstest::Snapshot before;
    http::Response w = call(c.method, c.target, c.body);
    const metricstest::Snapshot after;

    // A series that does not exist before the call reads as 0, so the first request to a route
    // also gives a difference of 1.
    auto delta = [&](const std::string& family, const metricstest::Labels& labels) {
      return after(family, labels) - before(family, labels);
    };
    EXPECT_EQ(delta("http_requests_total", counted), 1);
    EXPECT_EQ(delta("http_request_duration_seconds", series), 1);
    // Counts the bytes of the body as sent: 30 for the system log case, 0 for those without a
    // body.
    EXPECT_EQ(delta("http_request_body_bytes_total", series), c.body.size());
    // HEAD sends no body, whatever the handler wrote.
    const double wantOut = c.method == "HEAD" ? 0 : static_cast<double>(w.body.size());
    EXPECT_EQ(delta("http_response_body_bytes_total", series), wantOut);
  }
  // The raw path never becomes a label.
  EXPECT_EQ(metrics::exposition().find("no-such-model"), std::string::npos);
}

TEST_F(RequestMetricsTest, TheMetricsRouteServesTheExposition) {
  // A labelled series appears in the exposition once it has been used. Without this call the
  // bucket line for /api/health would be missing when this test runs in a process of its own.
  call("GET", "/api/health");
  http::Response w = call("GET", "/metrics");
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.get("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // The +Inf bucket is looked for without its value, since that depends on how many health
  // requests the process has already served.
  for (std::string want :
       {"# TYPE http_requests_total counter", "# TYPE http_request_duration_seconds histogram",
        "http_request_duration_seconds_bucket{method=\"GET\",route=\"/api/health\",le=\"+Inf\"}",
        "# TYPE process_cpu_seconds_total counter", "# TYPE process_resident_memory_bytes gauge",
        "# TYPE process_open_fds gauge"})
    EXPECT_NE(w.body.find(want), std::string::npos) << want;
}

TEST(MetricsPlacement, MetricsListenMovesOrRemovesTheRoute) {
  struct Case {
    std::string setting;
    int wantStatus;
  };
  // An empty setting leaves the route on the main handler. Both "off" and an address take it away
  // from there, so the two give the same 404.
  const Case cases[] = {{"", 200}, {"off", 404}, {"127.0.0.1:9464", 404}};
  testutil::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("METRICS_LISTEN=" + c.setting);
    config::Config cfg;
    cfg.DataDir = dir.path();
    cfg.MetricsListen = c.setting;
    // The setting is part of the configuration given to the router, so each case builds a router
    // of its own.
    http::Handler h = router::New(cfg, mock::Repository(cfg));
    http::Request r;
    r.method = "GET";
    ASSERT_TRUE(http::setTarget(r, "/metrics"));
    http::Response w;
    h(r, w);
    EXPECT_EQ(w.status, c.wantStatus);
  }
  // The listener of its own answers the metrics route and nothing else.
  http::Handler own = router::MetricsOnly();
  // The 404 for /api/health, which the full router answers with 2xx, shows that this handler does
  // not carry the API routes.
  for (auto [target, want] : {std::pair{"/metrics", 200}, {"/api/health", 404}}) {
    http::Request r;
    r.method = "GET";
    ASSERT_TRUE(http::setTarget(r, target));
    http::Response w;
    own(r, w);
    EXPECT_EQ(w.status, want) << target;
  }
}

}  // namespace
