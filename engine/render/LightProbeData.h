#pragma once

#include "reflection/MetaForward.h"

// Baked light probes of a scene (".probe"). Only its description exists so far, so that handles to it can be
// named, stored and converted; the renderer fills the class in.
class LightProbeData {
public:
    static constexpr char kMetaTypeName[] = "LightProbeData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
