#pragma once

// Heap in use by the whole test process, where the server under test runs too: for tests that
// bound the memory a request takes.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the AddressSanitizer runtime; its header does not ship with the compiler here.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace apitest {

// Heap bytes in use by the whole process now.
inline std::size_t allocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The most heap in use while `work` runs, above what was in use before, sampled every
// millisecond.
template <class Work>
std::size_t peakGrowth(Work work) {
  const std::size_t before = allocatedBytes();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{before};
  std::thread sampler([&] {
    while (!done) {
      std::size_t now = allocatedBytes();
      if (now > peak) peak = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  work();
  done = true;
  sampler.join();
  return peak > before ? peak - before : 0;
}

}  // namespace apitest
