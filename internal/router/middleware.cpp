#include "internal/router/middleware.h"

#include <chrono>
#include <string>
#include <utility>

#include "internal/platform/clock.h"

namespace router {

namespace http = platform::http;

http::Handler cors(http::Handler next) {
  return [next = std::move(next)](http::Request& r, http::Response& w) {
    w.headers.set("Access-Control-Allow-Origin", std::string(r.headers.get("Origin")));
    w.headers.set("Access-Control-Allow-Credentials", "true");
    w.headers.set("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    w.headers.set("Access-Control-Allow-Headers", "Content-Type, Authorization, X-Dev-Admin");
    if (r.method == "OPTIONS") {
      w.status = 204;
      return;
    }
    next(r, w);
  };
}

http::Handler requestLog(http::Handler next, LogSink sink) {
  return [next = std::move(next), sink = std::move(sink)](http::Request& r, http::Response& w) {
    auto start = std::chrono::steady_clock::now();
    next(r, w);
    auto elapsed = std::chrono::steady_clock::now() - start;
    sink(r.method + " " + r.path + " " + platform::formatDuration(elapsed));
  };
}

}  // namespace router
