// The access settings through the running server: allowed origins, the session requirement,
// login throttling, the session lifetime bound and the request log's escaping.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "api/client.h"
#include "internal/config/config.h"
#include "internal/platform/json.h"
#include "internal/repository/mock/repository.h"
#include "internal/router/router.h"
#include "internal/server/server.h"
#include "internal/service/session_service.h"
#include "mock/temp_dir.h"

namespace {

using apitest::Reply;

// Shared by the server's configuration and bearer(), so that tokens issued inside the test verify
// on the server.
constexpr const char* kSecret = "access-test-secret";

// Each test gets its own data directory and configuration. It adjusts `cfg` first and then calls
// start(), because the router is built from `cfg` there. All requests go over a real loopback
// connection.
class AccessAPITest : public ::testing::Test {
 protected:
  AccessAPITest() {
    testutil::writeFile(dir / "hotels.json", "[]");
    cfg.DataDir = dir.path();
    cfg.SessionSecret = kSecret;
    cfg.DevAdminPassword = "admin-pw";
    cfg.DevDemoPassword = "demo-pw";
  }

  void start() {
    srv = std::make_unique<server::Server>(router::New(cfg, mock::Repository(cfg)));
    // Port 0 lets the system pick a free port, so parallel runs do not collide; call() asks the
    // server which one it got. A failed ASSERT leaves only start(), not the test that called it.
    ASSERT_TRUE(srv->listen("127.0.0.1:0").has_value());
    srv->start();
  }
  Reply call(const std::string& method, const std::string& target, const std::string& body = "",
             const std::vector<std::string>& headers = {}, const std::string& from = "") {
    return apitest::send(srv->port(), method, target, body, headers, from);
  }
  // Gives a complete header line. The token is issued directly, without captcha or login, so a
  // test can choose the user and the administrator flag freely.
  std::string bearer(const std::string& user, bool admin = false) {
    service::SessionService sessions(kSecret, std::chrono::hours(1));
    return "Authorization: Bearer " + *sessions.Issue(user, admin);
  }
  // One login attempt from `from` with a fresh captcha, read off its picture.
  Reply login(const std::string& user, const std::string& password, const std::string& from = "") {
    // The captcha is fetched with the same `from` as the login that uses it, so both requests come
    // from one client.
    Reply c = call("GET", "/api/auth/captcha", "", {}, from);
    EXPECT_EQ(c.status, 200) << c.body;
    auto v = platform::json::parse(c.body).value();
    std::string id(v.at("data").at("captchaId").as_string());
    std::string code = apitest::captchaCode(v.at("data").at("captchaSvg").as_string());
    // The values are pasted into the JSON without escaping, so user names and passwords given here
    // must not contain quotes or backslashes.
    return call("POST", "/api/auth/login",
                R"({"username":")" + user + R"(","password":")" + password + R"(","captchaId":")" +
                    id + R"(","captchaCode":")" + code + R"("})",
                {"Content-Type: application/json"}, from);
  }

  // Members are destroyed in reverse order: the server goes first, and the directory it was given
  // is removed last.
  testutil::TempDir dir;
  config::Config cfg;
  std::unique_ptr<server::Server> srv;
};

// Tests the prefix rather than single names, so one leftover header of the family is enough to
// fail.
void expectNoCorsHeaders(const Reply& r) {
  for (const auto& [name, value] : r.headers)
    EXPECT_FALSE(name.starts_with("Access-Control-")) << name << ": " << value;
}

// Leaves the list of allowed origins at its default. The cases include a preflight for a path that
// does not exist and a 401, since a page can read an error reply only if that reply carries the
// CORS headers as well.
TEST_F(AccessAPITest, DefaultCorsEchoesEveryOriginAndVaries) {
  start();
  struct Case {
    const char* method;
    const char* target;
    std::string origin;
    long status;
  } cases[] = {
      {"GET", "/api/health", "https://anywhere.example", 200},
      {"OPTIONS", "/api/models", "https://anywhere.example", 204},
      {"OPTIONS", "/no/such/path", "http://localhost:5173", 204},
      {"GET", "/api/auth/me", "http://localhost:5173", 401},
      {"GET", "/api/health", "", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + c.origin);
    std::vector<std::string> headers;
    if (!c.origin.empty()) headers.push_back("Origin: " + c.origin);
    Reply r = call(c.method, c.target, "", headers);
    EXPECT_EQ(r.status, c.status);
    // Expected even without an Origin header: otherwise a cache could hand the reply without CORS
    // headers to a later cross-origin request.
    EXPECT_EQ(r.header("Vary"), "Origin");
    if (c.origin.empty()) {
      expectNoCorsHeaders(r);  // not a cross-origin request
      continue;
    }
    // The origin itself has to come back, because browsers refuse "*" when credentials are
    // allowed.
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.origin);
    EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
  }
}

// With a list set, an origin must match in scheme, host and port. The explicit port 443 still
// matches, being the default for https, while plain http, a longer host name that merely starts
// with an allowed one, and "null" do not. A refused GET is still answered with 200 but without
// CORS headers, which leaves the blocking to the browser; a refused preflight gets 403.
TEST_F(AccessAPITest, AllowedOriginsOnly) {
  cfg.CorsAllowedOrigins = {"https://studio.example.com", "http://localhost:5173"};
  start();
  struct Case {
    const char* method;
    const char* target;
    const char* origin;  // nullptr: none sent
    long status;
    bool allowed;
  } cases[] = {
      {"GET", "/api/health", "https://studio.example.com", 200, true},
      {"OPTIONS", "/api/hotels/1/room-types/2/config/publish", "https://studio.example.com", 204,
       true},
      {"OPTIONS", "/api/models", "http://localhost:5173", 204, true},
      {"GET", "/api/models", "https://studio.example.com:443", 200, true},
      {"GET", "/api/health", "https://evil.example", 200, false},
      {"GET", "/api/health", "http://studio.example.com", 200, false},
      {"GET", "/api/health", "https://studio.example.com.evil.example", 200, false},
      {"GET", "/api/health", "null", 200, false},
      {"OPTIONS", "/api/hotels/1/room-types/2/config/publish", "https://evil.example", 403, false},
      {"OPTIONS", "/api/models", "http://localhost:8080", 403, false},
      {"OPTIONS", "/api/models", "null", 403, false},
      {"GET", "/api/health", nullptr, 200, false},
      {"OPTIONS", "/api/models", nullptr, 204, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " " + (c.origin ? c.origin : "-"));
    std::vector<std::string> headers;
    if (c.origin) headers.push_back(std::string("Origin: ") + c.origin);
    // A browser's preflight names the method it asks for. The case without an origin sends this
    // header too and still gets 204.
    if (std::string(c.method) == "OPTIONS")
      headers.push_back("Access-Control-Request-Method: POST");
    Reply r = call(c.method, c.target, "", headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Vary"), "Origin");
    if (c.allowed) {
      EXPECT_EQ(r.header("Access-Control-Allow-Origin"), c.origin);
      EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
      EXPECT_EQ(r.header("Access-Control-Allow-Headers"),
                "Content-Type, Authorization, X-Dev-Admin");
    } else {
      expectNoCorsHeaders(r);
    }
    if (c.status == 403) {
      EXPECT_EQ(r.body,
                R"({"success":false,"code":"ORIGIN_NOT_ALLOWED","message":"不允许的跨域来源"})"
                "\n");
    }
  }
}

// A sample of the routes that are open by default.
struct OpenRoute {
  const char* method;
  const char* target;
  const char* body;
};
// The tests only ask whether the status is 401, so identifiers and bodies need not be valid: a 404
// or 400 also shows that the request got past the session check.
const OpenRoute kOpenRoutes[] = {
    {"GET", "/api/hotels", ""},
    {"GET", "/api/hotels/1/room-types/2/config", ""},
    {"POST", "/api/hotels/1/room-types/2/config/compile", "{}"},
    {"POST", "/api/hotels/1/room-types/2/config/publish", "{}"},
    {"DELETE", "/api/hotels/1/room-types/2/config", ""},
    {"GET", "/api/models", ""},
    {"HEAD", "/api/models", ""},
    {"POST", "/api/models/import/prepare", "{}"},
    {"GET", "/api/i18n/terms", ""},
    {"POST", "/api/system-logs", "{}"},
    {"DELETE", "/api/firmware/fw-none", ""},
};

TEST_F(AccessAPITest, SessionRequiredOnEveryRouteButTheEntryOnes) {
  cfg.ApiRequireSession = true;
  start();
  // An ordinary user, so that passing the routes below owes nothing to administrator rights.
  const std::string token = bearer("demo");
  for (const auto& route : kOpenRoutes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.target);
    Reply without = call(route.method, route.target, route.body);
    EXPECT_EQ(without.status, 401);
    // A reply to HEAD carries no body, so only its status can be compared.
    if (std::string(route.method) != "HEAD") {
      EXPECT_EQ(without.body,
                R"({"success":false,"code":"UNAUTHORIZED","message":"未认证或会话已过期"})"
                "\n");
    }
    EXPECT_EQ(
        call(route.method, route.target, route.body, {"Authorization: Bearer forged.x"}).status,
        401);
    EXPECT_NE(call(route.method, route.target, route.body, {token}).status, 401);
  }
  // What a client needs before it has a session stays open.
  EXPECT_EQ(call("GET", "/api/health").status, 200);
  // Covers two open routes at once, as login() fetches a captcha before it posts the password.
  EXPECT_EQ(login("admin", "admin-pw").status, 200);
  // The administrator routes keep their own guard.
  EXPECT_EQ(call("POST", "/api/model-groups", R"({"name":"x"})").status, 401);
  // The three calls separate the answers: no session gives 401, a valid session without the
  // administrator flag 403, and one with it 200.
  EXPECT_EQ(call("POST", "/api/model-groups", R"({"name":"x"})", {token}).status, 403);
  EXPECT_EQ(call("POST", "/api/model-groups", R"({"name":"x"})", {bearer("admin", true)}).status,
            200);
}

// The header stands in for a session only when its value equals the configured one: "Z" passes
// without a token, "Y" is treated as no session.
TEST_F(AccessAPITest, SessionRequirementHonoursTheDevelopmentOverride) {
  cfg.ApiRequireSession = true;
  cfg.DevAdminOverride = "Z";
  start();
  EXPECT_EQ(call("GET", "/api/models", "", {"X-Dev-Admin: Z"}).status, 200);
  EXPECT_EQ(call("GET", "/api/models", "", {"X-Dev-Admin: Y"}).status, 401);
}

// The counterpart of the session test: the same routes, no token, and the requirement left at its
// default.
TEST_F(AccessAPITest, OpenRoutesStayOpenByDefault) {
  start();
  for (const auto& route : kOpenRoutes) {
    SCOPED_TRACE(std::string(route.method) + " " + route.target);
    EXPECT_NE(call(route.method, route.target, route.body).status, 401);
  }
}

TEST_F(AccessAPITest, LoginThrottledPerUserAndAddress) {
  cfg.AuthLoginMaxFailures = 3;
  start();
  // Two loopback addresses play two clients on one machine.
  const std::string a = "127.0.0.1", b = "127.0.0.2";
  // The third failure is itself still answered with 401; refusal starts with the fourth attempt.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(login("admin", "wrong", a).status, 401);

  // Refused without a look at the password, right or wrong.
  for (const char* password : {"admin-pw", "wrong"}) {
    SCOPED_TRACE(password);
    Reply r = login("admin", password, a);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body,
              R"({"Status":429,"Message":"登录失败次数过多，请稍后再试","Code":"AUTH_THROTTLED"})"
              "\n");
    // The wait is at most 900 seconds, 15 minutes. The lower bound leaves 50 seconds for the time
    // that passes between the failures and this reply.
    long wait = std::stol(r.header("Retry-After"));
    EXPECT_GE(wait, 850);
    EXPECT_LE(wait, 900);
  }
  // One address cannot lock the user out elsewhere, nor other users out at that address.
  EXPECT_EQ(login("admin", "admin-pw", b).status, 200);
  // Same address as the failures but another user, so a count kept by address alone would fail
  // here.
  EXPECT_EQ(login("demo", "demo-pw", a).status, 200);
}

// Two failures on each side of a success stay below the limit of 3. If the success did not clear
// the count, the second round's first failure would be the third, and the attempt after it would
// get 429 instead of 401.
TEST_F(AccessAPITest, SuccessfulLoginClearsTheFailures) {
  cfg.AuthLoginMaxFailures = 3;
  start();
  EXPECT_EQ(login("admin", "wrong").status, 401);
  EXPECT_EQ(login("admin", "wrong").status, 401);
  EXPECT_EQ(login("admin", "admin-pw").status, 200);
  EXPECT_EQ(login("admin", "wrong").status, 401);
  EXPECT_EQ(login("admin", "wrong").status, 401);
  EXPECT_EQ(login("admin", "admin-pw").status, 200);
}

TEST_F(AccessAPITest, SessionLifetimeBeyondAYearStillWorks) {
  // A year of 365 days has 8760 hours, so 8761 is just beyond it. Three million hours no longer
  // fit a signed 64-bit count of nanoseconds, and the largest value overflows even when turned
  // into seconds.
  for (std::int64_t hours :
       {std::int64_t{8761}, std::int64_t{3'000'000}, std::numeric_limits<std::int64_t>::max()}) {
    SCOPED_TRACE(hours);
    cfg.SessionTTLHours = hours;
    start();
    Reply r = login("admin", "admin-pw");
    ASSERT_EQ(r.status, 200) << r.body;
    auto token = platform::json::parse(r.body).value().at("Data").at("Token").as_string();
    EXPECT_EQ(
        call("GET", "/api/auth/me", "", {"Authorization: Bearer " + std::string(token)}).status,
        200);
    // Stops this round's server now; start() would otherwise build the next one while the old one
    // still exists.
    srv.reset();
  }
}

TEST_F(AccessAPITest, RequestPathCannotForgeALogLine) {
  start();
  // Capturing begins after start(), so that start-up output does not enter the line count.
  testing::internal::CaptureStderr();
  // The path decodes to a line break followed by text shaped like a log entry of its own.
  EXPECT_EQ(call("GET", "/api/x%0d%0a2026/01/01%2000:00:00%20GET%20/api/forged%201ms").status, 404);
  // Decodes to a line feed and an escape character; printed raw, the sequence would clear a
  // terminal.
  EXPECT_EQ(call("GET", "/api/y%0a%1b[2J").status, 404);
  std::string log = testing::internal::GetCapturedStderr();
  // The doubled backslashes stand for single ones in the log: control characters appear as visible
  // text, while the decoded spaces stay spaces.
  EXPECT_NE(log.find(" GET /api/x\\r\\n2026/01/01 00:00:00 GET /api/forged 1ms "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" GET /api/y\\n\\x1b[2J "), std::string::npos) << log;
  // Every line is one stamped log line.
  std::size_t lines = 0;
  // Steps to the byte after each line feed; the last one puts `at` at the end of the log, which
  // ends the loop.
  for (std::size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
    ++lines;
    // A stamp begins with the year, hence the "2".
    EXPECT_EQ(log.compare(at, 1, "2"), 0) << log.substr(at);
  }
  // The count is what exposes the first path: its text starts with "2026" and would pass the check
  // above as a third line.
  EXPECT_EQ(lines, 2u) << log;
}

}  // namespace
