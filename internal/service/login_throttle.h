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
// try passwords for a user without end, nor lock that user out for clients elsewhere, and per
// client address whatever the user names, so that one client cannot try many users either. A
// pair (an address) whose failures reach `maxFailures` (`maxClientFailures`) within `window` of
// its first failure is refused until that window has passed; a success starts the pair afresh
// but still counts for the address. Each table holds at most `capacity` entries: the one used
// least recently makes room for a new one, but a refused entry is never forgotten before its
// window has passed; when every entry of a table is refused, new ones are refused too until
// the first of those windows passes. Safe from any thread.
class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  struct Settings {
    std::int64_t maxFailures = 5;  // 0 or less: nothing is ever refused
    std::chrono::nanoseconds window = std::chrono::minutes(15);
    std::size_t capacity = 10000;
    std::int64_t maxClientFailures = 100;  // 0 or less: addresses are not counted
  };

  explicit LoginThrottle(Settings settings, Clock now = std::chrono::steady_clock::now);

  // Lets an attempt of `user` from `client` check its password, counted as a failure from
  // now on unless Succeeded or Abandoned follows: concurrent attempts of one pair cannot
  // slip past the limit together. Returns zero then; while the pair or the address is
  // refused, the time until it may try again (at least one second) and nothing is counted.
  std::chrono::seconds Admit(std::string_view user, std::string_view client);
  // The time until a refused pair may try again (at least one second); zero when it may.
  std::chrono::seconds RetryAfter(std::string_view user, std::string_view client);
  // The admitted attempt proved the password: the pair's failures are forgotten, and the
  // attempt does not count for the address.
  void Succeeded(std::string_view user, std::string_view client);
  // The admitted attempt reached no verdict (the account store failed): it is not counted.
  void Abandoned(std::string_view user, std::string_view client);

  // Pairs held.
  std::size_t size() const;

 private:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Failure counts by key, most recently used first. Not locked itself.
  class Table {
   public:
    Table(std::int64_t maxFailures, std::chrono::nanoseconds window, std::size_t capacity)
        : maxFailures_(maxFailures), window_(window), capacity_(capacity) {}

    bool counts() const { return maxFailures_ > 0; }
    // The time until `key` may try again; zero when it may.
    std::chrono::seconds wait(const std::string& key, TimePoint now);
    // Counts a failure of `key`. When the table is full of refused keys, counts nothing and
    // returns the time until the first of them may try again; zero otherwise.
    std::chrono::seconds fail(const std::string& key, TimePoint now);
    // Takes back one failure of `key`, or all of them.
    void undo(const std::string& key, bool all);
    std::size_t size() const { return entries_.size(); }

   private:
    struct Entry {
      std::string key;
      std::int64_t failures = 0;
      TimePoint windowStart;
    };
    using Entries = std::list<Entry>;

    // The held entry of `key` with a window that has not passed (an old one is started
    // afresh), or nullptr. Moves it to the front.
    Entry* find(const std::string& key, TimePoint now);
    bool refused(const Entry& e, TimePoint now) const;
    std::chrono::seconds waitOf(const Entry* e, TimePoint now) const;
    // Makes room for one more entry; the wait of the first refused entry when every held
    // one is refused.
    std::chrono::seconds makeRoom(TimePoint now);

    const std::int64_t maxFailures_;
    const std::chrono::nanoseconds window_;
    const std::size_t capacity_;
    Entries entries_;
    std::unordered_map<std::string, Entries::iterator> index_;
  };

  const Clock now_;
  mutable std::mutex mu_;
  Table pairs_;
  Table clients_;
};

}  // namespace service
