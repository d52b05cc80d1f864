#pragma once

#include <algorithm>

#include "animation/KeyframedValue.h"

// Adding one key to a keyframed value as the editing tools do: the key interpolates to the next one, its
// reciprocal gap starts at 1, and a tangent mode of 0 (not settled) becomes eTangentKnot. The keys are then
// sorted by time (keys of equal time keep the order they were added in) and Update recomputes every key's
// reciprocal gap. False (nothing changes) when the key cannot be stored.
template <class T>
bool KeyframedSetValue(KeyframedValue<T>& keys, float time, const T& value, int tangentMode) {
    typename KeyframedValue<T>::Sample sample;
    sample.mTime = time;
    sample.mRecipTimeToNextSample = 1.0f;
    sample.mbInterpolateToNextKey = true;
    sample.mTangentMode = tangentMode == eTangentUnknown ? eTangentKnot : tangentMode;
    sample.mValue = value;
    if (!keys.mSamples.Push_Back(sample)) return false;
    auto* first = keys.mSamples.GetData();
    std::stable_sort(first, first + keys.mSamples.mSize,
                     [](const auto& a, const auto& b) { return a.mTime < b.mTime; });
    keys.Update();
    return true;
}
