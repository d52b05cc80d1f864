#pragma once

#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"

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

// The computed value of a value type T; specialised per kind of value.
template <class T>
class ComputedValueDerived;

// The creation record of CreateComputedValue (48): receives the new value; an initial value (not read by
// the handle types); an optional buffer of the caller and its size in bytes. A value built in the
// caller's buffer is destroyed in place by the caller; any other is deleted through its destructor.
struct ComputedValueCreateInfo {
    ComputedValueBase* mpOutput = nullptr;
    const void* mpInitialValue = nullptr;
    void* mpBuffer = nullptr;
    int mBufferSize = 0;
};
