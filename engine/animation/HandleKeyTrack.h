#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"
#include "animation/ComputedValue.h"
#include "resource/HandleBase.h"

// The evaluation every handle track shares, keyframed or compressed and whatever resource type it names. A
// handle is never blended: at every time the track gives the handle of one of its keys. Every Handle<X> is a
// HandleBase with no data of its own, so the keys and the computed record are read through HandleBase.
//
// The choice, from the keys lo and hi = lo + 1 around the time (a time on an inner key starts its segment):
// lo Stepped gives lo; otherwise hi Flat gives lo, hi Smooth the key after hi (hi itself when it is the last),
// any other mode hi. Before the first key the first, at or after the last key the last.

// The keys of one track as the shared code reads them: key i's time at mpTimes + i * mTimeStride, its handle
// at mpHandles + i * mHandleStride, and its tangent mode either as an int32 at mpModes + i * mModeStride
// (keyframed keys) or as a 2-bit code, the mode less one, in mpCodes (compressed keys; used when mpModes is
// null).
struct HandleKeyView {
    int mCount = 0;
    const uint8_t* mpTimes = nullptr;
    uint32_t mTimeStride = 0;
    const uint8_t* mpHandles = nullptr;
    uint32_t mHandleStride = 0;
    const uint8_t* mpModes = nullptr;
    uint32_t mModeStride = 0;
    const uint8_t* mpCodes = nullptr;
};

namespace HandleKeyTrack {
// The key whose handle the track gives at `time`, or -1 without keys.
int ChooseKey(const HandleKeyView& keys, float time);
// The key the rate at `time` names, or -1 where the rate is the empty handle with contribution 0 (fewer than
// two keys, outside the keys, a segment that starts on a Stepped key). A time at the last key's is inside.
int ChooseDerivativeKey(const HandleKeyView& keys, float time);
// Writes key `index`'s handle (the empty handle for -1) into `out` by the output rule of `value`: additive to
// the additive handle with contribution 0, else to the value with `contribution`; -1 always with 0.
void Write(AnimationValueInterfaceBase& value, const HandleKeyView& keys, int index,
           ComputedValue<HandleBase>& out, float contribution);
}  // namespace HandleKeyTrack
