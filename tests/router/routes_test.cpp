// The assembled handler: route table, guards, envelope, health, CORS and log layers, called
// the way the server calls it.

#include <gtest/gtest.h>

#include "internal/platform/http_target.h"
#include "internal/router/router.h"
#include "internal/service/session_service.h"

namespace http = platform::http;

namespace {

// Holds copies of what the tests inspect, because the Response itself is local to call.
struct Answer {
  int status;
  std::string body;
  http::Headers headers;
};

// Runs the handler from router::New directly, without a socket. A test must run build first: call
// needs handler_, and token signs with the secret that build puts in cfg_.
class RoutesTest : public ::testing::Test {
 protected:
  // May run more than once in a test. The config starts afresh each time, so nothing from an
  // earlier build carries over.
  void build(const std::string& env, const std::string& override = "*") {
    cfg_ = config::Config{};
    cfg_.Env = env;
    cfg_.SessionSecret = "test-secret";
    cfg_.DevAdminOverride = override;
    handler_ = router::New(cfg_, repository::Repository{});
  }
  Answer call(const std::string& method, const std::string& target,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    http::Request r;
    r.method = method;
    EXPECT_TRUE(http::setTarget(r, target).has_value());
    for (auto& [k, v] : headers) r.headers.add(k, v);
    http::Response w;
    handler_(r, w);
    return {w.status, w.body, w.headers};
  }
  // Issues the token from a separate SessionService that has only the secret in common with the
  // handler. Another secret here would turn the 200 cases into 401.
  std::string token(const std::string& user, bool admin) {
    return service::SessionService(cfg_.SessionSecret, std::chrono::hours(1))
        .Issue(user, admin)
        .value();
  }

  config::Config cfg_;
  http::Handler handler_;
};

TEST_F(RoutesTest, Health) {
  build("development");
  auto a = call("GET", "/api/health");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"env\":\"development\",\"status\":\"ok\"}\n");
  EXPECT_EQ(a.headers.get("Content-Type"), "application/json; charset=utf-8");
  build("te<st>");
  EXPECT_EQ(call("GET", "/api/health").body,
            "{\"env\":\"te\\u003cst\\u003e\",\"status\":\"ok\"}\n");
}

TEST_F(RoutesTest, MeAndAuthenticationGuard) {
  build("development");
  const std::string unauthorized =
      "{\"success\":false,\"code\":\"UNAUTHORIZED\",\"message\":\"未认证或会话已过期\"}\n";
  // A lifetime of zero hours makes a token expire as it is issued, so the expired case needs no
  // waiting. It is issued for an administrator, which must not help it.
  service::SessionService expiredIssuer(cfg_.SessionSecret, std::chrono::hours(0));
  // The bearer header is read leniently: the scheme may be lower case, and extra spaces around the
  // token are dropped. The override is compared exactly, so "* " with a trailing space fails where
  // "*" passes.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
  } cases[] = {
      {"no header", {}, 401, unauthorized},
      {"bare scheme", {{"Authorization", "Bearer "}}, 401, unauthorized},
      {"other scheme", {{"Authorization", "Basic " + token("alice", false)}}, 401, unauthorized},
      {"garbage", {{"Authorization", "Bearer x.y"}}, 401, unauthorized},
      {"expired",
       {{"Authorization", "Bearer " + expiredIssuer.Issue("a", true).value()}},
       401,
       unauthorized},
      {"lower-case scheme",
       {{"Authorization", "bearer  " + token("alice", false) + " "}},
       200,
       "{\"success\":true,\"data\":{\"isAdmin\":false,\"username\":\"alice\"}}\n"},
      {"admin",
       {{"Authorization", "Bearer " + token("root", true)}},
       200,
       "{\"success\":true,\"data\":{\"isAdmin\":true,\"username\":\"root\"}}\n"},
      {"dev override",
       {{"X-Dev-Admin", "*"}},
       200,
       "{\"success\":true,\"data\":{\"isAdmin\":true,\"username\":\"dev-admin\"}}\n"},
      {"wrong override", {{"X-Dev-Admin", "* "}}, 401, unauthorized},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = call("GET", "/api/auth/me", c.headers);
    EXPECT_EQ(a.status, c.status);
    // The refused cases share one body, so a client cannot tell a missing token from a garbled or
    // expired one.
    EXPECT_EQ(a.body, c.body);
  }
}

TEST_F(RoutesTest, OverrideOnlyInDevelopmentAndWhenSet) {
  struct Case {
    // The environment must match exactly, so "Development" with a capital does not count. In the
    // last row the configured override and the header are both empty: being equal is not enough,
    // because an empty override turns the feature off.
    std::string env, override;
  } cases[] = {{"staging", "*"}, {"production", "*"}, {"Development", "*"}, {"development", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env + "/" + c.override);
    build(c.env, c.override);
    EXPECT_EQ(call("GET", "/api/auth/me", {{"X-Dev-Admin", c.override}}).status, 401);
  }
}

TEST_F(RoutesTest, CorsAndRouting) {
  build("development");
  // No route has this path, yet the preflight gets 204 and not 404, so the CORS layer has to
  // answer before routing.
  auto pre = call("OPTIONS", "/api/whatever/unknown", {{"Origin", "http://studio.local"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.body, "");
  EXPECT_EQ(pre.headers.get("Access-Control-Allow-Origin"), "http://studio.local");
  EXPECT_EQ(pre.headers.get("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(pre.headers.get("Access-Control-Allow-Methods"),
            "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(pre.headers.get("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, X-Dev-Admin");

  auto missing = call("GET", "/api/nothing-here");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "404 page not found\n");
  EXPECT_FALSE(missing.headers.has("Access-Control-Allow-Origin"));  // no Origin, no CORS

  // The path exists under another method, which makes this 405 and not 404. HEAD is listed because
  // GET routes answer it too.
  auto wrongMethod = call("POST", "/api/health");
  EXPECT_EQ(wrongMethod.status, 405);
  EXPECT_EQ(wrongMethod.headers.get("Allow"), "GET, HEAD");

  // The doubled slash is cleaned by a redirect that keeps the query, here checked through the
  // assembled layers and not on a bare Mux.
  auto redirect = call("GET", "/api//health?x=1");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.headers.get("Location"), "/api/health?x=1");
}

}  // namespace
