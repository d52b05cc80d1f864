#pragma once

#include <cstdint>

// The abstract allocator handed to memory streams and other buffer owners.
class VHAllocator {
public:
    virtual ~VHAllocator() = default;
    // A block of `size` bytes aligned as asked where the implementation honours alignment, or null.
    virtual void* InternalAllocate(uint32_t size, uint32_t alignment) = 0;
    virtual void InternalFree(void* block) = 0;
};

// Allocates from the general heap; the alignment is ignored (blocks have malloc's alignment).
class VHAllocator_Default : public VHAllocator {
public:
    void* InternalAllocate(uint32_t size, uint32_t alignment) override;
    void InternalFree(void* block) override;
};

// Allocates from the asynchronous heap.
class VHAllocator_AsyncHeap : public VHAllocator {
public:
    void* InternalAllocate(uint32_t size, uint32_t alignment) override;
    void InternalFree(void* block) override;
};
