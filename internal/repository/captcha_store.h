#pragma once

#include <optional>
#include <string_view>

#include "internal/domain/captcha.h"
#include "internal/platform/context.h"
#include "internal/platform/error.h"

namespace repository {

// Keeps issued captchas in process memory until they are taken or dropped.
// Implementations serialise all access, so one captcha is handed out by GetAndDelete at most
// once however many threads ask for it.
class CaptchaStore {
 public:
  virtual ~CaptchaStore() = default;

  // Keeps `captcha` under its ID.
  virtual platform::Status Save(const platform::Context& ctx, const domain::Captcha& captcha) = 0;
  // Removes the captcha with `id` and returns it; nullopt (and no error) when there is none.
  // Judging expiry is the caller's task; a store may already have dropped expired captchas.
  virtual platform::Result<std::optional<domain::Captcha>> GetAndDelete(
      const platform::Context& ctx, std::string_view id) = 0;
};

}  // namespace repository
