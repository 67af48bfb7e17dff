/*
 * Has the service generate a captcha for each call and writes it with its expiry both as a
 * timestamp and as seconds left on the injected clock.
 */
#include "internal/handler/captcha_handler.h"

#include "internal/handler/response.h"
#include "internal/service/captcha_service.h"

namespace handler {

namespace {

const ErrorAnswer kCreateFailed{500, "CAPTCHA_CREATE_FAILED", "验证码生成失败"};

}  // namespace

CaptchaHandler::CaptchaHandler(const service::CaptchaService& captchas, Clock now)
    : captchas_(captchas), now_(std::move(now)) {}

void CaptchaHandler::operator()(http::Request& r, http::Response& w) const {
  auto captcha = captchas_.Generate(r.context);
  if (!captcha) {
    writeError(w, kCreateFailed);
    return;
  }
  // The clock is read after Generate, so time spent there is already deducted. The later division
  // drops fractions: 119.9 seconds left is sent as 119.
  const std::int64_t left = captcha->ExpiresAt.unixNanos() - now_().unixNanos();
  bj::object data;
  data.emplace("captchaId", captcha->ID);
  data.emplace("captchaSvg", captcha->SVG);
  data.emplace("expiresAt", platform::formatRFC3339Seconds(captcha->ExpiresAt));
  data.emplace("expiresInSeconds", left / 1'000'000'000);
  writeOK(w, data);
}

}  // namespace handler
