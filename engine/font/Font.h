#pragma once

#include "reflection/MetaForward.h"

// A font (".font"): the glyphs and pages of a typeface. Only its description exists so far, so that handles to
// it can be named, stored and converted; the text renderer fills the class in.
class Font {
public:
    static constexpr char kMetaTypeName[] = "Font";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
