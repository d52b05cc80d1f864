#pragma once

#include <cstddef>

#include "foundation/threads/CriticalLock.h"

// The reflection heap: a linear heap of 4096-byte pages that holds text the type descriptions keep for
// the whole run (decoded type names). Blocks are never freed one by one; Reset releases every page.
class ReflectionHeap {
public:
    static constexpr size_t kPageSize = 4096;

    ReflectionHeap() = default;
    ReflectionHeap(const ReflectionHeap&) = delete;
    ReflectionHeap& operator=(const ReflectionHeap&) = delete;
    ~ReflectionHeap() { Reset(); }

    // A block of `size` bytes from the current page, or from a new page of at least that size when it
    // does not fit. Null when memory is exhausted.
    void* Alloc(size_t size);

    // Releases every page.
    void Reset();

    // Number of pages held (for tests).
    size_t GetPageCount() const;

private:
    struct Page {
        Page* mpNext;
        size_t mSize;
        size_t mUsed;
    };

    mutable CriticalLock mLock;
    Page* mpPages = nullptr;  // current page first
};

namespace Meta {
// The reflection heap of the process.
ReflectionHeap& GetGlobalHeap();
}  // namespace Meta
