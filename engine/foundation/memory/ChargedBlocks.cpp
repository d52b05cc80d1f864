#include "foundation/memory/ChargedBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "foundation/memory/MacHeapPaths.h"
#include "foundation/memory/Poison.h"
#include "foundation/memory/SegregatedFit.h"

#if VH_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace GeneralHeap {

constinit std::atomic<uintptr_t> sChargedBase{~uintptr_t(0) - kChargedSpanBytes + 1};

namespace {

// The span is cut into slices of 2 GiB (a region's 32-bit offsets reach that far from its control
// structure). A slice is a region of its own, its control structure at its start and pools added behind
// it as it fills, or part of one large block: a request no pool can hold takes as many whole slices as it
// needs, committed as it is used and handed back to the system when it is freed.
constexpr size_t kSliceShift = 31;
constexpr size_t kSliceBytes = size_t(1) << kSliceShift;
constexpr size_t kSliceCount = kChargedSpanBytes / kSliceBytes;
// Pools are added to a slice as it fills, this much at a time (or the request's size when larger): under
// AddressSanitizer a pool's whole shadow is written when it is added.
constexpr size_t kPoolBytes = size_t(64) << 20;
constexpr size_t kMaxPoolBytes = 0x40000000u;
// How far from the control structure a pool may end (the region's 32-bit offsets).
constexpr size_t kReachBytes = 0x7FFFFFF0u;
// Every charged block is aligned as malloc's are.
constexpr size_t kBlockAlignment = 16;
constexpr size_t kPageBytes = 4096;

enum class SliceKind : uint8_t { eFree, eRegion, eLargeHead, eLargeTail };

struct Slice {
    SliceKind mKind = SliceKind::eFree;
    tlsf_t mpRegion = nullptr;  // eRegion
    size_t mUsedBytes = 0;      // eRegion: from the slice's start, control structure and pools
    size_t mLargeBytes = 0;     // eLargeHead: the block's usable size
    size_t mLargeSlices = 0;    // eLargeHead: slices the block covers
};

struct ChargedSpan {
    std::mutex mLock;
    char* mpBase = nullptr;
    size_t mCurrent = 0;    // the region slice that served last
    bool mbFailed = false;  // the span could not be reserved: every request is uncharged
    Slice mSlices[kSliceCount];
};

constinit std::atomic<int64_t> sBytes{0};
constinit std::atomic<int64_t> sCount{0};

size_t RoundUp(size_t value, size_t to) {
    return (value + to - 1) & ~(to - 1);
}

// Makes [from, from + bytes) of the reserved span usable (whole pages).
bool Commit(char* from, size_t bytes) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(from) & ~uintptr_t(kPageBytes - 1);
    const uintptr_t end = RoundUp(reinterpret_cast<uintptr_t>(from) + bytes, kPageBytes);
    return mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

// The span, reserved on the first charged request (the caller holds no lock: only threads that charge
// reach it, and the first of them is the engine's main thread). Reserved addresses cost no memory and no
// commit charge until a pool or a large block makes them usable.
ChargedSpan& Span() {
    static ChargedSpan* span = [] {
        void* memory = malloc(sizeof(ChargedSpan));
        auto* made = new (memory) ChargedSpan;
        void* base = mmap(nullptr, kChargedSpanBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED || base == nullptr) {
            made->mbFailed = true;
            return made;
        }
        made->mpBase = static_cast<char*>(base);
        sChargedBase.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return made;
    }();
    return *span;
}

char* SliceStart(ChargedSpan& span, size_t index) {
    return span.mpBase + index * kSliceBytes;
}

size_t SliceOf(ChargedSpan& span, const void* block) {
    return (static_cast<const char*>(block) - span.mpBase) >> kSliceShift;
}

// Makes a free slice a region with no pool yet; false when the control structure cannot be committed.
bool OpenRegion(ChargedSpan& span, size_t index) {
    char* start = SliceStart(span, index);
    const size_t control = RoundUp(tlsf_size(), 64);
    if (!Commit(start, control)) return false;
    Slice& slice = span.mSlices[index];
    slice.mpRegion = tlsf_create(start);
    if (!slice.mpRegion) return false;
    slice.mKind = SliceKind::eRegion;
    slice.mUsedBytes = control;
    return true;
}

// Adds a pool to a region slice that can hold `size` bytes; false when the slice is full.
bool AddPool(ChargedSpan& span, size_t index, size_t size) {
    Slice& slice = span.mSlices[index];
    const size_t wanted = std::max(kPoolBytes, RoundUp(size + kBlockAlignment * 4 + 64, kPageBytes));
    const size_t room = kReachBytes - slice.mUsedBytes;
    const size_t bytes = std::min({wanted, room, kMaxPoolBytes});
    if (bytes < size + kBlockAlignment * 4 + 64) return false;
    char* pool = SliceStart(span, index) + slice.mUsedBytes;
    if (!Commit(pool, bytes)) return false;
    if (!tlsf_add_pool(slice.mpRegion, pool, bytes)) return false;
#if VH_ADDRESS_SANITIZER
    // The leak checker looks for pointers in malloc's blocks, not in this span: pointers that charged
    // blocks hold to other blocks keep those alive in its eyes too.
    __lsan_register_root_region(pool, bytes);
#endif
    slice.mUsedBytes += bytes;
    return true;
}

void* TakeFromRegion(ChargedSpan& span, size_t index, size_t size, size_t alignment, bool grow) {
    Slice& slice = span.mSlices[index];
    void* block = tlsf_memalign(slice.mpRegion, alignment, size);
    if (!block && grow && AddPool(span, index, size + alignment)) block = tlsf_memalign(slice.mpRegion, alignment, size);
    if (block) span.mCurrent = index;
    return block;
}

// A block from the regions: the slice that served last, any region's free room, a new pool, a new region.
void* TakeSmall(ChargedSpan& span, size_t size, size_t alignment) {
    if (span.mSlices[span.mCurrent].mKind == SliceKind::eRegion)
        if (void* block = TakeFromRegion(span, span.mCurrent, size, alignment, true)) return block;
    for (const bool grow : {false, true})
        for (size_t index = 0; index < kSliceCount; ++index)
            if (span.mSlices[index].mKind == SliceKind::eRegion)
                if (void* block = TakeFromRegion(span, index, size, alignment, grow)) return block;
    for (size_t index = 0; index < kSliceCount; ++index)
        if (span.mSlices[index].mKind == SliceKind::eFree && OpenRegion(span, index))
            return TakeFromRegion(span, index, size, alignment, true);
    return nullptr;
}

// A block of whole slices, from the first run of free slices long enough.
void* TakeLarge(ChargedSpan& span, size_t size, size_t alignment, size_t& usable) {
    // Slices start page-aligned; a larger alignment moves the block into its first slice.
    const uintptr_t base = reinterpret_cast<uintptr_t>(span.mpBase);
    const size_t offset = RoundUp(base, alignment) - base;
    if (size > kChargedSpanBytes - offset) return nullptr;
    const size_t slices = (offset + size + kSliceBytes - 1) >> kSliceShift;
    for (size_t first = 0; first + slices <= kSliceCount; ++first) {
        size_t run = 0;
        while (run < slices && span.mSlices[first + run].mKind == SliceKind::eFree) ++run;
        if (run < slices) {
            first += run;
            continue;
        }
        char* block = SliceStart(span, first) + offset;
        if (!Commit(block, size)) return nullptr;
        usable = RoundUp(size, kBlockAlignment);
        span.mSlices[first] = Slice{SliceKind::eLargeHead, nullptr, 0, usable, slices};
        for (size_t index = first + 1; index < first + slices; ++index) span.mSlices[index].mKind = SliceKind::eLargeTail;
#if VH_ADDRESS_SANITIZER
        __lsan_register_root_region(block, usable);
#endif
        return block;
    }
    return nullptr;
}

// Hands a large block's pages back (the addresses stay reserved).
void ReleaseLarge(ChargedSpan& span, size_t first, void* block) {
    Slice& head = span.mSlices[first];
#if VH_ADDRESS_SANITIZER
    __lsan_unregister_root_region(block, head.mLargeBytes);
#endif
    (void)block;
    char* start = SliceStart(span, first);
    mmap(start, head.mLargeSlices * kSliceBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    for (size_t index = first; index < first + head.mLargeSlices; ++index) span.mSlices[index] = Slice{};
}

// A block of the span and its usable size (read under the lock: a neighbour's release writes a flag into
// the same word).
void* TakeFromSpan(size_t size, size_t alignment, int64_t& usable) {
    ChargedSpan& span = Span();
    if (span.mbFailed) return nullptr;
    // The region serves 12 bytes at least.
    const size_t request = std::max<size_t>(size, 12);
    std::lock_guard<std::mutex> hold(span.mLock);
    if (request + alignment + kBlockAlignment * 4 + 64 <= kMaxPoolBytes) {
        void* block = TakeSmall(span, request, alignment);
        if (block) usable = static_cast<int64_t>(tlsf_block_size(block));
        return block;
    }
    size_t large = 0;
    void* block = TakeLarge(span, request, alignment, large);
    usable = static_cast<int64_t>(large);
    return block;
}

}  // namespace

void* AllocateCharged(size_t size, size_t alignment) {
    alignment = std::max(alignment, kBlockAlignment);
    int64_t usable = 0;
    if (void* block = TakeFromSpan(size, alignment, usable)) {
        sBytes.fetch_add(usable, std::memory_order_relaxed);
        sCount.fetch_add(1, std::memory_order_relaxed);
        AddBytes(usable);
        ++tHeap.mAllocations;
        return block;
    }
    void* block = nullptr;
    if (alignment > kBlockAlignment) {
        if (posix_memalign(&block, alignment, size) != 0) block = nullptr;
    } else {
        block = malloc(size);
    }
    if (block) {
        AddBytes(static_cast<int64_t>(malloc_usable_size(block)));
        ++tHeap.mAllocations;
    }
    return block;
}

void ReleaseCharged(void* block) {
    ChargedSpan& span = Span();
    int64_t usable = 0;
    {
        std::lock_guard<std::mutex> hold(span.mLock);
        const size_t index = SliceOf(span, block);
        Slice& slice = span.mSlices[index];
        if (slice.mKind == SliceKind::eRegion) {
            usable = static_cast<int64_t>(tlsf_block_size(block));
            tlsf_free(slice.mpRegion, block);
        } else {
            usable = static_cast<int64_t>(slice.mLargeBytes);
            ReleaseLarge(span, index, block);
        }
    }
    sBytes.fetch_sub(usable, std::memory_order_relaxed);
    sCount.fetch_sub(1, std::memory_order_relaxed);
    AddBytes(-usable);
}

size_t ChargedSize(const void* block) {
    ChargedSpan& span = Span();
    std::lock_guard<std::mutex> hold(span.mLock);
    const Slice& slice = span.mSlices[SliceOf(span, block)];
    if (slice.mKind != SliceKind::eRegion) return slice.mLargeBytes;
    return tlsf_block_size(const_cast<void*>(block));
}

}  // namespace GeneralHeap

int64_t ChargedBlocks::GetBytes() {
    return GeneralHeap::sBytes.load(std::memory_order_relaxed);
}

int64_t ChargedBlocks::GetCount() {
    return GeneralHeap::sCount.load(std::memory_order_relaxed);
}

bool ChargedBlocks::IsCharging() {
    return GeneralHeap::tHeap.mCharging;
}

bool ChargedBlocks::SetCharging(bool charge) {
    const bool previous = GeneralHeap::tHeap.mCharging;
    GeneralHeap::tHeap.mCharging = charge;
    return previous;
}

bool ChargedBlocks::IsCharged(const void* block) {
    return block != nullptr && GeneralHeap::IsCharged(block);
}

ChargedBlocks::Scope::Scope(bool charge) : mPrevious(GeneralHeap::tHeap.mCharging) {
    GeneralHeap::tHeap.mCharging = charge;
}

ChargedBlocks::Scope::~Scope() {
    GeneralHeap::tHeap.mCharging = mPrevious;
}
