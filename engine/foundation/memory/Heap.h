#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/ZqAlloc.h"

// One mspace laid over one fixed region, with a count of the chunk bytes in use. The region belongs
// to the client that created it; the Heap never allocates outside it and never frees it.
// Not locked: the owner serialises calls.
//
// Under AddressSanitizer the region is poisoned from Initialize on (blocks handed out excepted) and
// becomes plain memory again when the Heap is destroyed or initialised over another region: destroy
// the Heap before releasing its region.
class Heap {
public:
    Heap() = default;
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Lays an mspace over [begin, end). The flag has no effect. False when the region is unusable.
    bool Initialize(HeapType heap, char* begin, char* end, bool flag = false);

    void* Alloc(unsigned long bytes);
    void* AllocAligned(unsigned long bytes, unsigned long alignment);
    void* Realloc(void* block, unsigned long bytes);
    void Free(void* block);

    bool InHeap(void* block) const;
    size_t DataSize(void* block) const;
    size_t HeapFootprint(void* block) const;
    uint32_t GetInUseFootprint() const { return mInUseFootprint; }
    float GetPercentUsed() const {
        return mSize ? static_cast<float>(mInUseFootprint) / static_cast<float>(mSize) : 0.0f;
    }
    uint32_t GetHeapSize() const { return mSize; }
    HeapType GetHeapType() const { return mHeapType; }

    void Verify() {}
    void TrackAlloc(void*, AllocTypes) {}
    void TrackFree(void*) {}

private:
    HeapType mHeapType = eHeapType_Default;
    ZqAlloc::mspace mSpace = nullptr;
    uint32_t mSize = 0;
    uint32_t mInUseFootprint = 0;
    char* mBegin = nullptr;
    char* mEnd = nullptr;
};
