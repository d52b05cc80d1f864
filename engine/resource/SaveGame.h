#pragma once

#include "reflection/MetaForward.h"

// A saved game (".save"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class SaveGame {
public:
    static constexpr char kMetaTypeName[] = "SaveGame";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
