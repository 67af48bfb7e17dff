#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace service {

// Counts failed logins per pair of user name and client address, so that one client cannot
// try passwords for a user without end, nor lock that user out for clients elsewhere. A pair
// whose failures reach `maxFailures` within `window` of its first failure is refused until
// that window has passed; a success starts the pair afresh. At most `capacity` pairs are
// held: the pair used least recently makes room for a new one. Safe from any thread.
class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Settings {
    std::int64_t maxFailures = 5;  // 0 or less: nothing is ever refused
    std::chrono::nanoseconds window = std::chrono::minutes(15);
    std::size_t capacity = 10000;
  };

  explicit LoginThrottle(Settings settings, Clock now = std::chrono::steady_clock::now);

  // Lets an attempt of `user` from `client` check its password, counted as a failure from
  // now on unless Succeeded or Abandoned follows: concurrent attempts of one pair cannot
  // slip past the limit together. Returns zero then; while the pair is refused, the time
  // until it may try again (at least one second) and nothing is counted.
  std::chrono::seconds Admit(std::string_view user, std::string_view client);
  // The time until a refused pair may try again (at least one second); zero when it may.
  std::chrono::seconds RetryAfter(std::string_view user, std::string_view client);
  // The admitted attempt proved the password: the pair's failures are forgotten.
  void Succeeded(std::string_view user, std::string_view client);
  // The admitted attempt reached no verdict (the account store failed): it is not counted.
  void Abandoned(std::string_view user, std::string_view client);

  // Pairs held.
  std::size_t size() const;

 private:
  struct Entry {
    std::string key;
    std::int64_t failures = 0;
    std::chrono::steady_clock::time_point windowStart;
  };
  using Entries = std::list<Entry>;

  // The held pair of `key` with a window that has not passed (an old one is started afresh),
  // or nullptr. Moves it to the front. Requires mu_.
  Entry* findLocked(const std::string& key, std::chrono::steady_clock::time_point now);
  std::chrono::seconds waitLocked(const Entry* e, std::chrono::steady_clock::time_point now) const;

  const Settings settings_;
  const Clock now_;
  mutable std::mutex mu_;
  Entries entries_;  // most recently used first
  std::unordered_map<std::string, Entries::iterator> index_;
};

}  // namespace service
