// The selection passes of the kinds of this folder that have no arithmetic: texts, names and handles.

#include "animation/AnimationMixerSelectionPass.h"

template <>
void AnimationMixer_ComputeValue<String>(AnimationMixerBase* mixer, ComputedValue<String>* out,
                                         const float* contributions) {
    AnimationMixer_ComputeSelection<String>(mixer, out, contributions);
}

template <>
void AnimationMixer_ComputeValue<Symbol>(AnimationMixerBase* mixer, ComputedValue<Symbol>* out,
                                         const float* contributions) {
    AnimationMixer_ComputeSelection<Symbol>(mixer, out, contributions);
}

void AnimationMixer_ComputeHandleValue(AnimationMixerBase* mixer, ComputedValue<HandleBase>* out,
                                       const float* contributions) {
    AnimationMixer_ComputeSelection<HandleBase>(mixer, out, contributions);
}
