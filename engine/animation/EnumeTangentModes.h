#pragma once

#include <cstdint>

#include "animation/KeyframedValue.h"
#include "reflection/EnumBase.h"

// A keyframed tangent mode as a value of its own (the "Blending" of acting values): eTangentUnknown (0) ..
// eTangentFlat (4), the numbers of KeyframedTangentMode. Its text form is the value's exact name; a text
// naming none or a number without a name fails quietly, changing nothing. A new value holds 0.
struct EnumeTangentModes : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumeTangentModes"};
    int32_t mVal = eTangentUnknown;

    EnumeTangentModes() = default;
    constexpr explicit EnumeTangentModes(int32_t value) : mVal(value) {}
    bool operator==(const EnumeTangentModes& other) const { return mVal == other.mVal; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
