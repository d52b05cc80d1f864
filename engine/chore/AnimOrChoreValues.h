#pragma once

#include "animation/AnimOrChore.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"

// Animated animation-or-chore references. A reference cannot be blended: a Knot segment and a spline segment
// both give the earlier key below the middle of the segment and the later one from the middle on (a parameter
// that is not a number gives the earlier); the neighbours of a spline are the keys themselves. Every result is
// a whole reference (both handles and the lock flag of the chosen key). Additive answers are never scaled.
template <>
struct KeyframedValueRow<AnimOrChore> {
    static AnimOrChore Default() { return AnimOrChore(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;  // two stored handles
};

template <>
struct KeyframedValueMath<AnimOrChore> {
    static constexpr bool kScalesAdditive = false;
    static AnimOrChore Zero(bool) { return AnimOrChore(); }
    static AnimOrChore Linear(const AnimOrChore& lo, const AnimOrChore& hi, float t) { return KeyframedNearer(lo, hi, t); }
    static AnimOrChore Reflect(const AnimOrChore& a, const AnimOrChore&) { return a; }
    static AnimOrChore SplinePoint(const AnimOrChore&, const AnimOrChore& p1, const AnimOrChore& p2, const AnimOrChore&,
                                   float t) {
        return KeyframedNearer(p1, p2, t);
    }
    // The rate between two Knot keys is the empty reference; on a spline it is the segment's first key.
    static AnimOrChore LinearRate(const AnimOrChore&, const AnimOrChore&, float) { return AnimOrChore(); }
    static AnimOrChore SplineRate(const AnimOrChore&, const AnimOrChore& p1, const AnimOrChore&, const AnimOrChore&,
                                  float, float) {
        return p1;
    }
    static void Scale(AnimOrChore&, float) {}
};

extern template class KeyframedValue<AnimOrChore>;
extern template class CompressedKeys<AnimOrChore>;
extern template class SingleValue<AnimOrChore>;
