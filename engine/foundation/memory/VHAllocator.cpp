#include "foundation/memory/VHAllocator.h"

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/MacHeap.h"

void* VHAllocator_Default::InternalAllocate(uint32_t size, uint32_t) {
    return MacHeap::Alloc(size);
}

void VHAllocator_Default::InternalFree(void* block) {
    if (block) MacHeap::Free(block);
}

void* VHAllocator_AsyncHeap::InternalAllocate(uint32_t size, uint32_t alignment) {
    return AsyncHeap::Allocate(size, alignment);
}

void VHAllocator_AsyncHeap::InternalFree(void* block) {
    AsyncHeap::Free(block);
}
