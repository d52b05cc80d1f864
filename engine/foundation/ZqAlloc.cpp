#include "foundation/ZqAlloc.h"

#include "foundation/SegregatedFit.h"

namespace ZqAlloc {

namespace {

SegregatedFitRegion* AsRegion(mspace msp) {
    return static_cast<SegregatedFitRegion*>(msp);
}

}  // namespace

mspace create_mspace_with_base(void* base, size_t capacity, int) {
    return SegregatedFitRegion::Create(base, capacity, SegregatedFitRegion::eLayout_Chunk);
}

void set_mspace_growable(mspace, bool) {}

bool ok_magic(mspace msp) {
    return msp && AsRegion(msp)->Valid() && AsRegion(msp)->GetLayout() == SegregatedFitRegion::eLayout_Chunk;
}

void* mspace_malloc(mspace msp, size_t bytes) {
    return ok_magic(msp) ? AsRegion(msp)->Allocate(bytes) : nullptr;
}

void* mspace_memalign(mspace msp, size_t alignment, size_t bytes) {
    return ok_magic(msp) ? AsRegion(msp)->AllocateAligned(bytes, alignment) : nullptr;
}

void* mspace_realloc(mspace msp, void* block, size_t bytes) {
    if (!block) return mspace_malloc(msp, bytes);
    SegregatedFitRegion* owner = SegregatedFitRegion::OwnerOf(block);
    return owner ? owner->Reallocate(block, bytes) : nullptr;
}

void mspace_free(mspace, void* block) {
    if (SegregatedFitRegion* owner = SegregatedFitRegion::OwnerOf(block)) owner->Free(block);
}

mspace mspace_owner(void* block) {
    return SegregatedFitRegion::OwnerOf(block);
}

size_t mspace_chunk_size(const void* block) {
    return SegregatedFitRegion::BlockFootprint(block);
}

size_t mspace_usable_size(const void* block) {
    const size_t chunk = SegregatedFitRegion::BlockFootprint(block);
    return chunk ? chunk - 8 : 0;
}

}  // namespace ZqAlloc
