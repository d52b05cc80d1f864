// The computed value of handle-valued animated properties, and the CreateComputedValue operation that every
// Handle<T> description names (declared with the handle, TypedHandle::CreateComputedValue).

#include "animation/HandleComputedValue.h"

#include <cstdlib>
#include <new>

#include "foundation/memory/GPool.h"

MetaOpResult TypedHandle::CreateComputedValue(void* userData) {
    auto* info = static_cast<ComputedValueCreateInfo*>(userData);
    if (info == nullptr) return eMetaOpResultFailure;
    HandleComputedValue* value = nullptr;
    if (info->mpBuffer != nullptr && info->mBufferSize >= static_cast<int>(sizeof(HandleComputedValue)))
        value = new (info->mpBuffer) HandleComputedValue();
    else
        value = new HandleComputedValue();
    if (value == nullptr) return eMetaOpResultFailure;  // no block: nothing made
    info->mpOutput = value;
    return eMetaOpResultSuccess;
}

// Handle computed value ------------------------------------------------------------------------------------

void HandleComputedValue::Interpolate(void* dst, float) {
    if (dst != nullptr) static_cast<HandleBase*>(dst)->SetObject(mValue.GetHandleObjectInfo());
}

void* HandleComputedValue::operator new(std::size_t size) noexcept {
    if (GPool* pool = GPoolHolder<sizeof(HandleComputedValue)>::Get()) return pool->Alloc(size, "ComputedValueDerived");
    return std::malloc(size);
}

void HandleComputedValue::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPoolHolder<sizeof(HandleComputedValue)>::Get();
    if (pool == nullptr || !pool->Free(block)) std::free(block);
}
