#pragma once

#include <cstdint>

#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/CriticalSection.h"

// The allocator of 512 KiB pages behind memory copies of whole streams. A page that is freed is not
// returned to the heap but kept on a last-in, first-out free list and handed out again by the next
// allocation; ReclaimMemory gives free pages back to the heap when memory runs low.
//
// Every call takes the allocator's lock: memory streams that hold these pages die on whichever thread
// drops their last reference, job workers included. The lock is taken alone or before the general heap.
//
// Free pages keep the list link in their first 16 bytes; under AddressSanitizer the rest of a free page
// is poisoned, so a stream that reads a page after giving it back is reported.
class CachePageAllocator : public VHAllocator {
public:
    static constexpr uint32_t kPageSize = 0x80000;

    CachePageAllocator();
    // Frees every page on the free list. Pages still in use are the user's to free first.
    ~CachePageAllocator() override;
    CachePageAllocator(const CachePageAllocator&) = delete;
    CachePageAllocator& operator=(const CachePageAllocator&) = delete;

    // One page of kPageSize bytes, 16-byte aligned, for any size up to kPageSize and any alignment: the
    // most recently freed page, else a new one from the general heap. Null when more than a page is asked
    // or the heap has no memory.
    void* InternalAllocate(uint32_t size, uint32_t alignment) override;
    // Puts a page of this allocator on the head of the free list; null is ignored.
    void InternalFree(void* page) override;

    // Frees free pages, newest first, until at least `bytes` have been given back or none is left;
    // pages in use are not touched. Returns the bytes given back (a multiple of kPageSize).
    uint64_t ReclaimMemory(uint64_t bytes);

    int32_t GetNumFreePages() const;

private:
    struct FreePage {
        FreePage* mpNext;
    };

    mutable CriticalSection mLock;
    FreePage* mpFreeHead = nullptr;
    int32_t mNumFreePages = 0;
};
