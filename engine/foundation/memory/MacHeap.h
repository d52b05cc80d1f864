#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// The heap an allocation is meant for. On this platform it is a tag only: every heap type is served
// by the general heap alike. Values in use: -3, -2, -1, 0 and 1.
enum HeapType : int32_t {
    eHeapType_ClassPoolHot = -3,  // class pools of agents, mixers, light instances, nodes
    eHeapType_Pool = -2,          // shared and class pools, string and script overflow blocks
    eHeapType_Default = -1,       // ordinary arrays and buffers
    eHeapType_Async = 0,          // asynchronous heap and temporary-buffer fallbacks
    eHeapType_FixedRegion = 1,    // large fixed regions (script heap, string heap)
};

// Heap type and alignment passed to the aligned array allocation. The general heap ignores both.
struct AlignedHeap {
    HeapType mHeap;
    int32_t mAlignment;
};

// Allocation categories, named by GetAllocTypeName.
enum AllocTypes : int32_t {
    eErrorAlloc = -1,
    eLuaAlloc,
    eGraphicsAlloc,
    eTextureAlloc,
    eEffectAlloc,
    eMeshAlloc,
    eContainerAlloc,
    ePoolAlloc,
    eStringAlloc,
    eUnknownCachedResource,
    eAnimation,
    eAudio,
    eChore,
    eSceneAlloc,
    eDlgAlloc,
    ePropertySet,
    eSkeletonAlloc,
    eFontAlloc,
    eLanguageAlloc,
    eInputMapperAlloc,
    eActingAlloc,
    eBundleAlloc,
    eMiscAlloc,
    eOverhead,
};

const char* GetAllocTypeName(AllocTypes type);

// The general heap: a thin layer over malloc that counts the usable bytes of every live block. Every
// global operator new and delete ends here. It takes no lock: each thread counts its own changes and
// GetNumAllocatedBytes sums the threads' counts, so any lock may be held while allocating.
class MacHeap {
public:
    // Computes the heap budget from the machine's physical memory.
    static void Initialize();

    // The budget rule: 384 MiB up to 896 MiB of physical memory, the physical size less 512 MiB above
    // that, computed on a 32-bit clamp of the physical size.
    static uint32_t HeapBudgetForPhysicalMemory(uint64_t physicalBytes);
    // Physical memory of this machine in bytes (0 when the system cannot tell).
    static uint64_t GetPhysicalMemorySize();

    static void* Alloc(int64_t size);
    static void* Alloc(HeapType heap, int64_t size);
    static void* Realloc(void* block, int64_t size);
    static void Free(void* block) noexcept;

    static bool InHeap(void* block);
    static size_t DataSize(void* block);
    static size_t GetAllocationHeapFootprint(void* block);

    // The usable bytes of all live blocks: exact as seen by a thread while no other thread allocates
    // or frees; a snapshot taken during other threads' work may miss their latest changes.
    static int64_t GetNumAllocatedBytes();
    static int64_t GetNumAllocatedBytes(HeapType heap);
    // The calling thread's own running count: its difference over a stretch of the thread's work is what
    // that work left allocated (by this thread; whatever other threads did is not in it).
    static int64_t GetThreadCount();
    static uint32_t GetHeapSize();
    static uint32_t GetHeapSize(HeapType heap);

    static bool ReclaimMemory(int bytes);

    // Raw block helpers for the global operators of other alignments. AlignedAlloc honours the
    // alignment (a power of two); the block is released with Free.
    static void* AlignedAlloc(size_t alignment, size_t size);

private:
    static uint32_t sgHeapSize;
};

// The one global instance of the general heap.
template <class T>
struct GlobalMemObj {
    GlobalMemObj();
    ~GlobalMemObj();

    uint32_t mValid;  // 0x12345678 while the object lives, 0 after its destruction
    bool mFlag0;
    bool mBeforeStartup;  // true until engine start-up clears it
    T mObj;
};

extern GlobalMemObj<MacHeap> memobj;

// Allocation forms that carry a heap type or an aligned-heap request. Neither throws: a failure gives null.
void* operator new(size_t size, HeapType heap) noexcept;
void* operator new[](size_t size, HeapType heap) noexcept;
void* operator new(size_t size, AlignedHeap heap) noexcept;
void* operator new[](size_t size, AlignedHeap heap) noexcept;
// Matching deletes, used only when a constructor throws; they release to the general heap.
void operator delete(void* block, HeapType heap) noexcept;
void operator delete[](void* block, HeapType heap) noexcept;
void operator delete(void* block, AlignedHeap heap) noexcept;
void operator delete[](void* block, AlignedHeap heap) noexcept;

// Hooks of the allocator of debug strings: allocation yields null, release goes to the general heap.
void* HeapDebugAllocatorAllocate(size_t size);
void HeapDebugAllocatorFree(void* block);
