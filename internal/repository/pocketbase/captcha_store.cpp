/*
 * Holds captchas in memory in one map by id, with two indexes into it, by expiry and by age. Each
 * Save and GetAndDelete takes mu_ for its whole run, and entries leave through eraseLocked, so the
 * three containers stay in step.
 */
#include "internal/repository/pocketbase/captcha_store.h"

namespace pocketbase {

captchaStore::captchaStore(std::int64_t limit, Clock now) : limit_(limit), now_(std::move(now)) {}

// The map entry goes last because it holds the positions of the other two.
void captchaStore::eraseLocked(Items::iterator it) {
  expiry_.erase(it->second.byExpiry);
  order_.erase(it->second.byAge);
  items_.erase(it);
}

platform::Status captchaStore::Save(const platform::Context&, const domain::Captcha& captcha) {
  std::lock_guard lock(mu_);
  const platform::Time now = now_();
  while (!expiry_.empty() && expiry_.begin()->first < now) eraseLocked(expiry_.begin()->second);
  while (static_cast<std::int64_t>(order_.size()) > limit_ && !order_.empty())
    eraseLocked(order_.front());
  // A repeated identifier replaces the earlier captcha and takes its place as the newest.
  if (auto old = items_.find(captcha.ID); old != items_.end()) eraseLocked(old);
  // Stored with empty positions first, since each index needs the entry to point at.
  auto it = items_.emplace(captcha.ID, captchaEntry{captcha, {}, {}}).first;
  it->second.byExpiry = expiry_.emplace(captcha.ExpiresAt, it);
  it->second.byAge = order_.insert(order_.end(), it);
  return {};
}

platform::Result<std::optional<domain::Captcha>> captchaStore::GetAndDelete(
    const platform::Context&, std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = items_.find(std::string(id));
  if (it == items_.end()) return std::nullopt;
  domain::Captcha captcha = std::move(it->second.captcha);
  eraseLocked(it);
  return captcha;
}

}  // namespace pocketbase
