#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// Alignment of a text block: "None" (0) or one horizontal bit (1 left, 2 centred, 4 right) and one
// vertical bit (8 top, 16 middle, 32 bottom).
struct TextAlignmentType {
    static constexpr auto kMetaTypeName = MetaName{"TextAlignmentType"};
    int32_t mAlignmentType = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // FromString (10): one name at a time, compared byte for byte; no match writes an empty console line,
    // keeps the value and still succeeds.
    META_DECLARE_OPERATION(FromString);
    // AddToPanel (4): does nothing; success.
    META_DECLARE_OPERATION(AddToPanel);
};

// Horizontal alignment of the first-generation text render object.
struct EnumHTextAlignmentType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumHTextAlignmentType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Vertical alignment of the first-generation text render object.
struct EnumVTextAlignmentType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumVTextAlignmentType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Orientation mode of the second-generation text render object.
struct EnumTextOrientationType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumTextOrientationType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
