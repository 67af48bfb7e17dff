#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal/repository/captcha_store.h"

namespace mock {

// The development captcha store: memory only, bounded. Every operation first drops the
// expired captchas and then, oldest first, those beyond `limit`; so right after a Save it can
// hold limit + 1. An expired captcha is therefore reported absent. Never fails.
class CaptchaStore : public repository::CaptchaStore {
 public:
  using Clock = std::function<platform::Time()>;

  explicit CaptchaStore(std::int64_t limit, Clock now = platform::Time::now);

  platform::Status Save(const platform::Context& ctx, const domain::Captcha& captcha) override;
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context& ctx,
                                                                std::string_view id) override;

 private:
  // REQUIRES: mu_ held.
  void evictLocked(const platform::Time& now);
  void removeFromOrderLocked(const std::string& id);

  // An identifier in insertion order with its captcha's expiry, so the scan for expired
  // captchas compares times without looking each one up.
  struct orderEntry {
    std::string id;
    platform::Time expiresAt;
  };

  std::mutex mu_;
  std::unordered_map<std::string, domain::Captcha> items_;
  std::deque<orderEntry> order_;  // oldest first
  std::int64_t limit_;
  Clock now_;
};

}  // namespace mock
