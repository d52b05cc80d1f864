#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <new>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/Thread.h"

namespace {

// The heap counts every live block of the process, and gtest may allocate on other threads only
// around tests, so counts are compared inside one test body on one thread.
TEST(Heap, AllocateAndFreeReturnAccountingToItsStart) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    void* block = MacHeap::Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start + static_cast<int64_t>(malloc_usable_size(block)));
    EXPECT_GE(MacHeap::DataSize(block), 100u);
    MacHeap::Free(block);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);

    MacHeap::Free(nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

TEST(Heap, ReallocChangesAccountingByTheUsableSizeDifference) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    void* block = MacHeap::Alloc(40);
    ASSERT_NE(block, nullptr);
    const int64_t before = static_cast<int64_t>(MacHeap::DataSize(block));
    const int64_t afterAlloc = MacHeap::GetNumAllocatedBytes();
    block = MacHeap::Realloc(block, 5000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes() - afterAlloc,
              static_cast<int64_t>(MacHeap::DataSize(block)) - before);
    MacHeap::Free(block);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

TEST(Heap, GlobalOperatorsGoThroughTheGeneralHeap) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    struct Big {
        char bytes[300];
    };
    Big* one = new Big;
    char* array = new char[77];
    void* typed = operator new(50, eHeapType_Pool);
    void* aligned = operator new[](64, AlignedHeap{eHeapType_Default, 32});
    auto* overAligned = new (std::align_val_t(64)) char[10];
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overAligned) % 64, 0u);
    EXPECT_GT(MacHeap::GetNumAllocatedBytes(), start + 300 + 77 + 50 + 64);
    delete one;
    delete[] array;
    operator delete(typed);
    operator delete[](aligned);
    operator delete[](overAligned, std::align_val_t(64));
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

TEST(Heap, ImpossibleRequestsReturnNull) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    EXPECT_EQ(MacHeap::Alloc(-1), nullptr);
    EXPECT_EQ(MacHeap::Realloc(nullptr, -5), nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(HeapDeathTest, AddressSanitizerStillSeesOverflowsThroughOperatorNew) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            char* volatile block = static_cast<char*>(operator new[](10));
            block[10] = 1;
            operator delete[](block);
        },
        "heap-buffer-overflow");
}
#endif

struct BudgetCase {
    uint64_t physical;
    uint32_t budget;
};

TEST(Heap, BudgetFollowsPhysicalMemory) {
    constexpr uint64_t MiB = 1024 * 1024;
    const BudgetCase cases[] = {
        {256 * MiB, 384 * MiB},
        {768 * MiB, 384 * MiB},
        {896 * MiB, 384 * MiB},
        {1024 * MiB, 512 * MiB},
        {8192 * MiB, 0xFFFFFFFFu - 0x20000000u},
        {0xFFFFFFFFull, 0xFFFFFFFFu - 0x20000000u},
        {0, 384 * MiB},
    };
    for (const BudgetCase& c : cases)
        EXPECT_EQ(MacHeap::HeapBudgetForPhysicalMemory(c.physical), c.budget) << c.physical;
    EXPECT_EQ(MacHeap::GetHeapSize(), MacHeap::HeapBudgetForPhysicalMemory(MacHeap::GetPhysicalMemorySize()));
    EXPECT_GT(MacHeap::GetPhysicalMemorySize(), 0u);
}

TEST(Heap, AllocTypeNames) {
    EXPECT_STREQ(GetAllocTypeName(eErrorAlloc), "eErrorAlloc");
    EXPECT_STREQ(GetAllocTypeName(eLuaAlloc), "eLuaAlloc");
    EXPECT_STREQ(GetAllocTypeName(eOverhead), "eOverhead");
    EXPECT_STREQ(GetAllocTypeName(static_cast<AllocTypes>(-2)), "Unknown alloc type");
    EXPECT_STREQ(GetAllocTypeName(static_cast<AllocTypes>(23)), "Unknown alloc type");
}

TEST(Heap, DefaultAllocatorExistsOnlyBetweenInitializeAndShutdown) {
    Memory::Shutdown();
    EXPECT_EQ(Memory::GetDefaultAllocator(), nullptr);
    Memory::Initialize();
    VHAllocator* allocator = Memory::GetDefaultAllocator();
    ASSERT_NE(allocator, nullptr);
    EXPECT_NE(Memory::GetAsyncHeapAllocator(), nullptr);
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    void* block = allocator->InternalAllocate(64, 32);
    ASSERT_NE(block, nullptr);
    allocator->InternalFree(block);
    allocator->InternalFree(nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
    Memory::Shutdown();
    EXPECT_EQ(Memory::GetDefaultAllocator(), nullptr);
    EXPECT_EQ(Memory::GetAsyncHeapAllocator(), nullptr);
}

TEST(Heap, FailureCountersArePerThreadAndResetOnRead) {
    Memory::GetFailedVramAllocationSize();
    Memory::GetFailedHeapAllocationSize();
    Memory::AddFailedVramAllocationSize(100);
    Memory::AddFailedVramAllocationSize(28);
    Memory::AddFailedHeapAllocationSize(7);

    int otherVram = -1;
    ThreadParams params;
    params.mName = "Counters";
    params.mpEntryFunction = [](void* user) {
        Memory::AddFailedVramAllocationSize(5);
        *static_cast<int*>(user) = Memory::GetFailedVramAllocationSize();
        return 0;
    };
    params.mpUserData = &otherVram;
    Thread* thread = Thread::Create(params);
    thread->Wait();
    delete thread;
    EXPECT_EQ(otherVram, 5);

    EXPECT_EQ(Memory::GetFailedVramAllocationSize(), 128);
    EXPECT_EQ(Memory::GetFailedVramAllocationSize(), 0);
    EXPECT_EQ(Memory::GetFailedHeapAllocationSize(), 7);
    EXPECT_EQ(Memory::GetFailedHeapAllocationSize(), 0);
}

}  // namespace
