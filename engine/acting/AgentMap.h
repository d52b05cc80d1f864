#pragma once

#include "foundation/EngineConstants.h"
#include "reflection/MetaForward.h"

// The agent map (".amap"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class AgentMap {
public:
    // mszPropertyKey (the property naming an agent's map), mszPropertyDefaultValue (the file used when it
    // is absent), mszFolder (where the maps live).
    VH_DECLARE_ENGINE_CONSTANTS(AgentMap)

    static constexpr char kMetaTypeName[] = "AgentMap";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
