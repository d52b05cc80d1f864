#pragma once

#include "reflection/MetaForward.h"

// A bank of sound events (".bank"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class SoundEventBankDummy {
public:
    static constexpr char kMetaTypeName[] = "SoundEventBankDummy";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
