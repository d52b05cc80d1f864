#pragma once
// Counts every block the program takes from the C heap (malloc, calloc, realloc; glibc's own allocator does
// the work), so a benchmark row can report the allocations of its work. Sanitized builds keep their own
// allocator: there the counter stays 0 and says nothing. Include from one source of each benchmark program.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vhbench {
inline std::atomic<int64_t> gHeapBlocks{0};
}  // namespace vhbench

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* malloc(std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
#endif
