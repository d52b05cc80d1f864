// Reads arbitrary bytes as a compressed transform or vector key stream (the first byte picks which, and
// whether the value is additive), then evaluates it forward, backwards and past its ends. Damaged input must
// give a refused read or a value that decodes inside its bytes, never a crash or a hang.
#include <cstddef>
#include <cstdint>

#include "AnimationValueInput.h"
#include "animation/ComputedValue.h"
#include "animation/CompressedTransformKeys.h"

namespace {

template <class Keys, class T>
void PlayStream(const uint8_t* data, size_t size, bool additive) {
    AnimationValueInput input(data, size);
    if (!input.attached) return;
    Keys keys;
    const MetaOpResult read = keys.SerializeIn(input.context, 0);
    Check(input.context.mUsed <= input.context.mBufferSize);
    Check(read == eMetaOpResultSuccess || keys.GetNumSamples() == 0);
    if (additive) keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    for (float time : kFuzzTimes) {
        ComputedValue<T> out;
        const float contribution = 0.5f;
        keys.ComputeValue(&out, nullptr, time, &contribution);
    }
    Check(read != eMetaOpResultSuccess || !keys.IsDamaged());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    if (size == 0) return 0;
    const bool additive = (data[0] & 2) != 0;
    if ((data[0] & 1) == 0) {
        PlayStream<CompressedTransformKeys, Transform>(data + 1, size - 1, additive);
    } else {
        PlayStream<CompressedVector3Keys2, Vector3>(data + 1, size - 1, additive);
    }
    return 0;
}
