#pragma once

#include "chore/ClipResourceFilter.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// Which agents of a chore clip take part, and with which resources. Agent names are compared without
// regard to letter case. A new filter is exclusive with no included and no excluded agents.
class PerAgentClipResourceFilter {
public:
    static constexpr auto kMetaTypeName = MetaName{"PerAgentClipResourceFilter"};

    PerAgentClipResourceFilter() = default;

    Map<String, ClipResourceFilter, StringCompareCaseInsensitive> mIncludedAgents;
    Set<String, StringCompareCaseInsensitive> mExcludedAgents;
    bool mbExclusiveMode = true;

    // Members mIncludedAgents, mExcludedAgents, mbExclusiveMode; ConvertFrom (6).
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    // ConvertFrom (6): from the older per-agent form, a Map<String, Set<Symbol>> in either string order,
    // fills the filter agent by agent (see the .cpp) and succeeds; any other source goes to the default
    // conversion. A null object or argument record fails.
    META_DECLARE_OPERATION(ConvertFrom);
};
