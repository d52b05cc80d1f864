#pragma once

#include "reflection/MetaForward.h"

// A reverb definition (".reverb") of the sound runtime. Only its description exists so far, so that handles to
// it can be named, stored and converted; the sound front end fills the class in.
class SoundReverbDefinition {
public:
    static constexpr char kMetaTypeName[] = "SoundReverbDefinition";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
