#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>

#include "internal/server/worker_pool.h"

namespace server {

// One event loop serving a share of the connections. Handlers run inline on the threads that
// run the loop, so a request costs no hand-off between threads. Normally one thread runs a
// lane. So that a handler blocked on a remote service does not hold up the lane's other
// connections, watch(), called at a steady tick, takes another thread from the pool into the
// lane when every thread of the lane has been inside its handler since the previous tick; a
// thread leaves the lane again, after its handler, when another one of the lane is free.
//
// The threads come from `pool`, whose shutdown() waits for them after stop().
class Lane {
 public:
  explicit Lane(WorkerPool& pool);
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  boost::asio::io_context& context() { return ioc_; }

  // Starts the lane's first thread.
  void start() { addThread(); }

  // Bracket a handler's run on one of the lane's threads.
  void enterHandler() { state_.fetch_add(kBusy, std::memory_order_relaxed); }
  void leaveHandler() {
    state_.fetch_sub(kBusy, std::memory_order_relaxed);
    finished_.fetch_add(1, std::memory_order_relaxed);
  }

  // Adds a thread when the lane has been stalled in handlers since the previous call. True
  // when a handler is running. Called from one thread only.
  bool watch();

  // Makes the lane's threads return once out of their handlers.
  void stop() { ioc_.stop(); }

 private:
  // Counts of the lane's threads and of those inside a handler, in one word so that a thread
  // can leave only while another stays free.
  static constexpr std::uint64_t kBusy = 1;
  static constexpr std::uint64_t kThread = std::uint64_t{1} << 32;
  static std::uint64_t threads(std::uint64_t state) { return state >> 32; }
  static std::uint64_t busy(std::uint64_t state) { return state & (kThread - 1); }

  void addThread();
  // On a pool thread: runs the loop until stopped or this thread is spare.
  void run();
  // True when the calling thread, out of its handler, has left the lane.
  bool leaveIfSpare();

  WorkerPool& pool_;
  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::uint64_t> finished_{0};  // handlers completed
  // watch()'s view at the previous tick.
  std::uint64_t seenFinished_ = 0;
  bool seenStalled_ = false;
};

}  // namespace server
