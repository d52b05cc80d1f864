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

// Pools are added to the span as it fills, this much at a time (or the request's size when larger): under
// AddressSanitizer a pool's whole shadow is written when it is added.
constexpr size_t kPoolBytes = size_t(64) << 20;
constexpr size_t kMaxPoolBytes = 0x40000000u;
// How far from the control structure a pool may end (the region's 32-bit offsets).
constexpr size_t kReachBytes = 0x7FFFFFF0u;
// Every charged block is aligned as malloc's are.
constexpr size_t kBlockAlignment = 16;

struct ChargedSpan {
    std::mutex mLock;
    tlsf_t mpRegion = nullptr;
    char* mpBase = nullptr;
    size_t mUsedBytes = 0;  // of the span, from its base: control structure and pools
    bool mbFailed = false;  // the span could not be reserved: every request is uncharged
};

constinit std::atomic<int64_t> sBytes{0};
constinit std::atomic<int64_t> sCount{0};

// The span, reserved on the first charged request (the caller holds no lock: only threads that charge
// reach it, and the first of them is the engine's main thread).
ChargedSpan& Span() {
    static ChargedSpan* span = [] {
        void* memory = malloc(sizeof(ChargedSpan));
        auto* made = new (memory) ChargedSpan;
        void* base = mmap(nullptr, kChargedSpanBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (base == MAP_FAILED || base == nullptr) {
            made->mbFailed = true;
            return made;
        }
        made->mpBase = static_cast<char*>(base);
        made->mpRegion = tlsf_create(base);
        made->mUsedBytes = (tlsf_size() + 63) & ~size_t(63);
        sChargedBase.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
        return made;
    }();
    return *span;
}

// Adds a pool that can hold `size` bytes; false when the span is full.
bool AddPool(ChargedSpan& span, size_t size) {
    const size_t wanted = std::max(kPoolBytes, (size + kBlockAlignment * 4 + 64 + 4095) & ~size_t(4095));
    const size_t room = std::min(kChargedSpanBytes, kReachBytes) - span.mUsedBytes;
    const size_t bytes = std::min({wanted, room, kMaxPoolBytes});
    if (bytes < size + kBlockAlignment * 4 + 64) return false;
    if (!tlsf_add_pool(span.mpRegion, span.mpBase + span.mUsedBytes, bytes)) return false;
#if VH_ADDRESS_SANITIZER
    // The leak checker looks for pointers in malloc's blocks, not in this span: pointers that charged
    // blocks hold to other blocks keep those alive in its eyes too.
    __lsan_register_root_region(span.mpBase + span.mUsedBytes, bytes);
#endif
    span.mUsedBytes += bytes;
    return true;
}

// A block of the span and its usable size (read under the lock: a neighbour's release writes a flag into
// the same word).
void* TakeFromSpan(size_t size, size_t alignment, int64_t& usable) {
    ChargedSpan& span = Span();
    if (span.mbFailed || size >= kMaxPoolBytes - 4096) return nullptr;
    // The region serves 12 bytes at least.
    const size_t request = std::max<size_t>(size, 12);
    std::lock_guard<std::mutex> hold(span.mLock);
    void* block = tlsf_memalign(span.mpRegion, alignment, request);
    if (!block && AddPool(span, request + alignment)) block = tlsf_memalign(span.mpRegion, alignment, request);
    if (block) usable = static_cast<int64_t>(tlsf_block_size(block));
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
        usable = static_cast<int64_t>(tlsf_block_size(block));
        tlsf_free(span.mpRegion, block);
    }
    sBytes.fetch_sub(usable, std::memory_order_relaxed);
    sCount.fetch_sub(1, std::memory_order_relaxed);
    AddBytes(-usable);
}

size_t ChargedSize(const void* block) {
    ChargedSpan& span = Span();
    std::lock_guard<std::mutex> hold(span.mLock);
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
