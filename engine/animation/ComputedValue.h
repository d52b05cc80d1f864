#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/GPool.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaOperations.h"

// The contents of a new computed-value record of T: the value and the additive value. Both are T's default
// unless a type says otherwise below.
template <class T>
struct ComputedValueInitial {
    static T Value() { return T(); }
    static T Additive() { return T(); }
};
// A zero quaternion as the value (not a rotation yet), the identity as the additive value.
template <>
struct ComputedValueInitial<Quaternion> {
    static constexpr Quaternion Value() { return Quaternion(0.0f, 0.0f, 0.0f, 0.0f); }
    static constexpr Quaternion Additive() { return Quaternion(0.0f, 0.0f, 0.0f, 1.0f); }
};
template <>
struct ComputedValueInitial<Color> {
    static constexpr Color Value() { return Color(0.0f, 0.0f, 0.0f, 0.0f); }
    static constexpr Color Additive() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
};
template <>
struct ComputedValueInitial<Polar> {
    static constexpr Polar Value() { return Polar(0.0f, 0.0f, 0.0f); }
    static constexpr Polar Additive() { return Polar(1.0f, 0.0f, 0.0f); }
};

// The result record of evaluating one target of value type T, as plain data: the value with how much of it
// applies, and the part applied on top of it. Animated values and mixers compute into it directly.
template <class T>
struct ComputedValue {
    T mValue = ComputedValueInitial<T>::Value();
    T mAdditiveValue = ComputedValueInitial<T>::Additive();
    float mContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// A transform carries separate weights for its translation (mContribution) and its rotation. mAdditiveMix is
// the weight a mixer's computation ended with, which a parent mixer folds into its own.
template <>
struct ComputedValue<Transform> {
    Transform mValue{Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f)};
    Transform mAdditiveValue{Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f)};
    float mContribution = 0.0f;
    float mRotationContribution = 0.0f;
    float mAdditiveMix = 1.0f;
};

// The type-erased form of a computed value, for code that knows the value type only by its description.
class ComputedValueBase {
public:
    ComputedValueBase() = default;
    ComputedValueBase(const ComputedValueBase&) = delete;
    ComputedValueBase& operator=(const ComputedValueBase&) = delete;
    virtual ~ComputedValueBase() = default;

    virtual void* GetComputedValue() = 0;
    virtual void* GetValue() = 0;
    virtual float GetContribution() const = 0;
    virtual void Interpolate(void* dst, float t) = 0;
};

// How a computed value blends into an object of its type with a weight w (the record's contribution times
// the caller's weight): numeric kinds move towards the value by w, an int by the truncated step, a quaternion
// by its animation blend; the other kinds take the value once w reaches 0.5 (a NaN weight changes nothing).
template <class T>
struct ComputedValueBlend {
    static void Apply(T& target, const ComputedValue<T>& value, float weight) {
        if (value.mContribution * weight >= 0.5f) target = value.mValue;
    }
};
template <>
struct ComputedValueBlend<float> {
    static void Apply(float& target, const ComputedValue<float>& value, float weight) {
        target = target + (value.mValue - target) * (value.mContribution * weight);
    }
};
template <>
struct ComputedValueBlend<int> {
    static void Apply(int& target, const ComputedValue<int>& value, float weight) {
        const float step = static_cast<float>(value.mValue - target) * (value.mContribution * weight);
        target = target + static_cast<int>(std::trunc(step));
    }
};
template <>
struct ComputedValueBlend<Vector3> {
    static void Apply(Vector3& target, const ComputedValue<Vector3>& value, float weight) {
        const float w = value.mContribution * weight;
        target = Vector3(target.x + (value.mValue.x - target.x) * w, target.y + (value.mValue.y - target.y) * w,
                         target.z + (value.mValue.z - target.z) * w);
    }
};
template <>
struct ComputedValueBlend<Color> {
    static void Apply(Color& target, const ComputedValue<Color>& value, float weight) {
        target = target + (value.mValue - target) * (value.mContribution * weight);
    }
};
template <>
struct ComputedValueBlend<Polar> {
    static void Apply(Polar& target, const ComputedValue<Polar>& value, float weight) {
        const float w = value.mContribution * weight;
        target = Polar(target.mR + (value.mValue.mR - target.mR) * w,
                       target.mTheta + (value.mValue.mTheta - target.mTheta) * w,
                       target.mPhi + (value.mValue.mPhi - target.mPhi) * w);
    }
};
template <>
struct ComputedValueBlend<Quaternion> {
    static void Apply(Quaternion& target, const ComputedValue<Quaternion>& value, float weight) {
        const Quaternion from = target;
        from.AnimationBlend(value.mValue, value.mContribution * weight, target);
    }
};
template <>
struct ComputedValueBlend<Transform> {
    static void Apply(Transform& target, const ComputedValue<Transform>& value, float weight) {
        const float wt = value.mContribution * weight;
        const Vector3& to = value.mValue.mTrans;
        target.mTrans = Vector3(target.mTrans.x + (to.x - target.mTrans.x) * wt,
                                target.mTrans.y + (to.y - target.mTrans.y) * wt,
                                target.mTrans.z + (to.z - target.mTrans.z) * wt);
        const Quaternion from = target.mRot;
        from.AnimationBlend(value.mValue.mRot, value.mRotationContribution * weight, target.mRot);
    }
};

// How much of a computed value applies, as the type-erased users read it: 1 once anything does (a NaN
// counts), else 0; a transform reports the larger of its two contributions.
template <class T>
float ComputedValueContribution(const ComputedValue<T>& value) {
    return value.mContribution != 0.0f ? 1.0f : 0.0f;
}
template <>
inline float ComputedValueContribution<Transform>(const ComputedValue<Transform>& value) {
    return value.mContribution - value.mRotationContribution >= 0.0f ? value.mContribution
                                                                       : value.mRotationContribution;
}

// The computed value of a value type T behind the type-erased interface. Made by CreateComputedValue (48):
// in the caller's buffer when it is large enough, else in a block of the shared pool for its size.
template <class T>
class ComputedValueDerived : public ComputedValueBase, public ComputedValue<T> {
public:
    ComputedValueDerived() = default;
    ~ComputedValueDerived() override = default;

    void* GetComputedValue() override { return static_cast<ComputedValue<T>*>(this); }
    void* GetValue() override { return &this->mValue; }
    float GetContribution() const override { return ComputedValueContribution<T>(*this); }
    void Interpolate(void* dst, float t) override {
        if (dst != nullptr) ComputedValueBlend<T>::Apply(*static_cast<T*>(dst), *this, t);
    }

    // Null when the pool has no block.
    static void* operator new(std::size_t size) noexcept {
        GPool* pool = GPoolHolder<sizeof(ComputedValueDerived)>::Get();
        return pool != nullptr ? pool->Alloc(static_cast<unsigned long>(size), "ComputedValueDerived") : nullptr;
    }
    static void operator delete(void* block) noexcept {
        if (block != nullptr) GPoolHolder<sizeof(ComputedValueDerived)>::Get()->Free(block);
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

// The scratch the property update lends every computed value; each must fit it.
constexpr int kComputedValueScratchSize = 1024;

// The creation record of CreateComputedValue (48): receives the new value; an initial value (not read by
// the handle types); an optional buffer of the caller and its size in bytes. A value built in the
// caller's buffer is destroyed in place by the caller; any other is deleted through its destructor.
struct ComputedValueCreateInfo {
    ComputedValueBase* mpOutput = nullptr;
    const void* mpInitialValue = nullptr;
    void* mpBuffer = nullptr;
    int mBufferSize = 0;
};

// CreateComputedValue (48) for a value type T: builds ComputedValueDerived<T> in the caller's buffer when it
// holds the object, else in a pool block; copies the initial value when one is given. No pool block: 0, and
// nothing is written.
template <class T>
struct CreateComputedValue_IntrinsicMetaOp {
    static_assert(sizeof(ComputedValueDerived<T>) <= kComputedValueScratchSize, "fits the property scratch");
    static MetaOpResult MetaOperation_CreateComputedValue(void*, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
        auto* info = static_cast<ComputedValueCreateInfo*>(userData);
        if (info == nullptr) return eMetaOpResultFailure;
        ComputedValueDerived<T>* value = nullptr;
        if (info->mpBuffer != nullptr && info->mBufferSize >= static_cast<int>(sizeof(ComputedValueDerived<T>)))
            value = new (info->mpBuffer) ComputedValueDerived<T>();
        else
            value = new ComputedValueDerived<T>();
        if (value == nullptr) return eMetaOpResultFailure;
        if (info->mpInitialValue != nullptr) value->mValue = *static_cast<const T*>(info->mpInitialValue);
        info->mpOutput = value;
        return eMetaOpResultSuccess;
    }
};

namespace Meta {
// The default CreateComputedValue, for types without one: makes nothing.
MetaOpResult MetaOperation_CreateComputedValue(void* object, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData);
// Installs CreateComputedValue on the basic value types (Vector3, Quaternion, Transform, float, int32,
// bool, String, Symbol, Color, Polar); the types of higher folders are installed with
// InstallCreateComputedValue by the start-up step that runs this.
void MetaCreateComputedValue_InitializeIntrinsics();
// Installs CreateComputedValue (48) for T on `description` (T's); the first record installed stays.
template <class T>
void InstallCreateComputedValue(MetaClassDescription* description) {
    static MetaOperationDescription record{
        eMetaOpCreateComputedValue, &CreateComputedValue_IntrinsicMetaOp<T>::MetaOperation_CreateComputedValue,
        nullptr};
    description->InstallSpecializedMetaOperation(&record);
}
}  // namespace Meta
