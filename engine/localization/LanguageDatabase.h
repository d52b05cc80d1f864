#pragma once

#include "reflection/MetaForward.h"

// The language database (".langdb"). Only its description exists so far, so that handles to it can be named, stored and
// converted; its subsystem fills the class in.
class LanguageDatabase {
public:
    static constexpr char kMetaTypeName[] = "LanguageDatabase";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
