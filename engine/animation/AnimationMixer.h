#pragma once

#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "foundation/math/Transform.h"

// The blending steps of the typed mixers.
template <class T>
struct AnimationMixerAccumulater;

template <>
struct AnimationMixerAccumulater<Transform> {
    // Averages one priority group (count >= 1 records, in order) into `out`: translations weighted by their
    // translation contributions over the group's sum, rotations likewise and summed with their signs aligned
    // (not normalised); the contributions are the group's largest.
    static void AccumulateCurrent(const ComputedValue<Transform>* values, int count, ComputedValue<Transform>* out,
                                  float translationSum, float rotationSum);
    // Layers the group records (highest priority first, count >= 1) into `out`, from the lowest group
    // upwards, each covering what lies below by its contribution over the largest one.
    static void AccumulateFinal(Transform* out, const ComputedValue<Transform>* groups, int count,
                                float translationContribution, float rotationContribution);
};

// Blends the active entries of a transform mixer into `out`, by priority groups: higher priorities cover
// lower ones by their contributions, additive values gather into the additive transform weakened by what
// the priorities above them hold back. Only the first element of `contributions` is read. A mixer without
// active entries only sets both contributions of `out` to 0. Allocates nothing for up to
// kTransformMixerInlineEntries active entries; more take their scratch from the thread's temporary buffer.
void AnimationMixer_ComputeValue(AnimationMixerBase* mixer, ComputedValue<Transform>* out, const float* contributions);

constexpr int kTransformMixerInlineEntries = 16;
