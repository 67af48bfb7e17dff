#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "internal/server/server.h"

namespace server {

// The open client connections: how many there are, when each must have made progress, and
// which wait idle for their next request. Reading threads update their own entry without the
// lock; the sweeps take it, so an entry's descriptor is open for as long as it is listed.
// A connection is ended by shutting its socket down, which makes its pending read or write
// fail on its own thread; its session then closes it there.
class Connections {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::int64_t kNever = INT64_MAX;

  struct Entry {
    // Steady-clock nanoseconds by which the connection's current step must end.
    std::atomic<std::int64_t> deadline{kNever};
    // What the connection waits for until the deadline.
    std::atomic<Wait> wait{Wait::idle};
    // Waiting for the first byte of a request: may be ended to make room.
    std::atomic<bool> idle{false};
    int fd = -1;
    bool listed = false;
    std::list<Entry*>::iterator pos;
  };

  static std::int64_t now() { return Clock::now().time_since_epoch().count(); }
  static std::int64_t after(std::chrono::nanoseconds d) { return now() + d.count(); }

  // Lists `e` for the descriptor `fd`.
  void add(Entry& e, int fd);
  // Unlists `e`; call before its descriptor is closed. Idempotent.
  void remove(Entry& e);
  std::size_t size() const { return count_.load(std::memory_order_relaxed); }

  // Ends every connection past its deadline, telling `ended` what each waited for.
  void sweep(const std::function<void(Wait)>& ended);
  // Ends the idle connection that has waited longest; false when none is idle.
  bool evictIdle();
  // Ends every idle connection, or every connection with `all`.
  void endIdle(bool all = false);

  // Once set, connections close after their answer instead of waiting for another request.
  void beginClosing() { closing_.store(true, std::memory_order_relaxed); }
  bool closing() const { return closing_.load(std::memory_order_relaxed); }

 private:
  static void end(Entry& e);

  mutable std::mutex mu_;
  std::list<Entry*> entries_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> closing_{false};
};

}  // namespace server
