#include "dialog/DlgObjectPool.h"

#include <atomic>

#include "foundation/memory/GPool.h"

namespace {

constexpr size_t kDlgPoolClassCount = DlgObjectPool::kMaxPooledBytes / DlgObjectPool::kSizeStep;
// Each chunk a pool adds holds about this many bytes of blocks.
constexpr int kDlgPoolChunkBytes = 128 * 1024;

// Made on first use, never destroyed (see the header).
std::atomic<GPool*> gDlgPools[kDlgPoolClassCount];

size_t DlgPoolClassOf(size_t size) {
    return size == 0 ? 0 : (size - 1) / DlgObjectPool::kSizeStep;
}

GPool* DlgPoolFor(size_t poolClass) {
    GPool* pool = gDlgPools[poolClass].load(std::memory_order_acquire);
    if (pool != nullptr) [[likely]]
        return pool;
    const int blockSize = static_cast<int>((poolClass + 1) * DlgObjectPool::kSizeStep);
    const int blocksPerChunk = kDlgPoolChunkBytes / blockSize;
    // A graph's objects are made and freed in long runs: the largest thread caches.
    auto* made = new (std::nothrow) GPool(false, "DlgObjects", blockSize, blocksPerChunk, blocksPerChunk,
                                          eHeapType_ClassPoolHot, GPool::kMaxThreadCacheBlocks);
    if (made == nullptr) return nullptr;
    // Two threads may make the pool at once: the first one published is kept.
    if (!gDlgPools[poolClass].compare_exchange_strong(pool, made, std::memory_order_acq_rel)) {
        delete made;
        return pool;
    }
    return made;
}

}  // namespace

namespace DlgObjectPool {

void* Allocate(size_t size) noexcept {
    if (size > kMaxPooledBytes) return ::operator new(size, std::nothrow);
    GPool* pool = DlgPoolFor(DlgPoolClassOf(size));
    return pool != nullptr ? pool->Alloc() : nullptr;
}

void* AllocateOrThrow(size_t size) {
    if (size > kMaxPooledBytes) return ::operator new(size);
    for (;;) {
        if (void* block = Allocate(size)) [[likely]]
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void Release(void* block, size_t size) noexcept {
    if (block == nullptr) return;
    if (size > kMaxPooledBytes) {
        ::operator delete(block);
        return;
    }
    // A pooled block was made by the pool of its class, which therefore exists.
    gDlgPools[DlgPoolClassOf(size)].load(std::memory_order_acquire)->Free(block);
}

void ReleaseUnsized(void* block) noexcept {
    if (block == nullptr) return;
    for (std::atomic<GPool*>& entry : gDlgPools) {
        GPool* pool = entry.load(std::memory_order_acquire);
        if (pool != nullptr && pool->Free(block)) return;
    }
    ::operator delete(block);
}

}  // namespace DlgObjectPool
