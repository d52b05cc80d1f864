#pragma once

#include "reflection/MetaForward.h"

// A reference to either an animation or a chore. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class AnimOrChore {
public:
    static constexpr char kMetaTypeName[] = "AnimOrChore";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
