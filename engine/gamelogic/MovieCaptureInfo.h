#pragma once

#include <cstdint>

#include "foundation/EngineConstants.h"
#include "reflection/EnumBase.h"

// Settings of a movie capture: frames per second and the codec.
class MovieCaptureInfo {
public:
    // msPrefsKey: the preference holding the capture settings.
    VH_DECLARE_ENGINE_CONSTANTS(MovieCaptureInfo)

    // The codec a capture is written with.
    struct EnumCompressorType : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"MovieCaptureInfo::EnumCompressorType"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    static constexpr auto kMetaTypeName = MetaName{"MovieCaptureInfo"};

    MovieCaptureInfo() { mCType.mVal = 1; }  // 30 frames per second, "Uncompressed"

    int32_t mFPS = 30;
    EnumCompressorType mCType;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // AddToPanel (4): does nothing; success.
    META_DECLARE_OPERATION(AddToPanel);
};
