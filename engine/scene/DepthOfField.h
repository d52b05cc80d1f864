#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// Depth-of-field kind of a camera (camera property "Depth Of Field Type").
struct EnumDepthOfFieldType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumDepthOfFieldType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
