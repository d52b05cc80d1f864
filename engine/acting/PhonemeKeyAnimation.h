#pragma once

#include "acting/PhonemeKey.h"
#include "animation/AnimationMixer.h"
#include "animation/KeyframedValue.h"

// Phoneme keys are not blended: a Knot segment holds its earlier key, a spline segment and every rate give the
// neutral key, and a track without keys answers the neutral key.
template <>
struct KeyframedValueMath<PhonemeKey> {
    static constexpr bool kScalesAdditive = false;
    static PhonemeKey Zero(bool) { return PhonemeKey(); }
    static PhonemeKey Linear(const PhonemeKey& lo, const PhonemeKey&, float) { return lo; }
    static PhonemeKey Reflect(const PhonemeKey& a, const PhonemeKey&) { return a; }
    static PhonemeKey SplinePoint(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float) {
        return PhonemeKey();
    }
    static PhonemeKey LinearRate(const PhonemeKey&, const PhonemeKey&, float) { return PhonemeKey(); }
    static PhonemeKey SplineRate(const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, const PhonemeKey&, float,
                                 float) {
        return PhonemeKey();
    }
    static void Scale(PhonemeKey&, float) {}
};

// Mixing phoneme keys: a group stands for its last counted key; the final key is the lowest group's (the group at
// which the pass stopped), whatever the contributions.
template <>
struct AnimationMixerAccumulater<PhonemeKey> : AnimationMixerSelection<PhonemeKey, eSelectLastGroup> {};

// The phoneme key mixer's pass (acting/PhonemeKeyMixer.cpp): the selection pass with the rule above.
template <>
void AnimationMixer_ComputeValue<PhonemeKey>(AnimationMixerBase* mixer, ComputedValue<PhonemeKey>* out,
                                             const float* contributions);
