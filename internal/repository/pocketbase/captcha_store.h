#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal/repository/captcha_store.h"

namespace pocketbase {

// The captcha store of the PocketBase bundles: process memory only (captchas never reach
// PocketBase), bounded by the captcha lifetime alone: expired entries leave on the next Save.
// GetAndDelete hands out an expired captcha that is still held; the login judges expiry.
// Never fails.
class captchaStore : public repository::CaptchaStore {
 public:
  using Clock = std::function<platform::Time()>;

  explicit captchaStore(Clock now = platform::Time::now);

  platform::Status Save(const platform::Context& ctx, const domain::Captcha& captcha) override;
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context& ctx,
                                                                std::string_view id) override;

 private:
  struct captchaEntry {
    domain::Captcha captcha;
    platform::Time expiresAt;
  };

  std::mutex mu_;
  std::unordered_map<std::string, captchaEntry> items_;
  Clock now_;
};

}  // namespace pocketbase
