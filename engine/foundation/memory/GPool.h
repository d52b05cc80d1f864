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
//
// The list is threaded lazily. Blocks from the high-water mark on have never been handed out: they are
// free, in index order, at the tail of the free list, and the chunk has not written them (so their
// pages stay untouched until they are used). A block freed while the blocks below the mark are all in
// use links to the mark's block, just as a list threaded through the whole chunk at once would; the
// order in which blocks come out is therefore the same. Walks treat blocks from the mark on as free
// (IsFree).
//
// A chunk may also be reserved: it counts its blocks, all free, but allocates their array only when its
// pool first needs a block of it (AllocateStorage), so that a pool nothing uses costs no memory. Until
// then it has no entries (GetEntry returns null) and holds no block.
//
// Built with AddressSanitizer, every block the chunk holds (free, never handed out, or in a thread
// cache of its pool) is poisoned, and so is the padding after the block size of a block in use; the
// chunk reads and writes its own words in free blocks past the poisoning.
class Pool {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678u;

    Pool(int blockSize, HeapType heap);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Gives the chunk `count` blocks (allocating the array when it has none) and frees them all, writing
    // none of them. False, with no blocks, when the array cannot be allocated.
    bool Initialize(int count);
    // Gives the chunk `count` blocks, all free, without allocating their array yet.
    void Reserve(int count);
    // Allocates the array of a reserved chunk; true at once when the chunk has one (or no blocks). False,
    // with the chunk unchanged, when the array cannot be allocated.
    bool AllocateStorage();
    bool HasStorage() const { return mpBlocks != nullptr || mBlockCount == 0; }
    // The block at the free head; only called while the free count is positive and the chunk has its
    // array.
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
    // Blocks below this index have been handed out at least once; the others are free and untouched.
    int GetHighWaterMark() const { return mHighWater; }
    // True for a block at or above the high-water mark and for a block carrying the free marker.
    bool IsFree(int index) const;

    Pool* mpNext = nullptr;  // next chunk of the same GPool

private:
    int32_t mFreeHead = -1;  // equals mHighWater when only never-used blocks are free
    int32_t mBlockSize;
    int32_t mStride;
    HeapType mHeap;
    bool mbOwnsStorage = true;
    int32_t mBlockCount = 0;
    int32_t mFreeCount = 0;
    int32_t mHighWater = 0;
    char* mpBlocks = nullptr;
};

struct PoolThreadCache;

// A thread-safe pool of fixed-size blocks: a chain of chunks, the newest first. It starts with one
// reserved chunk of the initial count, whose array it allocates when it first hands out a block (the
// engine's start-up pools are built before main, and most programs use few of them), adds a chunk of the grow count at the head when every chunk is full
// (or, with a grow count of 0, serves single blocks from the general heap), and Manage releases
// chunks that have become entirely free, except the newest.
//
// Each thread keeps a small cache of free blocks per pool (a few dozen at most, fewer for large
// blocks), so that Alloc and Free normally take no lock: Alloc takes the block freed last by the same
// thread, Free keeps the block for the thread's next Alloc. Blocks move between a cache and the
// chunks in batches under the pool's lock; the half a full cache gives back waits in the pool's spare
// list, from which the next empty cache refills before it walks a chunk's free list. A cache goes back
// to its pool when its thread ends, when the thread next uses the pool after a Manage, and is dropped
// with its pool. A block in a cache is
// free: it carries the free marker and the byte counts count it as free, but it stays off its chunk's
// free list, so Manage keeps its chunk until the cache has given the block back.
//
// Every walk or change of the chain holds the pool's lock, so a chunk is never released while another
// thread looks for the owner of a block in it. A thread that cannot keep a cache (past its exit, out
// of memory, or more than kMaxCachedPools pools alive) uses the pool under its lock for every block.
//
// The two registries of pools (msGPoolList, msGlobalGPoolList) are linked, unlinked and walked under
// one process-wide lock, so pools may be built and destroyed on any thread while others look pools up
// or manage them. A pool joins the registries once it is complete and leaves them before its chunks go.
class alignas(64) GPool {
public:
    // Pools alive at once that give their users thread caches; pools created beyond these work uncached.
    static constexpr int kMaxCachedPools = 256;
    // Most blocks a thread cache can hold.
    static constexpr int kMaxThreadCacheBlocks = 32;

    // `threadCacheBlocks`: most blocks one thread keeps (clamped to the cache's size); 0 sizes the caches by
    // the block size. A pool whose blocks are made and freed in long runs takes the largest.
    GPool(bool global, const char* name, int blockSize, int initialCount, int growCount, HeapType heap,
          int threadCacheBlocks = 0);
    ~GPool();
    GPool(const GPool&) = delete;
    GPool& operator=(const GPool&) = delete;

    // The first shared pool, in ascending block size, whose block size is at least `size`; null above 512
    // (unless a larger shared pool was built). Sizes up to 512 take no lock.
    static GPool* GetGlobalGPoolForSize(int size);
    // Runs Manage on every pool, oldest first. Pools being destroyed meanwhile wait for the walk.
    static void ManageMemory();

    // One block of the pool's block size (the arguments are not used), or null.
    void* Alloc(unsigned long size = 0, const char* tag = nullptr);
    // True when the block was taken back (it belonged to this pool).
    bool Free(void* block);
    // Returns the calling thread's cached blocks, releases every entirely free chunk but the newest,
    // and asks the other threads to return their caches when they next use the pool.
    void Manage();

    int GetNumPools();
    int64_t GetNumPooledBytes();
    // Bytes of the blocks in use: blocks in thread caches count as free.
    int64_t GetNumAllocatedBytes();
    // Calls `visit` for every chunk, newest first, under the pool's lock; the first chunk of a pool that
    // has not handed out a block yet has no array (Pool::HasStorage). Blocks in thread caches carry
    // the free marker but are not on their chunk's free list; threads using their caches meanwhile may
    // change the words of those blocks, so read block contents only while the pool is quiet.
    void ForEachChunk(void (*visit)(const Pool& chunk, void* context), void* context);
    const char* GetPoolName() const { return nullptr; }
    int GetBlockSize() const { return mBlockSize; }
    int GetInitialCount() const { return mInitialCount; }
    int GetGrowCount() const { return mGrowCount; }
    HeapType GetHeapType() const { return mHeap; }
    // Most blocks one thread keeps for this pool (0 when the pool gives no thread caches).
    int GetThreadCacheCapacity() const { return mCacheSlot >= 0 ? mCacheCapacity : 0; }

    static void Growing(const char*, int) {}
    static void Overflowing(const char*) {}

    // A list of pools: first, last and count.
    struct PoolList {
        GPool* mpFirst;
        GPool* mpLast;
        int mCount;
    };
    // Every pool, oldest first, and the shared pools, in ascending block size. Guarded by the pool-list
    // lock: read them directly only while no thread builds or destroys a pool.
    static PoolList msGPoolList;
    static PoolList msGlobalGPoolList;

    GPool* mpPrev = nullptr;
    GPool* mpNext = nullptr;
    GPool* mpPrevGlobal = nullptr;
    GPool* mpNextGlobal = nullptr;

private:
    friend struct PoolThreadCache;

    // Under the pool-list lock: adds the pool to the registries, or takes it out.
    void LinkIntoRegistries();
    void UnlinkFromRegistries();
    void* AllocSlow();
    bool FreeSlow(void* block);
    void* AllocLocked();
    bool FreeLocked(void* block);
    // A block that belongs to no chunk: from the general heap when the pool does not grow.
    bool FreeOutsideChunks(void* block);
    // The calling thread's cache, bound to this pool and current with its chain; null when the thread
    // cannot keep one. Takes the pool's lock to bring the cache up to date.
    PoolThreadCache* PrepareThreadCache();
    // Under the lock: copies the ranges of the chain's chunks into `cache` and makes it current.
    void CopyChain(PoolThreadCache* cache) const;
    // Under the lock: the chunk holding `block`, or null.
    Pool* FindChunk(const void* block) const;
    // Under the lock: adds a chunk of the grow count at the head; false when it cannot be allocated.
    bool Grow();
    // Under the lock: gives a reserved chunk its array before a block of it is handed out; false when it
    // cannot be allocated.
    bool PrepareChunk(Pool* chunk);
    // Under the lock: a new stamp for the chain, which sends every thread cache through the slow path.
    void ChangeEpoch();
    void Refill(PoolThreadCache* cache);
    // Under the lock: gives the `count` blocks cached longest back, to the spare list while it has room
    // when `toSpare`, otherwise (and for the rest) to their chunks.
    void ReturnBlocks(PoolThreadCache* cache, int count, bool toSpare = false);
    // Under the lock: puts every block of the spare list back on its chunk.
    void DrainSpare();

    // Read by every Alloc and Free: kept apart from the lock, which slow paths write.
    int32_t mBlockSize;
    int32_t mStride;
    int32_t mCacheSlot = -1;  // index of this pool in every thread's cache table; -1: uncached
    int32_t mCacheCapacity = 0;
    int32_t mUsableSize;  // bytes of a handed-out block a user may touch: the block size, at least 8
    std::atomic<uint64_t> mEpoch{0};  // changes with the chain and on Manage; unique across pools
    uint64_t mId = 0;                 // unique across pools, never reused
    int32_t mInitialCount;
    int32_t mGrowCount;
    HeapType mHeap;
    bool mbGlobal;

    alignas(64) CriticalSection mLock;
    Pool* mpChunks = nullptr;
    // Free blocks that full thread caches gave back, kept off their chunks' free lists (a stack of up to
    // kSpareBlocks, allocated when first needed) so that the next refill, by any thread, takes them
    // without walking the lists through the blocks' memory. They carry the free marker, count as free,
    // and go back to their chunks on Manage and when a thread that used the pool ends.
    static constexpr int32_t kSpareBlocks = 2048;
    void** mpSpare = nullptr;
    int32_t mSpareCount = 0;
    PoolThreadCache* mpCaches = nullptr;  // the caches bound to this pool; guarded by the cache registry lock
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
