#include "internal/server/worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "internal/platform/crypto.h"

namespace server {

WorkerPool::WorkerPool(Options options) : options_(options) {}

WorkerPool::~WorkerPool() {
  shutdown();
}

platform::Status WorkerPool::start() {
  std::lock_guard lock(mu_);
  for (std::size_t i = threads_; i < options_.warm; ++i) {
    if (!spawnLocked()) break;
  }
  if (threads_ == 0) return platform::fail("server: cannot start worker threads");
  return {};
}

void WorkerPool::submit(Job job) {
  std::unique_lock lock(mu_);
  if (stopping_) return;
  if (idle_.empty()) {
    backlog_.push_back(std::move(job));
    // A thread that cannot be created now leaves the job to the next one that is free.
    if (threads_ < options_.max) spawnLocked();
    return;
  }
  Idle* worker = idle_.back();
  idle_.pop_back();
  lock.unlock();
  wake(*worker, std::move(job));
}

void WorkerPool::wake(Idle& worker, Job job) {
  // Notified under the worker's own lock: the worker cannot move on, and its mailbox cannot
  // go away, before this call is done with it.
  std::lock_guard lock(worker.mu);
  worker.job = std::move(job);
  worker.woken = true;
  worker.cv.notify_one();
}

void WorkerPool::shutdown() {
  std::deque<Job> dropped;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    dropped.swap(backlog_);
    for (Idle* worker : idle_) wake(*worker, nullptr);
    idle_.clear();
    gone_.wait(lock, [this] { return threads_ == 0; });
  }
  // The dropped jobs are destroyed here, outside the lock: they may own connections.
}

bool WorkerPool::spawnLocked() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, options_.stackBytes);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &WorkerPool::threadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  ++threads_;
  return true;
}

void* WorkerPool::threadMain(void* pool) {
  static_cast<WorkerPool*>(pool)->work();
  return nullptr;
}

bool WorkerPool::waitWoken(Idle& me, std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(me.mu);
  auto woken = [&me] { return me.woken; };
  if (!limit) {
    me.cv.wait(lock, woken);
  } else if (!me.cv.wait_for(lock, *limit, woken)) {
    return false;
  }
  me.woken = false;
  return true;
}

bool WorkerPool::awaitJob(Idle& me, std::unique_lock<std::mutex>& lock) {
  for (;;) {
    idle_.push_back(&me);
    std::optional<std::chrono::milliseconds> limit;
    if (threads_ > options_.warm) limit = options_.idle;
    lock.unlock();
    bool woken = waitWoken(me, limit);
    lock.lock();
    if (!woken) {
      if (auto self = std::ranges::find(idle_, &me); self != idle_.end()) {
        idle_.erase(self);
        if (threads_ > options_.warm) return false;
        continue;
      }
      // Handed a job, or told to stop, just as the wait ran out: the wake-up is due.
      lock.unlock();
      waitWoken(me, std::nullopt);
      lock.lock();
    }
    return static_cast<bool>(me.job);
  }
}

void WorkerPool::work() {
  Idle me;
  Job job;
  std::unique_lock lock(mu_);
  for (;;) {
    if (!backlog_.empty()) {
      job = std::move(backlog_.front());
      backlog_.pop_front();
    } else if (stopping_ || !awaitJob(me, lock)) {
      break;
    } else {
      job = std::move(me.job);
      me.job = nullptr;
    }
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
  // Nothing of this thread may run once shutdown() has returned and the process can exit.
  platform::crypto::releaseThreadState();
  --threads_;
  // Notified under the lock: shutdown() cannot return, and the pool cannot go away, before
  // this thread has let go of the mutex, and the thread touches nothing after that.
  if (threads_ == 0) gone_.notify_all();
}

}  // namespace server
