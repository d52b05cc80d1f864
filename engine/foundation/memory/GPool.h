#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "foundation/memory/MacHeap.h"
#include "foundation/threads/CriticalSection.h"

// One chunk of a pool: an array of equal blocks threaded by a free list of block indices. A free block
// holds the index of the next free block (-1 at the end) in its first 32-bit word and the marker
// 0x12345678 in its second; a block handed out has its second word cleared. Blocks sit `stride` bytes
// apart: the block size rounded up to a multiple of 8, so that every block is 8-byte aligned.
class Pool {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678u;

    Pool(int blockSize, HeapType heap);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Gives the chunk `count` blocks (allocating the array when it has none) and frees them all.
    // False, with no blocks, when the array cannot be allocated.
    bool Initialize(int count);
    // The block at the free head; only called while the free count is positive.
    void* Alloc(unsigned long size = 0, const char* tag = nullptr);
    void Free(void* block);
    bool InPool(const void* block) const;
    void* GetEntry(int index) const;
    // Puts every block that does not carry the free marker back on the free list; returns how many.
    int FreeAll();
    int64_t GetNumPooledBytes() const;
    int64_t GetNumAllocatedBytes() const;

    int GetBlockSize() const { return mBlockSize; }
    int GetStride() const { return mStride; }
    int GetBlockCount() const { return mBlockCount; }
    int GetFreeCount() const { return mFreeCount; }

    Pool* mpNext = nullptr;  // next chunk of the same GPool

private:
    int32_t mFreeHead = -1;
    int32_t mBlockSize;
    int32_t mStride;
    HeapType mHeap;
    bool mbOwnsStorage = true;
    int32_t mBlockCount = 0;
    int32_t mFreeCount = 0;
    char* mpBlocks = nullptr;
};

// A thread-safe pool of fixed-size blocks: a chain of chunks, the newest first. It starts with one
// chunk of the initial count, adds a chunk of the grow count at the head when every chunk is full
// (or, with a grow count of 0, serves single blocks from the general heap), and Manage releases
// chunks that have become entirely free, except the newest.
//
// Every operation that walks or changes the chain holds the pool's lock, so a chunk is never
// released while another thread looks for the owner of a block in it.
class GPool {
public:
    GPool(bool global, const char* name, int blockSize, int initialCount, int growCount, HeapType heap);
    ~GPool();
    GPool(const GPool&) = delete;
    GPool& operator=(const GPool&) = delete;

    // The first shared pool, in ascending block size, whose block size is at least `size`; null above 512.
    static GPool* GetGlobalGPoolForSize(int size);
    // Runs Manage on every pool, oldest first.
    static void ManageMemory();

    // One block of the pool's block size (the arguments are not used), or null.
    void* Alloc(unsigned long size = 0, const char* tag = nullptr);
    // True when the block was taken back (it belonged to this pool).
    bool Free(void* block);
    void Manage();

    int GetNumPools();
    int64_t GetNumPooledBytes();
    int64_t GetNumAllocatedBytes();
    const char* GetPoolName() const { return nullptr; }
    int GetBlockSize() const { return mBlockSize; }
    int GetInitialCount() const { return mInitialCount; }
    int GetGrowCount() const { return mGrowCount; }
    HeapType GetHeapType() const { return mHeap; }

    static void Growing(const char*, int) {}
    static void Overflowing(const char*) {}

    // A list of pools: first, last and count.
    struct PoolList {
        GPool* mpFirst;
        GPool* mpLast;
        int mCount;
    };
    // Every pool, oldest first, and the shared pools, in ascending block size.
    static PoolList msGPoolList;
    static PoolList msGlobalGPoolList;

    GPool* mpPrev = nullptr;
    GPool* mpNext = nullptr;
    GPool* mpPrevGlobal = nullptr;
    GPool* mpNextGlobal = nullptr;

private:
    CriticalSection mLock;
    Pool* mpChunks = nullptr;
    int32_t mBlockSize;
    int32_t mInitialCount;
    int32_t mGrowCount;
    HeapType mHeap;
    bool mbGlobal;
};

// The shared pool for blocks of N bytes, looked up once.
template <int N>
struct GPoolHolder {
    static GPool* Get() {
        GPool* pool = smpPool.load(std::memory_order_acquire);
        if (!pool) {
            pool = GPool::GetGlobalGPoolForSize(N);
            smpPool.store(pool, std::memory_order_release);
        }
        return pool;
    }
    static inline std::atomic<GPool*> smpPool{nullptr};
};
