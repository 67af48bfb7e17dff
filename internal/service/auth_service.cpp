/*
 * A login passes the captcha, the throttle and the account store in that order, so a bad captcha
 * reaches neither of the later two. The first step to fail decides the error returned. With a null
 * throttle no attempt is held back.
 */
#include "internal/service/auth_service.h"

#include "internal/metrics/service_metrics.h"

namespace service {

AuthService::AuthService(std::shared_ptr<repository::AuthRepository> accounts,
                         std::shared_ptr<repository::CaptchaStore> captchas, Clock now,
                         std::shared_ptr<LoginThrottle> throttle, std::string captchaKey)
    : accounts_(std::move(accounts)),
      captchas_(std::move(captchas)),
      now_(std::move(now)),
      throttle_(std::move(throttle)),
      captchaKey_(std::move(captchaKey)) {}

platform::Result<domain::LoginResult> AuthService::Login(
    const platform::Context& ctx, std::string_view username, std::string_view password,
    std::string_view captchaID, std::string_view captchaCode, std::string_view client) const {
  if (username.empty() || password.empty()) return platform::fail(ErrAuthRequired);
  if (captchaID.empty() || captchaCode.empty()) return platform::fail(ErrCaptchaRequired);

  // Taken out before it is checked, so an expired or mistyped captcha is used up too and a retry
  // needs a new one.
  auto taken = captchas_->GetAndDelete(ctx, captchaID);
  if (!taken) return std::unexpected(taken.error());
  if (!taken->has_value()) {
    metrics::captchaTaken("not_found");
    return platform::fail(ErrCaptchaNotFound);
  }
  const domain::Captcha& captcha = **taken;
  // A captcha still counts at exactly ExpiresAt.
  if (now_() > captcha.ExpiresAt) {
    metrics::captchaTaken("expired");
    return platform::fail(ErrCaptchaExpired);
  }
  // A stored digest matches only if it was made with the same captchaKey_; without a digest, the
  // captcha compares the code itself.
  const bool matches =
      captcha.CodeDigest.empty()
          ? captcha.IsMatch(captchaCode)
          : captcha.CodeDigest == domain::captchaCodeDigest(captchaKey_, captchaCode);
  metrics::captchaTaken(matches ? "matched" : "mismatch");
  if (!matches) return platform::fail(ErrCaptchaMismatch);

  if (throttle_ && throttle_->Admit(username, client).count() > 0) {
    metrics::loginThrottled();
    return platform::fail(ErrLoginThrottled);
  }
  auto result = accounts_->Login(ctx, username, password);
  if (!result) {
    // A refusal returns without a call to the throttle; other errors do not judge the password, so
    // they are reported as Abandoned.
    if (result.error().is(repository::ErrLoginRefused)) return platform::fail(ErrAuthFailed);
    if (throttle_) throttle_->Abandoned(username, client);
    return std::unexpected(result.error());
  }
  if (throttle_) throttle_->Succeeded(username, client);
  return result;
}

std::chrono::seconds AuthService::RetryAfter(std::string_view username,
                                             std::string_view client) const {
  return throttle_ ? throttle_->RetryAfter(username, client) : std::chrono::seconds(0);
}

}  // namespace service
