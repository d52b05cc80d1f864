#pragma once

#include "reflection/MetaForward.h"

// The settings of one resource group. Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class ResourceGroupInfo {
public:
    static constexpr char kMetaTypeName[] = "ResourceGroupInfo";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
