#pragma once

#include <cstddef>
#include <new>

#include "foundation/memory/GPool.h"

// Standard-library allocator of the engine's containers: a single element comes from the shared pool
// for its size (tree, list and map nodes), any other count from the general heap. Types larger than
// 512 bytes or aligned beyond 8 bytes always use the general heap.
template <class T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count == 1 && kPooled)
            if (GPool* pool = GPoolHolder<static_cast<int>(sizeof(T))>::Get())
                return static_cast<T*>(pool->Alloc());
        return static_cast<T*>(operator new[](count * sizeof(T), eHeapType_Default));
    }

    void deallocate(T* block, size_t count) noexcept {
        if (count == 1 && kPooled)
            if (GPool* pool = GPoolHolder<static_cast<int>(sizeof(T))>::Get()) {
                pool->Free(block);
                return;
            }
        operator delete[](block);
    }

    template <class U>
    bool operator==(const StdAllocator<U>&) const noexcept {
        return true;
    }

private:
    static constexpr bool kPooled = sizeof(T) <= 512 && alignof(T) <= 8;
};
