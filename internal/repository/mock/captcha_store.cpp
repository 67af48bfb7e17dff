/*
 * Holds captchas in a map for look-up and in a queue for age, both guarded by one mutex. Saving
 * and taking both evict before they do their own work, and taking removes the entry, so a captcha
 * can be redeemed once. An id must be added to and removed from both containers together.
 */
#include "internal/repository/mock/captcha_store.h"

#include <algorithm>

namespace mock {

CaptchaStore::CaptchaStore(std::int64_t limit, Clock now) : limit_(limit), now_(std::move(now)) {}

void CaptchaStore::evictLocked(const platform::Time& now) {
  std::erase_if(order_, [&](const orderEntry& e) {
    // A captcha whose expiry equals the current time is still kept.
    if (!(e.expiresAt < now)) return false;
    items_.erase(e.id);
    return true;
  });
  // With limit 2 and three live captchas the oldest goes; the test for empty ends the loop under a
  // negative limit.
  while (static_cast<std::int64_t>(order_.size()) > limit_ && !order_.empty()) {
    items_.erase(order_.front().id);
    order_.pop_front();
  }
}

void CaptchaStore::removeFromOrderLocked(const std::string& id) {
  auto it =
      std::find_if(order_.begin(), order_.end(), [&](const orderEntry& e) { return e.id == id; });
  if (it != order_.end()) order_.erase(it);
}

platform::Status CaptchaStore::Save(const platform::Context&, const domain::Captcha& captcha) {
  std::lock_guard lock(mu_);
  evictLocked(now_());
  // A repeated identifier replaces the earlier captcha and takes its place as the newest.
  if (items_.contains(captcha.ID)) removeFromOrderLocked(captcha.ID);
  items_.insert_or_assign(captcha.ID, captcha);
  order_.push_back({captcha.ID, captcha.ExpiresAt});
  return {};
}

platform::Result<std::optional<domain::Captcha>> CaptchaStore::GetAndDelete(
    const platform::Context&, std::string_view id) {
  std::lock_guard lock(mu_);
  evictLocked(now_());
  auto it = items_.find(std::string(id));
  if (it == items_.end()) return std::nullopt;
  domain::Captcha captcha = std::move(it->second);
  items_.erase(it);
  removeFromOrderLocked(captcha.ID);
  return captcha;
}

}  // namespace mock
