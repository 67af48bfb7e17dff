#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "internal/repository/captcha_store.h"

namespace pocketbase {

// The captcha store of the PocketBase bundles: process memory only (captchas never reach
// PocketBase). Save drops the expired captchas and then, oldest first, those beyond `limit`
// (as the development store does), so right after a Save it can hold limit + 1. GetAndDelete
// drops nothing: it hands out an expired captcha that is still held, and the login judges
// expiry. Both take logarithmic time in the captchas held: expiry is found through an index
// ordered by time, age through the insertion order. Never fails.
class captchaStore : public repository::CaptchaStore {
 public:
  using Clock = std::function<platform::Time()>;

  explicit captchaStore(std::int64_t limit, Clock now = platform::Time::now);

  platform::Status Save(const platform::Context& ctx, const domain::Captcha& captcha) override;
  platform::Result<std::optional<domain::Captcha>> GetAndDelete(const platform::Context& ctx,
                                                                std::string_view id) override;

 private:
  struct captchaEntry;
  using Items = std::unordered_map<std::string, captchaEntry>;
  struct captchaEntry {
    domain::Captcha captcha;
    std::multimap<platform::Time, Items::iterator>::iterator byExpiry;
    std::list<Items::iterator>::iterator byAge;
  };

  // REQUIRES: mu_ held.
  void eraseLocked(Items::iterator it);

  std::mutex mu_;
  Items items_;
  std::multimap<platform::Time, Items::iterator> expiry_;  // soonest first
  std::list<Items::iterator> order_;                       // oldest first
  std::int64_t limit_;
  Clock now_;
};

}  // namespace pocketbase
