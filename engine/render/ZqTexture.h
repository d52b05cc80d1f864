#pragma once

#include "reflection/MetaForward.h"

// A texture (".d3dtx"). Only its description exists so far, so that handles to it can be named, stored and
// converted; the renderer fills the class in.
class ZqTexture {
public:
    static constexpr char kMetaTypeName[] = "ZqTexture";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
