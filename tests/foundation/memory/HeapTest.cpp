#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/Poison.h"
#include "foundation/memory/StdAllocator.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/threads/Thread.h"

// Requests that no heap can serve fail here as they do without the sanitizer (instead of ending the
// process). Not weak: a runtime linked into the program defines a weak default of its own, which the
// linker may take instead.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

// The optimizer may remove a new expression and its delete when the pointer is used for nothing
// else. Storing the pointer in a volatile object makes the allocation observable, so the counts seen
// by a test do not depend on the optimization level. One sink per thread: no data race.
thread_local void* volatile tSink = nullptr;

template <class T>
T* Observed(T* block) {
    tSink = block;
    return block;
}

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
    Big* one = Observed(new Big);
    char* array = Observed(new char[77]);
    void* typed = operator new(50, eHeapType_Pool);
    void* aligned = operator new[](64, AlignedHeap{eHeapType_Default, 32});
    auto* overAligned = Observed(new (std::align_val_t(64)) char[10]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(overAligned) % 64, 0u);
    EXPECT_GT(MacHeap::GetNumAllocatedBytes(), start + 300 + 77 + 50 + 64);
    delete one;
    delete[] array;
    operator delete(typed);
    operator delete[](aligned);
    operator delete[](overAligned, std::align_val_t(64));
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

// Frees its block when the thread ends. Made before the thread's first allocation, it is destroyed
// after the heap has let go of the thread's count.
struct FreedAtThreadEnd {
    char* mpBlock = nullptr;
    ~FreedAtThreadEnd() { delete[] mpBlock; }
};
thread_local FreedAtThreadEnd tFreedAtThreadEnd;

// Eight threads allocate and free through every path (new and delete of mixed sizes, realloc), free
// blocks made by another thread, leave blocks for another thread to free, and free one block from a
// thread-exit destructor. Once they are joined the count is exact again; a second round reuses the
// counts of the threads that ended.
TEST(Heap, ThreadsAllocatingAndFreeingLeaveTheCountAtItsStart) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    static constexpr size_t kSizes[] = {1, 24, 100, 333, 4096, 40, 70000, 8};
    constexpr size_t kNumSizes = sizeof(kSizes) / sizeof(kSizes[0]);
    struct Node {
        Node* mpNext;
        char mPayload[48];
    };

    for (int pass = 0; pass < 2; ++pass) {
        const int64_t start = MacHeap::GetNumAllocatedBytes();
        std::array<char*, kThreads> handedIn{};
        std::array<char*, kThreads> handedOut{};
        for (int t = 0; t < kThreads; ++t) handedIn[t] = Observed(new char[64 + t]);

        std::array<std::thread, kThreads> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads[t] = std::thread([t, &handedIn, &handedOut] {
                FreedAtThreadEnd& freedAtEnd = tFreedAtThreadEnd;  // before the first allocation
                freedAtEnd.mpBlock = Observed(new char[200]);
                delete[] handedIn[t];
                Node* list = nullptr;
                void* grown = nullptr;
                for (int i = 0; i < kRounds; ++i) {
                    char* bytes = Observed(new char[kSizes[(i + t) % kNumSizes]]);
                    Node* node = Observed(new Node);
                    node->mpNext = list;
                    list = node;
                    if (i % 3 == 0) {
                        list = node->mpNext;
                        delete node;
                    }
                    grown = MacHeap::Realloc(grown, static_cast<int64_t>((i % 97) * 16));
                    delete[] bytes;
                }
                while (list) {
                    Node* next = list->mpNext;
                    delete list;
                    list = next;
                }
                MacHeap::Free(grown);
                handedOut[t] = Observed(new char[1000 + t]);
            });
        }
        for (std::thread& thread : threads) thread.join();

        // The blocks left by the ended threads are still counted.
        int64_t leftBytes = 0;
        for (char* block : handedOut) leftBytes += static_cast<int64_t>(malloc_usable_size(block));
        EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start + leftBytes) << "pass " << pass;
        for (char* block : handedOut) delete[] block;
        EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start) << "pass " << pass;
    }
}

TEST(Heap, ImpossibleRequestsReturnNull) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    EXPECT_EQ(MacHeap::Alloc(-1), nullptr);
    EXPECT_EQ(MacHeap::Realloc(nullptr, -5), nullptr);
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

// Sizes no heap serves: one beyond any object (refused before malloc is asked) and 64 TiB (refused by
// malloc). Read at run time, so that the compiler does not reject the requests itself.
volatile size_t gBeyondAnyObject = SIZE_MAX - 4095;
volatile size_t g64TiB = size_t{1} << 46;

// The forms a new expression and the standard library rely on never return null: they throw. The forms
// the engine uses to test for failure return null.
TEST(Heap, ThrowingFormsThrowAndTheOthersReturnNull) {
    const int64_t start = MacHeap::GetNumAllocatedBytes();
    const size_t kBeyondAnyObject = gBeyondAnyObject;
    const size_t k64TiB = g64TiB;
    for (size_t size : {kBeyondAnyObject, k64TiB}) {
        EXPECT_THROW(Observed(operator new(size)), std::bad_alloc) << size;
        EXPECT_THROW(Observed(operator new[](size)), std::bad_alloc) << size;
        EXPECT_THROW(Observed(operator new(size, std::align_val_t(64))), std::bad_alloc) << size;
        EXPECT_THROW(Observed(operator new[](size, std::align_val_t(64))), std::bad_alloc) << size;
        EXPECT_EQ(Observed(operator new(size, std::nothrow)), nullptr) << size;
        EXPECT_EQ(Observed(operator new[](size, std::nothrow)), nullptr) << size;
        EXPECT_EQ(Observed(operator new(size, std::align_val_t(64), std::nothrow)), nullptr) << size;
        EXPECT_EQ(Observed(operator new[](size, std::align_val_t(64), std::nothrow)), nullptr) << size;
        EXPECT_EQ(Observed(operator new(size, eHeapType_Pool)), nullptr) << size;
        EXPECT_EQ(Observed(operator new[](size, eHeapType_Default)), nullptr) << size;
        EXPECT_EQ(Observed(operator new (size, AlignedHeap{eHeapType_Default, 32})), nullptr) << size;
        EXPECT_EQ(Observed(operator new[](size, AlignedHeap{eHeapType_Default, 16})), nullptr) << size;
    }
    {
        // Containers see the failure instead of a null buffer.
        std::vector<char> bytes;
        EXPECT_THROW(bytes.reserve(k64TiB), std::bad_alloc);
        EXPECT_EQ(bytes.capacity(), 0u);
        bytes.push_back(1);
        EXPECT_EQ(bytes.size(), 1u);
        StdAllocator<int> allocator;
        EXPECT_THROW(Observed(allocator.allocate(k64TiB)), std::bad_alloc);
        EXPECT_THROW(Observed(allocator.allocate(SIZE_MAX / 2)), std::bad_alloc);
    }
    EXPECT_EQ(MacHeap::GetNumAllocatedBytes(), start);
}

int gNewHandlerCalls = 0;

// A new-handler that can free nothing: it gives up by removing itself.
void GiveUpHandler() {
    ++gNewHandlerCalls;
    std::set_new_handler(nullptr);
}

// Another that gives up by throwing, as a handler may.
void ThrowingHandler() {
    ++gNewHandlerCalls;
    throw std::bad_alloc();
}

TEST(Heap, FailedRequestsTryTheNewHandlerBeforeThrowing) {
    const size_t kBeyondAnyObject = gBeyondAnyObject;
    std::new_handler previous = std::set_new_handler(GiveUpHandler);
    gNewHandlerCalls = 0;
    EXPECT_THROW(Observed(operator new(kBeyondAnyObject)), std::bad_alloc);
    EXPECT_EQ(gNewHandlerCalls, 1);

    std::set_new_handler(GiveUpHandler);
    EXPECT_THROW(Observed(operator new[](kBeyondAnyObject, std::align_val_t(32))), std::bad_alloc);
    EXPECT_EQ(gNewHandlerCalls, 2);

    std::set_new_handler(ThrowingHandler);
    EXPECT_THROW(Observed(operator new[](kBeyondAnyObject)), std::bad_alloc);
    EXPECT_EQ(gNewHandlerCalls, 3);
    // The forms that return null leave the handler alone.
    EXPECT_EQ(Observed(operator new(kBeyondAnyObject, std::nothrow)), nullptr);
    EXPECT_EQ(Observed(operator new(kBeyondAnyObject, eHeapType_Default)), nullptr);
    EXPECT_EQ(gNewHandlerCalls, 3);
    std::set_new_handler(previous);
}

#if VH_ADDRESS_SANITIZER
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
