/*
 * Builds the outer layers around a handler: one decides on cross-origin access, the other writes a
 * log line once the answer is there. The cross-origin decision sits in a rule object that is built
 * when a layer is made and only read by requests; the CORS layer and the hook for answers outside
 * it use the same rule class, so their header fields agree. Both log variants share one timing
 * wrapper and differ in where the finished line goes.
 */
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

// The origin itself is sent back, not "*", because browsers refuse the wildcard on requests with
// credentials.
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
  // The mode depends on the list as given, not on what survives: a list holding only entries that
  // are no origin allows no origin, instead of falling back to echoing them all.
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
    // The header fields are set before `next` runs, so error answers made further in carry them
    // too and a browser can read them.
    const bool isAllowed = rule.apply(r, w);
    if (r.method == "OPTIONS") {
      // With a list, only a pre-flight that names an origin can be refused; one without the header
      // gets the plain 204. In echo mode nothing is refused.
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

namespace {

// Runs `next` and hands the request, its answer, the elapsed time and the text line to `write`.
template <class Write>
http::Handler logged(http::Handler next, Write write) {
  return [next = std::move(next), write = std::move(write)](http::Request& r, http::Response& w) {
    auto start = std::chrono::steady_clock::now();
    next(r, w);
    auto elapsed = std::chrono::steady_clock::now() - start;
    std::string line;
    // The 16 spare bytes are for the two spaces and the duration text; a longer text only makes
    // the string grow.
    line.reserve(r.method.size() + r.path.size() + 16);
    line += r.method;
    line += ' ';
    line += r.path;
    line += ' ';
    line += platform::formatDuration(elapsed);
    write(r, w, elapsed, line);
  };
}

}  // namespace

http::Handler requestLog(http::Handler next, LogSink sink) {
  return logged(
      std::move(next),
      [sink = std::move(sink)](const http::Request&, const http::Response&,
                               std::chrono::nanoseconds, const std::string& line) { sink(line); });
}

http::Handler requestLog(http::Handler next) {
  return logged(std::move(next), [](const http::Request& r, const http::Response& w,
                                    std::chrono::nanoseconds elapsed, const std::string& line) {
    const platform::LogField fields[] = {
        {"method", r.method},
        {"path", r.path},
        {"status", std::int64_t{w.status}},
        {"duration", std::chrono::duration<double>(elapsed).count()},
        {"route", r.route},
    };
    platform::logRecord(platform::LogLevel::info, line, fields);
  });
}

}  // namespace router
