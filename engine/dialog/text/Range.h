#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"

class MetaClassDescription;

// A pair of byte positions in a text, both inclusive: where a marked piece of a dialog line begins (the
// first character of its begin marker) and ends (the last character of its end marker).
struct Range {
    static constexpr char kMetaTypeName[] = "Range";

    int32_t min;
    int32_t max;

    // Members "min" and "max" (int32), written without a block of their own.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
