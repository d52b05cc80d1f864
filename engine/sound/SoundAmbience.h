#pragma once

#include "reflection/MetaForward.h"

// An ambience definition (".ambience") of the sound runtime. Only the descriptions exist so far, so that
// handles to them can be named, stored and converted; the sound front end fills the classes in and keeps the
// nested stored names.
class SoundAmbience {
public:
    class AmbienceDefinition {
    public:
        static constexpr char kMetaTypeName[] = "SoundAmbience::AmbienceDefinition";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
