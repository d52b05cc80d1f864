#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

// The kind of a light.
struct LightType {
    static constexpr auto kMetaTypeName = MetaName{"LightType"};
    int32_t mLightType = 0;  // "Directional"
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // FromString (10): one of the light's own texts, ignoring letter case. These are not all the value
    // names: 3 reads as "Directional casting shadows" and 4 as "Point casting shadows". No match fails
    // and keeps the value.
    META_DECLARE_OPERATION(FromString);
};
