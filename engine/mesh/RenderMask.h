#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// Render-mask test of a mesh render object.
struct EnumRenderMaskTest : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumRenderMaskTest"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Render-mask write of a mesh render object.
struct EnumRenderMaskWrite : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumRenderMaskWrite"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
