#pragma once

#include "animation/AnimationMixer.h"
#include "animation/CompressedKeys.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedMath.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "scene/LocationInfo.h"

// Animating where an agent hangs. Two keys of a LocationInfo track may hang below different nodes, so their
// local transforms cannot be blended directly: each key is turned into a world transform through its
// attachment node, the world transforms are blended (or splined), and the result is expressed again relative
// to the attachment of the key it started from (through the conjugate of the node's world rotation).

// Blends acc towards v by w in world space and stores the result as acc's local transform relative to acc's
// own attachment node (the world transform itself when it has none); acc keeps its names. w = 2 extrapolates:
// the result lies as far beyond v as acc lies before it.
void AnimBlendAccumulate(LocationInfo& acc, const LocationInfo& v, float w);

// A computed location into its record: the value with the contribution, or (additive) the additive value with
// contribution 0.
void AnimMixerOutputValue(ComputedValue<LocationInfo>& out, bool additive, const LocationInfo& value,
                          float contribution);

template <>
struct KeyframedValueRow<LocationInfo> {
    static LocationInfo Default() { return LocationInfo(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 0;
};

// The keyframed evaluation of locations: blends and splines in world space, results relative to the
// attachment of the segment's first key (of the mirrored key for Reflect). Additive answers are not scaled.
template <>
struct KeyframedValueMath<LocationInfo> {
    static constexpr bool kScalesAdditive = false;
    static LocationInfo Zero(bool) { return LocationInfo(); }
    static LocationInfo Linear(const LocationInfo& lo, const LocationInfo& hi, float t) {
        LocationInfo out(lo);
        AnimBlendAccumulate(out, hi, t);
        return out;
    }
    // b mirrored through a: a copy of b pushed through a with weight 2.
    static LocationInfo Reflect(const LocationInfo& a, const LocationInfo& b) {
        LocationInfo out(b);
        AnimBlendAccumulate(out, a, 2.0f);
        return out;
    }
    // The Catmull-Rom point of the four world transforms at t (clamped to [0, 1]), relative to p1's node.
    static LocationInfo SplinePoint(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                    const LocationInfo& p3, float t);
    // Between two knots: no motion, the rotation (0, 0, 0, r); names empty.
    static LocationInfo LinearRate(const LocationInfo&, const LocationInfo&, float r) {
        LocationInfo out;
        out.mInitialLocalTransform = Transform(Quaternion(0.0f, 0.0f, 0.0f, r), Vector3(0.0f, 0.0f, 0.0f));
        return out;
    }
    // The rate of the world-space spline (rotation as for transforms), relative to p1's node, times r.
    static LocationInfo SplineRate(const LocationInfo& p0, const LocationInfo& p1, const LocationInfo& p2,
                                   const LocationInfo& p3, float u, float r);
    static void Scale(LocationInfo&, float) {}
};

// Interpolate of a computed location: the target is blended towards the value in world space by the
// contribution times the weight.
template <>
struct ComputedValueBlend<LocationInfo> {
    static void Apply(LocationInfo& target, const ComputedValue<LocationInfo>& value, float weight) {
        AnimBlendAccumulate(target, value.mValue, value.mContribution * weight);
    }
};

// The scaled accumulation of locations: the accumulator becomes the value with its rotation components and
// translation multiplied by the weight (names kept). It assigns; it does not add.
template <>
inline void AnimMixerScaledAccumulate<LocationInfo>(LocationInfo& accumulator, const LocationInfo& value,
                                                    float weight) {
    accumulator = value * weight;
}

// Mixing locations. Placements below different nodes cannot be averaged component by component, so a priority
// group stands for its last counted value, and the groups are blended in world space.
template <>
struct AnimationMixerAccumulater<LocationInfo> {
    // Builds the group entry of `count` counted slots (list order) in the raw memory at `out`: the last slot's
    // value scaled by its share of `sum`, its rotation brought back to unit length (identity when it has none)
    // so that the group's placement stays a rotation; the translation keeps the share. Returns the group's
    // contribution, the largest slot contribution.
    static float AccumulateCurrent(const ComputedValue<LocationInfo>* values, int count,
                                   ComputedValue<LocationInfo>* out, float sum);
    // The last (lowest priority) group's value, then each group above it blended in by its contribution over
    // `largest`, in world space (AnimBlendAccumulate), up to the first; the names stay the last group's.
    // Releases every entry.
    static void AccumulateFinal(LocationInfo* out, ComputedValue<LocationInfo>* groups, int count, float largest);
};

// The location mixer's pass (scene/LocationInfoAnimation.cpp): the selection pass of the animation folder with
// the steps above.
template <>
void AnimationMixer_ComputeValue<LocationInfo>(AnimationMixerBase* mixer, ComputedValue<LocationInfo>* out,
                                               const float* contributions);

extern template class KeyframedValue<LocationInfo>;
// Compressed location tracks keep their keys in a heap array of their own; constant locations write like any
// other value (additive answers unscaled). Instantiated in scene/LocationInfoValues.cpp.
extern template class CompressedKeys<LocationInfo>;
extern template class SingleValue<LocationInfo>;
