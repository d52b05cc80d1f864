#include "foundation/memory/GPool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/memory/Poison.h"

namespace {

int32_t StrideFor(int blockSize) {
    const int size = blockSize < 8 ? 8 : blockSize;
    return (size + 7) & ~7;
}

// Blocks the pool holds are out of bounds for the program under AddressSanitizer (poisoning writes only
// shadow memory: the blocks' own pages are not touched); a block handed out is in bounds up to its block
// size. The pool reads and writes the words of free blocks unchecked.
int32_t ReadFirstWord(const void* block) {
    return static_cast<int32_t>(LoadUncheckedWord(block));
}
uint32_t ReadSecondWord(const void* block) {
    return LoadUncheckedWord(static_cast<const uint32_t*>(block) + 1);
}
// Writes the words of a free block: the next free index and the marker.
void WriteFreeWords(void* block, int32_t next) {
    StoreUncheckedWord(block, static_cast<uint32_t>(next));
    StoreUncheckedWord(static_cast<uint32_t*>(block) + 1, Pool::kFreeMarker);
}

// A block being handed out: in bounds for its user, second word cleared.
inline void HandOut(void* block, int usable) {
    UnpoisonMemory(block, static_cast<size_t>(usable));
    static_cast<uint32_t*>(block)[1] = 0;
}

// A block on its way into a thread cache: free, but on no chunk's free list.
inline void MarkCached(void* block, int stride) {
    WriteFreeWords(block, -1);
    PoisonMemory(block, static_cast<size_t>(stride));
}

}  // namespace

// ---- Pool

Pool::Pool(int blockSize, HeapType heap)
    : mBlockSize(blockSize), mStride(StrideFor(blockSize)), mHeap(heap) {}

Pool::~Pool() {
    FreeAll();
    if (mbOwnsStorage && mpBlocks) operator delete[](mpBlocks);
    mpBlocks = nullptr;
}

bool Pool::Initialize(int count) {
    Reserve(count);
    if (AllocateStorage()) return true;
    Reserve(0);
    return false;
}

void Pool::Reserve(int count) {
    mBlockCount = count;
    // Every block is free; none is written until it is first handed out.
    if (mpBlocks && count > 0) PoisonMemory(mpBlocks, static_cast<size_t>(count) * static_cast<size_t>(mStride));
    mHighWater = 0;
    mFreeHead = count > 0 ? 0 : -1;
    mFreeCount = count;
}

bool Pool::AllocateStorage() {
    if (HasStorage()) return true;
    const size_t bytes = static_cast<size_t>(mBlockCount) * static_cast<size_t>(mStride);
    mpBlocks = static_cast<char*>(operator new[](bytes, AlignedHeap{mHeap, 64}));
    if (!mpBlocks) return false;
    PoisonMemory(mpBlocks, bytes);
    return true;
}

void* Pool::Alloc(unsigned long, const char*) {
    if (mFreeHead < 0) return nullptr;
    void* block = mpBlocks + static_cast<size_t>(mFreeHead) * mStride;
    if (mFreeHead == mHighWater) {
        // The first block never handed out: the rest of the list is the blocks after it.
        ++mHighWater;
        mFreeHead = mHighWater < mBlockCount ? mHighWater : -1;
    } else {
        mFreeHead = ReadFirstWord(block);
    }
    HandOut(block, mBlockSize < 8 ? 8 : mBlockSize);
    --mFreeCount;
    return block;
}

void Pool::Free(void* block) {
    WriteFreeWords(block, mFreeHead);
    PoisonMemory(block, static_cast<size_t>(mStride));
    mFreeHead = static_cast<int32_t>((static_cast<char*>(block) - mpBlocks) / mStride);
    ++mFreeCount;
}

bool Pool::InPool(const void* block) const {
    const char* p = static_cast<const char*>(block);
    return mpBlocks && p >= mpBlocks &&
           p < mpBlocks + static_cast<size_t>(mStride) * static_cast<size_t>(mBlockCount);
}

void* Pool::GetEntry(int index) const {
    if (!mpBlocks || index < 0 || index >= mBlockCount) return nullptr;
    return mpBlocks + static_cast<size_t>(index) * mStride;
}

bool Pool::IsFree(int index) const {
    if (index < 0 || index >= mBlockCount) return false;
    return index >= mHighWater || ReadSecondWord(GetEntry(index)) == kFreeMarker;
}

int Pool::FreeAll() {
    // Blocks from the high-water mark on were never handed out.
    int returned = 0;
    for (int i = 0; i < mHighWater; ++i) {
        void* block = GetEntry(i);
        if (ReadSecondWord(block) != kFreeMarker) {
            Free(block);
            ++returned;
        }
    }
    return returned;
}

int64_t Pool::GetNumPooledBytes() const {
    return static_cast<int64_t>(mStride) * mBlockCount;
}

int64_t Pool::GetNumAllocatedBytes() const {
    return static_cast<int64_t>(mStride) * (mBlockCount - mFreeCount);
}

// ---- Thread caches

// One thread's free blocks of one pool. Only the owning thread reads or writes the blocks, the ranges
// and the stamps, without a lock; other threads read the count (byte counts) and the binding fields,
// under the registry lock.
struct alignas(64) PoolThreadCache {
    static constexpr int kMaxBlocks = 32;
    // Chunks whose address ranges a cache keeps; Free of a block in an older chunk takes the lock.
    static constexpr int kMaxRanges = 16;

    struct Range {
        const char* mpBegin;
        const char* mpEnd;
    };
    enum class Owner { kChunk, kOutside, kUnknown };

    // The pool epoch the ranges were copied at; the cache serves Alloc and Free only while it matches.
    uint64_t mEpoch = 0;
    std::atomic<int32_t> mCount{0};  // blocks in mpBlocks; written by the owner only
    int32_t mNumRanges = 0;
    bool mbAllChunks = false;  // the ranges cover the whole chain
    uint64_t mPoolId = 0;      // the pool this cache was last bound to (0: none)
    Range mRanges[kMaxRanges];
    void* mpBlocks[kMaxBlocks];  // a stack: the block freed last on top

    // Guarded by the registry lock: the pool the cache is bound to (null once that pool is destroyed)
    // and the links in the pool's list of caches.
    GPool* mpPool = nullptr;
    PoolThreadCache* mpPrevInPool = nullptr;
    PoolThreadCache* mpNextInPool = nullptr;

    Owner FindOwner(const void* block) const {
        const char* p = static_cast<const char*>(block);
        for (int i = 0; i < mNumRanges; ++i)
            if (p >= mRanges[i].mpBegin && p < mRanges[i].mpEnd) return Owner::kChunk;
        return mbAllChunks ? Owner::kOutside : Owner::kUnknown;
    }

    void Unlink() {
        if (mpPrevInPool)
            mpPrevInPool->mpNextInPool = mpNextInPool;
        else
            mpPool->mpCaches = mpNextInPool;
        if (mpNextInPool) mpNextInPool->mpPrevInPool = mpPrevInPool;
        mpPool = nullptr;
        mpPrevInPool = nullptr;
        mpNextInPool = nullptr;
    }

    // Runs when a thread ends: every cache goes back to its pool, if the pool still exists, and is freed.
    static void ReleaseCallingThreadCaches();
};

namespace {

// Guards the two lists of pools (GPool::msGPoolList and msGlobalGPoolList): every link, unlink and walk.
// Lock order: the pool-list lock, then the cache registry lock, then a pool's lock, then the general
// heap's; ManageMemory holds it while it manages each pool. Initialised at compile time and never
// destroyed: pools are built by static constructors and destroyed by static destructors.
CriticalSection sPoolListLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Guards the slot table, the binding of caches to pools and each pool's list of caches. Lock order:
// the registry lock, then a pool's lock, then the general heap's. Initialised at compile time and never
// destroyed, so pools built before main and threads ending during exit can use it.
CriticalSection sRegistryLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
bool sSlotTaken[GPool::kMaxCachedPools];

// Source of pool ids and epochs: every value is used once, so a cache never mistakes another pool, or
// a later state of its own pool's chain, for the one it was filled from.
std::atomic<uint64_t> sLastStamp{0};

uint64_t NewStamp() {
    return sLastStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The calling thread's caches, one entry per pool slot. Plain thread-local data: usable from the
// thread's first instruction to its last, including static initialisation and other threads' exit code.
constinit thread_local PoolThreadCache* tCaches[GPool::kMaxCachedPools] = {};
// Set once the thread has returned its caches at exit; from then on it uses pools under their locks.
constinit thread_local bool tbCachesReleased = false;

// Returns the caches when the thread ends. Touched when a thread takes its first cache, which registers
// the destructor with the thread's exit.
struct ThreadCacheExit {
    bool mbArmed = false;
    ~ThreadCacheExit() {
        if (mbArmed) PoolThreadCache::ReleaseCallingThreadCaches();
    }
};
thread_local ThreadCacheExit tThreadCacheExit;

// The answer of GetGlobalGPoolForSize for every size up to 512, read without the pool-list lock: the
// allocation paths that pick a shared pool by size ask on every block. Rewritten from the shared pools'
// list, under the pool-list lock, whenever a shared pool joins or leaves it; larger sizes walk the list.
constexpr int kSizeTableMax = 512;
constinit std::atomic<GPool*> sSharedPoolForSize[kSizeTableMax + 1] = {};

// Under the pool-list lock.
void RebuildSharedPoolSizeTable() {
    GPool* pool = GPool::msGlobalGPoolList.mpFirst;
    for (int size = 0; size <= kSizeTableMax; ++size) {
        while (pool != nullptr && pool->GetBlockSize() < size) pool = pool->mpNextGlobal;
        sSharedPoolForSize[size].store(pool, std::memory_order_release);
    }
}

// Blocks a thread caches per pool: about 4 KiB, between 4 and 32 blocks.
constexpr int kCacheBytes = 4096;
constexpr int kMinCacheBlocks = 4;

}  // namespace

void PoolThreadCache::ReleaseCallingThreadCaches() {
    tbCachesReleased = true;
    CriticalSectionGuard registry(&sRegistryLock);
    for (PoolThreadCache*& entry : tCaches) {
        PoolThreadCache* cache = entry;
        if (!cache) continue;
        entry = nullptr;
        if (GPool* pool = cache->mpPool) {
            CriticalSectionGuard lock(&pool->mLock);
            pool->ReturnBlocks(cache, cache->mCount.load(std::memory_order_relaxed));
            // Blocks this thread gave back may wait in the spare list: once the threads that used the pool
            // are joined, every block is on its chunk again.
            pool->DrainSpare();
            cache->Unlink();
        }
        delete cache;
    }
}

// ---- GPool

GPool::GPool(bool global, const char* /*name*/, int blockSize, int initialCount, int growCount, HeapType heap)
    : mBlockSize(blockSize),
      mStride(StrideFor(blockSize)),
      mUsableSize(blockSize < 8 ? 8 : blockSize),
      mInitialCount(initialCount),
      mGrowCount(growCount),
      mHeap(heap),
      mbGlobal(global) {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
    mId = NewStamp();
    mEpoch.store(NewStamp(), std::memory_order_relaxed);
    mCacheCapacity = std::clamp(kCacheBytes / mStride, kMinCacheBlocks, PoolThreadCache::kMaxBlocks);
    {
        CriticalSectionGuard registry(&sRegistryLock);
        for (int slot = 0; slot < kMaxCachedPools; ++slot) {
            if (!sSlotTaken[slot]) {
                sSlotTaken[slot] = true;
                mCacheSlot = slot;
                break;
            }
        }
    }
    // The first chunk's array waits for the first block handed out (PrepareChunk).
    auto* first = new (std::nothrow) Pool(blockSize, heap);
    if (first && initialCount > 0) first->Reserve(initialCount);
    mpChunks = first;
    // Last: a pool found through the registries is complete.
    LinkIntoRegistries();
}

GPool::~GPool() {
    // First: once out of the registries, no walk (ManageMemory) reaches the pool any more.
    UnlinkFromRegistries();
    if (mCacheSlot >= 0) {
        // Threads may still hold caches for this pool: unbind them. Their blocks go with the chunks;
        // each thread empties its cache when it next binds it to a pool, or frees it when it ends.
        CriticalSectionGuard registry(&sRegistryLock);
        while (PoolThreadCache* cache = mpCaches) cache->Unlink();
        sSlotTaken[mCacheSlot] = false;
    }
    {
        CriticalSectionGuard lock(&mLock);
        // The spare blocks go with their chunks.
        operator delete[](mpSpare);
        mpSpare = nullptr;
        mSpareCount = 0;
        while (Pool* chunk = mpChunks) {
            mpChunks = chunk->mpNext;
            delete chunk;
        }
    }
    DeleteCriticalSection(&mLock);
}

void GPool::LinkIntoRegistries() {
    CriticalSectionGuard lists(&sPoolListLock);
    mpPrev = msGPoolList.mpLast;
    mpNext = nullptr;
    if (msGPoolList.mpLast)
        msGPoolList.mpLast->mpNext = this;
    else
        msGPoolList.mpFirst = this;
    msGPoolList.mpLast = this;
    ++msGPoolList.mCount;

    if (mbGlobal) {
        // Before the first pool with a larger block size, so equal sizes keep their order.
        GPool* after = msGlobalGPoolList.mpFirst;
        while (after && after->mBlockSize <= mBlockSize) after = after->mpNextGlobal;
        mpNextGlobal = after;
        mpPrevGlobal = after ? after->mpPrevGlobal : msGlobalGPoolList.mpLast;
        if (mpPrevGlobal)
            mpPrevGlobal->mpNextGlobal = this;
        else
            msGlobalGPoolList.mpFirst = this;
        if (after)
            after->mpPrevGlobal = this;
        else
            msGlobalGPoolList.mpLast = this;
        ++msGlobalGPoolList.mCount;
        RebuildSharedPoolSizeTable();
    }
}

namespace {

// Takes `pool` out of `list`, linked through the `prev` and `next` fields. A pool built before the
// start-up pools cleared the lists is in neither: it leaves the ends alone.
void UnlinkFromList(GPool::PoolList& list, GPool* pool, GPool* GPool::*prev, GPool* GPool::*next) {
    if (pool->*prev)
        (pool->*prev)->*next = pool->*next;
    else if (list.mpFirst == pool)
        list.mpFirst = pool->*next;
    if (pool->*next)
        (pool->*next)->*prev = pool->*prev;
    else if (list.mpLast == pool)
        list.mpLast = pool->*prev;
    --list.mCount;
    pool->*prev = nullptr;
    pool->*next = nullptr;
}

}  // namespace

void GPool::UnlinkFromRegistries() {
    CriticalSectionGuard lists(&sPoolListLock);
    UnlinkFromList(msGPoolList, this, &GPool::mpPrev, &GPool::mpNext);
    if (mbGlobal) {
        UnlinkFromList(msGlobalGPoolList, this, &GPool::mpPrevGlobal, &GPool::mpNextGlobal);
        RebuildSharedPoolSizeTable();
    }
}

GPool* GPool::GetGlobalGPoolForSize(int size) {
    if (size <= kSizeTableMax) return sSharedPoolForSize[size < 0 ? 0 : size].load(std::memory_order_acquire);
    CriticalSectionGuard lists(&sPoolListLock);
    for (GPool* pool = msGlobalGPoolList.mpFirst; pool; pool = pool->mpNextGlobal)
        if (pool->mBlockSize >= size) return pool;
    return nullptr;
}

void GPool::ManageMemory() {
    CriticalSectionGuard lists(&sPoolListLock);
    for (GPool* pool = msGPoolList.mpFirst; pool; pool = pool->mpNext) pool->Manage();
}

// The fast paths touch only the calling thread's cache. A cache serves only while its epoch equals the
// pool's: a cache of another pool (a destroyed one that had the same slot) never does, since epochs
// are never reused.
void* GPool::Alloc(unsigned long, const char*) {
    if (mCacheSlot >= 0) {
        PoolThreadCache* cache = tCaches[mCacheSlot];
        if (cache && cache->mEpoch == mEpoch.load(std::memory_order_acquire)) {
            const int32_t count = cache->mCount.load(std::memory_order_relaxed);
            if (count > 0) {
                void* block = cache->mpBlocks[count - 1];
                cache->mCount.store(count - 1, std::memory_order_relaxed);
                HandOut(block, mUsableSize);
                return block;
            }
        }
    }
    return AllocSlow();
}

bool GPool::Free(void* block) {
    if (mCacheSlot >= 0) {
        PoolThreadCache* cache = tCaches[mCacheSlot];
        if (cache && cache->mEpoch == mEpoch.load(std::memory_order_acquire)) {
            const int32_t count = cache->mCount.load(std::memory_order_relaxed);
            if (count < mCacheCapacity) {
                // The ranges are those of the chain at the cache's epoch, which is the chain now.
                const PoolThreadCache::Owner owner = cache->FindOwner(block);
                if (owner == PoolThreadCache::Owner::kChunk) {
                    MarkCached(block, mStride);
                    cache->mpBlocks[count] = block;
                    cache->mCount.store(count + 1, std::memory_order_relaxed);
                    return true;
                }
                if (owner == PoolThreadCache::Owner::kOutside) return FreeOutsideChunks(block);
            }
        }
    }
    return FreeSlow(block);
}

PoolThreadCache* GPool::PrepareThreadCache() {
    if (mCacheSlot < 0 || tbCachesReleased) return nullptr;
    PoolThreadCache*& entry = tCaches[mCacheSlot];
    if (!entry) {
        entry = new (std::nothrow) PoolThreadCache;
        if (!entry) return nullptr;
        tThreadCacheExit.mbArmed = true;
    }
    PoolThreadCache* cache = entry;
    if (cache->mPoolId != mId) {
        // A new cache, or one whose pool was destroyed (which unbound it, and whose chunks held the
        // blocks it still lists): bind it to this pool, empty.
        CriticalSectionGuard registry(&sRegistryLock);
        cache->mCount.store(0, std::memory_order_relaxed);
        cache->mpPool = this;
        cache->mpPrevInPool = nullptr;
        cache->mpNextInPool = mpCaches;
        if (mpCaches) mpCaches->mpPrevInPool = cache;
        mpCaches = cache;
        cache->mPoolId = mId;
        cache->mEpoch = 0;
    }
    if (cache->mEpoch != mEpoch.load(std::memory_order_acquire)) {
        // The chain changed, or Manage asked for the cached blocks: give them all back and copy the
        // chain's ranges again.
        CriticalSectionGuard lock(&mLock);
        ReturnBlocks(cache, cache->mCount.load(std::memory_order_relaxed));
        CopyChain(cache);
    }
    return cache;
}

void GPool::CopyChain(PoolThreadCache* cache) const {
    cache->mNumRanges = 0;
    cache->mbAllChunks = true;
    for (const Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) {
        if (chunk->GetBlockCount() == 0 || !chunk->HasStorage()) continue;  // holds no block
        if (cache->mNumRanges == PoolThreadCache::kMaxRanges) {
            cache->mbAllChunks = false;
            break;
        }
        const char* begin = static_cast<const char*>(chunk->GetEntry(0));
        cache->mRanges[cache->mNumRanges++] = {begin, begin + chunk->GetNumPooledBytes()};
    }
    cache->mEpoch = mEpoch.load(std::memory_order_relaxed);
}

void* GPool::AllocSlow() {
    PoolThreadCache* cache = PrepareThreadCache();
    if (!cache) return AllocLocked();
    CriticalSectionGuard lock(&mLock);
    if (cache->mCount.load(std::memory_order_relaxed) == 0) {
        Refill(cache);
        if (cache->mCount.load(std::memory_order_relaxed) == 0) {
            // Every chunk is full and no chunk could be added: the general heap serves pools that
            // do not grow; a growing pool is out of memory.
            if (mGrowCount != 0) return nullptr;
            return operator new[](static_cast<size_t>(mBlockSize), mHeap);
        }
    }
    const int32_t count = cache->mCount.load(std::memory_order_relaxed) - 1;
    void* block = cache->mpBlocks[count];
    cache->mCount.store(count, std::memory_order_relaxed);
    HandOut(block, mUsableSize);
    return block;
}

bool GPool::FreeSlow(void* block) {
    PoolThreadCache* cache = PrepareThreadCache();
    if (!cache) return FreeLocked(block);
    {
        CriticalSectionGuard lock(&mLock);
        if (FindChunk(block)) {
            int32_t count = cache->mCount.load(std::memory_order_relaxed);
            if (count >= mCacheCapacity) {
                ReturnBlocks(cache, mCacheCapacity / 2, true);
                count = cache->mCount.load(std::memory_order_relaxed);
            }
            MarkCached(block, mStride);
            cache->mpBlocks[count] = block;
            cache->mCount.store(count + 1, std::memory_order_relaxed);
            return true;
        }
    }
    return FreeOutsideChunks(block);
}

void* GPool::AllocLocked() {
    CriticalSectionGuard lock(&mLock);
    if (mSpareCount > 0) {
        void* block = mpSpare[--mSpareCount];
        HandOut(block, mUsableSize);
        return block;
    }
    for (;;) {
        for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext)
            if (chunk->GetFreeCount() > 0 && PrepareChunk(chunk)) return chunk->Alloc();
        if (mGrowCount == 0) return operator new[](static_cast<size_t>(mBlockSize), mHeap);
        if (!Grow()) return nullptr;
    }
}

bool GPool::FreeLocked(void* block) {
    {
        CriticalSectionGuard lock(&mLock);
        if (Pool* chunk = FindChunk(block)) {
            chunk->Free(block);
            return true;
        }
    }
    return FreeOutsideChunks(block);
}

bool GPool::FreeOutsideChunks(void* block) {
    if (mGrowCount != 0) return false;
    if (block) operator delete[](block);
    return true;
}

Pool* GPool::FindChunk(const void* block) const {
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext)
        if (chunk->InPool(block)) return chunk;
    return nullptr;
}

bool GPool::Grow() {
    auto* chunk = new (std::nothrow) Pool(mBlockSize, mHeap);
    if (!chunk) return false;
    if (!chunk->Initialize(mGrowCount)) {
        delete chunk;
        return false;
    }
    chunk->mpNext = mpChunks;
    mpChunks = chunk;
    ChangeEpoch();
    return true;
}

bool GPool::PrepareChunk(Pool* chunk) {
    if (chunk->HasStorage()) return true;
    if (!chunk->AllocateStorage()) return false;
    // The chain's ranges have changed: thread caches copy them again before they serve this pool.
    ChangeEpoch();
    return true;
}

void GPool::ChangeEpoch() {
    mEpoch.store(NewStamp(), std::memory_order_release);
}

// Takes a cache of blocks from the spare list when it holds any, otherwise up to half a cache, newest
// chunk first, so that they come out of the cache in the order the chunks would hand them out. Adds a
// chunk only when the spare list is empty and no chunk has a free block.
void GPool::Refill(PoolThreadCache* cache) {
    const int want = mCacheCapacity / 2;
    if (mSpareCount > 0) {
        // Blocks a full cache gave back: their addresses are all it takes, none of their memory is read.
        // They keep their order, so the block given back last comes out first. A whole cache's worth: a
        // run of allocations that empties the cache then takes the lock half as often, and a cache that
        // fills up again gives the blocks back without reading them either.
        // The blocks are handed out next, each written at once: asking for their first lines now lets the
        // misses overlap instead of coming one at each Alloc.
        const int count = std::min(mCacheCapacity, static_cast<int>(mSpareCount));
        mSpareCount -= count;
        void** from = mpSpare + mSpareCount;
        for (int i = 0; i < count; ++i) {
            __builtin_prefetch(from[i], 1);
            cache->mpBlocks[i] = from[i];
        }
        cache->mCount.store(count, std::memory_order_relaxed);
        return;
    }
    void* taken[PoolThreadCache::kMaxBlocks];
    int count = 0;
    for (int attempt = 0; attempt < 2 && count == 0; ++attempt) {
        if (attempt == 1) {
            if (mGrowCount == 0 || !Grow()) return;
        }
        for (Pool* chunk = mpChunks; chunk && count < want; chunk = chunk->mpNext) {
            if (chunk->GetFreeCount() == 0 || !PrepareChunk(chunk)) continue;
            while (count < want && chunk->GetFreeCount() > 0) {
                void* block = chunk->Alloc();
                MarkCached(block, mStride);
                taken[count++] = block;
            }
        }
    }
    for (int i = 0; i < count; ++i) cache->mpBlocks[i] = taken[count - 1 - i];
    cache->mCount.store(count, std::memory_order_relaxed);
    // A chunk added (or given its array) here changed the epoch; the blocks just taken stay valid, so
    // only the ranges need copying.
    if (cache->mEpoch != mEpoch.load(std::memory_order_relaxed)) CopyChain(cache);
}

// Returns the `count` blocks at the bottom of the cache (the ones cached longest) to the spare list or
// to their chunks.
void GPool::ReturnBlocks(PoolThreadCache* cache, int count, bool toSpare) {
    const int32_t total = cache->mCount.load(std::memory_order_relaxed);
    int i = 0;
    if (toSpare) {
        if (mpSpare == nullptr) mpSpare = static_cast<void**>(operator new[](sizeof(void*) * kSpareBlocks, mHeap));
        if (mpSpare != nullptr) {
            const int room = std::min(count, static_cast<int>(kSpareBlocks - mSpareCount));
            std::memcpy(mpSpare + mSpareCount, cache->mpBlocks, sizeof(void*) * static_cast<size_t>(room));
            mSpareCount += room;
            i = room;
        }
    }
    for (; i < count; ++i) {
        void* block = cache->mpBlocks[i];
        if (Pool* chunk = FindChunk(block)) chunk->Free(block);
    }
    std::memmove(cache->mpBlocks, cache->mpBlocks + count,
                 sizeof(void*) * static_cast<size_t>(total - count));
    cache->mCount.store(total - count, std::memory_order_relaxed);
}

void GPool::DrainSpare() {
    for (int32_t i = 0; i < mSpareCount; ++i) {
        void* block = mpSpare[i];
        if (Pool* chunk = FindChunk(block)) chunk->Free(block);
    }
    mSpareCount = 0;
}

void GPool::Manage() {
    PoolThreadCache* own = nullptr;
    if (mCacheSlot >= 0 && !tbCachesReleased) {
        PoolThreadCache* cache = tCaches[mCacheSlot];
        if (cache && cache->mPoolId == mId) own = cache;
    }
    CriticalSectionGuard lock(&mLock);
    if (own) ReturnBlocks(own, own->mCount.load(std::memory_order_relaxed));
    DrainSpare();
    if (mpChunks) {
        Pool* prev = mpChunks;  // the newest chunk always stays
        while (Pool* chunk = prev->mpNext) {
            if (chunk->GetFreeCount() == chunk->GetBlockCount()) {
                prev->mpNext = chunk->mpNext;
                delete chunk;
            } else {
                prev = chunk;
            }
        }
    }
    // Every thread returns its cache at its next Alloc or Free, so that a later Manage finds the
    // chunks those blocks came from free.
    ChangeEpoch();
}

int GPool::GetNumPools() {
    CriticalSectionGuard lock(&mLock);
    int count = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) ++count;
    return count;
}

int64_t GPool::GetNumPooledBytes() {
    CriticalSectionGuard lock(&mLock);
    int64_t bytes = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) bytes += chunk->GetNumPooledBytes();
    return bytes;
}

int64_t GPool::GetNumAllocatedBytes() {
    CriticalSectionGuard registry(&sRegistryLock);
    CriticalSectionGuard lock(&mLock);
    int64_t bytes = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) bytes += chunk->GetNumAllocatedBytes();
    // Cached blocks are off their chunks' free lists but free.
    for (const PoolThreadCache* cache = mpCaches; cache; cache = cache->mpNextInPool)
        bytes -= static_cast<int64_t>(mStride) * cache->mCount.load(std::memory_order_relaxed);
    bytes -= static_cast<int64_t>(mStride) * mSpareCount;
    return bytes;
}

void GPool::ForEachChunk(void (*visit)(const Pool& chunk, void* context), void* context) {
    CriticalSectionGuard lock(&mLock);
    for (const Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) visit(*chunk, context);
}
