#pragma once

#include <cstdint>

// The allocators of vertex-animation sample buffers: stored samples live on the general heap, per-frame
// blend results in the calling thread's temporary buffer. Each kind has one process-wide instance that
// holds nothing but its type (constant-initialised, no destructor work).
class IZqAllocator {
public:
    // `size` bytes, or null when they cannot be had.
    virtual void* Allocate(int size) = 0;
    // Gives back a block of this allocator; null is accepted.
    virtual void Deallocate(void* block) = 0;

protected:
    constexpr IZqAllocator() = default;
    ~IZqAllocator() = default;
};

// The general heap's array allocation. A negative size is an impossible request and yields null.
class ZqHeapAllocator final : public IZqAllocator {
public:
    void* Allocate(int size) override;
    void Deallocate(void* block) override;
    static ZqHeapAllocator Instance;
};

// 4-byte-aligned bytes from the calling thread's temporary buffer, asked twice before giving up (null on a
// thread without one). Deallocate does nothing: the bytes return when the buffer's marker is set back.
class ZqFastTempAllocator final : public IZqAllocator {
public:
    void* Allocate(int size) override;
    void Deallocate(void*) override {}
    static ZqFastTempAllocator Instance;
    // The temporary-buffer request Allocate makes (replaceable so its retry can be observed).
    using TempRequest = void* (*)(uint32_t size, int alignment);
    static TempRequest smpAllocTemp;
};

// Always null; frees nothing.
class ZqNullAllocator final : public IZqAllocator {
public:
    void* Allocate(int) override { return nullptr; }
    void Deallocate(void*) override {}
    static ZqNullAllocator Instance;
};
