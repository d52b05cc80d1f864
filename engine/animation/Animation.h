#pragma once

#include "reflection/MetaForward.h"

// The animation resource (".anm"). Only its description exists so far, so that handles to animations
// can be named, stored and locked; the animation subsystem fills the class in.
class Animation {
public:
    static constexpr char kMetaTypeName[] = "Animation";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // Start-up: fills kDefaultContribution with 1.0 (animation/AnimatedValueInterface.cpp).
    static void Initialize();
};
