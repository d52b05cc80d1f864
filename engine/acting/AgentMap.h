#pragma once

#include "reflection/MetaForward.h"

// The agent map (".amap"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class AgentMap {
public:
    static constexpr char kMetaTypeName[] = "AgentMap";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
