#pragma once
// Storage of the text layout's small objects and arrays (element spans and their elements, inline boxes and
// their code points, the boxes of a line): blocks in size classes of 16 bytes to 4 KiB kept on free lists of
// the thread that gives them back and handed out again, so laying a document out again takes what the last
// layout gave back instead of the heap. Larger blocks, and blocks beyond what a list keeps, go to the heap.
// Any thread may allocate and free; a block freed on another thread joins that thread's lists.
#include <cstddef>
#include <vector>

namespace TextPool {
void* Allocate(size_t bytes);
void Free(void* block, size_t bytes);
}  // namespace TextPool

template <class T>
struct TextPoolAllocator {
    using value_type = T;
    TextPoolAllocator() = default;
    template <class U>
    TextPoolAllocator(const TextPoolAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(TextPool::Allocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { TextPool::Free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TextPoolAllocator<U>&) const {
        return true;
    }
    template <class U>
    bool operator!=(const TextPoolAllocator<U>&) const {
        return false;
    }
};

template <class T>
using TextPoolVector = std::vector<T, TextPoolAllocator<T>>;

// Class-level allocation through the pool for a base and every class derived from it (the destructor must
// be virtual, so that the deleting destructor hands the pool the size of the object made).
#define VH_TEXT_POOL_ALLOCATED                                                             \
    static void* operator new(size_t bytes) { return TextPool::Allocate(bytes); }          \
    static void operator delete(void* block, size_t bytes) { TextPool::Free(block, bytes); }
