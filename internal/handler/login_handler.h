#pragma once

#include "internal/config/config.h"
#include "internal/handler/response.h"
#include "internal/platform/error.h"
#include "internal/platform/http.h"

namespace service {
class AuthService;
class SessionService;
}  // namespace service

namespace handler {

// The answer of the login endpoint for an error of the login service.
ErrorAnswer mapAuthError(const platform::Error& err);

// POST /api/auth/login. Answers in the login envelope {Status, Message, Code | Data}: on
// success the account data with a session token carrying the administrator flag of the
// administrator list. The whole login runs under the AUTH_LOGIN_TIMEOUT_MS deadline. A user
// name refused from the client's address after too many failures is answered 429
// "AUTH_THROTTLED" with Retry-After (seconds). Logs nothing, so neither a password nor a
// token reaches the log.
class LoginHandler {
 public:
  LoginHandler(const service::AuthService& auth, const config::Config& cfg,
               const service::SessionService& sessions);

  void operator()(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::AuthService& auth_;
  const config::Config& cfg_;
  const service::SessionService& sessions_;
};

}  // namespace handler
