#pragma once

#include <cmath>

#include "reflection/Callbacks.h"
#include "reflection/properties/PropertySet.h"

// What the sound modules share to follow their agent's keys: one change callback per key, bound to the
// module and one of its setters.
// `Class` is the module or a base of it that declares the setter (the base sits first in the module, so the
// callbacks' object is the module's address either way).
template <class Arg, class Module, class Class>
void SoundModuleBind(PropertySet* props, Module* module, const Symbol& key, void (Class::*setter)(Arg)) {
    props->AddCallbackBase(key,
                           new MethodOptimizedImpl<Class, void(Arg)>(static_cast<Class*>(module), setter));
}

// The float setters' test: an equal value, or a NaN on either side, changes nothing.
inline bool SoundModuleSameFloat(float value, float stored) {
    return value == stored || std::isnan(value) || std::isnan(stored);
}
