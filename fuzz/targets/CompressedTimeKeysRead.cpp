// Reads arbitrary bytes as a compressed time track: the first two input bytes give the sample count its owner
// would expect, the rest is the stored track. Damaged input must give a refused read or a track that reads
// inside its bytes, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnimationValueInput.h"
#include "animation/CompressedTimeKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    if (size < 2) return 0;
    const int count = data[0] | (data[1] & 0x3F) << 8;
    AnimationValueInput input(data + 2, size - 2);
    if (!input.attached) return 0;
    CompressedTimeKeys keys;
    if (keys.SerializeIn(input.context) != 1) return 0;
    Check(input.context.mUsed <= input.context.mBufferSize);
    const bool valid = keys.Validate(count);
    std::vector<float> times(size_t(count) + 1);
    keys.GetSampleTimes(times.data(), count);
    for (float time : kFuzzTimes) {
        float t0 = 0.0f, t1 = 0.0f;
        const int index = keys.SetTime(time, count, t0, t1);
        Check(index >= 0 && (count == 0 || index < count));
    }
    (void)valid;
    return 0;
}
