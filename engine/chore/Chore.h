#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The chore resource. So far only the value types it names in stored data.
class Chore {
public:
    // How a chore's extents are taken.
    struct EnumExtentsMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"Chore::EnumExtentsMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
