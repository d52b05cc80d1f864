#pragma once

#include <cstddef>

#include "animation/ComputedValue.h"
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
    // Building in a caller's buffer.
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    HandleBase mValue;
    HandleBase mAdditiveValue;
    float mContribution = 0.0f;
    float mLast = 1.0f;
};

template <class T>
class ComputedValueDerived<Handle<T>> : public HandleComputedValue {};
