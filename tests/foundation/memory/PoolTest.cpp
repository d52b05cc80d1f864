#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "foundation/memory/GPool.h"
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
    pool.Free(first);
    EXPECT_EQ(pool.Alloc(), static_cast<char*>(fourth) + 32);
    for (void* block : {first, second, third, fourth}) pool.Free(block);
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
