#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/StdAllocator.h"

namespace {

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

TEST(Pool, FreeBlocksCarryTheMarkerAndHandedOutBlocksDoNot) {
    Pool chunk(16, eHeapType_Pool);
    ASSERT_TRUE(chunk.Initialize(3));
    auto* words = static_cast<uint32_t*>(chunk.GetEntry(0));
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], Pool::kFreeMarker);
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t*>(chunk.GetEntry(2))[0]), -1);
    void* block = chunk.Alloc();
    EXPECT_EQ(block, words);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(chunk.GetEntry(-1), nullptr);
    EXPECT_EQ(chunk.FreeAll(), 1);
    EXPECT_EQ(chunk.GetFreeCount(), 3);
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

// What a walk of the chunks sees: blocks, blocks on the free lists, blocks carrying the free marker.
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
                if (static_cast<const uint32_t*>(chunk.GetEntry(i))[1] == Pool::kFreeMarker) ++c.marked;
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
