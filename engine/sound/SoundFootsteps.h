#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The floor materials of footsteps. A walk-box triangle carries one, and the footstep banks map each to
// the sounds played when a foot comes down on it.
struct SoundFootsteps {
    // One floor material, 1 ("Default") to 18 ("Wood"); there is no 0. Its text form is the value's name,
    // matched byte for byte (case and length count); a value without a name has no text form.
    struct EnumMaterial : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"SoundFootsteps::EnumMaterial"};
        enum : int32_t {
            eDefault = 1,
            eCarpet = 2,
            eConcrete = 3,
            eConcreteWet = 4,
            eDirt = 5,
            eGrass = 6,
            eGrassTall = 7,
            eGravel = 8,
            eLeaves = 9,
            eLinoleum = 10,
            eMetalThick = 11,
            eMetalThin = 12,
            eMud = 13,
            ePuddle = 14,
            eSand = 15,
            eSnow = 16,
            eTileHard = 17,
            eWood = 18,
        };
        int32_t mVal = 0;

        // Maps keyed by materials order them by value.
        friend bool operator<(const EnumMaterial& a, const EnumMaterial& b) { return a.mVal < b.mVal; }
        friend bool operator==(const EnumMaterial& a, const EnumMaterial& b) { return a.mVal == b.mVal; }
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
