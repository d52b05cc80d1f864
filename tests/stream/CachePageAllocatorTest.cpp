#include "stream/CachePageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kPage = CachePageAllocator::kPageSize;

TEST(CachePageAllocator, HandsOutWholeAlignedPagesWhateverIsAsked) {
    CachePageAllocator allocator;
    void* page = allocator.InternalAllocate(1, 4096);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 16, 0u);
    std::memset(page, 0xAB, kPage);  // every byte of the page is usable
    allocator.InternalFree(page);
    EXPECT_EQ(allocator.GetNumFreePages(), 1);
    EXPECT_EQ(allocator.InternalAllocate(kPage + 1, 16), nullptr);  // never less than was asked
    EXPECT_EQ(allocator.GetNumFreePages(), 1);
}

TEST(CachePageAllocator, ReusesTheMostRecentlyFreedPage) {
    CachePageAllocator allocator;
    void* a = allocator.InternalAllocate(kPage, 16);
    void* b = allocator.InternalAllocate(kPage, 16);
    allocator.InternalFree(a);
    allocator.InternalFree(b);
    EXPECT_EQ(allocator.InternalAllocate(kPage, 16), b);
    EXPECT_EQ(allocator.InternalAllocate(kPage, 16), a);
    EXPECT_EQ(allocator.GetNumFreePages(), 0);
    allocator.InternalFree(a);
    allocator.InternalFree(b);
}

TEST(CachePageAllocator, ReclaimFreesWholePagesUntilTheRequestIsMet) {
    struct Case {
        uint64_t request;
        uint64_t reclaimed;
        int32_t left;
    };
    const Case cases[] = {
        {0, 0, 3},                         // nothing asked, nothing freed
        {1, kPage, 2},                     // any request frees at least one page
        {kPage, kPage, 2},                 // exactly one page
        {kPage + 1, 2 * kPage, 1},         // rounds up to whole pages
        {2 * kPage, 2 * kPage, 1},         // twice the page size frees two
        {10 * kPage, 3 * kPage, 0},        // more than there is frees all
    };
    for (const Case& c : cases) {
        CachePageAllocator allocator;
        void* pages[3];
        for (void*& p : pages) p = allocator.InternalAllocate(kPage, 16);
        void* used = allocator.InternalAllocate(kPage, 16);
        for (void* p : pages) allocator.InternalFree(p);
        EXPECT_EQ(allocator.ReclaimMemory(c.request), c.reclaimed) << "request " << c.request;
        EXPECT_EQ(allocator.GetNumFreePages(), c.left) << "request " << c.request;
        // The page in use is untouched and can still be freed to the list.
        allocator.InternalFree(used);
        EXPECT_EQ(allocator.GetNumFreePages(), c.left + 1);
    }
}

// Several threads allocate, write, check and free pages at once, with one of them reclaiming
// meanwhile: no page may be handed to two users, and the counts must add up at the end.
TEST(CachePageAllocator, StressAllocateFreeAndReclaimFromSeveralThreads) {
    CachePageAllocator allocator;
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    std::vector<int> faults(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                uint8_t* held[3];
                for (int i = 0; i < 3; ++i) {
                    held[i] = static_cast<uint8_t*>(allocator.InternalAllocate(kPage, 16));
                    if (!held[i]) continue;
                    const uint8_t stamp = static_cast<uint8_t>(t * 16 + i);
                    // The list link lives in the first bytes; the stamp covers them and the page's end.
                    std::memset(held[i], stamp, 64);
                    held[i][kPage - 1] = stamp;
                }
                for (int i = 0; i < 3; ++i) {
                    if (!held[i]) continue;
                    const uint8_t stamp = static_cast<uint8_t>(t * 16 + i);
                    for (int b = 0; b < 64; ++b)
                        if (held[i][b] != stamp) ++faults[t];
                    if (held[i][kPage - 1] != stamp) ++faults[t];
                    allocator.InternalFree(held[i]);
                }
                if (t == 0 && round % 8 == 0) allocator.ReclaimMemory(2 * kPage);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
    const int32_t free = allocator.GetNumFreePages();
    EXPECT_LE(free, kThreads * 3);
    EXPECT_EQ(allocator.ReclaimMemory(UINT64_MAX), static_cast<uint64_t>(free) * kPage);
    EXPECT_EQ(allocator.GetNumFreePages(), 0);
}

}  // namespace
