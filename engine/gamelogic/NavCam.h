#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "reflection/EnumBase.h"

// The navigation camera. So far only the value types it names in stored data.
class NavCam {
public:
    // The keys of a navigation camera's properties.
    VH_DECLARE_ENGINE_CONSTANTS(NavCam)

    // The mode a navigation camera runs in.
    struct EnumMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"NavCam::EnumMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
};
