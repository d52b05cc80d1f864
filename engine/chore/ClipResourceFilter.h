#pragma once

#include "containers/Set.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// Which resources of a chore clip take part: in exclusive mode every resource except those named in
// mResources, otherwise only those named. A new filter is exclusive and names nothing, so every
// resource takes part.
class ClipResourceFilter {
public:
    static constexpr auto kMetaTypeName = MetaName{"ClipResourceFilter"};

    Set<Symbol> mResources;
    bool mbExclusiveMode = true;

    bool IsResourceIncluded(const Symbol& name) const {
        const bool named = mResources.find(name) != mResources.end();
        return named != mbExclusiveMode;
    }

    // Members mResources and mbExclusiveMode; no class flags, no operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
