#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The tone-mapping curve of a scene ("FX Tonemap Type"): eTonemapType_Default (1) or
// eTonemapType_Filmic (2). Its text form is the value's name, matched case-sensitively.
struct EnumTonemapType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumTonemapType"};
    static constexpr int32_t eTonemapType_Default = 1;
    static constexpr int32_t eTonemapType_Filmic = 2;
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
