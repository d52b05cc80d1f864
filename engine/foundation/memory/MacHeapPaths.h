#pragma once

// The general heap's allocation and release paths, shared by MacHeap.cpp and the global operators of
// GlobalAllocation.cpp so that both inline them. Nothing else includes this header: everyone else
// calls MacHeap.
//
// The heap takes no lock. Its allocated-byte count is kept in shares, one per running thread, each
// on cache lines of its own and written only by the thread that holds it; GetNumAllocatedBytes sums
// them. A share outlives its thread: when a thread ends, its share and the count in it are handed
// back, and the next thread that needs a share continues that count, so nothing is lost. The state
// is constant-initialised and trivially destructible, so allocations made before any static
// constructor ran and releases made after every static destructor find it valid.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The C library is reached through its address table rather than through call stubs: one jump less
// on every allocation and release (where the compiler offers it).
#if __has_attribute(noplt)
extern "C" {
void* malloc(size_t size) noexcept __attribute__((noplt));
void free(void* block) noexcept __attribute__((noplt));
void* realloc(void* block, size_t size) noexcept __attribute__((noplt));
int posix_memalign(void** block, size_t alignment, size_t size) noexcept __attribute__((noplt));
size_t malloc_usable_size(void* block) noexcept __attribute__((noplt));
}
#endif

namespace GeneralHeap {

struct alignas(128) CountShare {
    std::atomic<int64_t> mBytes{0};  // written by the holder only, read by anyone
    std::atomic<bool> mHeld{false};  // taken by compare-exchange, handed back with a release store
    CountShare* mpNext = nullptr;    // fixed before the share is published
};

// What every allocation and release of the calling thread reads and writes besides the block and its
// share. One object, so that both words stay on one cache line whatever order the linker gives the
// program's thread-local variables (the start-up order list reorders variables by name).
struct alignas(32) ThreadHeapState {
    // The thread's share; null until its first allocation or release, and again once the thread has
    // handed its share back at exit.
    CountShare* mpShare = nullptr;
    // Blocks the thread has taken from the heap (AllocationCount.h).
    uint64_t mAllocations = 0;
    // Whether the thread's allocations are charged now (ChargedBlocks.h).
    bool mCharging = false;
};
static_assert(sizeof(ThreadHeapState) == 32);

extern constinit thread_local ThreadHeapState tHeap;

// Charged blocks live in one reserved span of addresses, so that a release knows one by its address
// alone. The base is a place no block can be (the top of the address space) until the span exists. The
// span (32 GiB of addresses, none of it committed until used) is far larger than the highest script
// budget, so it never fills before the budget does.
inline constexpr uintptr_t kChargedSpanBytes = uintptr_t(1) << 35;
extern constinit std::atomic<uintptr_t> sChargedBase;

inline bool IsCharged(const void* block) {
    return reinterpret_cast<uintptr_t>(block) - sChargedBase.load(std::memory_order_relaxed) < kChargedSpanBytes;
}

// The slow paths of charged blocks (ChargedBlocks.cpp). AllocateCharged falls back to an uncharged block
// when the span has no room.
void* AllocateCharged(size_t size, size_t alignment);
void ReleaseCharged(void* block);
size_t ChargedSize(const void* block);

// Takes a share for the calling thread (or counts in the process-wide remainder) and adds `delta`.
void AddBytesWithoutShare(int64_t delta);
// The sum of all shares and the remainder: the usable bytes of all live blocks.
int64_t CountBytes();

inline void AddBytes(int64_t delta) {
    CountShare* share = tHeap.mpShare;
    if (share) [[likely]] {
        // Only this thread writes the share: a plain load and store, no read-modify-write.
        share->mBytes.store(share->mBytes.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
        return;
    }
    AddBytesWithoutShare(delta);
}

// A block of `size` bytes, or null for a negative size or when malloc fails.
inline void* Allocate(int64_t size) {
    if (size < 0) return nullptr;
    if (tHeap.mCharging) [[unlikely]]
        return AllocateCharged(static_cast<size_t>(size), 0);
    void* block = malloc(static_cast<size_t>(size));
    if (block) {
        AddBytes(static_cast<int64_t>(malloc_usable_size(block)));
        ++tHeap.mAllocations;
    }
    return block;
}

inline void Release(void* block) {
    if (!block) return;
    if (IsCharged(block)) [[unlikely]] {
        ReleaseCharged(block);
        return;
    }
    AddBytes(-static_cast<int64_t>(malloc_usable_size(block)));
    free(block);
}

}  // namespace GeneralHeap
