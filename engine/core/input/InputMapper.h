#pragma once

#include "reflection/MetaForward.h"

// The input map (".imap"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class InputMapper {
public:
    static constexpr char kMetaTypeName[] = "InputMapper";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
