#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/domain/captcha.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"
#include "internal/repository/captcha_store.h"

namespace service {

// The 32 characters a captcha code is drawn from: capitals without I and O, digits 2 to 9.
inline constexpr std::string_view kCaptchaAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// `length` characters of the alphabet, each drawn uniformly from the secure random source.
// Fails only when the random source does.
platform::Result<std::string> randomCode(std::size_t length);
// A random version-4 UUID in its 36-character lower-case text form.
platform::Result<std::string> newUUID();
// The captcha picture of `code`: one line of SVG, 120 by 48, three noise curves and one
// rotated letter per byte of the code.
std::string renderCaptchaSVG(std::string_view code);

// Makes captchas and keeps them in the captcha store. Holds no state of its own; safe from
// any thread.
class CaptchaService {
 public:
  using IDGenerator = std::function<platform::Result<std::string>()>;
  using Clock = std::function<platform::Time()>;

  CaptchaService(std::shared_ptr<repository::CaptchaStore> store, std::chrono::nanoseconds ttl,
                 IDGenerator newID = newUUID, Clock now = platform::Time::now);

  // A new captcha of four characters, stored and valid for the lifetime from now. Errors:
  // "captcha: generate code: ...", "captcha: generate id: ...", "captcha: save: ..."; nothing
  // is stored then.
  platform::Result<domain::Captcha> Generate(const platform::Context& ctx) const;

 private:
  std::shared_ptr<repository::CaptchaStore> store_;
  std::chrono::nanoseconds ttl_;
  IDGenerator newID_;
  Clock now_;
};

}  // namespace service
