#pragma once

// The animated value types the animation reader target knows besides the engine's own: a value stored
// through its reflected members, and one with a stored form of its own that takes its bytes from the
// animation's data buffer. The seed corpus was written with these types.

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "stream/MetaStream.h"

class AnimFuzzScalar : public AnimatedValueInterface<float> {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimFuzzScalar"};
    float mValue = 0.0f;
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimFuzzScalar>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimFuzzScalar>(d, {.mpTypedOps = MetaClassDescription_Typed<AnimFuzzScalar>::GetVirtualVTable()},
                                     META_BASE_CLASS(AnimFuzzScalar, AnimatedValueInterface<float>),
                                     META_MEMBER(AnimFuzzScalar, mValue, 0));
    }
};

class AnimFuzzPacked : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimFuzzPacked"};
    uint8_t* mpBytes = nullptr;
    uint8_t mCount = 0;

    MetaClassDescription* GetValueClassDescription() override {
        return MetaClassDescription_Typed<float>::GetMetaClassDescription();
    }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    MetaOpResult SerializeIn(AnimationValueSerializeContext& context, int) override {
        context.mpStream->serialize_uint8(mCount);
        mpBytes = static_cast<uint8_t*>(context.Allocate(mCount));
        if (mpBytes == nullptr && mCount > 0) return eMetaOpResultFailure;
        context.mpStream->serialize_bytes(mpBytes, mCount);
        return eMetaOpResultSuccess;
    }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<AnimFuzzPacked>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<AnimFuzzPacked>(d, {.mpTypedOps = MetaClassDescription_Typed<AnimFuzzPacked>::GetVirtualVTable()},
                                     META_BASE_CLASS(AnimFuzzPacked, AnimationValueInterfaceBase));
    }
    static MetaOpResult Write(AnimationValueInterfaceBase* value, MetaStream* stream) {
        auto* packed = static_cast<AnimFuzzPacked*>(value);
        stream->serialize_uint8(packed->mCount);
        stream->serialize_bytes(packed->mpBytes, packed->mCount);
        return eMetaOpResultSuccess;
    }
    static int32_t DataBytes(AnimationValueInterfaceBase* value) { return static_cast<AnimFuzzPacked*>(value)->mCount; }
};

// Registers both types and the writer of the packed one; returns true.
inline bool RegisterAnimationFuzzValues() {
    MetaClassDescription_Typed<AnimFuzzScalar>::GetMetaClassDescription();
    Animation::RegisterValueWriter(MetaClassDescription_Typed<AnimFuzzPacked>::GetMetaClassDescription(),
                                   {&AnimFuzzPacked::Write, &AnimFuzzPacked::DataBytes});
    MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
    return true;
}
