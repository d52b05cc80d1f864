#include "chore/PerAgentClipResourceFilter.h"

#include "chore/ChoreResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

using OldFilter = Map<String, Set<Symbol>>;
using OldFilterCaseInsensitive = Map<String, Set<Symbol>, StringCompareCaseInsensitive>;

bool IsAllMarker(const String& name) {
    const char* marker = ChoreResource::kDeprecatedClipFilterAll;
    return marker != nullptr && name.IsEquivalentTo(marker);
}

// One agent of the older form: the marker name makes the whole filter exclusive; any other agent
// makes it inclusive and gets an entry, exclusive when its set names the marker, else holding the
// set's resources.
template <class OldMap>
void FillFrom(PerAgentClipResourceFilter& filter, const OldMap& source) {
    const char* marker = ChoreResource::kDeprecatedClipFilterAll;
    for (const auto& [agent, resources] : source) {
        if (IsAllMarker(agent)) {
            filter.mbExclusiveMode = true;
            continue;
        }
        filter.mbExclusiveMode = false;
        ClipResourceFilter& entry = filter.mIncludedAgents[agent];
        if (marker != nullptr && resources.find(Symbol(marker)) != resources.end()) {
            entry.mbExclusiveMode = true;
        } else {
            entry.mbExclusiveMode = false;
            entry.mResources.insert(resources.begin(), resources.end());
        }
    }
}

}  // namespace

void PerAgentClipResourceFilter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<PerAgentClipResourceFilter>(d,
                                             {},
                                             MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
                                             META_MEMBER(PerAgentClipResourceFilter, mIncludedAgents, 0),
                                             META_MEMBER(PerAgentClipResourceFilter, mExcludedAgents, 0),
                                             META_MEMBER(PerAgentClipResourceFilter, mbExclusiveMode, 0));
    // clang-format on
}

MetaOpResult PerAgentClipResourceFilter::MetaOperation_ConvertFrom(void* obj,
                                                                   const MetaClassDescription* type,
                                                                   const MetaMemberDescription* member,
                                                                   void* userData) {
    const auto* info = static_cast<const Meta::ConvertFromInfo*>(userData);
    if (obj == nullptr || info == nullptr) return eMetaOpResultFailure;
    auto* filter = static_cast<PerAgentClipResourceFilter*>(obj);
    if (info->mpSource != nullptr) {
        if (info->mpSourceDescription == MetaClassDescription_Typed<OldFilter>::GetMetaClassDescription()) {
            FillFrom(*filter, *static_cast<const OldFilter*>(info->mpSource));
            return eMetaOpResultSuccess;
        }
        if (info->mpSourceDescription ==
            MetaClassDescription_Typed<OldFilterCaseInsensitive>::GetMetaClassDescription()) {
            FillFrom(*filter, *static_cast<const OldFilterCaseInsensitive*>(info->mpSource));
            return eMetaOpResultSuccess;
        }
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}
