#include "internal/platform/memory.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace platform {

void keepFreedMemory() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // One heap per processor: with a heap for each of the many threads that run handlers, each
  // keeping what it freed, a server under mixed load held more than twice as much.
  mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

}  // namespace platform
