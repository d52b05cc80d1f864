#pragma once

#include "reflection/MetaForward.h"

// A particle sprite sheet (".sprite"). Only its description exists so far, so that handles to it can be named,
// stored and converted; the particle subsystem fills the class in.
class ParticleSprite {
public:
    static constexpr char kMetaTypeName[] = "ParticleSprite";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
