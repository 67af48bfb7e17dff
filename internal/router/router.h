#pragma once

#include "internal/config/config.h"
#include "internal/platform/http.h"
#include "internal/repository/repository.h"

namespace router {

// The server's one HTTP handler: every service and endpoint handler built once over `repo`,
// the route table with its guards, the request log and, outermost, the CORS layer. With
// API_REQUIRE_SESSION every open route but health, captcha, login and the API description
// gets the authentication guard too; CORS_ALLOWED_ORIGINS and the login throttling settings
// come from `cfg` as well.
platform::http::Handler New(const config::Config& cfg, const repository::Repository& repo);

}  // namespace router
