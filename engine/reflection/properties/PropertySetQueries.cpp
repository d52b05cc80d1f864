#include "reflection/properties/PropertySet.h"

bool PropertySet::ExistKey(const Symbol& key, bool searchParents) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, searchParents ? eKeySearchParents : eKeyOwnOnly);
    return info != nullptr;
}

bool PropertySet::ExistParentKey(const Symbol& key) {
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set != nullptr && set != this && set->ExistKey(key, true)) return true;
    }
    return false;
}

Handle<PropertySet> PropertySet::GetPropertySetKeyValueIsRetrievedFrom(const Symbol&, bool) { return Handle<PropertySet>(); }

int PropertySet::GetNumKeys(bool withAncestors) const {
    int n = mKeyMap.Count();
    if (!withAncestors) return n;
    Set<Handle<PropertySet>> ancestors;
    GetParents(ancestors, true);
    for (const Handle<PropertySet>& handle : ancestors)
        if (const PropertySet* set = ResolveParent(handle)) n += set->mKeyMap.Count();
    return n;
}

void PropertySet::GetKeys(Set<Symbol>&, bool) const {}

bool PropertySet::IsIdentical(const PropertySet&) const { return false; }

bool PropertySet::ContainsAllKeys(const PropertySet&) { return false; }

void PropertySet::ImportKeysValuesAndParents(const PropertySet& source, bool, bool addParents, const Handle<PropertySet>&,
                                             bool) {
    for (const KeyInfo& key : source.mKeyMap) {
        if (key.mValue.IsEmpty()) continue;
        KeyInfo* local;
        PropertySet* holder;
        GetKeyInfo(key.mKeyName, local, holder, eKeyCreate);
        if (local != nullptr) local->SetValue(this, key.mValue.GetDataPtr(), key.mValue.GetType());
    }
    if (!addParents) return;
    for (const ParentInfo& parent : source.mParentList)
        if (!IsMyParent(parent.mhParent, false)) AddParent(parent.mhParent, false, false, false, false);
}

bool PropertySet::ImportNewKeysAndUpdateTypes(const PropertySet&) { return false; }

int PropertySet::RemoveRedundantKeys() { return 0; }
