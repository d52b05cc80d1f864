#pragma once

#include "animation/AnimationMixer.h"
#include "animation/KeyframedValue.h"
#include "script/ScriptEnum.h"

// Script enumeration names are picked, never mixed: the nearer key on Knot and spline segments alike; the rate on
// a spline segment is the earlier key's name.
template <>
struct KeyframedValueMath<ScriptEnum> : KeyframedNearerMath<ScriptEnum, false> {};

extern template class KeyframedValue<ScriptEnum>;

// Mixing names: the selection steps of texts.
template <>
struct AnimationMixerAccumulater<ScriptEnum> : AnimationMixerSelection<ScriptEnum, eSelectHalfOfLargest> {};
template <>
void AnimationMixer_ComputeValue<ScriptEnum>(AnimationMixerBase* mixer, ComputedValue<ScriptEnum>* out,
                                             const float* contributions);
