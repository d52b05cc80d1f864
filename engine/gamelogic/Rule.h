#pragma once

#include "reflection/MetaForward.h"

// One game-logic rule. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class Rule {
public:
    static constexpr char kMetaTypeName[] = "Rule";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
