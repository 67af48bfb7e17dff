/*
 * Limits failed logins with two bounded tables, one keyed by user and client together, one by
 * client alone. Admit books a failure in both before the password is checked; Succeeded or
 * Abandoned then takes it back, and without either it stands. Each table joins a list in order of
 * use to an index of list iterators, and the two must change together. One mutex covers both
 * tables, while digests and clock reads stay outside it.
 */
#include "internal/service/login_throttle.h"

#include <algorithm>

#include "internal/platform/crypto.h"

namespace service {

namespace {

// The client address and a digest of the user name: a pair takes the same small room
// whatever name a client sends.
std::string pairKey(std::string_view user, std::string_view client) {
  auto digest = platform::crypto::sha256(user);
  std::string key(client);
  // The digest adds 32 raw bytes, so a key is 33 bytes longer than the address.
  key += '\n';
  key.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return key;
}

}  // namespace

LoginThrottle::Table::Entry* LoginThrottle::Table::find(const std::string& key, TimePoint now) {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  // splice relinks the node without invalidating iterators, so the index stays right.
  entries_.splice(entries_.begin(), entries_, it->second);
  Entry& e = *it->second;
  // Only the count is cleared; fail sets the new window start at the next failure.
  if (now - e.windowStart >= window_) e.failures = 0;
  return &e;
}

bool LoginThrottle::Table::refused(const Entry& e, TimePoint now) const {
  return e.failures >= maxFailures_ && now - e.windowStart < window_;
}

std::chrono::seconds LoginThrottle::Table::waitOf(const Entry* e, TimePoint now) const {
  if (e == nullptr || !refused(*e, now)) return std::chrono::seconds(0);
  auto left = e->windowStart + window_ - now;
  // Rounded up, so 1.2 seconds left is answered as 2. Zero would mean the attempt may proceed.
  return std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(1));
}

std::chrono::seconds LoginThrottle::Table::wait(const std::string& key, TimePoint now) {
  if (!counts()) return std::chrono::seconds(0);
  return waitOf(find(key, now), now);
}

std::chrono::seconds LoginThrottle::Table::makeRoom(TimePoint now) {
  // The test for empty lets even a capacity of 0 hold one entry, and ensures the scan below sees
  // at least one.
  if (entries_.empty() || entries_.size() < capacity_) return std::chrono::seconds(0);
  // The least recently used entry that is not refused goes.
  const Entry* firstFree = nullptr;
  for (auto it = entries_.end(); it != entries_.begin();) {
    --it;
    if (!refused(*it, now)) {
      // The index goes first, because the key is read from the node erased next.
      index_.erase(it->key);
      entries_.erase(it);
      return std::chrono::seconds(0);
    }
    if (firstFree == nullptr || it->windowStart < firstFree->windowStart) firstFree = &*it;
  }
  // All entries share one window length, so the earliest start is the first to pass.
  return waitOf(firstFree, now);
}

std::chrono::seconds LoginThrottle::Table::fail(const std::string& key, TimePoint now) {
  if (!counts()) return std::chrono::seconds(0);
  Entry* e = find(key, now);
  if (e == nullptr) {
    if (auto full = makeRoom(now); full.count() > 0) return full;
    entries_.push_front(Entry{key, 0, now});
    index_.emplace(key, entries_.begin());
    e = &entries_.front();
  }
  // The window runs from the first failure; later ones do not extend it.
  if (e->failures == 0) e->windowStart = now;
  ++e->failures;
  return std::chrono::seconds(0);
}

void LoginThrottle::Table::undo(const std::string& key, bool all) {
  auto it = index_.find(key);
  if (it == index_.end()) return;
  if (all) {
    entries_.erase(it->second);
    index_.erase(it);
  } else if (it->second->failures > 0) {
    // The count may already be 0 if the window passed after the attempt was admitted.
    --it->second->failures;
  }
}

LoginThrottle::LoginThrottle(Settings settings, Clock now)
    : now_(std::move(now)),
      pairs_(settings.maxFailures, settings.window, settings.capacity),
      clients_(settings.maxClientFailures, settings.window, settings.capacity) {}

std::chrono::seconds LoginThrottle::Admit(std::string_view user, std::string_view client) {
  if (!pairs_.counts() && !clients_.counts()) return std::chrono::seconds(0);
  const std::string key = pairKey(user, client);
  const std::string address(client);
  const auto now = now_();
  std::lock_guard lock(mu_);
  // Both tables are asked before either counts, and the longer wait wins.
  if (auto wait = std::max(pairs_.wait(key, now), clients_.wait(address, now)); wait.count() > 0)
    return wait;
  if (auto full = pairs_.fail(key, now); full.count() > 0) return full;
  if (auto full = clients_.fail(address, now); full.count() > 0) {
    // The address table had no room, so the pair's booking is taken back and the refused attempt
    // leaves no count.
    pairs_.undo(key, false);
    return full;
  }
  return std::chrono::seconds(0);
}

std::chrono::seconds LoginThrottle::RetryAfter(std::string_view user, std::string_view client) {
  const std::string key = pairKey(user, client);
  const std::string address(client);
  const auto now = now_();
  std::lock_guard lock(mu_);
  return std::max(pairs_.wait(key, now), clients_.wait(address, now));
}

void LoginThrottle::Succeeded(std::string_view user, std::string_view client) {
  const std::string key = pairKey(user, client);
  std::lock_guard lock(mu_);
  pairs_.undo(key, true);
  // Takes back this attempt only; the address keeps its other failures, so one good login does not
  // clear them.
  clients_.undo(std::string(client), false);
}

void LoginThrottle::Abandoned(std::string_view user, std::string_view client) {
  const std::string key = pairKey(user, client);
  std::lock_guard lock(mu_);
  pairs_.undo(key, false);
  clients_.undo(std::string(client), false);
}

std::size_t LoginThrottle::size() const {
  std::lock_guard lock(mu_);
  return pairs_.size();
}

}  // namespace service
