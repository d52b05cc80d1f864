#pragma once

#include "reflection/MetaForward.h"

// Sound data. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class AudioData {
public:
    static constexpr char kMetaTypeName[] = "AudioData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
