// Readiness (GET /api/ready) through the running server: it follows the store, PocketBase
// stopped and started again, or a data directory that cannot be written; liveness does not.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/repository/mock/repository.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "metrics/series.h"
#include "mock/temp_dir.h"
#include "support/pocketbase_stand_in.h"

namespace {

namespace bj = boost::json;

constexpr const char* kReady = "{\"success\":true,\"data\":{\"status\":\"ready\"}}\n";

class ReadinessAPITest : public testing::Test {
 protected:
  void serve(const config::Config& cfg, const repository::Repository& repo) {
    server = std::make_unique<server::Server>(router::New(cfg, repo));
    ASSERT_TRUE(server->listen("127.0.0.1:0"));
    server->start();
  }
  apitest::Reply get(const std::string& target) {
    return apitest::send(server->port(), "GET", target);
  }

  // Expects 503 NOT_READY whose message holds `reason`.
  void expectNotReady(const std::string& reason) {
    const double refusedBefore =
        metricstest::valueOf("http_requests_refused_total", {{"status", "503"}});
    apitest::Reply r = get("/api/ready");
    EXPECT_EQ(r.status, 503);
    bj::value body = bj::parse(r.body);
    EXPECT_EQ(body.at("success"), false);
    EXPECT_EQ(body.at("code"), "NOT_READY");
    EXPECT_NE(std::string(body.at("message").as_string()).find(reason), std::string::npos)
        << r.body;
    EXPECT_EQ(metricstest::valueOf("http_requests_refused_total", {{"status", "503"}}),
              refusedBefore + 1);
    // Liveness stays as it was.
    EXPECT_EQ(get("/api/health").status, 200);
  }

  std::unique_ptr<server::Server> server;
};

TEST_F(ReadinessAPITest, FollowsPocketBaseStoppingAndReturning) {
  for (std::string env : {"staging", "production"}) {
    SCOPED_TRACE(env);
    auto pb = std::make_unique<support::PocketBaseStandIn>();
    const std::string url = pb->url();
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    pb->setSuperuser("root@example.com", "pw");
    config::Config cfg;
    cfg.Env = env;
    cfg.PocketBaseURL = url;
    cfg.PocketBaseAdminEmail = "root@example.com";
    cfg.PocketBaseAdminPassword = "pw";
    if (env == "production") cfg.PocketBaseToken = pb->superuserToken();
    cfg.SessionSecret = "s";
    serve(cfg, pocketbase::Repository(cfg));

    apitest::Reply r = get("/api/ready");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kReady);
    // The check is a listing with the token.
    auto sent = pb->requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().method, "GET");
    EXPECT_EQ(sent.back().path, "/api/collections/hotels/records");
    EXPECT_TRUE(pb->acceptsToken(sent.back().authorization));

    pb.reset();
    expectNotReady("pocketbase: request failed");

    pb = std::make_unique<support::PocketBaseStandIn>(
        support::PocketBaseStandIn::Start::BundledSchema, port);
    pb->setSuperuser("root@example.com", "pw");
    r = get("/api/ready");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kReady);

    // A token PocketBase no longer takes: production has no other, staging logs in again.
    pb->revokeTokens();
    if (env == "production") {
      expectNotReady("-> 403");
    } else {
      EXPECT_EQ(get("/api/ready").status, 200);
    }
    server.reset();
  }
}

TEST_F(ReadinessAPITest, FollowsWhetherTheDataDirectoryCanBeWritten) {
  testutil::TempDir dir;
  // Where a file stands in the way, the data directory cannot be made.
  const std::string blocker = dir / "blocker";
  std::ofstream(blocker) << "not a directory";
  config::Config cfg;
  cfg.DataDir = blocker + "/data";
  serve(cfg, mock::Repository(cfg));

  expectNotReady("mkdir");
  std::filesystem::remove(blocker);
  apitest::Reply r = get("/api/ready");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, kReady);
  // The check leaves nothing behind in the directory it made.
  EXPECT_TRUE(std::filesystem::is_empty(cfg.DataDir));
}

TEST_F(ReadinessAPITest, MonitoringRoutesStayOpenWhenSessionsAreRequired) {
  testutil::TempDir dir;
  config::Config cfg;
  cfg.DataDir = dir.path();
  cfg.ApiRequireSession = true;
  serve(cfg, mock::Repository(cfg));
  EXPECT_EQ(get("/api/ready").status, 200);
  EXPECT_EQ(get("/metrics").status, 200);
  EXPECT_EQ(get("/api/models").status, 401);
}

}  // namespace
