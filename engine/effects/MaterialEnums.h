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

// One component of a material swizzle: None 0, X to W 1 to 4, Zero 5, One 6.
struct EnumZqMaterialSwizzleType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumZqMaterialSwizzleType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Size of a material's render texture: Small 1, Medium 2, Default 3.
struct EnumRenderTextureResolution : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumRenderTextureResolution"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
