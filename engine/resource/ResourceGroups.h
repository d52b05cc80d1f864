#pragma once

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// Weights of named resource groups.
class ResourceGroups {
public:
    static constexpr auto kMetaTypeName = MetaName{"ResourceGroups"};

    Map<String, float> mGroups;

    // Class flag 0x20 (carried as set), the member mGroups, AddToPanel (4).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    // AddToPanel (4): does nothing; success.
    META_DECLARE_OPERATION(AddToPanel);
};
