#include "stream/DataStreamContainerCache.h"

#include <mutex>
#include <new>

#include "stream/DataStream_Container.h"

namespace {
constexpr std::align_val_t kBlockAlignment{32};
// Serialises creation and destruction of the process-wide cache.
std::mutex sInstanceMutex;
}  // namespace

std::atomic<DataStreamContainerCache*> DataStreamContainerCache::spInstance{nullptr};

void DataStreamContainerCache::CreateInstance() {
    std::lock_guard<std::mutex> guard(sInstanceMutex);
    if (spInstance.load(std::memory_order_relaxed)) return;
    spInstance.store(Create(kDefaultPageSize, kDefaultEntryCount), std::memory_order_release);
}

void DataStreamContainerCache::DestroyInstance() {
    std::lock_guard<std::mutex> guard(sInstanceMutex);
    DataStreamContainerCache* cache = spInstance.exchange(nullptr, std::memory_order_acq_rel);
    delete cache;
}

DataStreamContainerCache* DataStreamContainerCache::Create(uint32_t pageSize, uint32_t entryCount) {
    // Page buffers start at multiples of the page size in the block and hold free-list links.
    if (pageSize == 0 || pageSize % 32 != 0 || entryCount == 0) return nullptr;
    auto* cache = new (std::nothrow) DataStreamContainerCache(pageSize, entryCount);
    if (cache && !cache->Allocate()) {
        delete cache;
        cache = nullptr;
    }
    return cache;
}

DataStreamContainerCache::DataStreamContainerCache(uint32_t pageSize, uint32_t entryCount)
    : mPageSize(pageSize), mEntryCount(entryCount) {
    InitializeCriticalSectionAndSpinCount(&mEntriesLock, 4000);
    InitializeCriticalSectionAndSpinCount(&mFreePagesLock, 4000);
}

bool DataStreamContainerCache::Allocate() {
    mPagesBytes = uint64_t{mPageSize} * (mEntryCount + 2);
    mpPages = static_cast<uint8_t*>(::operator new(mPagesBytes, kBlockAlignment, std::nothrow));
    mpEntryStorage = new (std::nothrow) ContainerCacheEntry[mEntryCount];
    if (!mpPages || !mpEntryStorage) return false;
    for (uint32_t i = 0; i < mEntryCount; ++i) LinkAtLeastRecent(&mpEntryStorage[mEntryCount - 1 - i]);
    for (uint32_t i = 0; i < mEntryCount + 2; ++i) InternalFree(mpPages + uint64_t{i} * mPageSize);
    return true;
}

DataStreamContainerCache::~DataStreamContainerCache() {
    EnterCriticalSection(&mEntriesLock);
    for (uint32_t i = 0; mpEntryStorage && i < mEntryCount; ++i) {
        ContainerCacheEntry* entry = &mpEntryStorage[i];
        // Readers have stopped: the owners' slots are cleared without their locks.
        if (entry->mpOwner && entry->mPageIndex < entry->mpOwner->GetPageCount() &&
            entry->mpOwner->mPageEntries[entry->mPageIndex] == entry)
            entry->mpOwner->mPageEntries[entry->mPageIndex] = nullptr;
        if (entry->mbLinked) Unlink(entry);
        entry->mpOwner = nullptr;
        // A decode job gives its page buffer back here, into the free list.
        entry->mJob.Reset();
    }
    LeaveCriticalSection(&mEntriesLock);
    delete[] mpEntryStorage;
    mpFirstFree = mpLastFree = nullptr;
    mFreeCount = 0;
    if (mpPages) ::operator delete(mpPages, kBlockAlignment);
    DeleteCriticalSection(&mEntriesLock);
    DeleteCriticalSection(&mFreePagesLock);
}

bool DataStreamContainerCache::OwnsBlock(const void* block) const {
    const auto* bytes = static_cast<const uint8_t*>(block);
    return mpPages && bytes >= mpPages && bytes < mpPages + mPagesBytes;
}

void* DataStreamContainerCache::InternalAllocate(uint32_t size, uint32_t alignment) {
    if (size == mPageSize) {
        CriticalSectionGuard guard(&mFreePagesLock);
        if (FreePage* page = mpFirstFree) {
            mpFirstFree = page->mpNext;
            if (!mpFirstFree) mpLastFree = nullptr;
            --mFreeCount;
            return page;
        }
    }
    // Heap blocks all take the block's alignment (enough for every page user), so InternalFree needs
    // to know no more than whether a pointer lies in the block.
    (void)alignment;
    void* block = ::operator new(size == 0 ? 1 : size, kBlockAlignment, std::nothrow);
    if (block) mOverflowCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void DataStreamContainerCache::InternalFree(void* block) {
    if (!block) return;
    if (OwnsBlock(block)) {
        auto* page = static_cast<FreePage*>(block);
        page->mpNext = nullptr;
        CriticalSectionGuard guard(&mFreePagesLock);
        if (mpLastFree)
            mpLastFree->mpNext = page;
        else
            mpFirstFree = page;
        mpLastFree = page;
        ++mFreeCount;
        return;
    }
    mOverflowCount.fetch_sub(1, std::memory_order_relaxed);
    ::operator delete(block, kBlockAlignment);
}

uint32_t DataStreamContainerCache::GetFreePageCount() {
    CriticalSectionGuard guard(&mFreePagesLock);
    return mFreeCount;
}

void DataStreamContainerCache::LinkAtMostRecent(ContainerCacheEntry* entry) {
    entry->mpPrev = mpMostRecent;
    entry->mpNext = nullptr;
    if (mpMostRecent)
        mpMostRecent->mpNext = entry;
    else
        mpLeastRecent = entry;
    mpMostRecent = entry;
    entry->mbLinked = true;
    ++mLinkedCount;
}

void DataStreamContainerCache::LinkAtLeastRecent(ContainerCacheEntry* entry) {
    entry->mpNext = mpLeastRecent;
    entry->mpPrev = nullptr;
    if (mpLeastRecent)
        mpLeastRecent->mpPrev = entry;
    else
        mpMostRecent = entry;
    mpLeastRecent = entry;
    entry->mbLinked = true;
    ++mLinkedCount;
}

void DataStreamContainerCache::Unlink(ContainerCacheEntry* entry) {
    if (entry->mpPrev)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        mpLeastRecent = entry->mpNext;
    if (entry->mpNext)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        mpMostRecent = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    entry->mbLinked = false;
    --mLinkedCount;
}

JobHandle<DataStreamOp> DataStreamContainerCache::RetrieveCachedOp(DataStreamContainerImpl& state, uint32_t page) {
    ContainerCacheEntry* entry;
    JobHandle<DataStreamOp> job;
    {
        CriticalSectionGuard guard(&state.mLock);
        entry = state.mPageEntries[page];
        if (!entry) return job;
        job = entry->mJob;
    }
    // Entries are never freed while the cache lives, so the pointer stays usable; if the entry was
    // taken for another page meanwhile, moving it only changes the order of reuse.
    CriticalSectionGuard guard(&mEntriesLock);
    if (entry->mbLinked) {
        Unlink(entry);
        LinkAtMostRecent(entry);
    }
    return job;
}

JobHandle<DataStreamOp> DataStreamContainerCache::PublishCachedOp(DataStreamContainerImpl& state, uint32_t page,
                                                                  const JobHandle<DataStreamOp>& job) {
    ContainerCacheEntry* entry;
    Ptr<DataStreamContainerImpl> previousOwner;
    uint32_t previousPage;
    {
        CriticalSectionGuard guard(&mEntriesLock);
        entry = mpLeastRecent;
        // Every entry is in the hands of other publishers: this page goes uncached.
        if (!entry) return job;
        Unlink(entry);
        // The owner is taken out under the list lock, where a closing owner also clears it.
        previousOwner = static_cast<Ptr<DataStreamContainerImpl>&&>(entry->mpOwner);
        previousPage = entry->mPageIndex;
        entry->mPageIndex = DataStreamContainerImpl::kNoPage;
    }
    if (previousOwner) {
        // Taken even when the slot has moved on: it orders this entry's reuse after the owner's
        // readers that copied its job under that lock.
        CriticalSectionGuard guard(&previousOwner->mLock);
        if (previousPage < previousOwner->GetPageCount() && previousOwner->mPageEntries[previousPage] == entry)
            previousOwner->mPageEntries[previousPage] = nullptr;
    }
    previousOwner = nullptr;

    // No slot leads to the entry now and it is in no list: it is this thread's alone.
    entry->mJob = job;  // the previous decode job, when it dies, gives its page buffer back
    entry->mpOwner = &state;
    entry->mPageIndex = page;
    JobHandle<DataStreamOp> result = job;
    bool published = false;
    {
        CriticalSectionGuard guard(&state.mLock);
        if (ContainerCacheEntry* first = state.mPageEntries[page]) {
            result = first->mJob;
        } else {
            state.mPageEntries[page] = entry;
            published = true;
        }
    }
    if (!published) {
        entry->mJob.Reset();
        entry->mpOwner = nullptr;
        entry->mPageIndex = DataStreamContainerImpl::kNoPage;
    }
    CriticalSectionGuard guard(&mEntriesLock);
    if (published)
        LinkAtMostRecent(entry);
    else
        LinkAtLeastRecent(entry);
    return result;
}

void DataStreamContainerCache::ReleaseEntry(ContainerCacheEntry* entry) {
    CriticalSectionGuard guard(&mEntriesLock);
    if (entry->mbLinked) {
        Unlink(entry);
        LinkAtLeastRecent(entry);
    }
    // The closing container keeps itself alive meanwhile, so this release never destroys it here.
    entry->mpOwner = nullptr;
    entry->mPageIndex = DataStreamContainerImpl::kNoPage;
}
