#pragma once

#include <functional>

#include "internal/platform/clock.h"
#include "internal/platform/http.h"

namespace service {
class CaptchaService;
}

namespace handler {

// GET /api/auth/captcha: a new captcha's identifier, picture and expiry (never its code).
class CaptchaHandler {
 public:
  using Clock = std::function<platform::Time()>;

  explicit CaptchaHandler(const service::CaptchaService& captchas, Clock now = platform::Time::now);

  void operator()(platform::http::Request& r, platform::http::Response& w) const;

 private:
  const service::CaptchaService& captchas_;
  Clock now_;
};

}  // namespace handler
