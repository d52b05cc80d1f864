#pragma once

#include "containers/Set.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// A set of search-mask lists: a name passes when the filter is empty or when any list matches it
// anywhere (mask mode 1).
class StringFilter {
public:
    static constexpr auto kMetaTypeName = MetaName{"StringFilter"};

    // Ignores the empty string; stores each list once.
    void Add(const String& masks);
    void Remove(const String& masks);
    bool Test(const char* text) const;
    bool Test(const String& text) const { return Test(text.c_str()); }

    // Kept in byte-wise order.
    Set<String> mFilterStrings;

    // One member, mFilterStrings; no flags, no operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
