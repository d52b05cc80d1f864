#pragma once

#include "reflection/MetaForward.h"

// A phoneme table (".ptable"): the animations that voice each phoneme. Only its description exists so far, so
// that handles to it can be named, stored and converted; the acting subsystem fills the class in.
class PhonemeTable {
public:
    static constexpr char kMetaTypeName[] = "PhonemeTable";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
