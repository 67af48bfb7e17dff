#pragma once

#include <atomic>
#include <cstddef>

namespace server {

// The memory that request bodies hold, all connections together, kept within a budget: a body
// takes room before its buffer grows and gives it back when the request is done. Safe from
// any thread.
class BodyMemory {
 public:
  explicit BodyMemory(std::size_t budget) : budget_(budget) {}

  // Takes `n` bytes; false, taking nothing, when that would pass the budget.
  bool take(std::size_t n) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
      if (n > budget_ || held > budget_ - n) return false;
    } while (!held_.compare_exchange_weak(held, held + n, std::memory_order_relaxed));
    return true;
  }
  // Takes `n` bytes already in use, whatever the budget says.
  void add(std::size_t n) { held_.fetch_add(n, std::memory_order_relaxed); }
  void give(std::size_t n) { held_.fetch_sub(n, std::memory_order_relaxed); }

  std::size_t held() const { return held_.load(std::memory_order_relaxed); }
  std::size_t budget() const { return budget_; }

 private:
  const std::size_t budget_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace server
