/*
 * Wraps handlers in access checks. One wrapper settles who the caller is and stores it in the
 * request context, and the other reads the administrator flag from there, so the first has to run
 * outside the second. A wrapper that refuses writes the answer itself and leaves the wrapped
 * handler uncalled.
 */
#include "internal/router/guards.h"

#include "internal/handler/response.h"
#include "internal/platform/json.h"
#include "internal/service/session_service.h"

namespace router {

namespace http = platform::http;

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// An empty configured value switches the override off, so an empty header can't match it.
bool devOverride(const http::Request& r, const config::Config& cfg) {
  return cfg.IsDevelopment() && !cfg.DevAdminOverride.empty() && r.headers.has("X-Dev-Admin") &&
         r.headers.get("X-Dev-Admin") == cfg.DevAdminOverride;
}

}  // namespace

std::string bearerToken(const http::Request& r) {
  std::string_view h = r.headers.get("Authorization");
  // "Bearer " with its space is 7 characters, so a header of 7 or fewer holds no token.
  if (h.size() <= 7 || !platform::json::equalFold(h.substr(0, 7), "Bearer ")) return {};
  return std::string(trim(h.substr(7)));
}

http::Handler requireAuth(http::Handler next, const config::Config& cfg,
                          const service::SessionService& sessions) {
  // The configuration and sessions are captured by reference: both must outlive the handler.
  return [next = std::move(next), &cfg, &sessions](http::Request& r, http::Response& w) {
    if (devOverride(r, cfg)) {
      r.context = handler::WithAuthContext(r.context, {"dev-admin", true, {}});
      next(r, w);
      return;
    }
    std::string token = bearerToken(r);
    if (!token.empty()) {
      if (auto claims = sessions.Parse(token)) {
        r.context = handler::WithAuthContext(r.context, *claims);
        next(r, w);
        return;
      }
    }
    handler::WriteUnauthorized(w);
  };
}

http::Handler requireAdmin(http::Handler next, const config::Config& cfg) {
  return [next = std::move(next), &cfg](http::Request& r, http::Response& w) {
    auto [isAdmin, present] = handler::IsAdminFromContext(r.context);
    if ((present && isAdmin) || devOverride(r, cfg)) {
      next(r, w);
      return;
    }
    handler::WriteForbidden(w);
  };
}

}  // namespace router
