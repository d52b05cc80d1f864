#include "foundation/memory/IZqAllocator.h"

#include <cstddef>
#include <new>

#include "foundation/memory/Memory.h"

constinit ZqHeapAllocator ZqHeapAllocator::Instance;
constinit ZqFastTempAllocator ZqFastTempAllocator::Instance;
constinit ZqNullAllocator ZqNullAllocator::Instance;
constinit ZqFastTempAllocator::TempRequest ZqFastTempAllocator::smpAllocTemp = &Memory::AllocTempBuffer;

void* ZqHeapAllocator::Allocate(int size) {
    // Every negative size is the same impossible request; none reaches the heap as a huge unsigned one.
    if (size < 0) return nullptr;
    return operator new[](static_cast<size_t>(size), std::nothrow);
}

void ZqHeapAllocator::Deallocate(void* block) {
    if (block != nullptr) operator delete[](block);
}

void* ZqFastTempAllocator::Allocate(int size) {
    if (size < 0) return nullptr;
    void* block = smpAllocTemp(static_cast<uint32_t>(size), 4);
    if (block == nullptr) block = smpAllocTemp(static_cast<uint32_t>(size), 4);
    return block;
}
