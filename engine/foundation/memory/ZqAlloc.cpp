#include "foundation/memory/ZqAlloc.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "foundation/memory/MacHeap.h"
#include "foundation/memory/SegregatedFit.h"

namespace ZqAlloc {

namespace {

SegregatedFitRegion* AsRegion(mspace msp) {
    return static_cast<SegregatedFitRegion*>(msp);
}

// Parameters shared by every space. Nothing reads them yet: no space ever trims, grows or maps.
std::atomic<size_t> sTrimThreshold{kDefaultTrimThreshold};
std::atomic<size_t> sGranularity{kDefaultGranularity};

size_t PageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096u;
}

mspace DefaultSpace() {
    static const mspace space = [] {
        void* region = MacHeap::AlignedAlloc(16, kDefaultSpaceBytes);
        return region ? create_mspace_with_base(region, kDefaultSpaceBytes, 0) : nullptr;
    }();
    return space;
}

// Allocates `count` blocks (sizes from `sizeOf`), all or none.
template <typename SizeOf>
void** IndependentAlloc(mspace msp, size_t count, void* chunks[], bool zero, SizeOf sizeOf) {
    if (!ok_magic(msp)) return nullptr;
    if (count == 0) return chunks ? chunks : static_cast<void**>(mspace_malloc(msp, 0));
    void** array = chunks;
    if (!array) {
        if (count > SIZE_MAX / sizeof(void*)) return nullptr;
        array = static_cast<void**>(mspace_malloc(msp, count * sizeof(void*)));
        if (!array) return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t bytes = sizeOf(i);
        array[i] = zero ? mspace_calloc(msp, 1, bytes) : mspace_malloc(msp, bytes);
        if (!array[i]) {
            for (size_t j = 0; j < i; ++j) {
                mspace_free(msp, array[j]);
                array[j] = nullptr;
            }
            if (!chunks) mspace_free(msp, array);
            return nullptr;
        }
    }
    return array;
}

}  // namespace

mspace create_mspace_with_base(void* base, size_t capacity, int) {
    return SegregatedFitRegion::Create(base, capacity, SegregatedFitRegion::eLayout_Chunk);
}

size_t destroy_mspace(mspace msp) {
    if (ok_magic(msp)) {
        AsRegion(msp)->ReleaseFirstPool();
        AsRegion(msp)->Invalidate();
    }
    return 0;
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

void* mspace_calloc(mspace msp, size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = mspace_malloc(msp, count * size);
    if (block) memset(block, 0, count * size);  // the bytes handed out; the rest of the chunk is slack
    return block;
}

void** mspace_independent_calloc(mspace msp, size_t count, size_t size, void* chunks[]) {
    return IndependentAlloc(msp, count, chunks, true, [size](size_t) { return size; });
}

void** mspace_independent_comalloc(mspace msp, size_t count, const size_t sizes[], void* chunks[]) {
    return IndependentAlloc(msp, count, chunks, false, [sizes](size_t i) { return sizes[i]; });
}

int mspace_trim(mspace, size_t) {
    return 0;
}

size_t mspace_footprint(mspace msp) {
    return ok_magic(msp) ? AsRegion(msp)->GetFootprint() : 0;
}

size_t mspace_max_footprint(mspace msp) {
    return mspace_footprint(msp);
}

struct mallinfo mspace_mallinfo(mspace msp) {
    struct mallinfo info {};
    if (!ok_magic(msp)) return info;
    AsRegion(msp)->Walk(
        [](void*, size_t blockSize, bool used, void* user) {
            if (used) return;
            auto* totals = static_cast<struct mallinfo*>(user);
            ++totals->ordblks;
            totals->fordblks += blockSize;
        },
        &info);
    info.arena = AsRegion(msp)->GetFootprint();
    info.usmblks = info.arena;
    info.uordblks = info.arena - info.fordblks;
    return info;
}

int mspace_mallopt(int param, int value) {
    switch (param) {
        case kParamTrimThreshold:
            sTrimThreshold = static_cast<size_t>(value);  // -1 turns trimming off
            return 1;
        case kParamGranularity: {
            const auto granularity = static_cast<size_t>(value);
            if (value <= 0 || granularity < PageSize() || (granularity & (granularity - 1)) != 0) return 0;
            sGranularity = granularity;
            return 1;
        }
        case kParamMmapThreshold:
            return 1;
        default:
            return 0;
    }
}

void* dlmalloc(size_t bytes) {
    return mspace_malloc(DefaultSpace(), bytes);
}

void dlfree(void* block) {
    mspace_free(nullptr, block);
}

void* dlcalloc(size_t count, size_t size) {
    return mspace_calloc(DefaultSpace(), count, size);
}

void* dlrealloc(void* block, size_t bytes) {
    return mspace_realloc(DefaultSpace(), block, bytes);
}

void* dlmemalign(size_t alignment, size_t bytes) {
    return mspace_memalign(DefaultSpace(), alignment, bytes);
}

int dlposix_memalign(void** result, size_t alignment, size_t bytes) {
    if (!result || alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = dlmemalign(alignment, bytes);
    if (!block) return ENOMEM;
    *result = block;
    return 0;
}

void* dlvalloc(size_t bytes) {
    return dlmemalign(PageSize(), bytes);
}

void* dlpvalloc(size_t bytes) {
    const size_t page = PageSize();
    if (bytes > SIZE_MAX - page) return nullptr;
    return dlmemalign(page, (bytes + page - 1) & ~(page - 1));
}

void** dlindependent_calloc(size_t count, size_t size, void* chunks[]) {
    return mspace_independent_calloc(DefaultSpace(), count, size, chunks);
}

void** dlindependent_comalloc(size_t count, const size_t sizes[], void* chunks[]) {
    return mspace_independent_comalloc(DefaultSpace(), count, sizes, chunks);
}

int dlmalloc_trim(size_t pad) {
    return mspace_trim(DefaultSpace(), pad);
}

size_t dlmalloc_usable_size(void* block) {
    return mspace_usable_size(block);
}

size_t dlmalloc_footprint() {
    return mspace_footprint(DefaultSpace());
}

size_t dlmalloc_max_footprint() {
    return mspace_max_footprint(DefaultSpace());
}

struct mallinfo dlmallinfo() {
    return mspace_mallinfo(DefaultSpace());
}

int dlmallopt(int param, int value) {
    return mspace_mallopt(param, value);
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
