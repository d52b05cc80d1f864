#pragma once

#include "animation/AnimationMixer.h"
#include "animation/AnimOrChore.h"

// Mixing animation-or-chore references: a group stands for its last counted reference (both handles and the
// lock flag, copied without locking); the result is the highest group holding at least half of the largest
// group contribution, else the lowest group formed.
template <>
struct AnimationMixerAccumulater<AnimOrChore> : AnimationMixerSelection<AnimOrChore, eSelectHalfOfLargest> {};

// The reference mixer's pass (chore/AnimOrChoreMixer.cpp): the selection pass with the rule above.
template <>
void AnimationMixer_ComputeValue<AnimOrChore>(AnimationMixerBase* mixer, ComputedValue<AnimOrChore>* out,
                                              const float* contributions);
