#include <gtest/gtest.h>

#include <boost/unordered_map.hpp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "dialog/DlgEntryArena.h"

namespace {

TEST(DlgEntryArena, BlocksAreAlignedDistinctAndComeBackToTheirSizeClass) {
    DlgEntryArena arena;
    std::vector<void*> blocks;
    std::set<uintptr_t> starts;
    // More blocks than the first chunks hold, of every size class.
    for (int i = 0; i < 3000; ++i) {
        const size_t size = 1 + static_cast<size_t>(i) % DlgEntryArena::kMaxBlockBytes;
        void* block = arena.Allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % DlgEntryArena::kStep, 0u);
        std::memset(block, 0x5A, size);
        EXPECT_TRUE(starts.insert(reinterpret_cast<uintptr_t>(block)).second);
        blocks.push_back(block);
    }
    const size_t held = arena.GetChunkBytes();
    EXPECT_GE(held, 3000u * 16u);
    // A block given back is handed out next for any size of its class, not for another class.
    arena.Release(blocks[40], 41);  // class 33 .. 48
    EXPECT_NE(arena.Allocate(20), blocks[40]);
    EXPECT_EQ(arena.Allocate(48), blocks[40]);
    // Giving every block back and taking as many again needs no new chunk.
    for (size_t i = 0; i < blocks.size(); ++i)
        arena.Release(blocks[i], 1 + i % DlgEntryArena::kMaxBlockBytes);
    for (size_t i = 0; i < blocks.size(); ++i)
        ASSERT_NE(arena.Allocate(1 + i % DlgEntryArena::kMaxBlockBytes), nullptr);
    EXPECT_EQ(arena.GetChunkBytes(), held);
}

using ArenaMap = boost::unordered_map<int, int, std::hash<int>, std::equal_to<int>,
                                      DlgArenaAllocator<std::pair<const int, int>>>;

TEST(DlgEntryArena, AMapRefilledAfterClearingReusesItsEntries) {
    DlgEntryArena arena;
    ArenaMap map{ArenaMap::allocator_type(&arena)};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2000; ++i) map[i] = i * round;
        ASSERT_EQ(map.size(), 2000u);
        EXPECT_EQ(map.at(1999), 1999 * round);
        const size_t held = arena.GetChunkBytes();
        map.clear();
        EXPECT_EQ(arena.GetChunkBytes(), held);
    }
}

TEST(DlgEntryArena, ACopyOfAMapOutlivesTheArena) {
    std::unique_ptr<ArenaMap> copy;
    {
        auto arena = std::make_unique<DlgEntryArena>();
        ArenaMap map{ArenaMap::allocator_type(arena.get())};
        for (int i = 0; i < 100; ++i) map[i] = -i;
        copy = std::make_unique<ArenaMap>(map);
        EXPECT_EQ(copy->get_allocator().mpArena, nullptr);
    }
    // The arena and its chunks are gone; the copy's entries were never in them.
    ASSERT_EQ(copy->size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(copy->at(i), -i);
    (*copy)[100] = 1;
    copy->clear();
}

}  // namespace
