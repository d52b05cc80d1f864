#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/LinearHeap.h"

namespace {

// Records its destruction in a shared log.
struct Logged {
    Logged(std::vector<int>* log, int id) : mLog(log), mId(id) {}
    ~Logged() { mLog->push_back(mId); }
    std::vector<int>* mLog;
    int mId;
};

TEST(LinearHeap, LargeRequestsGetAPageOfTheirOwnSize) {
    LinearHeap heap(1024, eHeapType_Async);
    EXPECT_EQ(heap.GetBasePageIndex(), -1);
    void* big = heap.InternalAllocate(2000, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 1);
    EXPECT_EQ(heap.GetTotalSize(), 2000);
    void* small = heap.InternalAllocate(16, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetTotalSize(), 3024);
    EXPECT_EQ(heap.GetPageIndexForAlloc(big), 0);
    EXPECT_EQ(heap.GetPageIndexForAlloc(small), 1);
    int outside = 0;
    EXPECT_EQ(heap.GetPageIndexForAlloc(&outside), -1);
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), 1024 - 16);
}

TEST(LinearHeap, AllocationsAreAlignedAndDoNotOverlap) {
    LinearHeap heap(256, eHeapType_Async);
    char* previousEnd = nullptr;
    for (uint32_t alignment : {1u, 2u, 8u, 12u, 16u, 32u, 64u, 128u}) {
        auto* block = static_cast<char*>(heap.InternalAllocate(24, alignment));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << alignment;
        if (previousEnd && heap.GetPageIndexForAlloc(block) == heap.GetPageIndexForAlloc(previousEnd - 1)) {
            EXPECT_GE(block, previousEnd);
        }
        memset(block, 0x5A, 24);
        previousEnd = block + 24;
    }
    // A large alignment on a request of a whole page still finds room.
    EXPECT_NE(heap.InternalAllocate(256, 128), nullptr);
}

// The inline cut of the current page hands out what the general path would: the same page, the same room
// left, aligned blocks that can be written whole; a block that does not fit goes to the next page.
TEST(LinearHeap, BumpAllocateCutsTheSameBlocksAsInternalAllocate) {
    LinearHeap general(256, eHeapType_Async);
    LinearHeap bumped(256, eHeapType_Async);
    struct Request {
        uint32_t mSize;
        uint32_t mAlignment;
    };
    // 240 + 16 fill the first page exactly; 1 then needs a second, 300 a page of its own. Pages are 16-byte
    // aligned: alignments up to 16 leave the same room on both heaps.
    const Request requests[] = {{240, 16}, {16, 16}, {1, 16}, {7, 8}, {32, 2}, {300, 16}, {24, 4}, {200, 16}};
    for (const Request& r : requests) {
        SCOPED_TRACE(r.mSize);
        void* expected = general.InternalAllocate(r.mSize, r.mAlignment);
        auto* block = static_cast<char*>(bumped.BumpAllocate(r.mSize, r.mAlignment));
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % r.mAlignment, 0u);
        std::memset(block, 0x5A, r.mSize);
        EXPECT_EQ(bumped.GetPageIndexForAlloc(block), general.GetPageIndexForAlloc(expected));
        EXPECT_EQ(bumped.GetCurrentPageBytesFree(), general.GetCurrentPageBytesFree());
        EXPECT_EQ(bumped.GetPageCount(), general.GetPageCount());
    }
}

TEST(LinearHeap, PopRestoresTheFreeCountAndRunsDestructorsNewestFirst) {
    LinearHeap heap(4096, eHeapType_Async);
    std::vector<int> log;
    heap.InternalAllocate(100, 16);
    const int freeBefore = heap.GetCurrentPageBytesFree();

    ASSERT_TRUE(heap.PushContext());
    ASSERT_NE(heap.New<Logged>(&log, 1), nullptr);
    heap.InternalAllocate(300, 8);
    ASSERT_NE(heap.New<Logged>(&log, 2), nullptr);
    ASSERT_TRUE(heap.PushContext());
    heap.New<Logged>(&log, 3);
    heap.PopContext();
    EXPECT_EQ(log, std::vector<int>({3}));
    heap.New<Logged>(&log, 4);
    EXPECT_LT(heap.GetCurrentPageBytesFree(), freeBefore);
    heap.PopContext();
    EXPECT_EQ(log, std::vector<int>({3, 4, 2, 1}));
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), freeBefore);

    // Popping the base context does nothing.
    heap.PopContext();
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), freeBefore);
}

TEST(LinearHeap, PushOnAnEmptyHeapPopsBackToTheFirstPage) {
    LinearHeap heap(512, eHeapType_Async);
    const int freeBefore = heap.GetCurrentPageBytesFree();
    ASSERT_TRUE(heap.PushContext());
    heap.InternalAllocate(400, 16);
    heap.InternalAllocate(400, 16);  // second page
    heap.PopContext();
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), freeBefore);
    EXPECT_EQ(heap.GetPageIndexForAlloc(heap.InternalAllocate(8, 8)), 0);
}

TEST(LinearHeap, FreeAllReusesTheFirstPageAndReleaseAllDropsThePages) {
    LinearHeap heap(1024, eHeapType_Async);
    std::vector<int> log;
    void* first = heap.InternalAllocate(64, 16);
    heap.New<Logged>(&log, 1);
    heap.PushContext();
    heap.New<Logged>(&log, 2);
    heap.InternalAllocate(1000, 16);
    heap.FreeAll();
    EXPECT_EQ(log, std::vector<int>({2, 1}));
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.InternalAllocate(64, 16), first);
    heap.ReleaseAll();
    EXPECT_EQ(heap.GetPageCount(), 0);
    EXPECT_EQ(heap.GetTotalSize(), 0);
    EXPECT_EQ(heap.GetBasePageIndex(), -1);
}

TEST(LinearHeap, StringInternCopiesWithATerminatingZero) {
    LinearHeap heap(1024, eHeapType_Async);
    heap.InternalAllocate(1, 1);
    const int freeBefore = heap.GetCurrentPageBytesFree();
    char* whole = heap.StringIntern("abc", 0);
    EXPECT_STREQ(whole, "abc");
    EXPECT_EQ(freeBefore - heap.GetCurrentPageBytesFree(), 4);
    char* prefix = heap.StringIntern("abcdef", 3);
    EXPECT_STREQ(prefix, "abc");
    EXPECT_NE(prefix, whole);
}

TEST(LinearHeap, NoDestructObjectsAndFirstPageRelease) {
    LinearHeap heap(256, eHeapType_Async);
    int* numbers = heap.NewNoDestruct<int>(10);
    ASSERT_NE(numbers, nullptr);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(numbers[i], 0);
    heap.InternalAllocate(250, 1);  // second page
    EXPECT_EQ(heap.FreeFirstPage(), 1);
    EXPECT_EQ(heap.GetBasePageIndex(), 1);
    EXPECT_EQ(heap.FreeFirstPage(), 0);
    EXPECT_EQ(heap.GetTotalSize(), 0);
}

// Pages made after the oldest ones were released get indices of their own: a page's index names that page
// alone, so the blocks of the oldest page are told from all others.
TEST(LinearHeap, PagesMadeAfterReleasingTheOldestKeepDistinctIndices) {
    LinearHeap heap(256, eHeapType_Async);
    std::vector<void*> blocks;
    for (int i = 0; i < 12; ++i) {
        blocks.push_back(heap.InternalAllocate(200, 16));  // one page each
        if (heap.GetPageCount() == 4) {
            heap.FreeFirstPage();
            blocks.erase(blocks.begin());
        }
    }
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(heap.GetBasePageIndex(), heap.GetPageIndexForAlloc(blocks[0]));
    EXPECT_LT(heap.GetPageIndexForAlloc(blocks[0]), heap.GetPageIndexForAlloc(blocks[1]));
    EXPECT_LT(heap.GetPageIndexForAlloc(blocks[1]), heap.GetPageIndexForAlloc(blocks[2]));
}

// A heap trimmed from the front and growing at the back (a stored event page) reuses the page it released for
// its next new page, under an index of its own.
TEST(LinearHeap, ReleasedFirstPageIsReusedForTheNextNewPage) {
    LinearHeap heap(256, eHeapType_Async);
    char* first = static_cast<char*>(heap.InternalAllocate(200, 16));
    heap.InternalAllocate(200, 16);  // second page
    EXPECT_EQ(heap.FreeFirstPage(), 1);
    EXPECT_EQ(heap.GetTotalSize(), 256);
    char* next = static_cast<char*>(heap.InternalAllocate(200, 16));  // a new page: the released one
    EXPECT_EQ(next, first);
    EXPECT_EQ(heap.GetPageCount(), 2);
    EXPECT_EQ(heap.GetTotalSize(), 512);
    EXPECT_EQ(heap.GetBasePageIndex(), 1);
    EXPECT_EQ(heap.GetPageIndexForAlloc(next), 2);
    EXPECT_EQ(heap.FreeFirstPage(), 1);  // kept
    EXPECT_EQ(heap.FreeFirstPage(), 0);  // one is kept already: freed
    EXPECT_EQ(heap.GetTotalSize(), 0);
}

// Releasing the first page would leave a pushed context (its record and saved position) or a base
// object waiting for its destructor in freed memory: it is refused until they are gone.
TEST(LinearHeap, FirstPageStaysWhileAContextOrAnObjectNeedsIt) {
    LinearHeap heap(256, eHeapType_Async);
    std::vector<int> log;
    heap.InternalAllocate(200, 16);
    ASSERT_TRUE(heap.PushContext());  // its record lies in the first page
    heap.InternalAllocate(200, 16);   // second page
    ASSERT_EQ(heap.GetPageCount(), 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(heap.FreeFirstPage(), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FreeFirstPage"), std::string::npos);
    EXPECT_EQ(heap.GetBasePageIndex(), 0);
    heap.PopContext();
    EXPECT_EQ(heap.GetPageIndexForAlloc(heap.InternalAllocate(8, 8)), 0);

    ASSERT_NE(heap.New<Logged>(&log, 1), nullptr);  // in the first page, destroyed by FreeAll
    testing::internal::CaptureStderr();
    EXPECT_EQ(heap.FreeFirstPage(), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("FreeFirstPage"), std::string::npos);
    heap.FreeAll();
    EXPECT_EQ(log, std::vector<int>({1}));

    EXPECT_EQ(heap.FreeFirstPage(), 1);
    EXPECT_EQ(heap.GetBasePageIndex(), 1);
    EXPECT_EQ(heap.GetPageIndexForAlloc(heap.InternalAllocate(8, 8)), 1);
}

// A page that cannot be had gives null, never a block written through a null page.
TEST(LinearHeap, MissingPagesGiveNullAndPushesStayBalanced) {
    LinearHeap heap(1024, eHeapType_Async);
    EXPECT_EQ(heap.InternalAllocate(0x7FFFFFF0u, 16), nullptr);
    EXPECT_EQ(heap.GetPageCount(), 0);

    std::vector<int> log;
    heap.SetPageSize(0x7FFFFFFF);  // no page of this size can be made
    ASSERT_TRUE(heap.PushContext() == false);
    EXPECT_EQ(heap.New<Logged>(&log, 1), nullptr);
    EXPECT_EQ(heap.StringIntern("text", 0), nullptr);
    EXPECT_EQ(heap.NewNoDestruct<int>(4), nullptr);
    heap.PopContext();  // balances the failed push

    heap.SetPageSize(1024);
    ASSERT_TRUE(heap.PushContext());
    heap.New<Logged>(&log, 2);
    heap.PopContext();
    EXPECT_EQ(log, std::vector<int>({2}));
}

}  // namespace
