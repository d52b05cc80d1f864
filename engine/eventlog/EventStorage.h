#pragma once

#include "reflection/MetaForward.h"

// The event log's page storage (".estore"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class EventStorage {
public:
    static constexpr char kMetaTypeName[] = "EventStorage";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
