#pragma once

#include "reflection/MetaForward.h"

// The locomotion database (".ldb"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class LocomotionDB {
public:
    static constexpr char kMetaTypeName[] = "LocomotionDB";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
