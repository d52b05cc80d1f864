#pragma once

#include "reflection/MetaForward.h"

// Recorded sound data (".wav" and the other audio extensions). Only its description exists so far, so that
// handles to voices can be named, stored and converted; the sound subsystem fills the class in (its length
// included: until then a voice has no length of its own).
class SoundData {
public:
    static constexpr char kMetaTypeName[] = "SoundData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
