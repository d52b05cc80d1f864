// The writer of the resource patch sets' two preference keys: which sets are applied (name -> priority) and
// which of them are sticky. The patch sets live below the property sets and call it through the recorder
// that SetPreferences hands them.

#include "containers/Map.h"
#include "containers/Set.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourcePatchSet.h"

namespace {

void RecordPatchSet(PropertySet* preferences, const ResourcePatchSet& set, bool applied) {
    Map<Symbol, int> active;
    preferences->GetKeyValue(ResourcePatchSet::kPropResourceActiveSets, active);
    if (applied)
        active[set.GetName()] = set.GetPriority();
    else
        active.erase(set.GetName());
    preferences->SetKeyValue(ResourcePatchSet::kPropResourceActiveSets, active);
    if (set.GetFlags() & ResourcePatchSet::ePatchSetSticky) {
        Set<Symbol> sticky;
        preferences->GetKeyValue(ResourcePatchSet::kPropResourceStickySets, sticky);
        if (applied)
            sticky.insert(set.GetName());
        else
            sticky.erase(set.GetName());
        preferences->SetKeyValue(ResourcePatchSet::kPropResourceStickySets, sticky);
    }
}

}  // namespace

void ResourcePatchSet::SetPreferences(PropertySet* preferences) {
    SetPreferenceRecorder(preferences, preferences != nullptr ? &RecordPatchSet : nullptr);
}
