#pragma once

#include "reflection/MetaForward.h"

// The blend mode of particles and effects. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class BlendMode {
public:
    static constexpr char kMetaTypeName[] = "BlendMode";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
