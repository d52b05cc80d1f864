#pragma once

#include "reflection/MetaForward.h"

// A style guide (".style"): the acting styles of a character. Only its description exists so far, so that
// handles to it can be named, stored and converted; the acting subsystem fills the class in.
class StyleGuide {
public:
    static constexpr char kMetaTypeName[] = "StyleGuide";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A reference to a style guide, as acting records hold it. Only its description exists so far, so that handles
// to it can be named, stored and converted; the acting subsystem fills the class in.
class StyleGuideRef {
public:
    static constexpr char kMetaTypeName[] = "StyleGuideRef";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
