#include "internal/service/login_throttle.h"

#include <array>

#include "internal/platform/crypto.h"

namespace service {

namespace {

// The client address and a digest of the user name: a pair takes the same small room
// whatever name a client sends.
std::string pairKey(std::string_view user, std::string_view client) {
  auto digest = platform::crypto::sha256(user);
  std::string key(client);
  key += '\n';
  key.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return key;
}

}  // namespace

LoginThrottle::LoginThrottle(Settings settings, Clock now)
    : settings_(settings), now_(std::move(now)) {}

LoginThrottle::Entry* LoginThrottle::findLocked(const std::string& key,
                                                std::chrono::steady_clock::time_point now) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  Entry& e = *it->second;
  if (now - e.windowStart >= settings_.window) e.failures = 0;
  return &e;
}

std::chrono::seconds LoginThrottle::waitLocked(const Entry* e,
                                               std::chrono::steady_clock::time_point now) const {
  if (e == nullptr || e->failures < settings_.maxFailures) return std::chrono::seconds(0);
  auto left = e->windowStart + settings_.window - now;
  return std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(1));
}

std::chrono::seconds LoginThrottle::Admit(std::string_view user, std::string_view client) {
  if (settings_.maxFailures <= 0) return std::chrono::seconds(0);
  const std::string key = pairKey(user, client);
  const auto now = now_();
  std::lock_guard lock(mu_);
  Entry* e = findLocked(key, now);
  if (auto wait = waitLocked(e, now); wait.count() > 0) return wait;
  if (e == nullptr) {
    if (!entries_.empty() && entries_.size() >= settings_.capacity) {
      index_.erase(entries_.back().key);
      entries_.pop_back();
    }
    entries_.push_front(Entry{key, 0, now});
    index_.emplace(key, entries_.begin());
    e = &entries_.front();
  }
  if (e->failures == 0) e->windowStart = now;
  ++e->failures;
  return std::chrono::seconds(0);
}

std::chrono::seconds LoginThrottle::RetryAfter(std::string_view user, std::string_view client) {
  if (settings_.maxFailures <= 0) return std::chrono::seconds(0);
  const std::string key = pairKey(user, client);
  const auto now = now_();
  std::lock_guard lock(mu_);
  return waitLocked(findLocked(key, now), now);
}

void LoginThrottle::Succeeded(std::string_view user, std::string_view client) {
  const std::string key = pairKey(user, client);
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return;
  entries_.erase(it->second);
  index_.erase(it);
}

void LoginThrottle::Abandoned(std::string_view user, std::string_view client) {
  const std::string key = pairKey(user, client);
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it != index_.end() && it->second->failures > 0) --it->second->failures;
}

std::size_t LoginThrottle::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace service
