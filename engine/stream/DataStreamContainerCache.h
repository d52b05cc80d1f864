#pragma once

// The process-wide cache of decoded container pages. It keeps a fixed number of entries, each holding
// the job whose output is one decoded page of one container, in least-recently-used order, and it is
// the allocator that those decode jobs take their page buffers from: one preallocated block holds two
// more page buffers than there are entries, so decoding stays allocation-free in steady state; pages
// of other sizes, or a demand beyond the block, come from the heap (counted in GetOverflowCount).
//
// Locks: the entry list and the free buffers have one lock each. A container's lock may be held while
// the entry-list lock is taken, never the other way round; Retrieve and Publish take the locks one
// after the other and never nest them.

#include <atomic>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/CriticalSection.h"
#include "jobs/JobHandleBase.h"
#include "stream/DataStream.h"

class DataStreamContainerImpl;

// One cache entry: a list node holding the job whose output is page mPageIndex of mpOwner.
struct ContainerCacheEntry {
    ContainerCacheEntry* mpPrev = nullptr;
    ContainerCacheEntry* mpNext = nullptr;
    bool mbLinked = false;
    JobHandle<DataStreamOp> mJob;
    Ptr<DataStreamContainerImpl> mpOwner;
    uint32_t mPageIndex = 0xFFFFFFFFu;
};

class DataStreamContainerCache final : public VHAllocator {
public:
    static constexpr uint32_t kDefaultPageSize = 0x10000;
    static constexpr uint32_t kDefaultEntryCount = 50;

    // A cache of `entryCount` entries and entryCount + 2 page buffers of `pageSize` bytes (a multiple of
    // 32); null for other sizes, no entries, or without memory.
    static DataStreamContainerCache* Create(uint32_t pageSize, uint32_t entryCount);
    // Runs once no container is read any more: clears the owners' slots, drops every entry's job (which
    // gives its page buffer back) and owner, and frees the block.
    ~DataStreamContainerCache() override;
    DataStreamContainerCache(const DataStreamContainerCache&) = delete;
    DataStreamContainerCache& operator=(const DataStreamContainerCache&) = delete;

    // The process-wide cache (P = 64 KiB, 50 entries) while it exists, else null. CreateInstance makes it
    // unless it exists (from any thread); DestroyInstance runs at shutdown once readers have stopped.
    static DataStreamContainerCache* GetInstance() { return spInstance.load(std::memory_order_acquire); }
    static void CreateInstance();
    static void DestroyInstance();

    // A free page buffer when `size` is the page size and one is left; otherwise a heap block.
    void* InternalAllocate(uint32_t size, uint32_t alignment) override;
    void InternalFree(void* block) override;

    // The job holding page `page` of `state`, or the empty handle when the cache has none; a hit moves
    // the entry to the most-recently-used end.
    JobHandle<DataStreamOp> RetrieveCachedOp(DataStreamContainerImpl& state, uint32_t page);
    // Files `job` as the decode of page `page` of `state` in the least-recently-used entry and answers
    // the job to use: `job`, or the job another reader filed for the same page first. When every entry
    // is momentarily taken by other publishers, nothing is cached and `job` is answered.
    JobHandle<DataStreamOp> PublishCachedOp(DataStreamContainerImpl& state, uint32_t page,
                                            const JobHandle<DataStreamOp>& job);
    // For a closing container (whose lock the caller holds): its entries go to the least-recently-used
    // end, without owner or page.
    void ReleaseEntry(ContainerCacheEntry* entry);

    uint32_t GetPageSize() const { return mPageSize; }
    uint32_t GetEntryCount() const { return mEntryCount; }
    // Allocations currently served from the heap instead of the block.
    int32_t GetOverflowCount() const { return mOverflowCount.load(std::memory_order_relaxed); }
    // Page buffers of the block not handed out.
    uint32_t GetFreePageCount();

private:
    DataStreamContainerCache(uint32_t pageSize, uint32_t entryCount);
    bool Allocate();

    // The entry list, under mEntriesLock.
    void LinkAtMostRecent(ContainerCacheEntry* entry);
    void LinkAtLeastRecent(ContainerCacheEntry* entry);
    void Unlink(ContainerCacheEntry* entry);
    bool OwnsBlock(const void* block) const;

    static std::atomic<DataStreamContainerCache*> spInstance;

    struct FreePage {
        FreePage* mpNext;
    };

    uint8_t* mpPages = nullptr;
    uint64_t mPagesBytes = 0;
    uint32_t mPageSize;
    uint32_t mEntryCount;
    std::atomic<int32_t> mOverflowCount{0};
    ContainerCacheEntry* mpEntryStorage = nullptr;
    ContainerCacheEntry* mpLeastRecent = nullptr;
    ContainerCacheEntry* mpMostRecent = nullptr;
    uint32_t mLinkedCount = 0;
    CriticalSection mEntriesLock;
    FreePage* mpFirstFree = nullptr;
    FreePage* mpLastFree = nullptr;
    uint32_t mFreeCount = 0;
    CriticalSection mFreePagesLock;
};
