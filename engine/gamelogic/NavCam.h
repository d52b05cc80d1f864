#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// The navigation camera. So far only the value types it names in stored data.
class NavCam {
public:
    // The mode a navigation camera runs in.
    struct EnumMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"NavCam::EnumMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
