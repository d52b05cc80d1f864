// Reads arbitrary bytes as a compressed key track or a single value of one of the animated value types (the
// first byte picks the class and whether the value is additive), then evaluates it at several times. Damaged
// input must give a refused read and an empty track, never a crash, a hang or storage the input does not
// justify.
#include <cstddef>
#include <cstdint>

#include "AnimationValueInput.h"
#include "animation/CompressedKeys.h"
#include "animation/SingleValue.h"
#include "animation/SingleValues.h"
#include "chore/AnimOrChoreValues.h"
#include "reflection/properties/PropertySet.h"
#include "scene/LocationInfoAnimation.h"
#include "scene/PathBlockingValue.h"

namespace {

using PathInfoKey = CompressedPathBlockingValue::CompressedPathInfoKey;

template <class Value, class T>
void Play(const uint8_t* data, size_t size, bool additive) {
    AnimationValueInput input(data, size);
    if (!input.attached) return;
    Value value;
    const MetaOpResult read = value.SerializeIn(input.context, 0);
    Check(input.context.mUsed <= input.context.mBufferSize);
    if constexpr (requires { value.mNumSamples; }) {
        Check(read == eMetaOpResultSuccess || value.mNumSamples == 0);
        // Every key took its time (4 bytes) from the input, so an owned value array is bounded by the input.
        Check(size_t(value.mNumSamples) * 4 <= size);
        Check(value.mNumSamples == 0 || (value.mpValues != nullptr && value.mpTimes != nullptr));
    }
    if (additive) value.mFlags |= AnimationValueInterfaceBase::eAdditive;
    for (float time : kFuzzTimes) {
        ComputedValue<T> out;
        const float contribution = 0.5f;
        value.ComputeValue(&out, nullptr, time, &contribution);
    }
    // A copy evaluates alike and frees only what it owns.
    if constexpr (requires { value.mNumSamples; }) {
        Value copy(value);
        ComputedValue<T> out;
        const float contribution = 1.0f;
        copy.ComputeValue(&out, nullptr, 0.25f, &contribution);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    if (size == 0) return 0;
    const bool additive = (data[0] & 0x80) != 0;
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    switch (data[0] & 0x7F) {
        case 0: Play<CompressedKeys<Vector3>, Vector3>(rest, n, additive); break;
        case 1: Play<CompressedKeys<Quaternion>, Quaternion>(rest, n, additive); break;
        case 2: Play<CompressedKeys<int>, int>(rest, n, additive); break;
        case 3: Play<CompressedKeys<Polar>, Polar>(rest, n, additive); break;
        case 4: Play<CompressedKeys<unsigned long long>, unsigned long long>(rest, n, additive); break;
        case 5: Play<CompressedKeys<Transform>, Transform>(rest, n, additive); break;
        case 6: Play<CompressedKeys<String>, String>(rest, n, additive); break;
        case 7: Play<CompressedKeys<Symbol>, Symbol>(rest, n, additive); break;
        case 8: Play<SingleValue<Vector3>, Vector3>(rest, n, additive); break;
        case 9: Play<SingleValue<Transform>, Transform>(rest, n, additive); break;
        case 10: Play<SingleValue<String>, String>(rest, n, additive); break;
        case 11: Play<SingleVector3Value, Vector3>(rest, n, additive); break;
        case 12: Play<SingleQuaternionValue, Quaternion>(rest, n, additive); break;
        case 13: Play<CompressedKeys<float>, float>(rest, n, additive); break;
        case 14: Play<CompressedKeys<bool>, bool>(rest, n, additive); break;
        case 15: Play<CompressedKeys<Color>, Color>(rest, n, additive); break;
        case 16: Play<CompressedKeys<AnimOrChore>, AnimOrChore>(rest, n, additive); break;
        case 17: Play<CompressedKeys<LocationInfo>, LocationInfo>(rest, n, additive); break;
        // Every handle kind shares one reader and one evaluation.
        case 18: Play<CompressedKeys<Handle<PropertySet>>, Handle<PropertySet>>(rest, n, additive); break;
        case 19: Play<SingleValue<float>, float>(rest, n, additive); break;
        case 20: Play<SingleValue<Handle<PropertySet>>, Handle<PropertySet>>(rest, n, additive); break;
        // Path information: names and numbers in one record.
        case 21: Play<CompressedKeys<PathInfoKey>, PathInfoKey>(rest, n, additive); break;
        case 22: Play<SingleValue<PathInfoKey>, PathInfoKey>(rest, n, additive); break;
        default: break;
    }
    return 0;
}
