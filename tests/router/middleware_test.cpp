/*
 * Runs the cors and requestLog layers around a small handler, with requests built in memory and no
 * socket. A request meets cors first, which answers pre-flights itself and passes the rest to the
 * log; that calls the handler and reports one line with the time taken. Chain records the
 * handler's calls and the log lines, so the tests can tell how far a request got as well as what
 * was answered.
 */
#include "internal/router/middleware.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/platform/http_target.h"

namespace router {
namespace {

namespace http = platform::http;

// True for the duration texts of the request log: "850ns", "12.5µs", "3.04ms", "1m2.5s".
bool isDurationText(std::string_view s) {
  // Every unit ends in "s", so the bare "s" must come last: tried first, it would take "850ns"
  // apart as "850n" and reject it.
  for (std::string_view unit : {"ns", "\u00b5s", "ms", "s"}) {
    if (!s.ends_with(unit)) continue;
    std::string_view number = s.substr(0, s.size() - unit.size());
    // Turns down a unit without a number and a point without digits on one side, such as "s",
    // ".5s" and "5.s".
    if (number.empty() || number.front() == '.' || number.back() == '.') return false;
    // h and m are allowed because longer times are composed: "1m2.5s" loses its "s" and leaves
    // "1m2.5". This checks the characters, not their order.
    return number.find_first_not_of("0123456789.hm") == std::string_view::npos;
  }
  return false;
}

// A chain of the two layers as the server runs them, around a handler that answers
// `status`, with the log lines collected and the calls of the handler counted.
struct Chain {
  // The lambdas keep a pointer to this Chain, so it must stay where it was built; a copy's handler
  // would still count into the original.
  explicit Chain(int status = 200, const std::vector<std::string>& allowedOrigins = {})
      : handler(cors(requestLog(
                         [this, status](http::Request& r, http::Response& w) {
                           ++calls;
                           w.status = status;
                           w.body = "from " + r.method;
                         },
                         [this](std::string_view line) { lines.emplace_back(line); }),
                     allowedOrigins)) {}

  // Sends `origin` as the Origin header, or none when it is nullptr.
  http::Response run(std::string method, std::string_view target, const char* origin) {
    http::Request r;
    r.method = std::move(method);
    EXPECT_TRUE(http::setTarget(r, target));
    if (origin != nullptr) r.headers.add("Origin", origin);
    http::Response w;
    handler(r, w);
    return w;
  }

  int calls = 0;
  std::vector<std::string> lines;
  http::Handler handler;
};

// The four CORS headers allowing `origin`; none at all for an empty one.
void expectCorsHeaders(const http::Response& w, std::string_view origin) {
  if (origin.empty()) {
    // Looks at the prefix rather than the four known names, so that any other CORS header fails
    // the check too.
    for (const auto& [name, value] : w.headers.all())
      EXPECT_FALSE(name.starts_with("Access-Control-")) << name << ": " << value;
    return;
  }
  ASSERT_TRUE(w.headers.has("Access-Control-Allow-Origin"));
  EXPECT_EQ(w.headers.get("Access-Control-Allow-Origin"), origin);
  EXPECT_EQ(w.headers.get("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(w.headers.get("Access-Control-Allow-Methods"),
            "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  EXPECT_EQ(w.headers.get("Access-Control-Allow-Headers"),
            "Content-Type, Authorization, X-Dev-Admin");
}

TEST(CorsTest, PreflightIsAnsweredBeforeLogAndRouter) {
  // Even an unknown route and the server-wide target "*" get 204, since the answer is given before
  // any routing.
  for (std::string target : {"/api/models", "/no/such/route", "*"}) {
    SCOPED_TRACE(target);
    Chain chain;
    http::Response w = chain.run("OPTIONS", target, "http://studio.example");
    EXPECT_EQ(w.status, 204);
    EXPECT_EQ(w.body, "");
    expectCorsHeaders(w, "http://studio.example");
    EXPECT_EQ(chain.calls, 0);
    EXPECT_TRUE(chain.lines.empty());
  }
}

TEST(CorsTest, OtherRequestsPassOnWithTheHeaders) {
  struct Case {
    std::string method;
    std::string origin;
  };
  // Only the exact method name "OPTIONS" is a pre-flight.
  const Case cases[] = {{"GET", "http://a.example"}, {"POST", ""}, {"options", "http://b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.origin);
    // The 404 shows that error answers carry the CORS headers too and that cors leaves the
    // handler's status alone.
    Chain chain(404);
    // An empty origin in the table stands for a request without the header, which run() expects as
    // nullptr.
    http::Response w = chain.run(c.method, "/api/x", c.origin.empty() ? nullptr : c.origin.c_str());
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.body, "from " + c.method);
    expectCorsHeaders(w, c.origin);
    EXPECT_EQ(chain.calls, 1);
    EXPECT_EQ(chain.lines.size(), 1u);
  }
}

// The Vary fields of an answer, joined.
std::string vary(const http::Response& w) {
  std::string all;
  for (const auto& [name, value] : w.headers.all()) {
    // Repeated fields are joined, so a header added twice would read "Origin, Origin" and fail the
    // comparisons with "Origin".
    if (name == "Vary") all += (all.empty() ? "" : ", ") + value;
  }
  return all;
}

// Without a list of allowed origins the request's own origin is echoed. Vary is wanted even when
// no Origin was sent, because a cache could otherwise reuse that answer, without CORS headers, for
// a cross-origin request.
TEST(CorsTest, EchoModeVariesByOrigin) {
  for (const char* method : {"GET", "OPTIONS"}) {
    for (const char* origin : {"http://a.example", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(std::string(method) + " " + (origin ? origin : "(none)"));
      Chain chain;
      http::Response w = chain.run(method, "/api/models", origin);
      EXPECT_EQ(vary(w), "Origin");
      expectCorsHeaders(w, origin ? origin : "");
    }
  }
}

TEST(CorsTest, AllowedOriginsOnly) {
  const std::vector<std::string> allowed = {"https://studio.example.com", "http://localhost:5173",
                                            "https://other.example/"};  // no origin: never matches
  struct Case {
    const char* method;
    const char* origin;  // nullptr: no Origin header
    int status;
    bool corsHeaders;
    bool reachesRouter;
  } cases[] = {
      {"GET", "https://studio.example.com", 200, true, true},
      {"GET", "https://studio.example.com:443", 200, true, true},  // the same origin
      {"GET", "https://STUDIO.example.com", 200, true, true},
      {"POST", "http://localhost:5173", 200, true, true},
      {"OPTIONS", "https://studio.example.com", 204, true, false},
      {"OPTIONS", "http://localhost:5173", 204, true, false},
      // Other origins: no CORS headers; their pre-flights are refused.
      {"GET", "https://evil.example", 200, false, true},
      {"GET", "http://studio.example.com", 200, false, true},        // other scheme
      {"GET", "https://studio.example.com:8443", 200, false, true},  // other port
      {"GET", "https://studio.example.com.evil.example", 200, false, true},
      {"GET", "http://localhost:5174", 200, false, true},
      {"GET", "https://other.example", 200, false, true},
      {"GET", "https://other.example/", 200, false, true},
      {"GET", "http://localhost:5173/", 200, false, true},  // not in serialized form
      {"GET", "null", 200, false, true},
      {"GET", "", 200, false, true},
      {"OPTIONS", "https://evil.example", 403, false, false},
      {"OPTIONS", "http://localhost", 403, false, false},
      {"OPTIONS", "null", 403, false, false},
      {"OPTIONS", "", 403, false, false},
      // No Origin: not a cross-origin request at all.
      {"GET", nullptr, 200, false, true},
      {"OPTIONS", nullptr, 204, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + (c.origin ? c.origin : "(none)"));
    Chain chain(200, allowed);
    http::Response w = chain.run(c.method, "/api/models", c.origin);
    EXPECT_EQ(w.status, c.status);
    // Vary is there on refused and header-less answers as well, as these too depend on the origin.
    EXPECT_EQ(vary(w), "Origin");
    if (c.corsHeaders) {
      expectCorsHeaders(w, c.origin);
    } else {
      for (const auto& [name, value] : w.headers.all())
        EXPECT_FALSE(name.starts_with("Access-Control-")) << name;
    }
    // A plain request from a foreign origin still reaches the handler and the log; only the
    // headers that would let a browser's script read the answer are withheld. A pre-flight stops
    // in cors whatever its outcome.
    EXPECT_EQ(chain.calls, c.reachesRouter ? 1 : 0);
    EXPECT_EQ(chain.lines.size(), c.reachesRouter ? 1u : 0u);
    if (c.status == 403) {
      EXPECT_EQ(w.body,
                R"({"success":false,"code":"ORIGIN_NOT_ALLOWED","message":"不允许的跨域来源"})"
                "\n");
    }
  }
}

TEST(RequestLogTest, WritesMethodDecodedPathAndDuration) {
  struct Case {
    std::string method;
    std::string target;
    std::string wantPrefix;
  };
  // The log shows the decoded path without the query: "%20" becomes a blank, "%2F" a slash, and
  // "?force=1" is gone. The blank ending each prefix separates the path from the duration.
  const Case cases[] = {
      {"GET", "/api/models", "GET /api/models "},
      {"DELETE", "/api/models/a%20b%2Fc?force=1", "DELETE /api/models/a b/c "},
      {"POST", "/api/%E4%B8%AD", "POST /api/中 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Chain chain(401);
    chain.run(c.method, c.target, nullptr);
    ASSERT_EQ(chain.lines.size(), 1u);
    const std::string& line = chain.lines[0];
    ASSERT_TRUE(line.starts_with(c.wantPrefix)) << line;
    std::string_view duration = std::string_view(line).substr(c.wantPrefix.size());
    EXPECT_TRUE(isDurationText(duration)) << line;
  }
}

TEST(RequestLogTest, WritesToTheProcessLogByDefault) {
  // Leaving out the second argument selects the default sink, which writes to stderr, hence the
  // capture around the call.
  http::Handler logged = requestLog([](http::Request&, http::Response&) {});
  http::Request r;
  r.method = "GET";
  ASSERT_TRUE(http::setTarget(r, "/api/health?x=1"));
  http::Response w;
  testing::internal::CaptureStderr();
  logged(r, w);
  std::string out = testing::internal::GetCapturedStderr();
  // "YYYY/MM/DD hh:mm:ss GET /api/health <duration>\n"
  ASSERT_GT(out.size(), 20u);
  // The time stamp takes 10 characters for the date, a blank and 8 for the time, 19 in all. Index
  // 19 is therefore the blank after it and the message starts at 20.
  EXPECT_EQ(out[4], '/');
  EXPECT_EQ(out[19], ' ');
  std::string_view rest = std::string_view(out).substr(20);
  ASSERT_TRUE(rest.starts_with("GET /api/health ")) << out;
  ASSERT_TRUE(rest.ends_with("\n"));
  // "GET /api/health " is 16 characters long; taking 17 off the size drops the final newline as
  // well, so only the duration is left.
  EXPECT_TRUE(isDurationText(rest.substr(16, rest.size() - 17))) << out;
}

}  // namespace
}  // namespace router
