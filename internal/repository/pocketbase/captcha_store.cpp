#include "internal/repository/pocketbase/captcha_store.h"

namespace pocketbase {

captchaStore::captchaStore(Clock now) : now_(std::move(now)) {}

platform::Status captchaStore::Save(const platform::Context&, const domain::Captcha& captcha) {
  std::lock_guard lock(mu_);
  const platform::Time now = now_();
  std::erase_if(items_, [&](const auto& item) { return item.second.expiresAt < now; });
  items_.insert_or_assign(captcha.ID, captchaEntry{captcha, captcha.ExpiresAt});
  return {};
}

platform::Result<std::optional<domain::Captcha>> captchaStore::GetAndDelete(
    const platform::Context&, std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = items_.find(std::string(id));
  if (it == items_.end()) return std::nullopt;
  domain::Captcha captcha = std::move(it->second.captcha);
  items_.erase(it);
  return captcha;
}

}  // namespace pocketbase
