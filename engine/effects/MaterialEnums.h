#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// Light model of a material. Declared in this order, not in the order of the numbers.
struct EnumZqMaterialLightModelType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumZqMaterialLightModelType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Space in which a material's normal map is given.
struct EnumZqMaterialNormalSpaceType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumZqMaterialNormalSpaceType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
