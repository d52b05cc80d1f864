#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"

namespace {

class AsyncHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        AsyncHeap::Initialize();
        ASSERT_TRUE(AsyncHeap::IsInitialized());
    }
    void TearDown() override { AsyncHeap::Shutdown(); }

    static double FractionUsed() {
        uint32_t used = 0, capacity = 0;
        AsyncHeap::GetStats(used, capacity);
        return static_cast<double>(used) / capacity;
    }
};

TEST_F(AsyncHeapTest, BlocksAreAlignedAndComeFromTheRegion) {
    const struct {
        uint32_t size;
        uint32_t alignment;
    } cases[] = {{100, 16}, {1, 1}, {7, 4}, {5, 64}, {3000, 4096}, {0, 32}};
    for (const auto& c : cases) {
        void* block = AsyncHeap::Allocate(c.size, c.alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u) << c.alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(void*), 0u);
        EXPECT_TRUE(AsyncHeap::InRegion(block));
        AsyncHeap::Free(block);
    }
    AsyncHeap::Free(nullptr);
    EXPECT_EQ(FractionUsed(), 0.0);
}

TEST_F(AsyncHeapTest, IsFullAboveNinetyPercent) {
    EXPECT_FALSE(AsyncHeap::IsFull());
    std::vector<void*> blocks;
    // 7 MiB in use: not full.
    while (FractionUsed() < 7.0 / 8.0 - 0.005) blocks.push_back(AsyncHeap::Allocate(16 * 1024, 16));
    EXPECT_LT(FractionUsed(), 7.0 / 8.0 + 0.005);
    EXPECT_FALSE(AsyncHeap::IsFull());
    // 7.3 MiB in use: full.
    while (FractionUsed() < 7.3 / 8.0) blocks.push_back(AsyncHeap::Allocate(16 * 1024, 16));
    EXPECT_TRUE(AsyncHeap::IsFull());
    EXPECT_EQ(AsyncHeap::GetGeneralHeapBytes(), 0u);
    for (void* block : blocks) AsyncHeap::Free(block);
    EXPECT_FALSE(AsyncHeap::IsFull());
}

TEST_F(AsyncHeapTest, FullRegionFallsBackToTheGeneralHeap) {
    std::vector<void*> inRegion;
    void* overflow = nullptr;
    while (!overflow) {
        void* block = AsyncHeap::Allocate(256 * 1024, 32);
        ASSERT_NE(block, nullptr);
        if (AsyncHeap::InRegion(block))
            inRegion.push_back(block);
        else
            overflow = block;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overflow) % 32, 0u);
    EXPECT_GT(AsyncHeap::GetGeneralHeapBytes(), 256u * 1024u);
    // Free the region's blocks: still full while the overflow block lives.
    for (void* block : inRegion) AsyncHeap::Free(block);
    EXPECT_TRUE(AsyncHeap::IsFull());
    AsyncHeap::Free(overflow);
    EXPECT_EQ(AsyncHeap::GetGeneralHeapBytes(), 0u);
    EXPECT_FALSE(AsyncHeap::IsFull());
}

TEST_F(AsyncHeapTest, ContextsFreeTheirBlocksTogether) {
    {
        AsyncHeapContext context;
        void* a = AsyncHeap::Allocate(context, 100, 16);
        void* b = AsyncHeap::Allocate(context, 200, 16);
        void* c = AsyncHeap::Allocate(context, 300, 16);
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(context.mCount, 3);
        AsyncHeap::Free(b);
        EXPECT_EQ(context.mCount, 2);
        AsyncHeap::FreeAll(context);
        EXPECT_EQ(context.mCount, 0);
        EXPECT_EQ(context.mpOldest, nullptr);
        EXPECT_EQ(FractionUsed(), 0.0);
        AsyncHeap::Allocate(context, 50, 8);
    }
    // The context's destruction freed its last block.
    EXPECT_EQ(FractionUsed(), 0.0);
}

TEST_F(AsyncHeapTest, SharedBuffersAreFreedByTheLastRelease) {
    AsyncBuffer buffer;
    void* block = AsyncHeap::AllocateBuffer(buffer, 1000, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(AsyncHeap::IncrementRef(buffer), block);
    AsyncHeap::DecrementRef(buffer);
    EXPECT_EQ(buffer.mpBuffer, block);
    AsyncHeap::DecrementRef(buffer);
    EXPECT_EQ(buffer.mpBuffer, nullptr);
    EXPECT_EQ(FractionUsed(), 0.0);
}

TEST_F(AsyncHeapTest, BlocksMayBeFreedOnAnotherThread) {
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(AsyncHeap::Allocate(64 + i, 16));
    std::thread other([&blocks] {
        for (void* block : blocks) AsyncHeap::Free(block);
    });
    other.join();
    EXPECT_EQ(FractionUsed(), 0.0);
}

TEST(AsyncHeap, UninitialisedHeapRefusesEverything) {
    ASSERT_FALSE(AsyncHeap::IsInitialized());
    EXPECT_EQ(AsyncHeap::Allocate(16, 16), nullptr);
    EXPECT_TRUE(AsyncHeap::IsFull());
    AsyncHeap::Free(nullptr);
}

}  // namespace
