#pragma once

#include <atomic>
#include <cstdint>

struct AsyncHeapHeader;

// Allocations tied together: AsyncHeap::FreeAll releases them all; the destructor does so too.
struct AsyncHeapContext {
    AsyncHeapContext() = default;
    ~AsyncHeapContext();
    AsyncHeapContext(const AsyncHeapContext&) = delete;
    AsyncHeapContext& operator=(const AsyncHeapContext&) = delete;

    int32_t mCount = 0;
    AsyncHeapHeader* mpOldest = nullptr;
    AsyncHeapHeader* mpNewest = nullptr;
};

// A block from the asynchronous heap shared by counted references; the last release frees it.
struct AsyncBuffer {
    AsyncBuffer() = default;
    ~AsyncBuffer();
    AsyncBuffer(const AsyncBuffer&) = delete;
    AsyncBuffer& operator=(const AsyncBuffer&) = delete;

    void* mpBuffer = nullptr;
    std::atomic<int32_t> mRefCount{0};
};

// One 8 MiB region under one lock for buffers that are allocated on one thread and freed on another.
// When the region is full, blocks come from the general heap instead. Every block is preceded by a
// header that records its raw block, the raw size and its context. Under AddressSanitizer only the header
// and the bytes asked for are addressable; a freed block is poisoned (in the region) or freed to malloc.
class AsyncHeap {
public:
    static constexpr uint32_t kRegionSize = 0x800000;
    // Size of the header in front of every block on this build (five fields, pointer aligned).
    static const uint32_t kHeaderSize;

    static void Initialize();
    static void Shutdown();
    static bool IsInitialized();

    // A block of `size` bytes aligned to `alignment` (at least pointer alignment), or null when the
    // heap is not initialised or no memory is left anywhere.
    static void* Allocate(uint32_t size, uint32_t alignment);
    static void* Allocate(AsyncHeapContext& context, uint32_t size, uint32_t alignment);
    static void Free(void* block);
    static void FreeAll(AsyncHeapContext& context);

    static void* AllocateBuffer(AsyncBuffer& buffer, uint32_t size, uint32_t alignment);
    static void* IncrementRef(AsyncBuffer& buffer);
    static void DecrementRef(AsyncBuffer& buffer);

    // True when not initialised, when any block lives in the general heap, or when more than 90% of
    // the region is in use.
    static bool IsFull();
    static void GetStats(uint32_t& used, uint32_t& capacity);
    // Bytes of blocks currently taken from the general heap because the region was full.
    static uint32_t GetGeneralHeapBytes();
    static bool InRegion(const void* block);
    static void Dump() {}
};
