#include "foundation/memory/WeakPtr.h"

#include <thread>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"

namespace {

GPool& WeakPointerGPool() {
    return MemoryPools::GetClassPool(MemoryPools::eWeakPointerSlot);
}

}  // namespace

static_assert(sizeof(WeakPointerSlot) <= 2 * sizeof(void*), "a slot fits a block of the slot pool");

void* WeakPointerSlot::operator new(std::size_t size) noexcept {
    return WeakPointerGPool().Alloc(size, "WeakPointerSlot");
}

void WeakPointerSlot::operator delete(void* block) {
    WeakPointerGPool().Free(block);
}

void WeakPointerSlot::Release() {
    if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void WeakPointerSlot::Lock() {
    // Held only for a load and a compare-exchange, so a plain yield is enough when it is contended.
    while (mLock.exchange(1, std::memory_order_acquire) != 0) {
        while (mLock.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
    }
}

WeakPointerSlot* WeakPointerID::GetWeakPointerSlot() {
    // Acquire: a slot installed by another thread is seen with its fields set.
    WeakPointerSlot* installed = mpWeakPtrSlot.load(std::memory_order_acquire);
    if (installed) return installed;
    auto* slot = new WeakPointerSlot;
    if (!slot) return nullptr;
    slot->mpObject.store(this, std::memory_order_relaxed);
    slot->mCount.store(1, std::memory_order_relaxed);  // the object's own hold
    if (mpWeakPtrSlot.compare_exchange_strong(installed, slot, std::memory_order_acq_rel,
                                              std::memory_order_acquire))
        return slot;
    // Another thread installed its slot first: use that one; nobody else has seen ours.
    delete slot;
    return installed;
}

WeakPointerID::~WeakPointerID() {
    if (WeakPointerSlot* slot = mpWeakPtrSlot.exchange(nullptr, std::memory_order_acquire)) {
        slot->mpObject.store(nullptr, std::memory_order_release);
        slot->Release();
    }
}
