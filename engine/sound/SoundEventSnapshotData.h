#pragma once

#include "reflection/MetaForward.h"

// A snapshot event of the sound runtime. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class SoundEventSnapshotData {
public:
    static constexpr char kMetaTypeName[] = "SoundEventSnapshotData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
