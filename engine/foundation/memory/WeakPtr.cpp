#include "foundation/memory/WeakPtr.h"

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

WeakPointerSlot* WeakPointerID::GetWeakPointerSlot() {
    if (!mpWeakPtrSlot) {
        auto* slot = new WeakPointerSlot;
        if (!slot) return nullptr;
        slot->mpObject.store(this, std::memory_order_relaxed);
        slot->mCount.store(1, std::memory_order_relaxed);  // the object's own hold
        mpWeakPtrSlot = slot;
    }
    return mpWeakPtrSlot;
}

WeakPointerID::~WeakPointerID() {
    if (mpWeakPtrSlot) {
        mpWeakPtrSlot->mpObject.store(nullptr, std::memory_order_release);
        mpWeakPtrSlot->Release();
        mpWeakPtrSlot = nullptr;
    }
}
