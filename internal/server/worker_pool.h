#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "internal/platform/error.h"

namespace server {

// The threads that run request handlers, apart from the I/O threads, so that a handler
// blocked on a remote service holds up only its own request. The pool keeps `warm` threads
// and grows on demand up to `max`, so a job waits for a free thread only when `max` are
// busy; threads above `warm` leave after `idle` without work. Every thread has a stack of
// `stackBytes`, enough for the recursive walks of deeply nested request bodies.
//
// A job goes straight to the idle thread that ran last (its stack and caches are warm) and
// wakes only that thread. Jobs must not throw.
//
// Thread-safe. shutdown() and the destructor wait for the running jobs, so a job may use
// anything that outlives the pool.
class WorkerPool {
 public:
  using Job = std::move_only_function<void()>;

  struct Options {
    std::size_t warm = 64;
    std::size_t max = 4096;
    std::size_t stackBytes = std::size_t{64} << 20;
    std::chrono::milliseconds idle = std::chrono::seconds(30);
  };

  explicit WorkerPool(Options options);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Starts the warm threads. Fails when not even one thread can be started.
  platform::Status start();

  // Runs `job` on a pool thread. After shutdown() the job is dropped unrun.
  void submit(Job job);

  // Drops the jobs that have not started, waits for the running ones and ends every thread.
  // Idempotent; must not be called from a job.
  void shutdown();

 private:
  // A waiting thread's mailbox: a job handed to it, or none at shutdown. Guarded by its
  // own mutex, so waking one thread does not contend on the pool's.
  struct Idle {
    std::mutex mu;
    std::condition_variable cv;
    bool woken = false;
    Job job;
  };

  static void* threadMain(void* pool);
  // REQUIRES: mu_ held. False when the thread could not be created.
  bool spawnLocked();
  void work();
  // REQUIRES: `lock` holds mu_, as it does again on return. Parks the calling thread until a
  // job is handed to `me`; false when the thread is to end instead (at shutdown, or a spare
  // thread idle for too long).
  bool awaitJob(Idle& me, std::unique_lock<std::mutex>& lock);
  static void wake(Idle& worker, Job job);
  // Waits until `me` is woken, at most `limit` when given; false when that ran out.
  static bool waitWoken(Idle& me, std::optional<std::chrono::milliseconds> limit);

  const Options options_;
  std::mutex mu_;
  std::condition_variable gone_;
  std::vector<Idle*> idle_;  // the thread that waited last is at the back
  std::deque<Job> backlog_;  // jobs that found no idle thread
  std::size_t threads_ = 0;
  bool stopping_ = false;
};

}  // namespace server
