#pragma once

namespace platform {

// A large request (a room's compile: a body of half a megabyte, an answer of over one) takes
// blocks of a megabyte and more and gives them back at its end. By default the allocator hands
// such blocks back to the system at once (unmapped, or trimmed off the top of a thread's heap),
// so that the next request faults every page in again: a fifth of such a request's CPU time.
// After this call blocks up to 32 MB come from the heaps, and a heap keeps up to 64 MB free at
// its top; what a process holds is then about its peak use. The heaps are as many as the
// processors, not as the threads, so that what they keep is bounded by the processors.
void keepFreedMemory();

}  // namespace platform
