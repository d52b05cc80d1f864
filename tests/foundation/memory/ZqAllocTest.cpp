#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/ZqAlloc.h"

namespace {

using namespace ZqAlloc;

// A region owned by the test, 16-byte aligned like the engine's fixed regions.
struct Region {
    explicit Region(size_t bytes)
        : mBytes(bytes), mMemory(static_cast<char*>(MacHeap::AlignedAlloc(16, bytes))) {}
    ~Region() { MacHeap::Free(mMemory); }
    size_t mBytes;
    char* mMemory;
};

size_t Page() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The space's totals always add up, and only free chunks count as free.
void ExpectTotalsAgree(mspace space) {
    const struct mallinfo info = mspace_mallinfo(space);
    EXPECT_EQ(info.arena, mspace_footprint(space));
    EXPECT_EQ(info.usmblks, mspace_max_footprint(space));
    EXPECT_EQ(info.uordblks + info.fordblks, info.arena);
}

TEST(ZqAlloc, CallocZeroesRecycledMemoryAndRefusesOverflow) {
    Region region(0x4000);
    mspace space = create_mspace_with_base(region.mMemory, region.mBytes, 0);
    ASSERT_NE(space, nullptr);
    std::vector<void*> dirty;
    while (void* block = mspace_malloc(space, 200)) {
        memset(block, 0xA5, 200);
        dirty.push_back(block);
    }
    for (void* block : dirty) mspace_free(space, block);

    // The bytes asked for are zero (the rest of a chunk is not handed out).
    auto allZero = [](void* block, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(block);
        for (size_t i = 0; i < size; ++i)
            if (bytes[i] != 0) return false;
        return true;
    };
    void* block = mspace_calloc(space, 30, 7);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mspace_usable_size(block), 210u);
    EXPECT_TRUE(allZero(block, 210));
    void** blocks = mspace_independent_calloc(space, 4, 50, nullptr);
    ASSERT_NE(blocks, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(allZero(blocks[i], 50)) << i;
    EXPECT_EQ(mspace_calloc(space, SIZE_MAX / 2, 3), nullptr);
    EXPECT_EQ(mspace_calloc(space, 1, 0x4000), nullptr);  // more than the region

    void* global = dlcalloc(100, 3);
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(allZero(global, 300));
    dlfree(global);
}

TEST(ZqAlloc, MalloptAcceptsOnlyItsParameters) {
    const size_t page = Page();
    const struct {
        int param;
        long value;
        int accepted;
    } cases[] = {
        {kParamTrimThreshold, 0x100000, 1},
        {kParamTrimThreshold, -1, 1},
        {kParamTrimThreshold, 0, 1},
        {kParamGranularity, static_cast<long>(page), 1},
        {kParamGranularity, static_cast<long>(page * 4), 1},
        {kParamGranularity, static_cast<long>(page / 2), 0},
        {kParamGranularity, static_cast<long>(page * 3), 0},
        {kParamGranularity, 0, 0},
        {kParamGranularity, -static_cast<long>(page), 0},
        {kParamMmapThreshold, 12345, 1},
        {kParamMmapThreshold, -1, 1},
        {-4, 1, 0},
        {0, 1, 0},
        {1, 1, 0},
    };
    for (const auto& c : cases) {
        const int value = static_cast<int>(c.value);
        EXPECT_EQ(mspace_mallopt(c.param, value), c.accepted) << c.param << " " << c.value;
        EXPECT_EQ(dlmallopt(c.param, value), c.accepted) << c.param << " " << c.value;
    }
    EXPECT_EQ(dlmallopt(kParamTrimThreshold, static_cast<int>(kDefaultTrimThreshold)), 1);
    EXPECT_EQ(dlmallopt(kParamGranularity, static_cast<int>(kDefaultGranularity)), 1);
}

TEST(ZqAlloc, FootprintAndTotalsFollowTheChunksInUse) {
    Region region(0x10000);
    mspace space = create_mspace_with_base(region.mMemory, region.mBytes, 0);
    ASSERT_NE(space, nullptr);
    EXPECT_LE(mspace_footprint(space), region.mBytes);
    EXPECT_GT(mspace_footprint(space), region.mBytes - 32);
    ExpectTotalsAgree(space);
    const struct mallinfo empty = mspace_mallinfo(space);
    EXPECT_EQ(empty.ordblks, 1u);

    std::vector<void*> blocks;
    size_t chunks = 0;
    for (size_t size : {1, 9, 24, 100, 1000, 5000}) {
        void* block = mspace_malloc(space, size);
        ASSERT_NE(block, nullptr) << size;
        chunks += mspace_chunk_size(block);
        blocks.push_back(block);
    }
    struct mallinfo info = mspace_mallinfo(space);
    ExpectTotalsAgree(space);
    EXPECT_EQ(info.uordblks, empty.uordblks + chunks);
    EXPECT_EQ(info.fordblks, empty.fordblks - chunks);
    EXPECT_EQ(info.ordblks, 1u);
    EXPECT_EQ(info.hblks, 0u);
    EXPECT_EQ(info.keepcost, 0u);

    const size_t hole = mspace_chunk_size(blocks[2]);
    mspace_free(space, blocks[2]);  // a hole between two chunks in use
    info = mspace_mallinfo(space);
    EXPECT_EQ(info.ordblks, 2u);
    EXPECT_EQ(info.fordblks, empty.fordblks - chunks + hole);
    ExpectTotalsAgree(space);
    for (void* block : blocks) mspace_free(space, block);
    info = mspace_mallinfo(space);
    EXPECT_EQ(info.uordblks, empty.uordblks);
    EXPECT_EQ(info.ordblks, 1u);
    EXPECT_EQ(mspace_footprint(space), empty.arena);  // the space never grew
}

TEST(ZqAlloc, IndependentAllocationsAreSeparateBlocksAllOrNone) {
    Region region(0x4000);
    mspace space = create_mspace_with_base(region.mMemory, region.mBytes, 0);
    ASSERT_NE(space, nullptr);
    const size_t before = mspace_mallinfo(space).uordblks;

    const size_t sizes[] = {1, 100, 1000};
    void** blocks = mspace_independent_comalloc(space, 3, sizes, nullptr);
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(mspace_owner(blocks), space);  // the array itself comes from the space
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(blocks[i], nullptr);
        EXPECT_GE(mspace_usable_size(blocks[i]), sizes[i]);
        memset(blocks[i], i, sizes[i]);
    }
    EXPECT_NE(blocks[0], blocks[1]);
    for (int i = 0; i < 3; ++i) mspace_free(space, blocks[i]);
    mspace_free(space, blocks);
    EXPECT_EQ(mspace_mallinfo(space).uordblks, before);

    // One block too many for the region: nothing is kept, and the caller's array is cleared.
    void* chunks[3] = {};
    const size_t tooLarge[] = {1000, 1000, 0x4000};
    EXPECT_EQ(mspace_independent_comalloc(space, 3, tooLarge, chunks), nullptr);
    EXPECT_EQ(chunks[0], nullptr);
    EXPECT_EQ(mspace_mallinfo(space).uordblks, before);
    EXPECT_EQ(mspace_independent_calloc(space, 3, 0x4000, nullptr), nullptr);
    EXPECT_EQ(mspace_mallinfo(space).uordblks, before);
    EXPECT_EQ(mspace_independent_calloc(space, 0, 10, chunks), chunks);
}

TEST(ZqAlloc, TrimKeepsBlocksAndDestroyEndsTheSpace) {
    Region region(0x4000);
    mspace space = create_mspace_with_base(region.mMemory, region.mBytes, 0);
    ASSERT_NE(space, nullptr);
    auto* block = static_cast<char*>(mspace_malloc(space, 64));
    ASSERT_NE(block, nullptr);
    memset(block, 0x3C, 64);
    EXPECT_EQ(mspace_trim(space, 0), 0);
    EXPECT_EQ(dlmalloc_trim(0), 0);
    EXPECT_EQ(block[63], 0x3C);
    EXPECT_EQ(mspace_owner(block), space);

    EXPECT_EQ(destroy_mspace(space), 0u);
    EXPECT_FALSE(ok_magic(space));
    EXPECT_EQ(mspace_malloc(space, 16), nullptr);
    EXPECT_EQ(mspace_calloc(space, 1, 16), nullptr);
    EXPECT_EQ(mspace_owner(block), nullptr);
    EXPECT_EQ(mspace_footprint(space), 0u);
    EXPECT_EQ(mspace_mallinfo(space).arena, 0u);
    mspace_free(space, block);             // a block of an ended space is left alone
    EXPECT_EQ(destroy_mspace(space), 0u);  // ending twice is harmless

    mspace again = create_mspace_with_base(region.mMemory, region.mBytes, 0);
    ASSERT_EQ(again, space);
    EXPECT_NE(mspace_malloc(again, 16), nullptr);
}

TEST(ZqAlloc, GlobalFamilyServesOneSpaceThatNeverGrows) {
    void* block = dlmalloc(100);
    ASSERT_NE(block, nullptr);
    const mspace space = mspace_owner(block);
    ASSERT_NE(space, nullptr);
    EXPECT_GE(dlmalloc_usable_size(block), 100u);
    EXPECT_LE(dlmalloc_footprint(), kDefaultSpaceBytes);
    EXPECT_EQ(dlmalloc_max_footprint(), dlmalloc_footprint());

    const struct mallinfo before = dlmallinfo();
    const size_t blockChunk = mspace_chunk_size(block);
    void* grown = dlrealloc(block, 3000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(mspace_owner(grown), space);
    EXPECT_EQ(dlmallinfo().uordblks, before.uordblks - blockChunk + mspace_chunk_size(grown));

    const size_t page = Page();
    void* aligned = dlmemalign(256, 40);
    void* pageBlock = dlvalloc(10);
    void* pages = dlpvalloc(page + 1);
    for (void* b : {aligned, pageBlock, pages}) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(mspace_owner(b), space);
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pageBlock) % page, 0u);
    EXPECT_GE(dlmalloc_usable_size(pages), 2 * page);

    void* posix = nullptr;
    EXPECT_EQ(dlposix_memalign(&posix, 64, 10), 0);
    ASSERT_NE(posix, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(posix) % 64, 0u);
    void* untouched = &posix;
    EXPECT_EQ(dlposix_memalign(&untouched, 4, 10), EINVAL);
    EXPECT_EQ(dlposix_memalign(&untouched, 24, 10), EINVAL);
    EXPECT_EQ(dlposix_memalign(&untouched, 64, kDefaultSpaceBytes), ENOMEM);
    EXPECT_EQ(untouched, &posix);

    const size_t sizes[] = {8, 16};
    void** pair = dlindependent_comalloc(2, sizes, nullptr);
    ASSERT_NE(pair, nullptr);
    void** zeroed = dlindependent_calloc(2, 8, nullptr);
    ASSERT_NE(zeroed, nullptr);

    EXPECT_EQ(dlmalloc(kDefaultSpaceBytes), nullptr);  // the space never grows
    EXPECT_EQ(dlmalloc_footprint(), before.arena);

    for (void* b : {grown, aligned, pageBlock, pages, posix, pair[0], pair[1], static_cast<void*>(pair),
                    zeroed[0], zeroed[1], static_cast<void*>(zeroed)})
        dlfree(b);
    EXPECT_EQ(dlmallinfo().uordblks, before.uordblks - blockChunk);
    EXPECT_EQ(dlrealloc(dlmalloc(10), 0), nullptr);
    EXPECT_EQ(dlmallinfo().uordblks, before.uordblks - blockChunk);
}

}  // namespace
