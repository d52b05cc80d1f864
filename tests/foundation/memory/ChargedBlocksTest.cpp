// Charged blocks of the general heap: made while a thread charges, by every form of allocation; counted
// until freed by any form of release on any thread; reallocated and measured like any block.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/memory/ChargedBlocks.h"
#include "foundation/memory/MacHeap.h"

namespace {

thread_local void* volatile tChargedSink = nullptr;

TEST(ChargedBlocksTest, BlocksMadeWhileChargingAreCountedUntilFreed) {
    const int64_t bytes = ChargedBlocks::GetBytes();
    const int64_t count = ChargedBlocks::GetCount();
    const int64_t heap = MacHeap::GetNumAllocatedBytes();
    void* plain = ::operator new(100);
    std::vector<void*> charged;
    charged.reserve(8);
    {
        ChargedBlocks::Scope charge(true);
        EXPECT_TRUE(ChargedBlocks::IsCharging());
        charged.push_back(::operator new(100));
        charged.push_back(::operator new[](1 << 20));
        charged.push_back(::operator new(64, std::nothrow));
        charged.push_back(MacHeap::Alloc(eHeapType_Default, 40));
        charged.push_back(::operator new(200, std::align_val_t(256)));
        {
            ChargedBlocks::Scope uncharged(false);
            tChargedSink = ::operator new(32);
            EXPECT_FALSE(ChargedBlocks::IsCharged(tChargedSink));
            ::operator delete(tChargedSink);
        }
        EXPECT_TRUE(ChargedBlocks::IsCharging());
    }
    EXPECT_FALSE(ChargedBlocks::IsCharging());
    EXPECT_FALSE(ChargedBlocks::IsCharged(plain));
    int64_t sizes = 0;
    for (void* block : charged) {
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(ChargedBlocks::IsCharged(block));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        sizes += static_cast<int64_t>(MacHeap::DataSize(block));
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(charged[4]) % 256, 0u);
    EXPECT_GE(MacHeap::DataSize(charged[1]), size_t(1) << 20);
    EXPECT_EQ(ChargedBlocks::GetBytes() - bytes, sizes);
    EXPECT_EQ(ChargedBlocks::GetCount() - count, 5);
    // The heap's own count holds charged blocks too.
    EXPECT_GE(MacHeap::GetNumAllocatedBytes() - heap, sizes);

    // A reallocation keeps the bytes; the new block is charged as the thread charges now.
    std::memset(charged[0], 7, 100);
    void* grown = nullptr;
    {
        ChargedBlocks::Scope charge(true);
        grown = MacHeap::Realloc(charged[0], 5000);
    }
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(ChargedBlocks::IsCharged(grown));
    EXPECT_EQ(static_cast<unsigned char*>(grown)[99], 7);
    void* moved = MacHeap::Realloc(grown, 6000);
    ASSERT_NE(moved, nullptr);
    EXPECT_FALSE(ChargedBlocks::IsCharged(moved));
    EXPECT_EQ(static_cast<unsigned char*>(moved)[99], 7);
    MacHeap::Free(moved);
    charged[0] = ::operator new(1);

    ::operator delete(charged[0]);
    ::operator delete[](charged[1]);
    ::operator delete(charged[2], std::nothrow);
    MacHeap::Free(charged[3]);
    ::operator delete(charged[4], std::align_val_t(256));
    ::operator delete(plain);
    EXPECT_EQ(ChargedBlocks::GetBytes(), bytes);
    EXPECT_EQ(ChargedBlocks::GetCount(), count);
}

// The span never fills before the highest script budget (2 GiB and its eighth): blocks past 2 GiB of
// 16 MiB each, and single requests of a gigabyte and more, are charged and counted; a large block's pages go
// back when it is freed. The blocks are not written, so they cost addresses and the allocator's headers only.
TEST(ChargedBlocksTest, TheSpanHoldsPastTheHighestBudgetAndLargeRequests) {
    constexpr size_t kMiB = size_t(1) << 20;
    const int64_t bytes = ChargedBlocks::GetBytes();
    const int64_t count = ChargedBlocks::GetCount();
    std::vector<void*> blocks;
    blocks.reserve(200);
    const auto charged = [](size_t size, size_t alignment) {
        ChargedBlocks::Scope charge(true);
        return ::operator new(size, std::align_val_t(alignment), std::nothrow);
    };
    for (const size_t size : {size_t(1) << 30, (size_t(1) << 30) - 100, size_t(3) << 30}) {
        SCOPED_TRACE(size);
        void* block = charged(size, 16);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(ChargedBlocks::IsCharged(block));
        EXPECT_GE(MacHeap::DataSize(block), size);
        static_cast<char*>(block)[0] = 1;
        static_cast<char*>(block)[size - 1] = 2;
        blocks.push_back(block);
    }
    int64_t held = 0;
    for (void* block : blocks) held += static_cast<int64_t>(MacHeap::DataSize(block));
    EXPECT_EQ(ChargedBlocks::GetBytes() - bytes, held);
    for (void* block : blocks) ::operator delete(block, std::align_val_t(16));
    blocks.clear();
    EXPECT_EQ(ChargedBlocks::GetBytes(), bytes);

    for (int i = 0; i < 136; ++i) blocks.push_back(charged(16 * kMiB, 16));
    void* aligned = charged(size_t(1) << 30, 8192);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 8192, 0u);
    blocks.push_back(aligned);
    held = 0;
    for (void* block : blocks) {
        EXPECT_TRUE(ChargedBlocks::IsCharged(block));
        held += static_cast<int64_t>(MacHeap::DataSize(block));
    }
    EXPECT_GT(held, int64_t(3) << 30);
    EXPECT_EQ(ChargedBlocks::GetBytes() - bytes, held);
    ::operator delete(aligned, std::align_val_t(8192));
    blocks.pop_back();
    for (void* block : blocks) ::operator delete(block, std::align_val_t(16));
    EXPECT_EQ(ChargedBlocks::GetBytes(), bytes);
    EXPECT_EQ(ChargedBlocks::GetCount(), count);
}

// Containers filled while charging hold charged blocks, and give them back when they go.
TEST(ChargedBlocksTest, WhatAContainerHoldsComesBackWhenItGoes) {
    const int64_t bytes = ChargedBlocks::GetBytes();
    auto* texts = new std::vector<std::string>;
    {
        ChargedBlocks::Scope charge(true);
        for (int i = 0; i < 1000; ++i) texts->push_back(std::string(100, 'x') + std::to_string(i));
    }
    EXPECT_GT(ChargedBlocks::GetBytes() - bytes, 100000);
    delete texts;
    EXPECT_EQ(ChargedBlocks::GetBytes(), bytes);
}

// Charged blocks made on one thread and freed on others while it goes on making them: every release gives
// back its bytes exactly once (run under ThreadSanitizer too).
TEST(ChargedBlocksTest, BlocksFreedOnOtherThreadsGiveBackTheirBytes) {
    constexpr int kThreads = 4;
    constexpr int kBlocks = 4000;
    const int64_t bytes = ChargedBlocks::GetBytes();
    const int64_t count = ChargedBlocks::GetCount();
    std::vector<std::atomic<void*>> slots(kThreads * kBlocks);
    for (auto& slot : slots) slot.store(nullptr);
    std::atomic<int> made{0};
    std::vector<std::thread> freers;
    for (int t = 0; t < kThreads; ++t) {
        freers.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                std::atomic<void*>& slot = slots[static_cast<size_t>(i * kThreads + t)];
                void* block = nullptr;
                while ((block = slot.exchange(nullptr, std::memory_order_acq_rel)) == nullptr) std::this_thread::yield();
                MacHeap::Free(block);
                // The freeing thread makes and frees blocks of its own, uncharged, at the same time.
                tChargedSink = MacHeap::Alloc(eHeapType_Default, 48);
                MacHeap::Free(tChargedSink);
            }
        });
    }
    {
        ChargedBlocks::Scope charge(true);
        for (int i = 0; i < kBlocks * kThreads; ++i) {
            slots[static_cast<size_t>(i)].store(MacHeap::Alloc(eHeapType_Default, 16 + (i / kThreads) % 300),
                                                std::memory_order_release);
            made.fetch_add(1, std::memory_order_relaxed);
        }
    }
    for (std::thread& thread : freers) thread.join();
    EXPECT_EQ(made.load(), kThreads * kBlocks);
    EXPECT_EQ(ChargedBlocks::GetBytes(), bytes);
    EXPECT_EQ(ChargedBlocks::GetCount(), count);
}

}  // namespace
