#include "internal/router/middleware.h"

#include <chrono>
#include <string>
#include <unordered_set>
#include <utility>

#include "internal/handler/response.h"
#include "internal/platform/clock.h"
#include "internal/platform/origin.h"

namespace router {

namespace http = platform::http;

namespace {

const handler::ErrorAnswer kOriginNotAllowed{403, "ORIGIN_NOT_ALLOWED", "不允许的跨域来源"};

void allowOrigin(http::Response& w, std::string_view origin) {
  w.headers.set("Access-Control-Allow-Origin", std::string(origin));
  w.headers.set("Access-Control-Allow-Credentials", "true");
  w.headers.set("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
  w.headers.set("Access-Control-Allow-Headers", "Content-Type, Authorization, X-Dev-Admin");
}

}  // namespace

namespace {

// Which origins are allowed, and the header fields that say so.
class CorsRule {
 public:
  explicit CorsRule(const std::vector<std::string>& allowedOrigins)
      : echoAll_(allowedOrigins.empty()) {
    for (const auto& origin : allowedOrigins) {
      if (std::string canonical = platform::http::canonicalOrigin(origin); !canonical.empty())
        allowed_.insert(std::move(canonical));
    }
  }

  // Sets the header fields for `r` on `w`; true when its origin is allowed.
  bool apply(const http::Request& r, http::Response& w) const {
    std::string_view origin = r.headers.get("Origin");
    w.headers.add("Vary", "Origin");
    // A request without an Origin is no cross-origin request: it gets no CORS headers.
    const bool isAllowed =
        !origin.empty() && (echoAll_ || allowed_.contains(platform::http::canonicalOrigin(origin)));
    if (isAllowed) allowOrigin(w, origin);
    return isAllowed;
  }
  bool echoAll() const { return echoAll_; }

 private:
  std::unordered_set<std::string> allowed_;
  bool echoAll_;
};

}  // namespace

http::Handler cors(http::Handler next, const std::vector<std::string>& allowedOrigins) {
  return [next = std::move(next), rule = CorsRule(allowedOrigins)](http::Request& r,
                                                                   http::Response& w) {
    const bool isAllowed = rule.apply(r, w);
    if (r.method == "OPTIONS") {
      if (!isAllowed && !rule.echoAll() && r.headers.has("Origin"))
        return handler::writeError(w, kOriginNotAllowed);
      w.status = 204;
      return;
    }
    next(r, w);
  };
}

AnswerHook corsHeaders(const std::vector<std::string>& allowedOrigins) {
  return [rule = CorsRule(allowedOrigins)](const http::Request& r, http::Response& w) {
    rule.apply(r, w);
  };
}

http::Handler requestLog(http::Handler next, LogSink sink) {
  return [next = std::move(next), sink = std::move(sink)](http::Request& r, http::Response& w) {
    auto start = std::chrono::steady_clock::now();
    next(r, w);
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::string line;
    line.reserve(r.method.size() + r.path.size() + 16);
    line += r.method;
    line += ' ';
    line += r.path;
    line += ' ';
    line += platform::formatDuration(elapsed);
    sink(line);
  };
}

}  // namespace router
