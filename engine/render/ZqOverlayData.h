#pragma once

#include "reflection/MetaForward.h"

// An overlay (".overlay"): a screen laid over the game, such as the loading screen or the saving notice.
// Only its description exists so far, so that handles to it can be named, stored in preferences and
// converted; the overlay renderer fills the class in.
class ZqOverlayData {
public:
    static constexpr char kMetaTypeName[] = "ZqOverlayData";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
