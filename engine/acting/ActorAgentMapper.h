#pragma once

#include "reflection/MetaForward.h"

// The map from actors to agents (".aam"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class ActorAgentMapper {
public:
    static constexpr char kMetaTypeName[] = "ActorAgentMapper";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
