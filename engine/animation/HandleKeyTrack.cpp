#include "animation/HandleKeyTrack.h"

#include "animation/KeyframedValue.h"

namespace {

float TimeOf(const HandleKeyView& keys, int i) {
    return *reinterpret_cast<const float*>(keys.mpTimes + static_cast<size_t>(i) * keys.mTimeStride);
}

int ModeOf(const HandleKeyView& keys, int i) {
    if (keys.mpModes != nullptr)
        return *reinterpret_cast<const int32_t*>(keys.mpModes + static_cast<size_t>(i) * keys.mModeStride);
    return (keys.mpCodes[i / 4] >> (2 * (i % 4)) & 3) + 1;
}

// lo with time[lo] <= time < time[lo + 1], for a time inside the keys (a time that is not a number gives the
// first segment).
int FindSegment(const HandleKeyView& keys, float time) {
    int lo = 0, hi = keys.mCount - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (time >= TimeOf(keys, mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// The choice on a segment that does not start on a Stepped key.
int ChooseByLaterKey(const HandleKeyView& keys, int lo) {
    const int hi = lo + 1;
    switch (ModeOf(keys, hi)) {
    case eTangentFlat: return lo;
    case eTangentSmooth: return hi + 1 < keys.mCount ? hi + 1 : hi;
    default: return hi;
    }
}

}  // namespace

int HandleKeyTrack::ChooseKey(const HandleKeyView& keys, float time) {
    const int n = keys.mCount;
    if (n <= 0) return -1;
    if (n == 1 || time < TimeOf(keys, 0)) return 0;
    if (time >= TimeOf(keys, n - 1)) return n - 1;
    const int lo = FindSegment(keys, time);
    if (ModeOf(keys, lo) == eTangentStepped) return lo;
    return ChooseByLaterKey(keys, lo);
}

int HandleKeyTrack::ChooseDerivativeKey(const HandleKeyView& keys, float time) {
    const int n = keys.mCount;
    if (n < 2 || !(time >= TimeOf(keys, 0)) || time > TimeOf(keys, n - 1)) return -1;
    const int lo = time >= TimeOf(keys, n - 1) ? n - 2 : FindSegment(keys, time);
    const int low = ModeOf(keys, lo);
    if (low == eTangentKnot && ModeOf(keys, lo + 1) == eTangentKnot) return lo + 1;
    if (low == eTangentStepped) return -1;
    return ChooseByLaterKey(keys, lo);
}

void HandleKeyTrack::Write(AnimationValueInterfaceBase& value, const HandleKeyView& keys, int index,
                           ComputedValue<HandleBase>& out, float contribution) {
    const bool additive = (value.GetFlags() & AnimationValueInterfaceBase::eAdditive) != 0;
    HandleBase& slot = additive ? out.mAdditiveValue : out.mValue;
    if (index < 0) {
        slot.Clear();
        out.mContribution = 0.0f;
        return;
    }
    slot = *reinterpret_cast<const HandleBase*>(keys.mpHandles + static_cast<size_t>(index) * keys.mHandleStride);
    out.mContribution = additive ? 0.0f : contribution;
}
