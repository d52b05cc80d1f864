#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/memory/GPool.h"

// Standard-library allocator of the engine's containers: a single element comes from the shared pool
// for its size (tree, list and map nodes), any other count from the general heap. Types larger than
// 512 bytes or aligned beyond 8 bytes always use the general heap. Like every standard-library
// allocator it never returns null: a request that cannot be served throws std::bad_alloc.
template <class T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        if (count == 1 && kPooled)
            if (GPool* pool = GPoolHolder<static_cast<int>(sizeof(T))>::Get()) {
                if (void* block = pool->Alloc()) [[likely]]
                    return static_cast<T*>(block);
                throw std::bad_alloc();
            }
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        // The throwing form: the new-handler, then std::bad_alloc.
        return static_cast<T*>(operator new[](count * sizeof(T)));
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
