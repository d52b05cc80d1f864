#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Heap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/Poison.h"
#include "foundation/memory/SegregatedFit.h"
#include "foundation/memory/TempBuffer.h"
#include "foundation/memory/ZqAlloc.h"
#include "foundation/text/String.h"

// The engine's own allocators poison what they hold, so that AddressSanitizer reports a stale or
// overrunning access to one of their blocks. Each case ends in such an access, and returns without
// one when its block did not come from the allocator under test (the death test then fails).

namespace {

constexpr size_t kRegionBytes = 0x10000;

// Reads one byte through a pointer, as stale code would; volatile, so that the read is made.
void Read(const void* at) {
    (void)*static_cast<const volatile char*>(at);
}

char* NewRegion() {
    return static_cast<char*>(operator new[](kRegionBytes, AlignedHeap{eHeapType_FixedRegion, 32}));
}

struct Case {
    const char* name;
    void (*access)();
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The first poisoned byte of [memory, memory + bytes), or null.
const void* FirstPoisoned(const void* memory, size_t bytes) {
#if VH_ADDRESS_SANITIZER
    return __asan_region_is_poisoned(const_cast<void*>(memory), bytes);
#else
    (void)memory;
    (void)bytes;
    return nullptr;
#endif
}

// ---- Reads of released blocks.

void StringAfterFree() {
    auto* text = new String("a text well beyond the inline capacity of a string");
    const char* bytes = text->c_str();
    if (!StringAllocatorBase::IsInStringHeap(bytes)) return;
    delete text;
    Read(bytes);
}

void SegregatedFitAfterFree() {
    tlsf_t tlsf = tlsf_create_with_pool(NewRegion(), kRegionBytes);
    void* block = tlsf_malloc(tlsf, 40);
    if (!block) return;
    tlsf_free(tlsf, block);
    Read(block);
}

void MspaceAfterFree() {
    ZqAlloc::mspace space = ZqAlloc::create_mspace_with_base(NewRegion(), kRegionBytes, 0);
    void* block = ZqAlloc::mspace_malloc(space, 40);
    if (!block) return;
    ZqAlloc::mspace_free(space, block);
    Read(block);
}

void HeapAfterFree() {
    Heap heap;
    char* region = NewRegion();
    if (!heap.Initialize(eHeapType_Async, region, region + kRegionBytes)) return;
    void* block = heap.Alloc(40);
    if (!block) return;
    heap.Free(block);
    Read(block);
}

void LinearHeapAfterPop() {
    LinearHeap heap(1024, eHeapType_Async);
    if (!heap.PushContext()) return;
    void* block = heap.InternalAllocate(40, 16);
    if (!block) return;
    heap.PopContext();
    Read(block);
}

void LinearHeapAfterFreeAll() {
    LinearHeap heap(1024, eHeapType_Async);
    void* block = heap.InternalAllocate(40, 16);
    if (!block) return;
    heap.FreeAll();
    Read(block);
}

void TempBufferAfterFree() {
    Memory::InitializeTempBuffer(0x1000);
    TempBuffer scratch;
    void* block = scratch.Allocate(40, 16);
    if (!block || scratch.IsFromGeneralHeap()) return;
    scratch.Free();
    Read(block);
}

void LockedTempBufferAfterRelease() {
    Memory::InitializeTempBuffer(0x1000);
    auto* space = static_cast<char*>(Memory::LockTempBuffer());
    if (!space) return;
    space[0] = 'x';
    Memory::ReleaseTempBuffer();
    Read(space);
}

void FastBufferAfterScope() {
    Memory::InitializeTempBuffer(0x1000);
    void* block = nullptr;
    {
        Memory::FastBufferAllocator scope;
        block = scope.Alloc(40, 16);
    }
    if (!block) return;
    Read(block);
}

void AsyncHeapAfterFree() {
    AsyncHeap::Initialize();
    void* block = AsyncHeap::Allocate(40, 16);
    if (!block || !AsyncHeap::InRegion(block)) return;
    AsyncHeap::Free(block);
    Read(block);
}

// ---- Reads one byte past the bytes asked for.

void SegregatedFitPastTheEnd() {
    tlsf_t tlsf = tlsf_create_with_pool(NewRegion(), kRegionBytes);
    auto* block = static_cast<char*>(tlsf_malloc(tlsf, 13));  // a block of 16 usable bytes
    if (!block) return;
    Read(block + 13);
}

void HeapPastTheEnd() {
    Heap heap;
    char* region = NewRegion();
    if (!heap.Initialize(eHeapType_Async, region, region + kRegionBytes)) return;
    auto* block = static_cast<char*>(heap.Alloc(20));  // a chunk of 24 usable bytes
    if (!block) return;
    Read(block + 20);
}

void LinearHeapPastTheEnd() {
    LinearHeap heap(1024, eHeapType_Async);
    auto* block = static_cast<char*>(heap.InternalAllocate(20, 16));
    if (!block) return;
    Read(block + 20);
}

void TempBufferPastTheEnd() {
    Memory::InitializeTempBuffer(0x1000);
    auto* block = static_cast<char*>(Memory::AllocTempBuffer(20, 16));
    if (!block) return;
    Read(block + 20);
}

void AsyncHeapPastTheEnd() {
    AsyncHeap::Initialize();
    auto* block = static_cast<char*>(AsyncHeap::Allocate(100, 16));
    if (!block || !AsyncHeap::InRegion(block)) return;
    Read(block + 100);
}

class PoisonTest : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!VH_ADDRESS_SANITIZER) GTEST_SKIP() << "not built with AddressSanitizer";
    }
};

TEST_P(PoisonTest, StaleOrOverrunningReadIsReported) {
    EXPECT_DEATH(GetParam().access(), "AddressSanitizer: use-after-poison");
}

INSTANTIATE_TEST_SUITE_P(
    AfterRelease, PoisonTest,
    testing::Values(Case{"StringHeap", StringAfterFree}, Case{"SegregatedFit", SegregatedFitAfterFree},
                    Case{"Mspace", MspaceAfterFree}, Case{"Heap", HeapAfterFree},
                    Case{"LinearHeapPop", LinearHeapAfterPop},
                    Case{"LinearHeapFreeAll", LinearHeapAfterFreeAll},
                    Case{"TempBuffer", TempBufferAfterFree},
                    Case{"LockedTempBuffer", LockedTempBufferAfterRelease},
                    Case{"FastBufferAllocator", FastBufferAfterScope}, Case{"AsyncHeap", AsyncHeapAfterFree}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PastTheRequest, PoisonTest,
    testing::Values(Case{"SegregatedFit", SegregatedFitPastTheEnd}, Case{"Heap", HeapPastTheEnd},
                    Case{"LinearHeap", LinearHeapPastTheEnd}, Case{"TempBuffer", TempBufferPastTheEnd},
                    Case{"AsyncHeap", AsyncHeapPastTheEnd}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Memory given to an allocator is plain memory again once taken back, whatever it held: the caller
// may reuse all of it.
TEST(Poison, RegionsTakenBackAreAddressableAgain) {
    if (!VH_ADDRESS_SANITIZER) GTEST_SKIP() << "not built with AddressSanitizer";
    const struct {
        const char* name;
        void (*useAndTakeBack)(char* region);
    } cases[] = {
        {"tlsf_destroy",
         [](char* region) {
             tlsf_t tlsf = tlsf_create_with_pool(region, kRegionBytes);
             tlsf_free(tlsf, tlsf_malloc(tlsf, 100));
             tlsf_malloc(tlsf, 13);
             tlsf_destroy(tlsf);
         }},
        {"tlsf_remove_pool",
         [](char* region) {
             tlsf_t tlsf = tlsf_create(region);
             pool_t pool = tlsf_add_pool(tlsf, region + tlsf_size(), kRegionBytes - tlsf_size());
             tlsf_free(tlsf, tlsf_malloc(tlsf, 100));
             tlsf_remove_pool(tlsf, pool);
         }},
        {"destroy_mspace",
         [](char* region) {
             ZqAlloc::mspace space = ZqAlloc::create_mspace_with_base(region, kRegionBytes, 0);
             ZqAlloc::mspace_free(space, ZqAlloc::mspace_malloc(space, 100));
             ZqAlloc::mspace_malloc(space, 20);
             ZqAlloc::destroy_mspace(space);
         }},
        {"Heap destroyed",
         [](char* region) {
             Heap heap;
             ASSERT_TRUE(heap.Initialize(eHeapType_Async, region, region + kRegionBytes));
             heap.Free(heap.Alloc(100));
             heap.Alloc(20);
         }},
    };
    for (const auto& c : cases) {
        char* region = NewRegion();
        c.useAndTakeBack(region);
        EXPECT_EQ(FirstPoisoned(region, kRegionBytes), nullptr) << c.name;
        operator delete[](region);
    }
}

}  // namespace
