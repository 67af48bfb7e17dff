#pragma once

#include <string>

#include "internal/config/config.h"
#include "internal/platform/http.h"

namespace service {
class SessionService;
}

namespace router {

// The session token of an "Authorization: Bearer <token>" header (scheme in any case), or
// the empty string.
std::string bearerToken(const platform::http::Request& r);

// Runs `next` with the session's user in the request context, or answers 401. In development
// the X-Dev-Admin override stands for user "dev-admin" with administrator rights.
platform::http::Handler requireAuth(platform::http::Handler next, const config::Config& cfg,
                                    const service::SessionService& sessions);
// Runs `next` only for administrators (behind requireAuth), else answers 403.
platform::http::Handler requireAdmin(platform::http::Handler next, const config::Config& cfg);

}  // namespace router
