#pragma once

#include "reflection/MetaForward.h"

// The properties of a particle system (".particle"). Only its description exists so far, so that handles to it
// can be named, stored and converted; the particle subsystem fills the class in.
class ParticleProperties {
public:
    static constexpr char kMetaTypeName[] = "ParticleProperties";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
