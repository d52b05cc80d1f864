// Replacement of every form of the global operator new and delete: all of them reach the general heap
// (MacHeap), which stays on top of malloc so that the sanitizers see each block. The common forms
// inline the heap's own paths.
//
// A failed request ends differently by form. The plain, array and aligned forms, which new expressions
// and the standard library use and which must never return null, call the installed new-handler and
// retry for as long as there is one, then throw std::bad_alloc. The nothrow forms and the engine's
// HeapType and AlignedHeap forms return null: engine code that tests for failure uses those (no
// exception crosses engine code). The failure paths are out of line, off the allocation fast path.
#include <new>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/MacHeapPaths.h"

// Referenced by the engine's link options so that this file is part of every executable that links
// the engine library, also when another library (such as a sanitizer runtime) defines the operators.
extern "C" {
extern const int vhGlobalAllocationLinked;
const int vhGlobalAllocationLinked = 1;
}

namespace {

void* AllocateAligned(size_t size, std::align_val_t alignment) {
    return MacHeap::AlignedAlloc(static_cast<size_t>(alignment), size);
}

// The failure path of the throwing forms: the new-handler loop, then std::bad_alloc.
[[gnu::noinline, gnu::cold]] void* AllocateAfterFailure(size_t size) {
    for (;;) {
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (void* block = GeneralHeap::Allocate(static_cast<int64_t>(size))) return block;
    }
}

[[gnu::noinline, gnu::cold]] void* AllocateAlignedAfterFailure(size_t size, std::align_val_t alignment) {
    for (;;) {
        const std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (void* block = AllocateAligned(size, alignment)) return block;
    }
}

// A charged block honours the alignment asked (malloc's blocks of that size happen to be aligned widely
// under the sanitizers' allocator; the span's are aligned as asked and no more).
[[gnu::noinline, gnu::cold]] void* AllocateChargedAligned(size_t size, AlignedHeap heap) {
    const size_t alignment = heap.mAlignment > 0 ? static_cast<size_t>(heap.mAlignment) : 0;
    return GeneralHeap::AllocateCharged(size, (alignment & (alignment - 1)) == 0 ? alignment : 0);
}

inline void* AllocateOrThrow(size_t size) {
    void* block = GeneralHeap::Allocate(static_cast<int64_t>(size));
    if (block) [[likely]]
        return block;
    return AllocateAfterFailure(size);
}

inline void* AllocateAlignedOrThrow(size_t size, std::align_val_t alignment) {
    void* block = AllocateAligned(size, alignment);
    if (block) [[likely]]
        return block;
    return AllocateAlignedAfterFailure(size, alignment);
}

}  // namespace

// The forms every new and delete expression calls start on a cache line of their own: a few bytes of
// padding, and their speed no longer depends on where the linker happens to place them (a branch that
// straddles a 32-byte boundary costs several percent on some processors).
[[gnu::aligned(64)]] void* operator new(size_t size) {
    return AllocateOrThrow(size);
}
[[gnu::aligned(64)]] void* operator new[](size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return GeneralHeap::Allocate(static_cast<int64_t>(size));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return GeneralHeap::Allocate(static_cast<int64_t>(size));
}

void* operator new(size_t size, HeapType heap) noexcept {
    return MacHeap::Alloc(heap, static_cast<int64_t>(size));
}
void* operator new[](size_t size, HeapType heap) noexcept {
    return MacHeap::Alloc(heap, static_cast<int64_t>(size));
}
void* operator new(size_t size, AlignedHeap heap) noexcept {
    if (GeneralHeap::tHeap.mCharging) [[unlikely]]
        return AllocateChargedAligned(size, heap);
    return MacHeap::Alloc(heap.mHeap, static_cast<int64_t>(size));
}
void* operator new[](size_t size, AlignedHeap heap) noexcept {
    if (GeneralHeap::tHeap.mCharging) [[unlikely]]
        return AllocateChargedAligned(size, heap);
    return MacHeap::Alloc(heap.mHeap, static_cast<int64_t>(size));
}

void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateAlignedOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}

[[gnu::aligned(64)]] void operator delete(void* block) noexcept {
    GeneralHeap::Release(block);
}
[[gnu::aligned(64)]] void operator delete[](void* block) noexcept {
    GeneralHeap::Release(block);
}
[[gnu::aligned(64)]] void operator delete(void* block, size_t) noexcept {
    GeneralHeap::Release(block);
}
[[gnu::aligned(64)]] void operator delete[](void* block, size_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    GeneralHeap::Release(block);
}

void operator delete(void* block, HeapType) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, HeapType) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, AlignedHeap) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, AlignedHeap) noexcept {
    GeneralHeap::Release(block);
}
