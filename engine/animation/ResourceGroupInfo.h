#pragma once

#include <cstdint>

#include "foundation/math/Color.h"
#include "reflection/MetaForward.h"

// The settings of one animation resource group, kept per group name in "anim_group_properties.prop": its
// colour and the priority that transition maps give the group.
class ResourceGroupInfo {
public:
    static constexpr char kMetaTypeName[] = "ResourceGroupInfo";

    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mPriority = 0;

    // Members "mColor", "mPriority".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
