#pragma once

#include <cstddef>
#include <new>

#include "animation/ComputedValue.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaTypeName.h"
#include "resource/HandleBase.h"

// The computed value of a handle-valued animated property: the handle chosen (blending picks one, it does
// not mix), a second handle (not used for handles), the contribution and a last float set to 1.
// Every Handle<T> shares this one shape; ComputedValueDerived<Handle<T>> adds nothing to it.
class HandleComputedValue : public ComputedValueBase {
public:
    HandleComputedValue() = default;
    ~HandleComputedValue() override = default;

    void* GetComputedValue() override { return &mValue; }
    void* GetValue() override { return &mValue; }
    // 1 once the contribution is not 0, else 0.
    float GetContribution() const override { return mContribution != 0.0f ? 1.0f : 0.0f; }
    // The handle at dst refers to the value's record, whatever t.
    void Interpolate(void* dst, float t) override;

    // Blocks come from the shared pool for the object's size (the general heap only when no shared pool
    // exists); a value the caller built in its own buffer is destroyed in place, never deleted.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    // Building in a caller's buffer.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    HandleBase mValue;
    HandleBase mAdditiveValue;
    float mContribution = 0.0f;
    float mLast = 1.0f;
};

template <class T>
struct MetaTypeName<ComputedValueDerived<T>> {
    static constexpr auto value = MetaName{"ComputedValueDerived<"} + MetaTypeName<T>::value + MetaName{">"};
};

template <class T>
class ComputedValueDerived<Handle<T>> : public HandleComputedValue {
public:
    // Members "mValue" and "mAdditiveValue" (handles of T), "mContribution" and "mAdditiveMix" (floats).
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaClassDescription* (*const handle)() = &MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription;
        MetaClassDescription* (*const real)() = &MetaClassDescription_Typed<float>::GetMetaClassDescription;
        MetaDescribe<ComputedValueDerived>(
            d, {}, MetaMemberSpec{"mValue", META_MEMBER_OFFSET(HandleComputedValue, mValue), 0, handle},
            MetaMemberSpec{"mAdditiveValue", META_MEMBER_OFFSET(HandleComputedValue, mAdditiveValue), 0, handle},
            MetaMemberSpec{"mContribution", META_MEMBER_OFFSET(HandleComputedValue, mContribution), 0, real},
            MetaMemberSpec{"mAdditiveMix", META_MEMBER_OFFSET(HandleComputedValue, mLast), 0, real});
    }
};
