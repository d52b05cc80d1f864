// Replacement of every form of the global operator new and delete: all of them reach the general heap
// (MacHeap), which stays on top of malloc so that the sanitizers see each block. No form throws; a
// failed allocation returns null. The common forms inline the heap's own paths.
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

}  // namespace

void* operator new(size_t size) {
    return GeneralHeap::Allocate(static_cast<int64_t>(size));
}
void* operator new[](size_t size) {
    return GeneralHeap::Allocate(static_cast<int64_t>(size));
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
    return MacHeap::Alloc(heap.mHeap, static_cast<int64_t>(size));
}
void* operator new[](size_t size, AlignedHeap heap) noexcept {
    return MacHeap::Alloc(heap.mHeap, static_cast<int64_t>(size));
}

void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAligned(size, alignment);
}

void operator delete(void* block) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block) noexcept {
    GeneralHeap::Release(block);
}
void operator delete(void* block, size_t) noexcept {
    GeneralHeap::Release(block);
}
void operator delete[](void* block, size_t) noexcept {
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
