#include "foundation/memory/IZqAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "foundation/memory/Memory.h"

namespace {

TEST(ZqAllocator, HeapRefusesNegativeSizesAndServesOthers) {
    EXPECT_EQ(ZqHeapAllocator::Instance.Allocate(-5), nullptr);
    EXPECT_EQ(ZqHeapAllocator::Instance.Allocate(-1), nullptr);
    void* block = ZqHeapAllocator::Instance.Allocate(24);
    ASSERT_NE(block, nullptr);
    ZqHeapAllocator::Instance.Deallocate(block);
    ZqHeapAllocator::Instance.Deallocate(nullptr);
}

TEST(ZqAllocator, NullAllocatorNeverServes) {
    for (int size : {-5, 0, 16, 1 << 20}) EXPECT_EQ(ZqNullAllocator::Instance.Allocate(size), nullptr);
    ZqNullAllocator::Instance.Deallocate(nullptr);
}

int gTempRequests = 0;
void* CountingRefusal(uint32_t, int) {
    ++gTempRequests;
    return nullptr;
}

TEST(ZqAllocator, FastTempAsksTwiceBeforeGivingUp) {
    auto* saved = ZqFastTempAllocator::smpAllocTemp;
    ZqFastTempAllocator::smpAllocTemp = &CountingRefusal;
    gTempRequests = 0;
    EXPECT_EQ(ZqFastTempAllocator::Instance.Allocate(32), nullptr);
    EXPECT_EQ(gTempRequests, 2);
    ZqFastTempAllocator::smpAllocTemp = saved;
}

TEST(ZqAllocator, FastTempUsesTheCallingThreadsBuffer) {
    void* without = reinterpret_cast<void*>(1);
    void* with = nullptr;
    std::thread worker([&] {
        without = ZqFastTempAllocator::Instance.Allocate(16);
        Memory::InitializeTempBuffer(1024);
        const int marker = Memory::GetTempBufferMarker();
        with = ZqFastTempAllocator::Instance.Allocate(10);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(with) % 4, 0u);
        EXPECT_GE(Memory::GetTempBufferMarker(), marker + 10);
        Memory::ShutdownTempBuffer();
    });
    worker.join();
    EXPECT_EQ(without, nullptr);
    EXPECT_NE(with, nullptr);
}

}  // namespace
