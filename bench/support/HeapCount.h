#pragma once
// Counts every block the program takes from the C heap (malloc, calloc, realloc; glibc's own allocator does
// the work, support/HeapCount.cpp), so a benchmark row can report the allocations of its work. Sanitized
// builds keep their own allocator: there the counter stays 0 and says nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vhbench {
inline std::atomic<int64_t> gHeapBlocks{0};
// The same count, of the calling thread only: for a row whose program has threads of its own allocating beside
// the measured one.
inline thread_local int64_t gThreadHeapBlocks = 0;
}  // namespace vhbench
