#include "script/LuaHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/MacHeap.h"
#include "script/ScriptManager.h"

namespace {

class LuaHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptManager::GetLuaHeap().Initialize();
        mMainHeapBefore = ScriptManager::sLuaInMainHeap;
    }
    void TearDown() override { EXPECT_EQ(ScriptManager::sLuaInMainHeap, mMainHeapBefore); }

    static void* Realloc(void* block, size_t oldSize, size_t newSize) {
        return LuaReallocFunc(nullptr, block, oldSize, newSize);
    }

    int64_t mMainHeapBefore = 0;
};

TEST_F(LuaHeapTest, SmallBlocksStayInTheLuaHeapAndLargerOnesAreCounted) {
    LuaHeap& heap = ScriptManager::GetLuaHeap();
    // Lua passes a type tag as the old size of a new object; equal to the new size it must not be
    // mistaken for "unchanged".
    void* small = Realloc(nullptr, 4095, 4095);
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(heap.InHeap(small));
    EXPECT_EQ(ScriptManager::sLuaInMainHeap, mMainHeapBefore);

    void* large = Realloc(nullptr, 5, 4096);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(heap.InHeap(large));
    EXPECT_EQ(ScriptManager::sLuaInMainHeap, mMainHeapBefore + static_cast<int64_t>(MacHeap::DataSize(large)));

    EXPECT_EQ(Realloc(small, 4095, 0), nullptr);
    EXPECT_EQ(Realloc(large, 4096, 0), nullptr);
    EXPECT_EQ(Realloc(nullptr, 0, 0), nullptr);  // freeing nothing changes nothing
}

TEST_F(LuaHeapTest, BlocksMoveBetweenHeapsAndKeepTheirBytes) {
    LuaHeap& heap = ScriptManager::GetLuaHeap();
    auto* big = static_cast<unsigned char*>(Realloc(nullptr, 0, 10000));
    ASSERT_NE(big, nullptr);
    for (int i = 0; i < 10000; ++i) big[i] = static_cast<unsigned char>(i * 7);
    const int64_t withBig = ScriptManager::sLuaInMainHeap;
    const auto bigSize = static_cast<int64_t>(MacHeap::DataSize(big));

    auto* shrunk = static_cast<unsigned char*>(Realloc(big, 10000, 100));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(heap.InHeap(shrunk));
    EXPECT_EQ(ScriptManager::sLuaInMainHeap, withBig - bigSize);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(shrunk[i], static_cast<unsigned char>(i * 7));

    auto* grown = static_cast<unsigned char*>(Realloc(shrunk, 100, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_FALSE(heap.InHeap(grown));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], static_cast<unsigned char>(i * 7));
    Realloc(grown, 5000, 0);
}

TEST_F(LuaHeapTest, AFullLuaHeapSpillsSmallBlocksIntoTheGeneralHeap) {
    LuaHeap& heap = ScriptManager::GetLuaHeap();
    std::vector<void*> filler;
    for (unsigned long size : {4095ul, 512ul, 64ul, 16ul, 1ul}) {
        while (void* block = heap.Alloc(size)) filler.push_back(block);
    }
    ASSERT_EQ(heap.Alloc(16), nullptr);

    void* spilled = Realloc(nullptr, 3, 16);
    ASSERT_NE(spilled, nullptr);
    EXPECT_FALSE(heap.InHeap(spilled));
    EXPECT_GT(ScriptManager::sLuaInMainHeap, mMainHeapBefore);

    // A Lua-heap block that cannot grow in place moves out with its bytes.
    auto* inHeap = static_cast<char*>(filler.back());
    *inHeap = 'q';
    filler.pop_back();
    auto* moved = static_cast<char*>(Realloc(inHeap, 1, 2000));
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(heap.InHeap(moved));
    EXPECT_EQ(moved[0], 'q');

    Realloc(moved, 2000, 0);
    Realloc(spilled, 16, 0);
    for (void* block : filler) heap.Free(block);
}

}  // namespace
