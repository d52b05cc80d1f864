#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The font tool's settings. So far only the value types it names in stored data.
class FontTool {
public:
    // The language set that keys the font configurations of a font.
    struct EnumLanguageSet : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"FontTool::EnumLanguageSet"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
