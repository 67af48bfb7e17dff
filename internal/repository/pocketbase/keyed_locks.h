#pragma once

// Serialises work on one key (a block-type code, a term domain) within the process while
// work on other keys runs in parallel. A key's lock exists only while someone holds or waits
// for it.

#include <map>
#include <mutex>

namespace pocketbase {

template <class Key>
class KeyedLocks {
  struct Slot {
    std::mutex mu;
    int users = 0;
  };

 public:
  // Holds the lock of one key until destroyed.
  class Guard {
   public:
    Guard(KeyedLocks& owner, typename std::map<Key, Slot>::iterator slot)
        : owner_(owner), slot_(slot) {
      slot_->second.mu.lock();
    }
    ~Guard() {
      slot_->second.mu.unlock();
      owner_.release(slot_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    KeyedLocks& owner_;
    typename std::map<Key, Slot>::iterator slot_;
  };

  // Blocks until no other holder of `key` remains.
  [[nodiscard]] Guard lock(const Key& key) {
    typename std::map<Key, Slot>::iterator slot;
    {
      std::lock_guard g(mu_);
      slot = slots_.try_emplace(key).first;
      ++slot->second.users;
    }
    return Guard(*this, slot);
  }

 private:
  void release(typename std::map<Key, Slot>::iterator slot) {
    std::lock_guard g(mu_);
    if (--slot->second.users == 0) slots_.erase(slot);
  }

  std::mutex mu_;
  std::map<Key, Slot> slots_;  // map nodes stay put while other keys come and go
};

}  // namespace pocketbase
