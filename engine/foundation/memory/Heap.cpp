#include "foundation/memory/Heap.h"

#include "foundation/memory/Poison.h"

// Nothing to release (the region belongs to the client); the region is handed back to the sanitizer.
Heap::~Heap() {
    if (mBegin) UnpoisonMemory(mBegin, static_cast<size_t>(mEnd - mBegin));
}

bool Heap::Initialize(HeapType heap, char* begin, char* end, bool) {
    if (mBegin) UnpoisonMemory(mBegin, static_cast<size_t>(mEnd - mBegin));
    mHeapType = heap;
    mBegin = begin;
    mEnd = end;
    mSize = static_cast<uint32_t>(end - begin);
    mInUseFootprint = 0;
    mSpace = ZqAlloc::create_mspace_with_base(begin, static_cast<size_t>(end - begin), 0);
    if (mSpace) ZqAlloc::set_mspace_growable(mSpace, false);
    return mSpace != nullptr;
}

void* Heap::Alloc(unsigned long bytes) {
    void* block = ZqAlloc::mspace_malloc(mSpace, bytes);
    if (block) mInUseFootprint += static_cast<uint32_t>(ZqAlloc::mspace_chunk_size(block));
    return block;
}

void* Heap::AllocAligned(unsigned long bytes, unsigned long alignment) {
    if (!ZqAlloc::ok_magic(mSpace)) return nullptr;
    void* block = ZqAlloc::mspace_memalign(mSpace, alignment, bytes);
    if (block) mInUseFootprint += static_cast<uint32_t>(ZqAlloc::mspace_chunk_size(block));
    return block;
}

void* Heap::Realloc(void* block, unsigned long bytes) {
    if (!block) return Alloc(bytes);
    if (bytes == 0) {
        Free(block);
        return nullptr;
    }
    if (ZqAlloc::mspace_owner(block) != mSpace) return nullptr;
    const uint32_t before = static_cast<uint32_t>(ZqAlloc::mspace_chunk_size(block));
    void* result = ZqAlloc::mspace_realloc(mSpace, block, bytes);
    if (result)
        mInUseFootprint =
            mInUseFootprint - before + static_cast<uint32_t>(ZqAlloc::mspace_chunk_size(result));
    return result;
}

void Heap::Free(void* block) {
    // A block that this heap's mspace does not own is left alone rather than corrupting another heap's count.
    if (!block || ZqAlloc::mspace_owner(block) != mSpace) return;
    mInUseFootprint -= static_cast<uint32_t>(ZqAlloc::mspace_chunk_size(block));
    ZqAlloc::mspace_free(mSpace, block);
}

bool Heap::InHeap(void* block) const {
    return block && mBegin && static_cast<char*>(block) >= mBegin && static_cast<char*>(block) <= mEnd - 1;
}

size_t Heap::DataSize(void* block) const {
    return ZqAlloc::mspace_usable_size(block);
}

size_t Heap::HeapFootprint(void* block) const {
    return ZqAlloc::mspace_chunk_size(block);
}

