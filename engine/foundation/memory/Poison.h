#pragma once

#include <cstddef>
#include <cstdint>

// Marks memory that the engine's own allocators hold but have not handed out (free blocks, unused
// page space, released scratch memory), so that AddressSanitizer reports any access to it as a
// "use-after-poison". Both functions do nothing unless the build has AddressSanitizer.
//
// The sanitizer tracks memory in 8-byte granules, and a granule can only be addressable from its
// start up to some byte: poisoning a range whose start is not 8-byte aligned leaves the bytes before
// it in that granule addressable, and a range whose end is not aligned has its last granule poisoned
// only when the bytes behind the range are poisoned too. An allocator therefore poisons what it holds
// and unpoisons what it hands out, and reads its own bookkeeping in poisoned memory either after
// unpoisoning it or through accesses the sanitizer does not check (VH_NO_SANITIZE_ADDRESS).

#if defined(__SANITIZE_ADDRESS__)
#define VH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VH_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VH_ADDRESS_SANITIZER
#define VH_ADDRESS_SANITIZER 0
#endif

#if VH_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
// A function whose own memory accesses the sanitizer does not check.
#define VH_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address))
#else
#define VH_NO_SANITIZE_ADDRESS
#endif

inline void PoisonMemory(void* memory, size_t bytes) {
#if VH_ADDRESS_SANITIZER
    if (memory && bytes) ASAN_POISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

inline void UnpoisonMemory(void* memory, size_t bytes) {
#if VH_ADDRESS_SANITIZER
    if (memory && bytes) ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
#else
    (void)memory;
    (void)bytes;
#endif
}

// Reads and writes a 32-bit word of memory the calling allocator holds poisoned (its headers, free-list
// links and markers), without the sanitizer's check. Never inlined into checked code under the sanitizer.
#if VH_ADDRESS_SANITIZER
#define VH_UNCHECKED_ACCESS VH_NO_SANITIZE_ADDRESS __attribute__((noinline)) inline
#else
#define VH_UNCHECKED_ACCESS inline
#endif
VH_UNCHECKED_ACCESS uint32_t LoadUncheckedWord(const void* at) {
    return *static_cast<const uint32_t*>(at);
}
VH_UNCHECKED_ACCESS void StoreUncheckedWord(void* at, uint32_t value) {
    *static_cast<uint32_t*>(at) = value;
}
