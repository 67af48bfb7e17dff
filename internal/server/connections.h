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
// which wait for their next request or for the rest of its head. Reading threads update their
// own entry without the lock; the sweeps take it, so an entry's descriptor is open for as long
// as it is listed. A connection is ended by shutting its socket down, which makes its pending
// read or write fail on its own thread; its session then closes it there.
//
// A connection that waits for a request (idle) or for the rest of its head may be ended to
// make room. Ending it and its session taking the request on are one exchange of its phase,
// so either the request is refused unread or it is handled and answered: no handler runs for
// a connection already ended.
class Connections {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::int64_t kNever = INT64_MAX;

  enum class Phase : int {
    kBusy,   // reading a body, in the handler, writing the answer
    kIdle,   // waiting for the first byte of a request
    kHead,   // reading the rest of a request line and headers
    kEnded,  // ended by the server: the session closes it
  };

  struct Entry {
    // Steady-clock nanoseconds by which the connection's current step must end.
    std::atomic<std::int64_t> deadline{kNever};
    std::atomic<Phase> phase{Phase::kBusy};
    // Steady-clock nanoseconds since the connection has been in its phase.
    std::atomic<std::int64_t> since{0};
    // What the connection waits for until the deadline.
    std::atomic<Wait> wait{Wait::idle};
    int fd = -1;
    bool listed = false;
    std::list<Entry*>::iterator pos;

    // Enters `p`, idle or head, from now.
    void enter(Phase p) {
      since.store(now(), std::memory_order_relaxed);
      phase.store(p, std::memory_order_release);
    }
    // Moves from `from` to `to`; false when the connection was ended meanwhile.
    bool move(Phase from, Phase to) {
      if (to != Phase::kBusy) since.store(now(), std::memory_order_relaxed);
      return phase.compare_exchange_strong(from, to, std::memory_order_acq_rel);
    }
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
  // Ends the connection that has waited longest among the idle ones and those whose request
  // head has been under way for `stuckHead` or more; false when there is none.
  bool evict(std::chrono::nanoseconds stuckHead);
  // Ends every idle connection, or every connection with `all`.
  void endIdle(bool all = false);

  // Once set, connections close after their answer instead of waiting for another request.
  void beginClosing() { closing_.store(true, std::memory_order_relaxed); }
  bool closing() const { return closing_.load(std::memory_order_relaxed); }

 private:
  // Ends `e` when it is still in `from`; false when it has left that phase.
  static bool claim(Entry& e, Phase from);
  // Moves `e` from `from` to ended without shutting it down; false when it has left `from`.
  static bool take(Entry& e, Phase from);
  static void end(Entry& e);

  mutable std::mutex mu_;
  std::list<Entry*> entries_;
  std::atomic<std::size_t> count_{0};
  std::atomic<bool> closing_{false};
};

}  // namespace server
