#pragma once

#include "containers/Set.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// A filter text of search masks separated by ";". Stored as its text alone.
class FilterArea {
public:
    static constexpr char kMetaTypeName[] = "FilterArea";
    String mText;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // The pieces of `text` between separators, each with its surrounding white space removed, as an
    // ordered set (an empty piece contributes the empty text once).
    static Set<String> Split(const String& text, char separator);
    // True when any piece of the filter, tried in set order, matches the name anywhere (mask mode 1).
    bool Test(const String& name) const;
};
