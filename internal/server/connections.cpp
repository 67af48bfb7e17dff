#include "internal/server/connections.h"

#include <sys/socket.h>

namespace server {

void Connections::add(Entry& e, int fd) {
  std::lock_guard lock(mu_);
  e.fd = fd;
  e.pos = entries_.insert(entries_.end(), &e);
  e.listed = true;
  count_.fetch_add(1, std::memory_order_relaxed);
}

void Connections::remove(Entry& e) {
  std::lock_guard lock(mu_);
  if (!e.listed) return;
  entries_.erase(e.pos);
  e.listed = false;
  count_.fetch_sub(1, std::memory_order_relaxed);
}

void Connections::end(Entry& e) {
  e.idle.store(false, std::memory_order_relaxed);
  e.deadline.store(kNever, std::memory_order_relaxed);
  ::shutdown(e.fd, SHUT_RDWR);
}

void Connections::sweep(const std::function<void(Wait)>& ended) {
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  for (Entry* e : entries_) {
    if (e->deadline.load(std::memory_order_relaxed) > t) continue;
    ended(e->wait.load(std::memory_order_relaxed));
    end(*e);
  }
}

bool Connections::evictIdle() {
  std::lock_guard lock(mu_);
  Entry* oldest = nullptr;
  for (Entry* e : entries_) {
    if (!e->idle.load(std::memory_order_relaxed)) continue;
    // The idle deadline is the same span after the wait began, so the earliest waited longest.
    if (!oldest || e->deadline.load(std::memory_order_relaxed) <
                       oldest->deadline.load(std::memory_order_relaxed))
      oldest = e;
  }
  if (!oldest) return false;
  end(*oldest);
  return true;
}

void Connections::endIdle(bool all) {
  std::lock_guard lock(mu_);
  for (Entry* e : entries_)
    if (all || e->idle.load(std::memory_order_relaxed)) end(*e);
}

}  // namespace server
