#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// An item of a legacy dialog. So far only the value types it names in stored data.
class DialogItem {
public:
    // How an item plays its exchanges one visit after another.
    struct EnumPlaybackMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"DialogItem::EnumPlaybackMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
