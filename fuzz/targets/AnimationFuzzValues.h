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

// The compressed rotation and phoneme tracks: written as they are stored (the value stream, then the time
// track, each as its byte count and bytes), so the seed files that hold them read back; and evaluated at
// several times, forwards and backwards, after every successful read.
#include <memory>

#include "acting/CompressedPhonemeKeys.h"
#include "animation/CompressedQuaternionKeys2.h"
#include "animation/ComputedValue.h"

namespace animation_fuzz {

inline void WriteStreamBytes(MetaStream* stream, const uint8_t* bytes, uint32_t size) {
    if (size < 255) {
        uint8_t small = static_cast<uint8_t>(size);
        stream->serialize_uint8(small);
    } else {
        uint8_t escape = 255;
        uint16_t wide = static_cast<uint16_t>(size);
        stream->serialize_uint8(escape);
        stream->serialize_uint16(wide);
    }
    if (size > 0) stream->serialize_bytes(const_cast<uint8_t*>(bytes), size);
}

template <class Keys>
MetaOpResult WriteCompressedTrack(AnimationValueInterfaceBase* value, MetaStream* stream) {
    const auto* keys = static_cast<Keys*>(value);
    WriteStreamBytes(stream, keys->GetStreamBytes(), keys->GetStreamSize());
    WriteStreamBytes(stream, keys->GetTimeKeys().GetStreamBytes(), keys->GetTimeKeys().GetStreamSize());
    return eMetaOpResultSuccess;
}

template <class Keys>
int32_t CompressedTrackBytes(AnimationValueInterfaceBase* value) {
    const auto* keys = static_cast<Keys*>(value);
    return static_cast<int32_t>(((keys->GetStreamSize() + 3) & ~3u) + ((keys->GetTimeKeys().GetStreamSize() + 3) & ~3u));
}

template <class T>
void EvaluateTrack(AnimationValueInterfaceBase* value) {
    static const float kTimes[] = {0.0f, 0.02f, 0.05f, 0.5f, 0.1f, 3.0f, 0.04f, -1.0f, 1e9f, 0.07f};
    for (float time : kTimes) {
        ComputedValue<T> out;
        const float contribution = 0.5f;
        value->ComputeValue(&out, nullptr, time, &contribution);
    }
}

}  // namespace animation_fuzz

// Evaluates the compressed tracks of an animation that was read.
inline void EvaluateCompressedTracks(Animation& animation) {
    const MetaClassDescription* rotation = MetaClassDescription_Typed<CompressedQuaternionKeys2>::GetMetaClassDescription();
    const MetaClassDescription* phoneme = MetaClassDescription_Typed<CompressedPhonemeKeys>::GetMetaClassDescription();
    for (int i = 0; i < animation.mValues.GetSize(); ++i) {
        AnimationValueInterfaceBase* value = animation.mValues[i].get();
        if (value == nullptr) continue;
        const MetaClassDescription* type = value->GetMetaClassDescription();
        if (type == rotation) animation_fuzz::EvaluateTrack<Quaternion>(value);
        if (type == phoneme) {
            animation_fuzz::EvaluateTrack<PhonemeKey>(value);
            auto* keys = static_cast<CompressedPhonemeKeys*>(value);
            const int n = keys->GetNumKeys();
            std::unique_ptr<PhonemeKey[]> samples(new PhonemeKey[n > 0 ? n : 1]);
            std::unique_ptr<float[]> times(new float[n > 0 ? n : 1]);
            keys->GetSampleValues(times.get(), nullptr, samples.get());
        }
    }
}

// Registers the compressed tracks and their writers; returns true.
inline bool RegisterCompressedTrackFuzzValues() {
    Animation::RegisterValueWriter(
        MetaClassDescription_Typed<CompressedQuaternionKeys2>::GetMetaClassDescription(),
        {&animation_fuzz::WriteCompressedTrack<CompressedQuaternionKeys2>,
         &animation_fuzz::CompressedTrackBytes<CompressedQuaternionKeys2>});
    Animation::RegisterValueWriter(MetaClassDescription_Typed<CompressedPhonemeKeys>::GetMetaClassDescription(),
                                   {&animation_fuzz::WriteCompressedTrack<CompressedPhonemeKeys>,
                                    &animation_fuzz::CompressedTrackBytes<CompressedPhonemeKeys>});
    return true;
}
