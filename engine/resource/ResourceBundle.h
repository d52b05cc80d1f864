#pragma once

#include "reflection/MetaForward.h"

// A resource bundle (".bundle"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class ResourceBundle {
public:
    static constexpr char kMetaTypeName[] = "ResourceBundle";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
