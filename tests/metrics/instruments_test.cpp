// The instruments below the router, each driven through the server's whole handler: compile
// and publish times, captchas, data-file writes and PocketBase requests and logins.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/platform/http_target.h"
#include "internal/repository/mock/repository.h"
#include "internal/repository/pocketbase/repository.h"
#include "internal/router/router.h"
#include "mock/temp_dir.h"
#include "series.h"
#include "support/pocketbase_stand_in.h"
#include "support/staging_config.h"

namespace {

namespace http = platform::http;
using metricstest::Labels;
using metricstest::Snapshot;

// Snapshot looks a series up by its whole label set, so a missing or extra label here reads as 0
// and shows up as growth of 0.
struct Series {
  std::string family;
  Labels labels;
};

struct Case {
  std::string name, method, target, body;
  std::vector<Series> grows;  // each by exactly one
};

// Runs the handler in process, with no socket. A target that does not parse is reported but does
// not stop the test, so the answer that follows may be for an incomplete request.
http::Response call(const http::Handler& h, const Case& c) {
  http::Request r;
  r.method = c.method;
  EXPECT_TRUE(http::setTarget(r, c.target));
  r.body = c.body;
  http::Response w;
  h(r, w);
  return w;
}

// Compares two readings instead of absolute values because the registry belongs to the process,
// and counts left by earlier cases or tests are still in it. For a histogram the reading is the
// number of observations, so growth of 1 means one timing was recorded, however long it took.
void expectGrowth(const http::Handler& h, const Case& c) {
  SCOPED_TRACE(c.name);
  // The constructor reads the registry, so the place of this declaration is the moment of the
  // reading. It has to stay ahead of the call, and its counterpart after it.
  const Snapshot before;
  http::Response w = call(h, c);
  const Snapshot after;
  for (const Series& s : c.grows)
    EXPECT_EQ(after(s.family, s.labels) - before(s.family, s.labels), 1)
        << s.family << " (answer " << w.status << ": " << w.body.substr(0, 200) << ")";
}

TEST(Instruments, DevelopmentStoreAndServices) {
  testutil::TempDir dir;
  config::Config cfg;
  cfg.DataDir = dir.path();
  http::Handler h = router::New(cfg, mock::Repository(cfg));
  const Case cases[] = {
      {"compile",
       "POST",
       "/api/hotels/1/room-types/1/config/compile",
       "{}",
       {{"room_config_compile_duration_seconds", {}}}},
      {"captcha", "GET", "/api/auth/captcha", "", {{"captchas_issued_total", {}}}},
      {"login with an unknown captcha",
       "POST",
       "/api/auth/login",
       R"({"username":"u","password":"p","captchaId":"none","captchaCode":"ABCD"})",
       {{"captchas_taken_total", {{"outcome", "not_found"}}}}},
      {"block type created",
       "POST",
       "/api/block-types",
       R"({"code":4242,"name":"n"})",
       {{"data_file_write_duration_seconds",
         {{"file", "block-types.json"}, {"outcome", "written"}}},
        {"data_file_write_group_size", {{"file", "block-types.json"}}}}},
  };
  // The cases share one handler and one data directory, so a record created by one is still there
  // for those that follow.
  for (const Case& c : cases) expectGrowth(h, c);

  // A publish counts once, under its outcome.
  const Snapshot before;
  // The list of series is empty because call() does not look at it; the growth is worked out by
  // hand below.
  call(h, {"publish", "POST", "/api/hotels/1/room-types/1/config/publish", "{}", {}});
  const Snapshot after;
  double published = 0;
  // Either outcome is accepted: a publish that succeeds gives 1 + 0, one that fails 0 + 1. A sum
  // of 2 would mean it was counted under both, 0 that it was not counted at all.
  for (const char* outcome : {"published", "failed"})
    published += after("room_config_publish_duration_seconds", {{"outcome", outcome}}) -
                 before("room_config_publish_duration_seconds", {{"outcome", outcome}});
  EXPECT_EQ(published, 1);
}

TEST(Instruments, PocketBaseRequestsFailuresAndLogins) {
  auto pb = std::make_unique<support::PocketBaseStandIn>();
  const config::Config cfg = support::stagingOn(*pb, "s");
  http::Handler h = router::New(cfg, pocketbase::Repository(cfg));

  // Has to stay the first request on this handler: the renewal is expected because no token has
  // been fetched yet. The login is itself a request to PocketBase, timed under the collection
  // _superusers.
  expectGrowth(h, {"first request logs in",
                   "GET",
                   "/api/hotels",
                   "",
                   {{"pocketbase_token_renewals_total", {{"outcome", "renewed"}}},
                    {"pocketbase_request_duration_seconds", {{"collection", "_superusers"}}}}});
  expectGrowth(h, {"a listing",
                   "GET",
                   "/api/firmware",
                   "",
                   {{"pocketbase_request_duration_seconds", {{"collection", "firmware"}}}}});
  pb->failList("firmware", 503);
  expectGrowth(
      h,
      {"a refused listing",
       "GET",
       "/api/firmware",
       "",
       {{"pocketbase_request_failures_total", {{"collection", "firmware"}, {"status", "503"}}}}});
  pb.reset();
  expectGrowth(
      h,
      {"no answer",
       "GET",
       "/api/firmware",
       "",
       {{"pocketbase_request_failures_total", {{"collection", "firmware"}, {"status", "none"}}}}});
}

}  // namespace
