#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/Heap.h"
#include "foundation/memory/SegregatedFit.h"
#include "foundation/memory/ZqAlloc.h"

namespace {

// A region owned by the test, aligned like the engine's fixed regions.
struct Region {
    explicit Region(size_t bytes)
        : mBytes(bytes),
          mMemory(static_cast<char*>(operator new[](bytes, AlignedHeap{eHeapType_FixedRegion, 32}))) {}
    ~Region() { operator delete[](mMemory); }
    char* begin() const { return mMemory; }
    char* end() const { return mMemory + mBytes; }
    size_t mBytes;
    char* mMemory;
};

TEST(SegregatedFit, StringBlocksRoundRequests) {
    Region region(0x10000);
    tlsf_t tlsf = tlsf_create_with_pool(region.begin(), region.mBytes);
    ASSERT_NE(tlsf, nullptr);
    const struct {
        size_t request;
        size_t blockSize;
    } cases[] = {{1, 12}, {4, 12}, {8, 12}, {12, 12}, {13, 16}, {16, 16}, {17, 20}, {100, 100}, {1001, 1004}};
    for (const auto& c : cases) {
        void* block = tlsf_malloc(tlsf, c.request);
        ASSERT_NE(block, nullptr) << c.request;
        EXPECT_EQ(tlsf_block_size(block), c.blockSize) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % tlsf_align_size(), 0u);
        memset(block, 0xAB, c.request);
        tlsf_free(tlsf, block);
    }
    EXPECT_EQ(tlsf_malloc(tlsf, 0), nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 0x40000000), nullptr);
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    tlsf_destroy(tlsf);
}

TEST(SegregatedFit, StringRegionFillsUpWithoutGrowingAndRecoversAfterFrees) {
    Region region(0x4000);
    tlsf_t tlsf = tlsf_create_with_pool(region.begin(), region.mBytes);
    ASSERT_NE(tlsf, nullptr);
    std::vector<void*> blocks;
    while (void* block = tlsf_malloc(tlsf, 100)) {
        ASSERT_GE(static_cast<char*>(block), region.begin());
        ASSERT_LE(static_cast<char*>(block) + 100, region.end());
        blocks.push_back(block);
    }
    EXPECT_GT(blocks.size(), 50u);
    EXPECT_EQ(tlsf_malloc(tlsf, 100), nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    for (void* block : blocks) tlsf_free(tlsf, block);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    // Every block merged back into one: the largest request that fits the empty region succeeds again.
    void* all = tlsf_malloc(tlsf, 0x4000 - tlsf_size() - 16);
    EXPECT_NE(all, nullptr);
}

TEST(SegregatedFit, BadMemoryGivesNoAllocator) {
    Region region(0x1000);
    EXPECT_EQ(tlsf_create_with_pool(region.begin() + 2, 0x800), nullptr);         // misaligned
    EXPECT_EQ(tlsf_create_with_pool(region.begin(), tlsf_size() + 10), nullptr);  // too small
}

// Pools below and above the control structure serve blocks while added; a pool with a block in
// use stays when asked to go, and once every pool is gone nothing can be allocated.
TEST(SegregatedFit, PoolsServeBlocksOnlyWhileAdded) {
    Region memory(0x10000);
    char* const control = memory.begin() + 0x8000;
    char* const below = memory.begin();
    char* const above = control + 0x1000;
    ASSERT_LE(tlsf_size(), 0x1000u);
    tlsf_t tlsf = tlsf_create(control);
    ASSERT_NE(tlsf, nullptr);
    EXPECT_EQ(tlsf_malloc(tlsf, 16), nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
    auto in = [](void* block, size_t size, char* pool, size_t bytes) {
        return static_cast<char*>(block) >= pool && static_cast<char*>(block) + size <= pool + bytes;
    };
    for (int round = 0; round < 2; ++round) {
        pool_t a = tlsf_add_pool(tlsf, below, 0x1000);
        ASSERT_EQ(a, below);
        void* first = tlsf_malloc(tlsf, 200);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(in(first, 200, below, 0x1000));
        tlsf_remove_pool(tlsf, a);  // a block is in use: the pool stays
        EXPECT_EQ(tlsf_check(tlsf), 0);
        pool_t b = tlsf_add_pool(tlsf, above, 0x2000);
        ASSERT_EQ(b, above);

        std::vector<void*> blocks{first};
        size_t inBelow = 0, inAbove = 0;
        while (void* block = tlsf_malloc(tlsf, 200)) {
            if (in(block, 200, below, 0x1000)) {
                ++inBelow;
            } else {
                ASSERT_TRUE(in(block, 200, above, 0x2000));
                ++inAbove;
            }
            blocks.push_back(block);
        }
        EXPECT_GT(inBelow, 10u);
        EXPECT_GT(inAbove, 30u);
        EXPECT_EQ(tlsf_check(tlsf), 0);
        EXPECT_EQ(tlsf_check_pool(a), 0);
        EXPECT_EQ(tlsf_check_pool(b), 0);
        for (void* block : blocks) tlsf_free(tlsf, block);
        tlsf_remove_pool(tlsf, a);
        tlsf_remove_pool(tlsf, b);
        EXPECT_EQ(tlsf_malloc(tlsf, 16), nullptr);
        EXPECT_EQ(tlsf_check(tlsf), 0);
    }
}

TEST(SegregatedFit, BadPoolMemoryIsReportedWithTheFixedTexts) {
    Region memory(0x4000);
    tlsf_t tlsf = tlsf_create(memory.begin());
    ASSERT_NE(tlsf, nullptr);
    char* const pool = memory.begin() + tlsf_size();
    const struct {
        const char* name;
        void* (*call)(tlsf_t tlsf, char* pool);
        const char* text;
    } cases[] = {
        {"create misaligned", [](tlsf_t, char* p) -> void* { return tlsf_create(p + 2); },
         "tlsf_create: Memory must be aligned to 4 bytes.\n"},
        {"pool misaligned", [](tlsf_t t, char* p) { return tlsf_add_pool(t, p + 1, 100); },
         "tlsf_add_pool: Memory must be aligned by 4 bytes.\n"},
        {"pool too small", [](tlsf_t t, char* p) { return tlsf_add_pool(t, p, 19); },
         "tlsf_add_pool: Memory size must be between 20 and 1073741832 bytes.\n"},
        {"pool too large", [](tlsf_t t, char* p) { return tlsf_add_pool(t, p, 0x4000000C); },
         "tlsf_add_pool: Memory size must be between 20 and 1073741832 bytes.\n"},
        {"whole region too small", [](tlsf_t, char* p) { return tlsf_create_with_pool(p, tlsf_size() + 19); },
         "tlsf_add_pool: Memory size must be between 20 and 1073741832 bytes.\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        void* result = c.call(tlsf, pool);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text) << c.name;
        EXPECT_EQ(result, nullptr) << c.name;
    }
    // The smallest pool holds one 12-byte block.
    pool_t smallest = tlsf_add_pool(tlsf, pool, 20);
    ASSERT_EQ(smallest, pool);
    void* block = tlsf_malloc(tlsf, 12);
    EXPECT_EQ(block, pool + 4);
    EXPECT_EQ(tlsf_malloc(tlsf, 1), nullptr);
    EXPECT_EQ(tlsf_check(tlsf), 0);
}

// The walker sees every block of the pool once, in address order, with its state and usable size;
// the default walker prints the same blocks one line each.
TEST(SegregatedFit, WalkVisitsEveryBlockOnce) {
    Region memory(0x2000);
    tlsf_t tlsf = tlsf_create_with_pool(memory.begin(), memory.mBytes);
    ASSERT_NE(tlsf, nullptr);
    void* a = tlsf_malloc(tlsf, 20);
    void* b = tlsf_malloc(tlsf, 40);
    void* c = tlsf_malloc(tlsf, 60);
    tlsf_free(tlsf, b);

    struct Seen {
        void* ptr;
        size_t size;
        int used;
    };
    std::vector<Seen> seen;
    tlsf_walk_pool(
        tlsf_get_pool(tlsf),
        [](void* ptr, size_t size, int used, void* user) {
            static_cast<std::vector<Seen>*>(user)->push_back({ptr, size, used});
        },
        &seen);
    ASSERT_EQ(seen.size(), 4u);
    const size_t whole = memory.mBytes - tlsf_size() - tlsf_pool_overhead();
    const Seen expected[] = {
        {a, 20, 1}, {b, 40, 0}, {c, 60, 1}, {static_cast<char*>(c) + 64, whole - 132, 0}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(seen[i].ptr, expected[i].ptr) << i;
        EXPECT_EQ(seen[i].size, expected[i].size) << i;
        EXPECT_EQ(seen[i].used, expected[i].used) << i;
    }

    std::string lines;
    for (const Seen& s : seen) {
        char line[128];
        snprintf(line, sizeof(line), "\t%p %s size: %x (%p)\n", s.ptr, s.used ? "used" : "free",
                 static_cast<unsigned>(s.size), static_cast<void*>(static_cast<char*>(s.ptr) - 8));
        lines += line;
    }
    testing::internal::CaptureStdout();
    tlsf_walk_pool(tlsf_get_pool(tlsf), nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines);

    EXPECT_EQ(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);
    *reinterpret_cast<uint32_t*>(static_cast<char*>(c) - 4) = 6;  // a damaged size word
    EXPECT_NE(tlsf_check_pool(tlsf_get_pool(tlsf)), 0);
}

// Random allocations (some aligned), reallocations and frees keep the block chain consistent and
// never hand out overlapping blocks, in both layouts.
struct RegionOps {
    void* (*allocate)(void* region, size_t size);
    void* (*allocateAligned)(void* region, size_t size, size_t alignment);
    void* (*reallocate)(void* region, void* block, size_t size);
    void (*free)(void* region, void* block);
};

void RunRandomUse(void* region, const RegionOps& ops, unsigned seed) {
    std::mt19937 random(seed);
    struct Live {
        unsigned char* block;
        size_t size;
        unsigned char fill;
    };
    std::vector<Live> live;
    for (int step = 0; step < 4000; ++step) {
        const int action = static_cast<int>(random() % 4);
        if (action <= 1 || live.empty()) {
            const size_t size = 1 + random() % (random() % 8 == 0 ? 3000 : 200);
            const size_t alignment = size_t(1) << (random() % 9);
            auto* block = static_cast<unsigned char*>(
                action == 0 ? ops.allocate(region, size) : ops.allocateAligned(region, size, alignment));
            if (!block) continue;
            if (action == 1) {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
            }
            const auto fill = static_cast<unsigned char>(random());
            memset(block, fill, size);
            live.push_back({block, size, fill});
        } else {
            const size_t index = random() % live.size();
            Live& entry = live[index];
            for (size_t i = 0; i < entry.size; ++i)
                ASSERT_EQ(entry.block[i], entry.fill) << "block overwritten at step " << step;
            if (action == 2) {
                const size_t size = 1 + random() % 400;
                auto* moved = static_cast<unsigned char*>(ops.reallocate(region, entry.block, size));
                if (moved) {
                    entry.block = moved;
                    if (size > entry.size) memset(moved + entry.size, entry.fill, size - entry.size);
                    entry.size = size;
                }
            } else {
                ops.free(region, entry.block);
                live.erase(live.begin() + static_cast<long>(index));
            }
        }
    }
    ASSERT_TRUE(static_cast<SegregatedFitRegion*>(region)->CheckConsistency());
    for (const Live& entry : live) ops.free(region, entry.block);
    EXPECT_TRUE(static_cast<SegregatedFitRegion*>(region)->CheckConsistency());
}

TEST(SegregatedFit, RandomUseKeepsStringRegionsConsistent) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Region region(0x20000);
        tlsf_t tlsf = tlsf_create_with_pool(region.begin(), region.mBytes);
        ASSERT_NE(tlsf, nullptr);
        RunRandomUse(
            tlsf,
            {tlsf_malloc,
             [](void* t, size_t size, size_t alignment) { return tlsf_memalign(t, alignment, size); },
             tlsf_realloc, tlsf_free},
            seed);
    }
}

TEST(SegregatedFit, RandomUseKeepsChunkRegionsConsistent) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        Region region(0x20000);
        ZqAlloc::mspace space = ZqAlloc::create_mspace_with_base(region.begin() + 4, region.mBytes - 4, 0);
        ASSERT_NE(space, nullptr);
        RunRandomUse(space,
                     {ZqAlloc::mspace_malloc,
                      [](void* m, size_t size, size_t alignment) {
                          return ZqAlloc::mspace_memalign(m, alignment, size);
                      },
                      ZqAlloc::mspace_realloc, ZqAlloc::mspace_free},
                     seed);
    }
}

TEST(RegionHeap, ChunksAreSixteenByteMultiplesAndFootprintReturnsToZero) {
    Region region(0x800000);
    Heap heap;
    ASSERT_TRUE(heap.Initialize(eHeapType_Async, region.begin(), region.end()));
    EXPECT_EQ(heap.GetPercentUsed(), 0.0f);
    const struct {
        unsigned long request;
        size_t chunk;
    } cases[] = {{0, 16}, {1, 16}, {8, 16}, {9, 32}, {24, 32}, {25, 48}, {1000, 1008}};
    std::vector<void*> blocks;
    uint32_t expected = 0;
    for (const auto& c : cases) {
        void* block = heap.Alloc(c.request);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(heap.HeapFootprint(block), c.chunk) << c.request;
        EXPECT_EQ(heap.DataSize(block), c.chunk - 8) << c.request;
        expected += static_cast<uint32_t>(c.chunk);
        EXPECT_EQ(heap.GetInUseFootprint(), expected);
        blocks.push_back(block);
    }
    void* aligned = heap.AllocAligned(100, 256);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    blocks.push_back(aligned);
    for (void* block : blocks) heap.Free(block);
    heap.Free(nullptr);
    EXPECT_EQ(heap.GetInUseFootprint(), 0u);
    EXPECT_EQ(heap.GetPercentUsed(), 0.0f);
}

TEST(RegionHeap, FullRegionReturnsNullAndDoesNotGrow) {
    Region region(0x10000);
    Heap heap;
    ASSERT_TRUE(heap.Initialize(eHeapType_Async, region.begin(), region.end()));
    std::vector<void*> blocks;
    while (void* block = heap.Alloc(1000)) {
        ASSERT_TRUE(heap.InHeap(block));
        ASSERT_LE(static_cast<char*>(block) + 1000, region.end());
        blocks.push_back(block);
    }
    // All but the control structure is used: less than one more chunk is left.
    EXPECT_GT(heap.GetInUseFootprint() + 1008u + sizeof(SegregatedFitRegion) + 16u, heap.GetHeapSize());
    EXPECT_EQ(heap.Alloc(0x20000), nullptr);
    EXPECT_LE(heap.GetInUseFootprint(), heap.GetHeapSize());
    for (void* block : blocks) heap.Free(block);
    EXPECT_EQ(heap.GetInUseFootprint(), 0u);
    EXPECT_NE(heap.Alloc(0x8000), nullptr);
}

TEST(RegionHeap, InHeapAtTheRegionEnds) {
    Region region(0x1000);
    Heap heap;
    EXPECT_FALSE(heap.InHeap(region.begin()));
    ASSERT_TRUE(heap.Initialize(eHeapType_Async, region.begin(), region.end()));
    EXPECT_TRUE(heap.InHeap(region.begin()));
    EXPECT_TRUE(heap.InHeap(region.end() - 1));
    EXPECT_FALSE(heap.InHeap(region.end()));
    EXPECT_FALSE(heap.InHeap(nullptr));
}

TEST(RegionHeap, ReallocGrowsInPlaceOrMovesAndKeepsTheCount) {
    Region region(0x10000);
    Heap heap;
    ASSERT_TRUE(heap.Initialize(eHeapType_Async, region.begin(), region.end()));
    auto* block = static_cast<char*>(heap.Alloc(20));
    ASSERT_NE(block, nullptr);
    memcpy(block, "nineteen characters", 20);
    auto* blocker = heap.Alloc(20);
    // The neighbour is in use: growing moves the block and keeps its bytes.
    auto* moved = static_cast<char*>(heap.Realloc(block, 500));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, block);
    EXPECT_STREQ(moved, "nineteen characters");
    EXPECT_EQ(heap.GetInUseFootprint(), heap.HeapFootprint(moved) + heap.HeapFootprint(blocker));
    // Shrinking stays in place.
    EXPECT_EQ(heap.Realloc(moved, 10), moved);
    EXPECT_EQ(heap.GetInUseFootprint(), 32u + heap.HeapFootprint(blocker));
    // A block of another heap is refused.
    Region other(0x1000);
    Heap otherHeap;
    ASSERT_TRUE(otherHeap.Initialize(eHeapType_Async, other.begin(), other.end()));
    void* foreign = otherHeap.Alloc(10);
    EXPECT_EQ(heap.Realloc(foreign, 100), nullptr);
    otherHeap.Free(foreign);
    EXPECT_EQ(heap.Realloc(moved, 0), nullptr);
    heap.Free(blocker);
    EXPECT_EQ(heap.GetInUseFootprint(), 0u);
}

}  // namespace
