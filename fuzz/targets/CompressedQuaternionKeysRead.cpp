// Reads arbitrary bytes as a compressed rotation track on its own: its rotation stream, then its time track,
// as an animation's value section holds them. A track that reads is evaluated forward, backward, past its
// end and at a time that is not a number, plain and additive, and so is a copy of it. Damaged input must
// give a refused read or a track that decodes inside its bytes (stopping at a damaged block), never a crash,
// a hang or a read past the stream.
#include <cstddef>
#include <cstdint>

#include "AnimationValueInput.h"
#include "animation/CompressedQuaternionKeys2.h"
#include "animation/ComputedValue.h"

namespace {

void Evaluate(CompressedQuaternionKeys2& keys) {
    for (float time : kFuzzTimes) {
        ComputedValue<Quaternion> out;
        const float contribution = 0.5f;
        keys.ComputeValue(&out, nullptr, time, &contribution);
        // Decoding runs at most two samples ahead of the one asked for.
        Check(keys.GetLastDecodedIndex() <= keys.GetNumSamples() + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    AnimationValueInput input(data, size);
    if (!input.attached) return 0;
    CompressedQuaternionKeys2 keys;
    const MetaOpResult read = keys.SerializeIn(input.context, 0);
    Check(input.context.mUsed <= input.context.mBufferSize);
    if (read != eMetaOpResultSuccess) return 0;
    Evaluate(keys);
    CompressedQuaternionKeys2 copy(keys);
    keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    Evaluate(keys);
    Evaluate(copy);
    return 0;
}
