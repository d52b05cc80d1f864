#include "acting/PhonemeKeyAnimation.h"
#include "animation/AnimationMixerSelectionPass.h"

template <>
void AnimationMixer_ComputeValue<PhonemeKey>(AnimationMixerBase* mixer, ComputedValue<PhonemeKey>* out,
                                             const float* contributions) {
    AnimationMixer_ComputeSelection<PhonemeKey>(mixer, out, contributions);
}
