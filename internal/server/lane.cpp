#include "internal/server/lane.h"

#include <exception>
#include <string>

#include "internal/platform/log.h"

namespace server {

Lane::Lane(WorkerPool& pool) : pool_(pool), guard_(ioc_.get_executor()) {}

bool Lane::watch() {
  std::uint64_t state = state_.load(std::memory_order_relaxed);
  std::uint64_t finished = finished_.load(std::memory_order_relaxed);
  bool stalled = threads(state) > 0 && busy(state) == threads(state);
  // Stalled now and at the previous tick with no handler finished in between: every thread has
  // been held for a whole tick (a thread added then took a handler that has not finished
  // since). Requests queued behind blocked handlers thus get a thread a tick each.
  if (stalled && seenStalled_ && finished == seenFinished_) addThread();
  seenStalled_ = stalled;
  seenFinished_ = finished;
  return busy(state) > 0;
}

void Lane::addThread() {
  state_.fetch_add(kThread, std::memory_order_relaxed);
  pool_.submit([this] { run(); });
}

void Lane::run() {
  for (;;) {
    try {
      // Runs one completion handler; none only once stopped (the work guard keeps the loop
      // from running out).
      if (ioc_.run_one() == 0) break;
    } catch (const std::exception& e) {
      // Ends only that handler, and the connection it served, never the lane.
      platform::logLine(std::string("[server] I/O error: ") + e.what());
    }
    if (leaveIfSpare()) return;
  }
  state_.fetch_sub(kThread, std::memory_order_relaxed);
}

bool Lane::leaveIfSpare() {
  std::uint64_t state = state_.load(std::memory_order_relaxed);
  while (threads(state) - busy(state) > 1) {
    if (state_.compare_exchange_weak(state, state - kThread, std::memory_order_relaxed))
      return true;
  }
  return false;
}

}  // namespace server
