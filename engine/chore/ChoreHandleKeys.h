#pragma once

#include "animation/KeyframedValue.h"
#include "chore/Chore.h"

// A track of keys that each name a chore. Chores are not blended: a Knot segment switches to the later chore
// at the earlier key's time, a spline segment gives its far neighbour (p3), and the neighbours of a spline take
// the nearer key itself where numbers would extrapolate. Results are never scaled.
template <>
struct KeyframedValueRow<Handle<Chore>> {
    static Handle<Chore> Default() { return Handle<Chore>(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;  // the name's symbol
};

template <>
struct KeyframedValueMath<Handle<Chore>> {
    static constexpr bool kScalesAdditive = false;
    static Handle<Chore> Zero(bool) { return Handle<Chore>(); }
    static Handle<Chore> Linear(const Handle<Chore>&, const Handle<Chore>& hi, float) { return hi; }
    static Handle<Chore> Reflect(const Handle<Chore>& a, const Handle<Chore>&) { return a; }
    static Handle<Chore> SplinePoint(const Handle<Chore>&, const Handle<Chore>&, const Handle<Chore>&,
                                     const Handle<Chore>& p3, float) {
        return p3;
    }
    static Handle<Chore> LinearRate(const Handle<Chore>&, const Handle<Chore>& hi, float) { return hi; }
    static Handle<Chore> SplineRate(const Handle<Chore>&, const Handle<Chore>&, const Handle<Chore>&,
                                    const Handle<Chore>& p3, float, float) {
        return p3;
    }
    static void Scale(Handle<Chore>&, float) {}
};

extern template class KeyframedValue<Handle<Chore>>;
