#include "internal/service/auth_service.h"

namespace service {

AuthService::AuthService(std::shared_ptr<repository::AuthRepository> accounts,
                         std::shared_ptr<repository::CaptchaStore> captchas, Clock now,
                         std::string captchaKey)
    : accounts_(std::move(accounts)),
      captchas_(std::move(captchas)),
      now_(std::move(now)),
      captchaKey_(std::move(captchaKey)) {}

platform::Result<domain::LoginResult> AuthService::Login(const platform::Context& ctx,
                                                         std::string_view username,
                                                         std::string_view password,
                                                         std::string_view captchaID,
                                                         std::string_view captchaCode) const {
  if (username.empty() || password.empty()) return platform::fail(ErrAuthRequired);
  if (captchaID.empty() || captchaCode.empty()) return platform::fail(ErrCaptchaRequired);

  auto taken = captchas_->GetAndDelete(ctx, captchaID);
  if (!taken) return std::unexpected(taken.error());
  if (!taken->has_value()) return platform::fail(ErrCaptchaNotFound);
  const domain::Captcha& captcha = **taken;
  if (now_() > captcha.ExpiresAt) return platform::fail(ErrCaptchaExpired);
  const bool matches =
      captcha.CodeDigest.empty()
          ? captcha.IsMatch(captchaCode)
          : captcha.CodeDigest == domain::captchaCodeDigest(captchaKey_, captchaCode);
  if (!matches) return platform::fail(ErrCaptchaMismatch);

  auto result = accounts_->Login(ctx, username, password);
  if (!result) {
    if (result.error().is(repository::ErrLoginRefused)) return platform::fail(ErrAuthFailed);
    return std::unexpected(result.error());
  }
  return result;
}

}  // namespace service
