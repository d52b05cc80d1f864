#pragma once

#include "reflection/MetaForward.h"

// Recorded voice data of the sound runtime. Only its description exists so far, so that handles to it can be
// named, stored and converted; the sound front end fills the class in.
class VoiceData {
public:
    static constexpr char kMetaTypeName[] = "VoiceData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
