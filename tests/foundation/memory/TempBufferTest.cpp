#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "foundation/memory/Memory.h"
#include "foundation/memory/TempBuffer.h"
#include "foundation/threads/Thread.h"

namespace {

// Runs `body` on a new engine thread whose temporary buffer has `tempBufferSize` bytes, so every test
// starts from an empty buffer of a known size.
void RunOnThread(int tempBufferSize, std::function<void()> body) {
    ThreadParams params;
    params.mName = "TempBufferTest";
    params.mTempBufferSize = tempBufferSize;
    params.mpUserData = &body;
    params.mpEntryFunction = [](void* user) {
        (*static_cast<std::function<void()>*>(user))();
        return 0;
    };
    Thread* thread = Thread::Create(params);
    thread->Wait();
    delete thread;
}

TEST(TempBuffer, AllocationRoundsTheMarkerUpToTheAlignment) {
    RunOnThread(256, [] {
        ASSERT_TRUE(Memory::ExistTempBuffer());
        auto* base = static_cast<char*>(Memory::GetTempBufferPointer());
        Memory::SetTempBufferMarker(5);
        EXPECT_EQ(Memory::AllocTempBuffer(16, 16), base + 16);
        EXPECT_EQ(Memory::GetTempBufferMarker(), 32);
        EXPECT_EQ(Memory::GetTempBufferSize(), 256 - 32);
        EXPECT_EQ(Memory::AllocTempBuffer(3, 1), base + 32);
        EXPECT_EQ(Memory::AllocTempBuffer(8, 8), base + 40);
        // Exactly the rest fits; one byte more does not and leaves the marker alone.
        EXPECT_EQ(Memory::AllocTempBuffer(257 - 48, 1), nullptr);
        EXPECT_EQ(Memory::GetTempBufferMarker(), 48);
        EXPECT_EQ(Memory::AllocTempBuffer(256 - 48, 1), base + 48);
        EXPECT_EQ(Memory::GetTempBufferSize(), 0);
    });
}

TEST(TempBuffer, LockedBufferHandsOutNothing) {
    RunOnThread(128, [] {
        auto* base = static_cast<char*>(Memory::GetTempBufferPointer());
        Memory::AllocTempBuffer(10, 1);
        EXPECT_EQ(Memory::LockTempBuffer(), base + 10);
        EXPECT_TRUE(Memory::IsTempBufferLocked());
        EXPECT_EQ(Memory::AllocTempBuffer(4, 4), nullptr);
        EXPECT_EQ(Memory::GetTempBufferSize(), 0);
        Memory::ReleaseTempBuffer();
        EXPECT_FALSE(Memory::IsTempBufferLocked());
        EXPECT_EQ(Memory::AllocTempBuffer(4, 4), base + 12);
    });
}

TEST(TempBuffer, BlocksComeFromTheBufferOrElseTheGeneralHeap) {
    RunOnThread(128, [] {
        auto* base = static_cast<char*>(Memory::GetTempBufferPointer());
        {
            TempBuffer fits;
            EXPECT_EQ(fits.Allocate(0, 16), nullptr);
            EXPECT_EQ(fits.Allocate(64, 16), base);
            EXPECT_FALSE(fits.IsFromGeneralHeap());
            EXPECT_EQ(fits.Allocate(8, 8), nullptr);  // already holds a block
            EXPECT_EQ(Memory::GetTempBufferMarker(), 64);

            TempBuffer tooBig;
            void* block = tooBig.Allocate(1000, 16);
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(tooBig.IsFromGeneralHeap());
            EXPECT_EQ(Memory::GetTempBufferMarker(), 64);
            tooBig.Free();
            EXPECT_EQ(Memory::GetTempBufferMarker(), 64);
            EXPECT_EQ(tooBig.GetBuffer(), nullptr);
        }
        // The first block's destruction set the marker back.
        EXPECT_EQ(Memory::GetTempBufferMarker(), 0);
    });
}

TEST(TempBuffer, FastBufferScopeReleasesWhatItTook) {
    RunOnThread(256, [] {
        Memory::AllocTempBuffer(8, 8);
        {
            Memory::FastBufferAllocator scope;
            void* block = scope.Alloc(100, 16);
            ASSERT_NE(block, nullptr);
            EXPECT_FALSE(Memory::FastBufferAllocator::IsInFastBuffer(block));
            Memory::AllocTempBuffer(50, 1);
            EXPECT_GT(Memory::GetTempBufferMarker(), 100);
        }
        EXPECT_EQ(Memory::GetTempBufferMarker(), 8);
    });
}

TEST(TempBuffer, ThreadsWithoutABufferGetNothing) {
    RunOnThread(0, [] {
        EXPECT_FALSE(Memory::ExistTempBuffer());
        EXPECT_EQ(Memory::AllocTempBuffer(4, 4), nullptr);
        EXPECT_EQ(Memory::LockTempBuffer(), nullptr);
        EXPECT_EQ(Memory::GetTempBufferPointer(), nullptr);
        TempBuffer fallback;
        EXPECT_NE(fallback.Allocate(16, 16), nullptr);
        EXPECT_TRUE(fallback.IsFromGeneralHeap());
        Memory::InitializeTempBuffer(64);
        EXPECT_TRUE(Memory::ExistTempBuffer());
        EXPECT_EQ(Memory::GetTempBufferSize(), 64);
        Memory::ShutdownTempBuffer();
        EXPECT_FALSE(Memory::ExistTempBuffer());
    });
}

TEST(TempBuffer, MemoryInitializeGivesTheMainThreadFourMegabytes) {
    Memory::ShutdownTempBuffer();
    Memory::Initialize();
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_EQ(Memory::GetTempBufferSize(), Memory::kMainThreadTempBufferSize);
    Memory::Shutdown();
}

}  // namespace
