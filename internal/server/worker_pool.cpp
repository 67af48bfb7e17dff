#include "internal/server/worker_pool.h"

#include <pthread.h>

#include <utility>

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
  std::lock_guard lock(mu_);
  if (stopping_) return;
  jobs_.push_back(std::move(job));
  // Idle threads already woken but not yet running count as idle until they take a job,
  // so a queue longer than the idle count means every thread is busy.
  if (jobs_.size() > idle_ && threads_ < options_.max) spawnLocked();
  wake_.notify_one();
}

void WorkerPool::shutdown() {
  std::deque<Job> dropped;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    dropped.swap(jobs_);
    wake_.notify_all();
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
  ++idle_;
  return true;
}

void* WorkerPool::threadMain(void* pool) {
  static_cast<WorkerPool*>(pool)->work();
  return nullptr;
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      bool spare = threads_ > options_.warm;
      if (spare) {
        if (!wake_.wait_for(lock, options_.idle, [this] { return !jobs_.empty() || stopping_; }) &&
            threads_ > options_.warm)
          break;
      } else {
        wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      }
      continue;
    }
    if (stopping_) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    --idle_;
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    ++idle_;
  }
  --idle_;
  --threads_;
  // Notified under the lock: shutdown() cannot return, and the pool cannot go away, before
  // this thread has let go of the mutex, and the thread touches nothing after that.
  if (threads_ == 0) gone_.notify_all();
}

}  // namespace server
