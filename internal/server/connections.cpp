/*
 * Keeps the list of open connections and ends them from threads other than their own. Listing,
 * unlisting and the scans share one mutex, so an entry cannot be unlisted while a scan is shutting
 * its socket down. Sessions change phase and times without that mutex, so what a scan reads may
 * already be stale. An ended entry stays listed and counted until remove().
 */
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
  // After the first removal `pos` no longer points into the list, so a second erase would be
  // undefined behaviour.
  if (!e.listed) return;
  entries_.erase(e.pos);
  e.listed = false;
  count_.fetch_sub(1, std::memory_order_relaxed);
}

void Connections::end(Entry& e) {
  e.phase.store(Phase::kEnded, std::memory_order_release);
  // Later sweeps then pass over the entry, so its wait is not reported again before it is
  // unlisted.
  e.deadline.store(kNever, std::memory_order_relaxed);
  ::shutdown(e.fd, SHUT_RDWR);
}

bool Connections::take(Entry& e, Phase from) {
  return e.phase.compare_exchange_strong(from, Phase::kEnded, std::memory_order_acq_rel);
}

bool Connections::claim(Entry& e, Phase from) {
  if (!take(e, from)) return false;
  end(e);
  return true;
}

void Connections::sweep(const std::function<void(Wait)>& ended) {
  const std::int64_t t = now();
  std::lock_guard lock(mu_);
  for (Entry* e : entries_) {
    if (e->deadline.load(std::memory_order_relaxed) > t) continue;
    const Phase p = e->phase.load(std::memory_order_acquire);
    const Wait waited = e->wait.load(std::memory_order_relaxed);
    // A connection waiting for a request may just have taken one on: it goes only if not.
    if (p == Phase::kIdle || p == Phase::kHead) {
      // Told before the socket goes down, so that its client sees the count first.
      if (take(*e, p)) {
        ended(waited);
        end(*e);
      }
    } else if (p != Phase::kEnded) {
      ended(waited);
      end(*e);
    }
  }
}

bool Connections::evict(std::chrono::nanoseconds stuckHead) {
  std::lock_guard lock(mu_);
  for (;;) {
    const std::int64_t stuckSince = now() - stuckHead.count();
    Entry* oldest = nullptr;
    Phase oldestPhase = Phase::kBusy;
    std::int64_t oldestSince = kNever;
    for (Entry* e : entries_) {
      const Phase p = e->phase.load(std::memory_order_acquire);
      const std::int64_t since = e->since.load(std::memory_order_relaxed);
      // With `stuckHead` at 5 s, a head begun 6 s ago qualifies and one begun 2 s ago does not;
      // idle entries qualify at any age.
      const bool evictable = p == Phase::kIdle || (p == Phase::kHead && since <= stuckSince);
      if (evictable && since < oldestSince) {
        oldest = e;
        oldestPhase = p;
        oldestSince = since;
      }
    }
    if (oldest == nullptr) return false;
    // It may have moved on meanwhile: the next one is looked for then.
    if (claim(*oldest, oldestPhase)) return true;
  }
}

void Connections::endIdle(bool all) {
  std::lock_guard lock(mu_);
  for (Entry* e : entries_) {
    // With `all`, busy connections are cut off too, even mid-answer.
    if (all)
      end(*e);
    else
      claim(*e, Phase::kIdle);
  }
}

}  // namespace server
