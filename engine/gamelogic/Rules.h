#pragma once

#include "reflection/MetaForward.h"

// A set of game-logic rules (".rules"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class Rules {
public:
    static constexpr char kMetaTypeName[] = "Rules";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
