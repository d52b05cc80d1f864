#include "stream/CachePageAllocator.h"

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Poison.h"

CachePageAllocator::CachePageAllocator() {
    InitializeCriticalSection(&mLock);
}

CachePageAllocator::~CachePageAllocator() {
    ReclaimMemory(UINT64_MAX);
    DeleteCriticalSection(&mLock);
}

void* CachePageAllocator::InternalAllocate(uint32_t size, uint32_t) {
    if (size > kPageSize) return nullptr;
    {
        CriticalSectionGuard guard(&mLock);
        if (FreePage* page = mpFreeHead) {
            mpFreeHead = page->mpNext;
            --mNumFreePages;
            UnpoisonMemory(page, kPageSize);
            return page;
        }
    }
    // A new page is taken outside the lock: other threads keep recycling pages meanwhile.
    return MacHeap::AlignedAlloc(16, kPageSize);
}

void CachePageAllocator::InternalFree(void* block) {
    if (!block) return;
    FreePage* page = static_cast<FreePage*>(block);
    PoisonMemory(page + 1, kPageSize - sizeof(FreePage));
    CriticalSectionGuard guard(&mLock);
    page->mpNext = mpFreeHead;
    mpFreeHead = page;
    ++mNumFreePages;
}

uint64_t CachePageAllocator::ReclaimMemory(uint64_t bytes) {
    if (bytes == 0) return 0;
    // Unlink the pages under the lock, free them to the heap after it.
    FreePage* taken = nullptr;
    uint64_t reclaimed = 0;
    {
        CriticalSectionGuard guard(&mLock);
        while (mpFreeHead && reclaimed < bytes) {
            FreePage* page = mpFreeHead;
            mpFreeHead = page->mpNext;
            --mNumFreePages;
            page->mpNext = taken;
            taken = page;
            reclaimed += kPageSize;
        }
    }
    while (taken) {
        FreePage* next = taken->mpNext;
        UnpoisonMemory(taken, kPageSize);
        MacHeap::Free(taken);
        taken = next;
    }
    return reclaimed;
}

int32_t CachePageAllocator::GetNumFreePages() const {
    CriticalSectionGuard guard(&mLock);
    return mNumFreePages;
}
