#include "chore/AnimOrChoreMixer.h"

#include "animation/AnimationMixerSelectionPass.h"

template <>
void AnimationMixer_ComputeValue<AnimOrChore>(AnimationMixerBase* mixer, ComputedValue<AnimOrChore>* out,
                                              const float* contributions) {
    AnimationMixer_ComputeSelection<AnimOrChore>(mixer, out, contributions);
}
