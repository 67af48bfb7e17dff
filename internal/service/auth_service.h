#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/domain/login.h"
#include "internal/platform/clock.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/auth_repository.h"
#include "internal/repository/captcha_store.h"
#include "internal/service/login_throttle.h"

namespace service {

PLATFORM_NAMED_ERROR(ErrAuthRequired, "用户名和密码不能为空");
PLATFORM_NAMED_ERROR(ErrCaptchaRequired, "请输入验证码");
PLATFORM_NAMED_ERROR(ErrCaptchaNotFound, "验证码不存在或已失效");
PLATFORM_NAMED_ERROR(ErrCaptchaExpired, "验证码已过期，请刷新后重试");
PLATFORM_NAMED_ERROR(ErrCaptchaMismatch, "验证码错误，请重新输入");
PLATFORM_NAMED_ERROR(ErrAuthFailed, "用户名或密码错误");
PLATFORM_NAMED_ERROR(ErrLoginThrottled, "登录失败次数过多，请稍后再试");

// Logs users in: checks the captcha, then the credentials against the account store, with
// the failed logins of each user name and client address counted by the throttle (when
// there is one). Safe from any thread.
class AuthService {
 public:
  using Clock = std::function<platform::Time()>;

  // `captchaKey`: the key of the code digests a shared captcha store keeps (CodeDigest).
  AuthService(std::shared_ptr<repository::AuthRepository> accounts,
              std::shared_ptr<repository::CaptchaStore> captchas, Clock now = platform::Time::now,
              std::shared_ptr<LoginThrottle> throttle = nullptr, std::string captchaKey = {});

  // In this order: ErrAuthRequired (user name or password empty), ErrCaptchaRequired (captcha
  // id or code empty), then the captcha is taken from the store for good (a store error is
  // returned as it is): ErrCaptchaNotFound, ErrCaptchaExpired, ErrCaptchaMismatch; then
  // ErrLoginThrottled, without a look at the password, while `username` is refused from
  // `client` (the client's address); then the account store: ErrAuthFailed when it refuses
  // the credentials (a failure counted for the pair), its own error when it fails otherwise.
  // A success clears the pair's failures. Never logs the password.
  platform::Result<domain::LoginResult> Login(const platform::Context& ctx,
                                              std::string_view username, std::string_view password,
                                              std::string_view captchaID,
                                              std::string_view captchaCode,
                                              std::string_view client = {}) const;

  // After ErrLoginThrottled: the time until `username` may try again from `client` (at least
  // one second while it is refused).
  std::chrono::seconds RetryAfter(std::string_view username, std::string_view client) const;

 private:
  std::shared_ptr<repository::AuthRepository> accounts_;
  std::shared_ptr<repository::CaptchaStore> captchas_;
  Clock now_;
  std::shared_ptr<LoginThrottle> throttle_;
  std::string captchaKey_;
};

}  // namespace service
