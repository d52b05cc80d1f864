#pragma once

#include <type_traits>

#include "animation/AnimatedValueInterface.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

// The constant animated value: one value of type T, given to the mixers at every time under every
// controller. Its stored form is the value alone, in T's stored form; its name and flags are not stored.
// Additive answers are scaled by a contribution below 0.99999 only for float, Vector3, Quaternion and
// Transform.
template <class T>
class SingleValue : public AnimationValueInterfaceBase {
public:
    // Plain numbers start at 0; every other type at its keyframed default (a rotation the identity, a polar
    // radius 1).
    T mValue = KeyframedValueRow<T>::Default();

    SingleValue() = default;
    SingleValue(const SingleValue&) = default;
    SingleValue& operator=(const SingleValue&) = default;
    ~SingleValue() override = default;

    MetaClassDescription* GetValueClassDescription() override { return MetaClassDescription_Typed<T>::GetMetaClassDescription(); }
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    bool IsPoseValue() override { return true; }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<SingleValue>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }

    // Operation 74: the value through T's own operation 74 (the generic serializer without one), in the
    // stream's direction. Answers what T's serializer answered, so that a value the stream could not deliver
    // fails its animation's read; its errors stay on the stream.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                     void* userData) {
        auto* value = static_cast<SingleValue*>(obj);
        return PerformMetaOperation(&value->mValue, MetaClassDescription_Typed<T>::GetMetaClassDescription(), nullptr,
                                    eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, userData);
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<SingleValue>(d, {.mpTypedOps = MetaClassDescription_Typed<SingleValue>::GetVirtualVTable()},
                                  MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                  META_BASE_CLASS(SingleValue, AnimationValueInterfaceBase));
    }
};

template <class T>
struct MetaTypeName<SingleValue<T>> {
    static constexpr auto value = MetaName{"SingleValue<"} + MetaTypeName<T>::value + MetaName{">"};
};

// Which single values scale an additive answer by the contribution.
template <class T>
inline constexpr bool kSingleValueScalesAdditive =
    std::is_same_v<T, float> || std::is_same_v<T, Vector3> || std::is_same_v<T, Quaternion> || std::is_same_v<T, Transform>;

template <class T>
void SingleValue<T>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    const float c = *contribution;
    if ((GetFlags() & eAdditive) == 0) {
        result.mValue = mValue;
        KeyframedValueCore::SetContribution(result, c);
        return;
    }
    result.mAdditiveValue = mValue;
    if constexpr (kSingleValueScalesAdditive<T>) {
        if (!(c >= kKeyframedUnscaledContribution)) KeyframedValueMath<T>::Scale(result.mAdditiveValue, c);
    }
    KeyframedValueCore::SetContribution(result, 0.0f);
}
