#include "foundation/memory/MacHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>

#include "foundation/threads/CriticalSection.h"

namespace {

// The heap lock: a recursive critical section initialised at compile time and never destroyed, so
// that allocations made by static constructors that run before this file's, and releases made by
// static destructors that run after it (or by threads still running at exit), find a valid lock.
CriticalSection sHeapLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct HeapLockScope {
    HeapLockScope() { EnterCriticalSection(&sHeapLock); }
    ~HeapLockScope() { LeaveCriticalSection(&sHeapLock); }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;
};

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
int64_t MacHeap::sgHeapAllocated = 0;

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
    if (size < 0) return nullptr;
    HeapLockScope lock;
    void* block = malloc(static_cast<size_t>(size));
    if (block) sgHeapAllocated += static_cast<int64_t>(malloc_usable_size(block));
    return block;
}

void* MacHeap::Alloc(HeapType, int64_t size) {
    return Alloc(size);
}

void* MacHeap::AlignedAlloc(size_t alignment, size_t size) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    HeapLockScope lock;
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0) return nullptr;
    sgHeapAllocated += static_cast<int64_t>(malloc_usable_size(block));
    return block;
}

void* MacHeap::Realloc(void* block, int64_t size) {
    if (size < 0) return nullptr;
    HeapLockScope lock;
    const int64_t oldSize = block ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
    void* result = realloc(block, static_cast<size_t>(size));
    if (result) {
        sgHeapAllocated += static_cast<int64_t>(malloc_usable_size(result)) - oldSize;
    } else if (size == 0 && block) {
        // realloc to 0 released the block.
        sgHeapAllocated -= oldSize;
    }
    return result;
}

void MacHeap::Free(void* block) {
    if (!block) return;
    HeapLockScope lock;
    sgHeapAllocated -= static_cast<int64_t>(malloc_usable_size(block));
    free(block);
}

bool MacHeap::InHeap(void*) {
    return true;
}

size_t MacHeap::DataSize(void* block) {
    return block ? malloc_usable_size(block) : 0;
}

size_t MacHeap::GetAllocationHeapFootprint(void* block) {
    return DataSize(block);
}

int64_t MacHeap::GetNumAllocatedBytes() {
    HeapLockScope lock;
    return sgHeapAllocated;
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
