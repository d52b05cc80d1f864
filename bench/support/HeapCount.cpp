// The C heap's entry points of the benchmark program, counting each block (HeapCount.h). Not part of a
// sanitized build (bench/CMakeLists.txt), whose allocator is the sanitizer's.
#include "HeapCount.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* malloc(std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    ++vhbench::gThreadHeapBlocks;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    ++vhbench::gThreadHeapBlocks;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
    vhbench::gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    ++vhbench::gThreadHeapBlocks;
    return __libc_realloc(block, size);
}
