#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The blend mode of particles, sprites, materials and overlays, as a reflected enumeration: -1 "Default",
// 0 "Normal" ... 14 "Multiply Inverse Alpha Test". The render code uses the same numbers (ZqBlendMode).
// A new blend mode is Normal.
class BlendMode : public EnumBase {
public:
    static constexpr char kMetaTypeName[] = "BlendMode";
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
