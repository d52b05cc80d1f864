#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/Poison.h"
#include "foundation/memory/StdAllocator.h"

namespace {

// Reads a word the pool keeps in a free block, which AddressSanitizer builds keep out of bounds for
// everybody but the pool.
#if VH_ADDRESS_SANITIZER
VH_NO_SANITIZE_ADDRESS
#endif
uint32_t PoolWord(const void* block, int index) {
    return static_cast<const volatile uint32_t*>(block)[index];
}

TEST(Pool, BlocksComeOutInOrderAndTheLastFreedIsReusedFirst) {
    GPool pool(false, "Test", 24, 4, 4, eHeapType_Pool);
    void* blocks[4];
    for (void*& block : blocks) block = pool.Alloc();
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[0]), i * 24);
    pool.Free(blocks[2]);
    pool.Free(blocks[0]);
    EXPECT_EQ(pool.Alloc(), blocks[0]);
    EXPECT_EQ(pool.Alloc(), blocks[2]);
    EXPECT_EQ(pool.GetNumPools(), 1);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 4 * 24);
    for (void* block : blocks) EXPECT_TRUE(pool.Free(block));
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
}

// A block freed to its chunk holds the index of the next free block (-1 at the end) and the marker; a
// block handed out has its second word cleared. Blocks never handed out yet are free without being
// written: the chunk has not touched their memory.
TEST(Pool, FreeBlocksCarryTheMarkerAndHandedOutBlocksDoNot) {
    Pool chunk(16, eHeapType_Pool);
    ASSERT_TRUE(chunk.Initialize(3));
    EXPECT_EQ(chunk.GetFreeCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(chunk.IsFree(i));
    void* first = chunk.Alloc();
    EXPECT_EQ(first, chunk.GetEntry(0));
    EXPECT_EQ(PoolWord(first, 1), 0u);
    EXPECT_FALSE(chunk.IsFree(0));
    chunk.Free(first);
    EXPECT_EQ(PoolWord(first, 0), 1u);  // block 1, never handed out, is next
    EXPECT_EQ(PoolWord(first, 1), Pool::kFreeMarker);
    EXPECT_TRUE(chunk.IsFree(0));

    void* blocks[3];
    for (void*& block : blocks) block = chunk.Alloc();
    EXPECT_EQ(blocks[0], first);
    EXPECT_EQ(chunk.GetFreeCount(), 0);
    chunk.Free(blocks[2]);
    chunk.Free(blocks[1]);
    EXPECT_EQ(static_cast<int32_t>(PoolWord(blocks[2], 0)), -1);
    EXPECT_EQ(PoolWord(blocks[1], 0), 2u);
    EXPECT_EQ(chunk.GetEntry(-1), nullptr);
    EXPECT_EQ(chunk.FreeAll(), 1);
    EXPECT_EQ(chunk.GetFreeCount(), 3);
    EXPECT_EQ(chunk.FreeAll(), 0);
}

// A chunk hands out its blocks as a free list threaded through all of them at once would, however
// allocations and frees interleave: freed blocks first, the last freed first, then the blocks never
// used, in address order. FreeAll pushes the blocks in use in address order.
TEST(Pool, BlocksComeOutAsFromAListThreadedThroughTheWholeChunk) {
    constexpr int kCount = 48;
    Pool chunk(24, eHeapType_Pool);
    ASSERT_TRUE(chunk.Initialize(kCount));
    std::deque<int> model;  // the free list, head first
    for (int i = 0; i < kCount; ++i) model.push_back(i);
    std::vector<int> held;
    uint32_t seed = 12345;
    auto allocate = [&](int step) {
        void* block = chunk.Alloc();
        ASSERT_EQ(block, chunk.GetEntry(model.front())) << step;
        held.push_back(model.front());
        model.pop_front();
    };
    for (int step = 0; step < 4000; ++step) {
        seed = seed * 1664525u + 1013904223u;
        if (held.empty() || (!model.empty() && (seed >> 16) % 3 != 0)) {
            ASSERT_NO_FATAL_FAILURE(allocate(step));
        } else {
            const auto pick = held.begin() + static_cast<long>((seed >> 8) % held.size());
            chunk.Free(chunk.GetEntry(*pick));
            model.push_front(*pick);
            held.erase(pick);
        }
        ASSERT_EQ(chunk.GetFreeCount(), static_cast<int>(model.size())) << step;
        if (step % 500 == 0) {
            for (int i = 0; i < kCount; ++i)
                EXPECT_EQ(chunk.IsFree(i), std::find(model.begin(), model.end(), i) != model.end()) << i;
            EXPECT_EQ(chunk.GetNumAllocatedBytes(), static_cast<int64_t>(held.size()) * 24);
        }
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(chunk.FreeAll(), static_cast<int>(held.size()));
    for (int index : held) model.push_front(index);
    held.clear();
    while (!model.empty()) ASSERT_NO_FATAL_FAILURE(allocate(-1));
    EXPECT_EQ(chunk.Alloc(), nullptr);
}

// Pages of memory resident in [begin, begin + bytes).
int ResidentPages(const void* begin, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> resident((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, resident.data()) != 0) return -1;
    return static_cast<int>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
}

// Building a chunk writes none of its blocks: the pages of blocks nothing has used yet stay untouched,
// which keeps the start-up pools from costing memory and time before their first use.
TEST(Pool, BlocksNothingUsedLeaveTheirPagesUntouched) {
    constexpr int kCount = 16384;  // 1 MiB of 64-byte blocks
    // The C heap may hand the chunk memory that earlier tests touched and freed (its threshold for fresh
    // mappings grows with what is freed, and trimming gives back only some of its free pages): with the
    // threshold held below the chunk's size the chunk is a fresh mapping, so that only what the pool itself
    // writes is resident. The threshold goes back to the C library's starting value afterwards.
    malloc_trim(0);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    struct RestoreThreshold {
        ~RestoreThreshold() { mallopt(M_MMAP_THRESHOLD, 128 * 1024); }
    } restoreThreshold;
    Pool chunk(64, eHeapType_Pool);
    ASSERT_TRUE(chunk.Initialize(kCount));
    const void* blocks = chunk.GetEntry(0);
    const size_t bytes = static_cast<size_t>(chunk.GetNumPooledBytes());
    EXPECT_LE(ResidentPages(blocks, bytes), 2);
    for (int i = 0; i < 128; ++i) chunk.Alloc();  // 8 KiB
    EXPECT_LE(ResidentPages(blocks, bytes), 4);
    EXPECT_EQ(chunk.FreeAll(), 128);
    EXPECT_LE(ResidentPages(blocks, bytes), 4);

    // A start-up class pool whose class nothing in this program allocates has not even allocated the
    // array of its first chunk, though it counts the chunk's blocks.
    struct FirstChunk {
        bool hasStorage;
        int64_t bytes;
    } first{true, 0};
    GPool& unused = MemoryPools::GetClassPool(MemoryPools::eRenderObject_Mesh);
    unused.ForEachChunk(
        [](const Pool& c, void* context) {
            *static_cast<FirstChunk*>(context) = {c.HasStorage(), c.GetNumPooledBytes()};
        },
        &first);
    EXPECT_FALSE(first.hasStorage);
    EXPECT_GT(first.bytes, 512 * 1024);
    EXPECT_EQ(unused.GetNumPooledBytes(), first.bytes);
    EXPECT_EQ(unused.GetNumPools(), 1);
}

bool FirstChunkHasStorage(GPool& pool) {
    bool hasStorage = false;
    pool.ForEachChunk([](const Pool& c, void* context) { *static_cast<bool*>(context) = c.HasStorage(); },
                      &hasStorage);
    return hasStorage;
}

// A pool allocates its first chunk's array with the first block it hands out. A thread whose cache
// copied the chain before that (here through a block that the pool, which does not grow, gives back to
// the general heap) must see the new array: a block of it freed through the cache goes back to the pool,
// not to the general heap.
TEST(Pool, FirstChunkGetsItsArrayWithTheFirstBlock) {
    GPool pool(false, "Test", 40, 4, 0, eHeapType_Pool);
    EXPECT_FALSE(FirstChunkHasStorage(pool));
    EXPECT_EQ(pool.GetNumPools(), 1);
    EXPECT_EQ(pool.GetNumPooledBytes(), 4 * 40);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);

    EXPECT_TRUE(pool.Free(operator new[](40, eHeapType_Pool)));
    EXPECT_FALSE(FirstChunkHasStorage(pool));

    void* block = pool.Alloc();
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(FirstChunkHasStorage(pool));
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 40);
    EXPECT_TRUE(pool.Free(block));
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
    EXPECT_EQ(pool.Alloc(), block);
    EXPECT_TRUE(pool.Free(block));
    EXPECT_EQ(pool.GetNumPools(), 1);
    EXPECT_EQ(pool.GetNumPooledBytes(), 4 * 40);
}

TEST(Pool, OddBlockSizesRoundTheirStrideToEightBytes) {
    GPool pool(false, "Test", 12, 2, 2, eHeapType_Pool);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
    EXPECT_EQ(pool.GetBlockSize(), 12);
    pool.Free(a);
    pool.Free(b);
}

TEST(Pool, FullChunkAddsAGrowChunkAtTheHead) {
    GPool pool(false, "Test", 32, 2, 3, eHeapType_Pool);
    void* first = pool.Alloc();
    void* second = pool.Alloc();
    EXPECT_EQ(pool.GetNumPools(), 1);
    void* third = pool.Alloc();
    EXPECT_EQ(pool.GetNumPools(), 2);
    EXPECT_EQ(pool.GetNumPooledBytes(), (2 + 3) * 32);
    // Block 0 of the new chunk, which is searched first from now on.
    void* fourth = pool.Alloc();
    EXPECT_EQ(static_cast<char*>(fourth) - static_cast<char*>(third), 32);
    // The thread's own cache hands back the block it freed last...
    pool.Free(first);
    EXPECT_EQ(pool.Alloc(), first);
    // ...and once Manage has returned the cache to the chunks, the newest chunk is searched first.
    pool.Free(first);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 2);
    void* fifth = pool.Alloc();
    EXPECT_EQ(fifth, static_cast<char*>(fourth) + 32);
    for (void* block : {second, third, fourth, fifth}) pool.Free(block);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
}

TEST(Pool, ManageReleasesOlderEmptyChunksAndKeepsTheNewest) {
    GPool pool(false, "Test", 64, 2, 2, eHeapType_Pool);
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) blocks.push_back(pool.Alloc());
    ASSERT_EQ(pool.GetNumPools(), 3);
    // Empty the oldest chunk (blocks 0 and 1) and the newest (blocks 4 and 5); keep the middle one busy.
    for (int i : {0, 1, 4, 5}) pool.Free(blocks[i]);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 2);
    EXPECT_EQ(pool.GetNumPooledBytes(), 4 * 64);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 2 * 64);
    // A freed chunk's blocks are no longer the pool's.
    EXPECT_FALSE(pool.Free(blocks[0]));
    pool.Free(blocks[2]);
    pool.Free(blocks[3]);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 1);
}

TEST(Pool, ForeignBlocksAndPoolsThatDoNotGrow) {
    GPool growing(false, "Test", 16, 1, 1, eHeapType_Pool);
    int outside = 0;
    EXPECT_FALSE(growing.Free(&outside));

    GPool fixed(false, "Test", 40, 1, 0, eHeapType_Pool);
    void* pooled = fixed.Alloc();
    void* overflow = fixed.Alloc();  // from the general heap
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(fixed.GetNumPools(), 1);
    EXPECT_TRUE(fixed.Free(overflow));
    EXPECT_TRUE(fixed.Free(pooled));
    EXPECT_TRUE(fixed.Free(nullptr));
}

TEST(Pool, SizesFindTheirSharedPool) {
    const struct {
        int size;
        int blockSize;  // 0: no pool
    } cases[] = {{0, 8},     {1, 8},     {8, 8},     {9, 12},    {12, 12},   {13, 20},   {16, 20}, {21, 24},
                 {100, 128}, {128, 128}, {129, 160}, {257, 512}, {296, 512}, {512, 512}, {513, 0}};
    for (const auto& c : cases) {
        GPool* pool = GPool::GetGlobalGPoolForSize(c.size);
        if (c.blockSize == 0) {
            EXPECT_EQ(pool, nullptr) << c.size;
        } else {
            ASSERT_NE(pool, nullptr) << c.size;
            EXPECT_EQ(pool->GetBlockSize(), c.blockSize) << c.size;
        }
    }
    EXPECT_EQ(GPoolHolder<16>::Get(), GPool::GetGlobalGPoolForSize(16));
    EXPECT_EQ(GPoolHolder<16>::Get(), &MemoryPools::GetPool(2));
}

// The lookup by size follows the shared pools as they come and go: a shared pool built between two
// start-up sizes serves the sizes up to its own until it is destroyed.
TEST(Pool, SizeLookupFollowsSharedPoolsBuiltAndDestroyed) {
    GPool* const block12 = GPool::GetGlobalGPoolForSize(12);
    ASSERT_NE(block12, nullptr);
    {
        GPool between(true, "Test", 10, 4, 4, eHeapType_Pool);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(8)->GetBlockSize(), 8);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(9), &between);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(10), &between);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(11), block12);
        GPool large(true, "Test", 1024, 4, 4, eHeapType_Pool);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(512)->GetBlockSize(), 512);
        EXPECT_EQ(GPool::GetGlobalGPoolForSize(513), &large);
    }
    EXPECT_EQ(GPool::GetGlobalGPoolForSize(9), block12);
    EXPECT_EQ(GPool::GetGlobalGPoolForSize(513), nullptr);
}

TEST(Pool, StartupPoolsAreBuiltInTableOrder) {
    ASSERT_EQ(GPool::msGlobalGPoolList.mCount, MemoryPools::kNumSharedPools);
    const int sharedSizes[] = {8, 12, 20, 24, 32, 40, 48, 64, 80, 128, 160, 256, 512};
    int i = 0;
    for (GPool* pool = GPool::msGlobalGPoolList.mpFirst; pool; pool = pool->mpNextGlobal, ++i) {
        EXPECT_EQ(pool->GetBlockSize(), sharedSizes[i]);
        EXPECT_EQ(pool->GetHeapType(), eHeapType_Pool);
    }
    ASSERT_GE(GPool::msGPoolList.mCount, MemoryPools::kNumPools);
    i = 0;
    for (GPool* pool = GPool::msGPoolList.mpFirst; pool && i < MemoryPools::kNumPools;
         pool = pool->mpNext, ++i) {
        const MemoryPools::PoolParams& row = MemoryPools::GetParams(i);
        EXPECT_EQ(pool, &MemoryPools::GetPool(i)) << row.mName;
        EXPECT_EQ(pool->GetBlockSize(), row.mBlockSize) << row.mName;
        EXPECT_EQ(pool->GetInitialCount(), row.mInitialCount) << row.mName;
        EXPECT_EQ(pool->GetGrowCount(), row.mGrowCount) << row.mName;
        EXPECT_EQ(pool->GetPoolName(), nullptr);
    }
    EXPECT_STREQ(MemoryPools::GetParams(MemoryPools::kNumSharedPools).mName, "FunctionBase");
    EXPECT_STREQ(MemoryPools::GetParams(MemoryPools::kNumPools - 1).mName, "WeakPointerSlot");
}

TEST(Pool, LightInstancePoolGrowsByItsLargerGrowCount) {
    GPool& pool = MemoryPools::GetClassPool(MemoryPools::eLightInstance);
    const int64_t pooledBefore = pool.GetNumPooledBytes();
    const int stride = (pool.GetBlockSize() + 7) / 8 * 8;
    std::vector<void*> blocks;
    for (int i = 0; i < 33; ++i) blocks.push_back(pool.Alloc());
    EXPECT_EQ(pool.GetNumPools(), 2);
    EXPECT_EQ(pool.GetNumPooledBytes() - pooledBefore, 64 * stride);
    for (void* block : blocks) pool.Free(block);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 1);
}

// Threads allocate and free while another keeps releasing empty chunks: a chunk is never released
// while a block of it is being returned (AddressSanitizer would report the use after free).
TEST(Pool, ManageRacesWithAllocAndFree) {
    GPool pool(false, "Test", 48, 2, 2, eHeapType_Pool);
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&pool, &running, t] {
            std::vector<void*> held;
            for (int round = 0; round < 2000; ++round) {
                for (int i = 0; i < 1 + (round + t) % 5; ++i) {
                    void* block = pool.Alloc();
                    ASSERT_NE(block, nullptr);
                    static_cast<char*>(block)[47] = static_cast<char>(round);
                    held.push_back(block);
                }
                for (void* block : held) ASSERT_TRUE(pool.Free(block));
                held.clear();
            }
            --running;
        });
    }
    while (running.load() > 0) pool.Manage();
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 1);
}

// What a walk of the chunks sees: blocks, blocks on the free lists, blocks carrying the free marker (or
// never handed out).
struct ChainCensus {
    int chunks = 0;
    int blocks = 0;
    int onFreeLists = 0;
    int marked = 0;
    int64_t pooledBytes = 0;
    int64_t allocatedBytes = 0;
};

ChainCensus TakeCensus(GPool& pool) {
    ChainCensus census;
    pool.ForEachChunk(
        [](const Pool& chunk, void* context) {
            auto& c = *static_cast<ChainCensus*>(context);
            ++c.chunks;
            c.blocks += chunk.GetBlockCount();
            c.onFreeLists += chunk.GetFreeCount();
            for (int i = 0; i < chunk.GetBlockCount(); ++i)
                if (chunk.IsFree(i)) ++c.marked;
            c.pooledBytes += chunk.GetNumPooledBytes();
            c.allocatedBytes += chunk.GetNumAllocatedBytes();
        },
        &census);
    return census;
}

// Every block is back on its chunk's free list, carries the marker, and the pool's counts agree.
void ExpectAllBlocksFree(GPool& pool) {
    const ChainCensus census = TakeCensus(pool);
    EXPECT_EQ(census.onFreeLists, census.blocks);
    EXPECT_EQ(census.marked, census.blocks);
    EXPECT_EQ(census.allocatedBytes, 0);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
    EXPECT_EQ(pool.GetNumPooledBytes(), census.pooledBytes);
    EXPECT_EQ(pool.GetNumPools(), census.chunks);
}

// A burst of frees beyond a thread's cache leaves the blocks off their chunks' free lists, free by every
// count, for the next burst of allocations, which takes them back before the chunk's untouched blocks
// and without growing the pool. Manage, or the end of the thread, puts them back on their chunks.
TEST(Pool, BlocksAFullCacheGivesBackWaitForTheNextBurst) {
    for (const bool onWorker : {false, true}) {
        SCOPED_TRACE(onWorker ? "a worker that ends" : "the main thread, then Manage");
        GPool pool(false, "Test", 64, 128, 64, eHeapType_Pool);
        auto burst = [&pool] {
            const int count = 4 * pool.GetThreadCacheCapacity();
            ASSERT_EQ(count, 128);
            std::vector<void*> blocks;
            for (int i = 0; i < count; ++i) blocks.push_back(pool.Alloc());
            for (void* block : blocks) pool.Free(block);
            EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
            const ChainCensus census = TakeCensus(pool);
            EXPECT_EQ(census.onFreeLists, 0);
            EXPECT_EQ(census.marked, census.blocks);

            std::vector<void*> again;
            for (int i = 0; i < count; ++i) again.push_back(pool.Alloc());
            EXPECT_EQ(pool.GetNumPools(), 1);
            std::sort(blocks.begin(), blocks.end());
            std::sort(again.begin(), again.end());
            EXPECT_EQ(again, blocks);
            for (void* block : again) pool.Free(block);
        };
        if (onWorker) {
            std::thread worker(burst);
            worker.join();
        } else {
            burst();
            pool.Manage();
        }
        ExpectAllBlocksFree(pool);
    }
}

// Eight threads take blocks from one pool and from the general heap at once, while the main thread
// keeps releasing chunks and reading the counts. Afterwards every block is back and, once the pool is
// gone, so is every byte the pool and the threads' caches took from the general heap.
TEST(Pool, EightThreadsShareOnePoolAndTheGeneralHeap) {
    const int64_t heapStart = MacHeap::GetNumAllocatedBytes();
    {
        GPool pool(false, "Test", 40, 64, 64, eHeapType_Pool);
        std::atomic<int> running{8};
        std::atomic<int> damaged{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&pool, &running, &damaged, t] {
                std::vector<char*> blocks;
                std::vector<char*> heapBlocks;
                blocks.reserve(64);
                heapBlocks.reserve(64);
                for (int round = 0; round < 400; ++round) {
                    const int count = 1 + (round * 7 + t) % 60;
                    for (int i = 0; i < count; ++i) {
                        auto* block = static_cast<char*>(pool.Alloc());
                        if (!block) {
                            ++damaged;
                            continue;
                        }
                        std::memset(block, t, 40);
                        blocks.push_back(block);
                        heapBlocks.push_back(new char[8 + (i % 5) * 40]);
                    }
                    for (size_t i = 0; i < blocks.size(); ++i) {
                        // Free in alternating orders, so that caches fill, spill and drain.
                        char* block = round % 2 ? blocks[i] : blocks[blocks.size() - 1 - i];
                        if (block[0] != t || block[39] != t) ++damaged;
                        if (!pool.Free(block)) ++damaged;
                    }
                    for (char* block : heapBlocks) delete[] block;
                    blocks.clear();
                    heapBlocks.clear();
                }
                --running;
            });
        }
        while (running.load() > 0) {
            pool.Manage();
            EXPECT_GE(pool.GetNumAllocatedBytes(), 0);
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(damaged.load(), 0);

        ExpectAllBlocksFree(pool);
        pool.Manage();
        // Only the newest chunk stays; it has the grow count when the threads made the pool grow.
        ExpectAllBlocksFree(pool);
        EXPECT_EQ(pool.GetNumPools(), 1);
        EXPECT_EQ(pool.GetNumPooledBytes(), 64 * 40);
    }
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), heapStart);
}

// A thread's cached blocks count as free at once, and are back on the free lists when it ends.
TEST(Pool, BlocksCachedByAThreadComeBackWhenItEnds) {
    GPool pool(false, "Test", 32, 64, 64, eHeapType_Pool);
    std::latch cached(1);
    std::latch finish(1);
    std::thread worker([&] {
        void* blocks[10];
        for (void*& block : blocks) block = pool.Alloc();
        for (void* block : blocks) pool.Free(block);
        cached.count_down();
        finish.wait();
    });
    cached.wait();
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 0);
    const ChainCensus whileCached = TakeCensus(pool);
    EXPECT_LT(whileCached.onFreeLists, whileCached.blocks);  // the cache still holds blocks
    EXPECT_EQ(whileCached.marked, whileCached.blocks);       // which carry the free marker
    finish.count_down();
    worker.join();
    ExpectAllBlocksFree(pool);
}

// Manage never releases a chunk while a live thread caches blocks of it; once the thread has given
// them back, the chunk goes.
TEST(Pool, ManageKeepsAChunkWhileAThreadCachesItsBlocks) {
    GPool pool(false, "Test", 64, 4, 4, eHeapType_Pool);
    std::latch cached(1);
    std::latch managed(1);
    std::thread worker([&] {
        // The first chunk's four blocks, then block 0 of a second chunk, which stays in use.
        void* older[4];
        for (void*& block : older) block = pool.Alloc();
        void* inUse = pool.Alloc();
        for (void* block : older) pool.Free(block);
        cached.count_down();
        managed.wait();
        // Blocks of the older chunk again: writing them would touch released memory (which
        // AddressSanitizer reports) had Manage let the chunk go.
        void* again[6];
        for (void*& block : again) {
            block = pool.Alloc();
            std::memset(block, 0x5a, 64);
        }
        for (void* block : again) pool.Free(block);
        pool.Free(inUse);
    });
    cached.wait();
    EXPECT_EQ(pool.GetNumPools(), 2);
    EXPECT_EQ(pool.GetNumAllocatedBytes(), 64);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 2);
    EXPECT_EQ(pool.GetNumPooledBytes(), 8 * 64);
    managed.count_down();
    worker.join();
    ExpectAllBlocksFree(pool);
    pool.Manage();
    EXPECT_EQ(pool.GetNumPools(), 1);
    ExpectAllBlocksFree(pool);
}

// Pools destroyed while a thread still caches blocks of them: the thread drops those blocks, whether
// it next uses a pool built in the meantime (which takes over a cache entry of the thread) or ends.
TEST(Pool, PoolsDestroyedUnderAThreadCacheLeaveNothingBehind) {
    const int64_t heapStart = MacHeap::GetNumAllocatedBytes();
    auto first = std::make_unique<GPool>(false, "Test", 48, 16, 16, eHeapType_Pool);
    auto second = std::make_unique<GPool>(false, "Test", 48, 16, 16, eHeapType_Pool);
    std::unique_ptr<GPool> third;
    std::latch cached(1);
    std::latch replaced(1);
    std::atomic<bool> ok{true};
    std::thread worker([&] {
        for (GPool* pool : {first.get(), second.get()}) {
            void* blocks[5];
            for (void*& block : blocks) block = pool->Alloc();
            for (void* block : blocks) pool->Free(block);
        }
        cached.count_down();
        replaced.wait();
        void* blocks[5];
        for (void*& block : blocks) {
            block = third->Alloc();
            if (!block) return void(ok = false);
            std::memset(block, 1, 48);
        }
        for (void* block : blocks)
            if (!third->Free(block)) ok = false;
    });
    cached.wait();
    first.reset();
    second.reset();
    third = std::make_unique<GPool>(false, "Test", 48, 16, 16, eHeapType_Pool);
    replaced.count_down();
    worker.join();
    EXPECT_TRUE(ok.load());
    ExpectAllBlocksFree(*third);
    EXPECT_EQ(third->GetNumPools(), 1);
    third.reset();
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), heapStart);
}

// Code running after a thread has returned its caches (here a thread-local destructor that runs after
// the pools' one) still allocates and frees, under the pool's lock, and keeps no cache.
struct PoolUserAtThreadExit {
    GPool* mpPool = nullptr;
    ~PoolUserAtThreadExit() {
        void* block = mpPool->Alloc();
        *sResult = block != nullptr && mpPool->Free(block) && mpPool->GetNumAllocatedBytes() == 0;
    }
    static inline std::atomic<bool>* sResult = nullptr;
};
thread_local PoolUserAtThreadExit tPoolUserAtExit;

TEST(Pool, ThreadsPastTheirCachesUseThePoolUnderItsLock) {
    const int64_t heapStart = MacHeap::GetNumAllocatedBytes();
    {
        GPool pool(false, "Test", 24, 8, 8, eHeapType_Pool);
        std::atomic<bool> worked{false};
        PoolUserAtThreadExit::sResult = &worked;
        std::thread worker([&] {
            tPoolUserAtExit.mpPool = &pool;  // built before the thread's first cache, so destroyed after
            pool.Free(pool.Alloc());
        });
        worker.join();
        EXPECT_TRUE(worked.load());
        ExpectAllBlocksFree(pool);
    }
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), heapStart);
}

// Beyond the pools that give thread caches, new pools work uncached.
TEST(Pool, PoolsBeyondTheCachedOnesWorkUnderTheirLock) {
    std::vector<std::unique_ptr<GPool>> pools;
    while (pools.size() < GPool::kMaxCachedPools + 1u) {
        pools.push_back(std::make_unique<GPool>(false, "Test", 16, 2, 2, eHeapType_Pool));
        if (pools.back()->GetThreadCacheCapacity() == 0) break;
    }
    GPool& uncached = *pools.back();
    ASSERT_EQ(uncached.GetThreadCacheCapacity(), 0);
    void* blocks[3];
    for (void*& block : blocks) block = uncached.Alloc();
    EXPECT_EQ(uncached.GetNumPools(), 2);
    EXPECT_EQ(uncached.GetNumAllocatedBytes(), 3 * 16);
    for (void* block : blocks) EXPECT_TRUE(uncached.Free(block));
    int outside = 0;
    EXPECT_FALSE(uncached.Free(&outside));
    ExpectAllBlocksFree(uncached);
    uncached.Manage();
    EXPECT_EQ(uncached.GetNumPools(), 1);
    // Destroying one pool frees its slot for the next.
    pools.front().reset();
    GPool again(false, "Test", 16, 2, 2, eHeapType_Pool);
    EXPECT_GT(again.GetThreadCacheCapacity(), 0);
}

// Walks both registries: every link agrees with its neighbour, the ends and counts match the links,
// and shared pools are in ascending block size. Returns the counts found.
std::pair<int, int> CheckRegistries() {
    int all = 0;
    GPool* prev = nullptr;
    for (GPool* pool = GPool::msGPoolList.mpFirst; pool; prev = pool, pool = pool->mpNext, ++all)
        EXPECT_EQ(pool->mpPrev, prev);
    EXPECT_EQ(GPool::msGPoolList.mpLast, prev);
    EXPECT_EQ(GPool::msGPoolList.mCount, all);
    int shared = 0;
    prev = nullptr;
    for (GPool* pool = GPool::msGlobalGPoolList.mpFirst; pool;
         prev = pool, pool = pool->mpNextGlobal, ++shared) {
        EXPECT_EQ(pool->mpPrevGlobal, prev);
        if (prev) {
            EXPECT_LE(prev->GetBlockSize(), pool->GetBlockSize());
        }
    }
    EXPECT_EQ(GPool::msGlobalGPoolList.mpLast, prev);
    EXPECT_EQ(GPool::msGlobalGPoolList.mCount, shared);
    return {all, shared};
}

// Four threads build and destroy pools (shared and not) while another walks the registries: looks up
// shared pools and manages every pool. Afterwards both registries are whole and hold what they held
// before.
TEST(Pool, ThreadsBuildingAndDestroyingPoolsKeepTheRegistriesWhole) {
    const std::pair<int, int> before = CheckRegistries();
    std::atomic<bool> building{true};
    std::atomic<int> lookupsWrong{0};
    std::thread walker([&] {
        while (building.load()) {
            GPool::ManageMemory();
            if (GPool::GetGlobalGPoolForSize(24) != &MemoryPools::GetPool(3)) ++lookupsWrong;
            GPool::GetGlobalGPoolForSize(600);
        }
    });
    std::vector<std::thread> builders;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        builders.emplace_back([t, &failures] {
            for (int i = 0; i < 1500; ++i) {
                // Shared pools larger than every start-up pool, so that smaller sizes keep their pools.
                GPool pool((i + t) % 2 == 0, "Test", 520 + 8 * ((i * 7 + t) % 5), 4, 4, eHeapType_Pool);
                void* block = pool.Alloc();
                if (!block || !pool.Free(block)) ++failures;
            }
        });
    }
    for (std::thread& builder : builders) builder.join();
    building = false;
    walker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(lookupsWrong.load(), 0);
    EXPECT_EQ(CheckRegistries(), before);
    EXPECT_EQ(GPool::GetGlobalGPoolForSize(600), nullptr);
}

// Blocks the pool holds (freed, cached by a thread, back on their chunk, or never handed out) and the
// padding after a block are out of bounds for the program under AddressSanitizer; the pool's own words
// in free blocks stay usable by the pool.
TEST(PoolDeathTest, UseOfBlocksThePoolHoldsIsReportedUnderAddressSanitizer) {
#if !VH_ADDRESS_SANITIZER
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Misuse {
        const char* what;
        void (*use)(GPool& pool);
    };
    static const Misuse cases[] = {
        {"write to a freed block",
         [](GPool& pool) {
             auto* block = static_cast<char*>(pool.Alloc());
             pool.Free(block);
             static_cast<volatile char*>(block)[0] = 1;
         }},
        {"read of a freed block past the pool's words",
         [](GPool& pool) {
             auto* block = static_cast<char*>(pool.Alloc());
             pool.Free(block);
             std::printf("%d\n", static_cast<volatile char*>(block)[40]);
         }},
        {"write to a block given back to its chunk",
         [](GPool& pool) {
             auto* block = static_cast<char*>(pool.Alloc());
             pool.Free(block);
             pool.Manage();
             static_cast<volatile char*>(block)[8] = 1;
         }},
        {"read of a block never handed out",
         [](GPool& pool) {
             auto* block = static_cast<char*>(pool.Alloc());
             std::printf("%d\n", static_cast<volatile char*>(block)[48]);
         }},
        {"write past the block size into its padding",
         [](GPool& pool) {
             auto* block = static_cast<char*>(pool.Alloc());
             static_cast<volatile char*>(block)[44] = 1;
         }},
    };
    for (const Misuse& misuse : cases) {
        GPool pool(false, "Test", 44, 8, 8, eHeapType_Pool);
        EXPECT_DEATH(misuse.use(pool), "use-after-poison") << misuse.what;
        // Used as it should be, the same blocks raise nothing.
        void* blocks[10];
        for (void*& block : blocks) std::memset(block = pool.Alloc(), 7, 44);
        for (void* block : blocks) EXPECT_TRUE(pool.Free(block));
    }
#endif
}

}  // namespace

namespace {

TEST(StdAllocator, SingleNodesComeFromTheSharedPoolForTheirSize) {
    struct Node {
        char bytes[36];
    };
    StdAllocator<Node> allocator;
    GPool* pool = GPool::GetGlobalGPoolForSize(sizeof(Node));
    ASSERT_EQ(pool->GetBlockSize(), 40);
    const int64_t before = pool->GetNumAllocatedBytes();
    Node* node = allocator.allocate(1);
    EXPECT_EQ(pool->GetNumAllocatedBytes(), before + 40);
    Node* array = allocator.allocate(3);
    EXPECT_EQ(pool->GetNumAllocatedBytes(), before + 40);
    allocator.deallocate(array, 3);
    allocator.deallocate(node, 1);
    EXPECT_EQ(pool->GetNumAllocatedBytes(), before);

    std::map<int, int, std::less<int>, StdAllocator<std::pair<const int, int>>> map;
    for (int i = 0; i < 100; ++i) map[i] = i;
    EXPECT_EQ(map.size(), 100u);

    struct Large {
        char bytes[600];
    };
    StdAllocator<Large> large;
    Large* big = large.allocate(1);
    ASSERT_NE(big, nullptr);
    large.deallocate(big, 1);
}

}  // namespace
