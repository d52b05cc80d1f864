#include "foundation/memory/GPool.h"

#include <cstring>
#include <new>

namespace {

int32_t StrideFor(int blockSize) {
    const int size = blockSize < 8 ? 8 : blockSize;
    return (size + 7) & ~7;
}

int32_t& FirstWord(void* block) {
    return static_cast<int32_t*>(block)[0];
}
uint32_t& SecondWord(void* block) {
    return static_cast<uint32_t*>(block)[1];
}

struct PoolLockScope {
    explicit PoolLockScope(CriticalSection* lock) : mLock(lock) { EnterCriticalSection(mLock); }
    ~PoolLockScope() { LeaveCriticalSection(mLock); }
    PoolLockScope(const PoolLockScope&) = delete;
    PoolLockScope& operator=(const PoolLockScope&) = delete;
    CriticalSection* mLock;
};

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
    mBlockCount = count;
    if (!mpBlocks && count > 0) {
        const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(mStride);
        mpBlocks = static_cast<char*>(operator new[](bytes, AlignedHeap{mHeap, 32}));
        if (!mpBlocks) {
            mBlockCount = 0;
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        void* block = mpBlocks + static_cast<size_t>(i) * mStride;
        FirstWord(block) = i + 1 < count ? i + 1 : -1;
        SecondWord(block) = kFreeMarker;
    }
    mFreeHead = count > 0 ? 0 : -1;
    mFreeCount = count;
    return true;
}

void* Pool::Alloc(unsigned long, const char*) {
    if (mFreeHead < 0) return nullptr;
    void* block = GetEntry(mFreeHead);
    mFreeHead = FirstWord(block);
    SecondWord(block) = 0;
    --mFreeCount;
    return block;
}

void Pool::Free(void* block) {
    FirstWord(block) = mFreeHead;
    SecondWord(block) = kFreeMarker;
    mFreeHead = static_cast<int32_t>((static_cast<char*>(block) - mpBlocks) / mStride);
    ++mFreeCount;
}

bool Pool::InPool(const void* block) const {
    const char* p = static_cast<const char*>(block);
    return mpBlocks && p >= mpBlocks &&
           p < mpBlocks + static_cast<size_t>(mStride) * static_cast<size_t>(mBlockCount);
}

void* Pool::GetEntry(int index) const {
    if (index < 0 || index >= mBlockCount) return nullptr;
    return mpBlocks + static_cast<size_t>(index) * mStride;
}

int Pool::FreeAll() {
    int returned = 0;
    for (int i = 0; i < mBlockCount; ++i) {
        void* block = GetEntry(i);
        if (SecondWord(block) != kFreeMarker) {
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

// ---- GPool

GPool::GPool(bool global, const char* /*name*/, int blockSize, int initialCount, int growCount, HeapType heap)
    : mBlockSize(blockSize),
      mInitialCount(initialCount),
      mGrowCount(growCount),
      mHeap(heap),
      mbGlobal(global) {
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
    {
        PoolLockScope lock(&mLock);
        mpPrev = msGPoolList.mpLast;
        if (msGPoolList.mpLast)
            msGPoolList.mpLast->mpNext = this;
        else
            msGPoolList.mpFirst = this;
        msGPoolList.mpLast = this;
        ++msGPoolList.mCount;

        if (global) {
            // Before the first pool with a larger block size, so equal sizes keep their order.
            GPool* after = msGlobalGPoolList.mpFirst;
            while (after && after->mBlockSize <= blockSize) after = after->mpNextGlobal;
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
        }
    }
    auto* first = new (std::nothrow) Pool(blockSize, heap);
    if (first && initialCount > 0) first->Initialize(initialCount);
    mpChunks = first;
}

GPool::~GPool() {
    {
        PoolLockScope lock(&mLock);
        while (Pool* chunk = mpChunks) {
            mpChunks = chunk->mpNext;
            delete chunk;
        }
    }
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else if (msGPoolList.mpFirst == this)
        msGPoolList.mpFirst = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else if (msGPoolList.mpLast == this)
        msGPoolList.mpLast = mpPrev;
    --msGPoolList.mCount;
    if (mbGlobal) {
        if (mpPrevGlobal)
            mpPrevGlobal->mpNextGlobal = mpNextGlobal;
        else if (msGlobalGPoolList.mpFirst == this)
            msGlobalGPoolList.mpFirst = mpNextGlobal;
        if (mpNextGlobal)
            mpNextGlobal->mpPrevGlobal = mpPrevGlobal;
        else if (msGlobalGPoolList.mpLast == this)
            msGlobalGPoolList.mpLast = mpPrevGlobal;
        --msGlobalGPoolList.mCount;
    }
    DeleteCriticalSection(&mLock);
}

GPool* GPool::GetGlobalGPoolForSize(int size) {
    for (GPool* pool = msGlobalGPoolList.mpFirst; pool; pool = pool->mpNextGlobal)
        if (pool->mBlockSize >= size) return pool;
    return nullptr;
}

void GPool::ManageMemory() {
    for (GPool* pool = msGPoolList.mpFirst; pool; pool = pool->mpNext) pool->Manage();
}

void* GPool::Alloc(unsigned long, const char*) {
    PoolLockScope lock(&mLock);
    for (;;) {
        for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext)
            if (chunk->GetFreeCount() > 0) return chunk->Alloc();
        if (mGrowCount == 0) return operator new[](static_cast<size_t>(mBlockSize), mHeap);
        auto* chunk = new (std::nothrow) Pool(mBlockSize, mHeap);
        if (!chunk) return nullptr;
        if (!chunk->Initialize(mGrowCount)) {
            delete chunk;
            return nullptr;
        }
        chunk->mpNext = mpChunks;
        mpChunks = chunk;
    }
}

bool GPool::Free(void* block) {
    {
        PoolLockScope lock(&mLock);
        for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) {
            if (chunk->InPool(block)) {
                chunk->Free(block);
                return true;
            }
        }
    }
    if (mGrowCount != 0) return false;
    if (block) operator delete[](block);
    return true;
}

void GPool::Manage() {
    PoolLockScope lock(&mLock);
    if (!mpChunks) return;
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

int GPool::GetNumPools() {
    PoolLockScope lock(&mLock);
    int count = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) ++count;
    return count;
}

int64_t GPool::GetNumPooledBytes() {
    PoolLockScope lock(&mLock);
    int64_t bytes = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) bytes += chunk->GetNumPooledBytes();
    return bytes;
}

int64_t GPool::GetNumAllocatedBytes() {
    PoolLockScope lock(&mLock);
    int64_t bytes = 0;
    for (Pool* chunk = mpChunks; chunk; chunk = chunk->mpNext) bytes += chunk->GetNumAllocatedBytes();
    return bytes;
}
