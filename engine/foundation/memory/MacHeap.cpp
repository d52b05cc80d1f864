#include "foundation/memory/MacHeap.h"

#include "foundation/memory/AllocationCount.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "foundation/memory/MacHeapPaths.h"

namespace GeneralHeap {

constinit thread_local ThreadHeapState tHeap;

namespace {

// Every share ever made, newest first. Shares are taken from malloc and never released, and the list
// is only prepended to, so a reader may walk it at any time.
constinit std::atomic<CountShare*> sShares{nullptr};
// Changes made by a thread after it handed its share back (by thread-exit destructors that run after
// the heap's, or on the main thread during static destruction), or when no share could be made.
constinit std::atomic<int64_t> sUnsharedBytes{0};
constinit thread_local bool tShareHandedBack = false;

// Hands the thread's share back when the thread ends (for the main thread: when exit() begins).
struct ShareReturn {
    bool mArmed = false;
    ~ShareReturn() {
        CountShare* share = tHeap.mpShare;
        tHeap.mpShare = nullptr;
        tShareHandedBack = true;
        if (share) share->mHeld.store(false, std::memory_order_release);
    }
};
thread_local ShareReturn tShareReturn;

// A share no thread holds, or a new one; null when none can be made.
CountShare* TakeShare() {
    CountShare* head = sShares.load(std::memory_order_acquire);
    for (CountShare* share = head; share; share = share->mpNext) {
        bool held = false;
        // Acquire: the count left by the share's previous holder is seen before it is continued.
        if (!share->mHeld.load(std::memory_order_relaxed) &&
            share->mHeld.compare_exchange_strong(held, true, std::memory_order_acquire))
            return share;
    }
    void* memory = aligned_alloc(alignof(CountShare), sizeof(CountShare));
    if (!memory) return nullptr;
    CountShare* share = new (memory) CountShare;
    share->mHeld.store(true, std::memory_order_relaxed);
    share->mpNext = head;
    while (!sShares.compare_exchange_weak(share->mpNext, share, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
    return share;
}

}  // namespace

void AddBytesWithoutShare(int64_t delta) {
    CountShare* share = tShareHandedBack ? nullptr : TakeShare();
    if (!share) {
        sUnsharedBytes.fetch_add(delta, std::memory_order_relaxed);
        return;
    }
    tHeap.mpShare = share;
    // The first use of this object on a thread registers its destructor for that thread.
    tShareReturn.mArmed = true;
    AddBytes(delta);
}

int64_t CountBytes() {
    int64_t total = sUnsharedBytes.load(std::memory_order_relaxed);
    for (CountShare* share = sShares.load(std::memory_order_acquire); share; share = share->mpNext)
        total += share->mBytes.load(std::memory_order_relaxed);
    return total;
}

}  // namespace GeneralHeap

namespace {

const char* const kAllocTypeNames[] = {
    "eErrorAlloc",  "eLuaAlloc",       "eGraphicsAlloc", "eTextureAlloc",  "eEffectAlloc",
    "eMeshAlloc",   "eContainerAlloc", "ePoolAlloc",     "eStringAlloc",   "eUnknownCachedResource",
    "eAnimation",   "eAudio",          "eChore",         "eSceneAlloc",    "eDlgAlloc",
    "ePropertySet", "eSkeletonAlloc",  "eFontAlloc",     "eLanguageAlloc", "eInputMapperAlloc",
    "eActingAlloc", "eBundleAlloc",    "eMiscAlloc",     "eOverhead",
};

}  // namespace

const char* GetAllocTypeName(AllocTypes type) {
    const int index = static_cast<int>(type) + 1;
    if (index < 0 || index >= static_cast<int>(sizeof(kAllocTypeNames) / sizeof(kAllocTypeNames[0])))
        return "Unknown alloc type";
    return kAllocTypeNames[index];
}

uint32_t MacHeap::sgHeapSize = 0;

uint32_t MacHeap::HeapBudgetForPhysicalMemory(uint64_t physicalBytes) {
    const uint32_t physical =
        physicalBytes >= 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(physicalBytes);
    constexpr uint32_t kReserved = 0x20000000u;  // 512 MiB left to the rest of the system
    constexpr uint32_t kMinimum = 0x18000000u;   // 384 MiB
    if (physical < kReserved) return kMinimum;
    const uint32_t budget = physical - kReserved;
    return budget < kMinimum ? kMinimum : budget;
}

uint64_t MacHeap::GetPhysicalMemorySize() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void MacHeap::Initialize() {
    sgHeapSize = HeapBudgetForPhysicalMemory(GetPhysicalMemorySize());
}

void* MacHeap::Alloc(int64_t size) {
    return GeneralHeap::Allocate(size);
}

void* MacHeap::Alloc(HeapType, int64_t size) {
    return Alloc(size);
}

void* MacHeap::AlignedAlloc(size_t alignment, size_t size) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (GeneralHeap::tHeap.mCharging) [[unlikely]]
        return GeneralHeap::AllocateCharged(size, alignment);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0) return nullptr;
    GeneralHeap::AddBytes(static_cast<int64_t>(malloc_usable_size(block)));
    ++GeneralHeap::tHeap.mAllocations;
    return block;
}

uint64_t AllocationCount::OnThisThread() {
    return GeneralHeap::tHeap.mAllocations;
}

namespace {

// A reallocation that moves into, out of or within the charged span: a new block, the kept bytes copied.
void* ReallocMoving(void* block, int64_t size) {
    if (size == 0) {
        GeneralHeap::Release(block);
        return nullptr;
    }
    void* result = GeneralHeap::Allocate(size);
    if (!result || !block) return result;
    const size_t held = MacHeap::DataSize(block);
    std::memcpy(result, block, held < static_cast<size_t>(size) ? held : static_cast<size_t>(size));
    GeneralHeap::Release(block);
    return result;
}

}  // namespace

void* MacHeap::Realloc(void* block, int64_t size) {
    if (size < 0) return nullptr;
    if (GeneralHeap::tHeap.mCharging || (block && GeneralHeap::IsCharged(block))) [[unlikely]]
        return ReallocMoving(block, size);
    const int64_t oldSize = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* result = realloc(block, static_cast<size_t>(size));
    if (result) {
        GeneralHeap::AddBytes(static_cast<int64_t>(malloc_usable_size(result)) - oldSize);
    } else if (size == 0 && block) {
        // realloc to 0 released the block.
        GeneralHeap::AddBytes(-oldSize);
    }
    return result;
}

void MacHeap::Free(void* block) noexcept {
    GeneralHeap::Release(block);
}

bool MacHeap::InHeap(void*) {
    return true;
}

size_t MacHeap::DataSize(void* block) {
    if (!block) return 0;
    if (GeneralHeap::IsCharged(block)) [[unlikely]]
        return GeneralHeap::ChargedSize(block);
    return malloc_usable_size(block);
}

size_t MacHeap::GetAllocationHeapFootprint(void* block) {
    return DataSize(block);
}

int64_t MacHeap::GetNumAllocatedBytes() {
    return GeneralHeap::CountBytes();
}

int64_t MacHeap::GetThreadCount() {
    const GeneralHeap::CountShare* share = GeneralHeap::tHeap.mpShare;
    return share ? share->mBytes.load(std::memory_order_relaxed) : 0;
}

int64_t MacHeap::GetNumAllocatedBytes(HeapType) {
    return GetNumAllocatedBytes();
}

uint32_t MacHeap::GetHeapSize() {
    return sgHeapSize;
}

uint32_t MacHeap::GetHeapSize(HeapType) {
    return sgHeapSize;
}

bool MacHeap::ReclaimMemory(int) {
    return true;
}

template <>
GlobalMemObj<MacHeap>::GlobalMemObj() : mValid(0x12345678u), mFlag0(false), mBeforeStartup(true), mObj() {
    MacHeap::Initialize();
}

template <>
GlobalMemObj<MacHeap>::~GlobalMemObj() {
    mValid = 0;
}

// Built before every other static object of the engine.
__attribute__((init_priority(101))) GlobalMemObj<MacHeap> memobj;

void* HeapDebugAllocatorAllocate(size_t) {
    return nullptr;
}

void HeapDebugAllocatorFree(void* block) {
    MacHeap::Free(block);
}
