#include <new>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/properties/PropertySetSearchVisits.h"

namespace {

// A small list of key names, filled in key order before a walk that writes keys: the walk then looks each
// key up again, so that a write (and whatever callbacks it runs at once) may add or remove keys of the set
// being walked.
class KeyNames {
public:
    KeyNames() = default;
    KeyNames(const KeyNames&) = delete;
    KeyNames& operator=(const KeyNames&) = delete;
    ~KeyNames() { delete[] mpNames; }

    // False when there is no memory for the names.
    bool Fill(const PropertySet::KeyMap& keys) {
        const int count = keys.Count();
        if (count > kInline) {
            mpNames = new (std::nothrow) Symbol[count];
            if (mpNames == nullptr) return false;
        }
        Symbol* names = Data();
        for (const PropertySet::KeyInfo& key : keys) names[mCount++] = key.mKeyName;
        return true;
    }
    const Symbol* begin() const { return const_cast<KeyNames*>(this)->Data(); }
    const Symbol* end() const { return begin() + mCount; }

private:
    static constexpr int kInline = 32;
    Symbol* Data() { return mpNames != nullptr ? mpNames : mInline; }

    Symbol mInline[kInline];
    Symbol* mpNames = nullptr;
    int mCount = 0;
};

// The Equivalence verdict of two values of `type`: the type's own operation, else the reflection default.
bool ValuesEqual(const void* value, const void* other, const MetaClassDescription* type) {
    Meta::EquivalenceInfo info;
    info.mpOther = const_cast<void*>(other);
    PerformMetaOperation(const_cast<void*>(value), type, nullptr, eMetaOpEquivalence,
                         &Meta::MetaOperation_Equivalence, &info);
    return info.mbEqual;
}

bool HasFlag(const Flags& flags, uint32_t bit) {
    return (static_cast<uint32_t>(flags.mFlags) & bit) != 0;
}

}  // namespace

// --- Existence and origin ---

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

Handle<PropertySet> PropertySet::GetPropertySetKeyValueIsRetrievedFrom(const Symbol& key, bool includeThis) {
    if (includeThis && FindOwnKey(key) != nullptr) return GetHandle();
    // Each parent answers for itself and its ancestors, depth first: the set that holds the key first.
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr) continue;
        KeyInfo* info;
        PropertySet* holder;
        set->GetKeyInfo(key, info, holder, eKeySearchParents);
        if (holder == nullptr) continue;
        // An answer counts when its handle leads back to a set; otherwise the next parent is asked.
        Handle<PropertySet> handle = holder->GetHandle();
        if (ResolveParent(handle) != nullptr) return handle;
    }
    return Handle<PropertySet>();
}

// --- Counts and lists ---

int PropertySet::GetNumKeys(bool withAncestors) const {
    int n = mKeyMap.Count();
    if (!withAncestors) return n;
    // Every distinct ancestor once; keys held by several sets count once per set.
    Set<Handle<PropertySet>> ancestors;
    GetParents(ancestors, true);
    for (const Handle<PropertySet>& handle : ancestors)
        if (const PropertySet* set = ResolveParent(handle)) n += set->mKeyMap.Count();
    return n;
}

void PropertySet::GetKeys(Set<Symbol>& out, bool withParents) const {
    SearchVisits visited;
    CollectKeys(out, withParents, visited);
}

void PropertySet::CollectKeys(Set<Symbol>& out, bool withParents, SearchVisits& visited) const {
    if (!visited.Enter(this)) return;
    for (const KeyInfo& key : mKeyMap) out.insert(key.mKeyName);
    if (!withParents) return;
    for (const ParentInfo& parent : mParentList)
        if (const PropertySet* set = ResolveParent(parent.mhParent)) set->CollectKeys(out, true, visited);
}

// --- Comparison ---

bool PropertySet::IsIdentical(const PropertySet& other) const {
    if (mParentList.size() != other.mParentList.size()) return false;
    auto mine = mParentList.begin();
    for (const ParentInfo& parent : other.mParentList) {
        if (!(*mine == parent)) return false;
        ++mine;
    }
    if (mKeyMap.Count() != other.mKeyMap.Count()) return false;
    if (HasFlag(other.mPropertyFlags, eGeneratedSet) || other.mKeyMap.Empty()) return true;

    const MetaClassDescription* setType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    for (const KeyInfo& key : other.mKeyMap) {
        const MetaClassDescription* type = key.mValue.GetType();
        const void* value = key.mValue.GetDataPtr();
        if (type == nullptr || value == nullptr) continue;  // empty values are not compared
        const KeyInfo* local = FindOwnKey(key.mKeyName);
        if (local == nullptr || local->mValue.GetType() != type) return false;
        const void* localValue = local->mValue.GetDataPtr();
        if (localValue == nullptr) return false;
        if (type == setType) {
            if (!static_cast<const PropertySet*>(localValue)
                     ->IsIdentical(*static_cast<const PropertySet*>(value)))
                return false;
        } else if (!ValuesEqual(value, localValue, type)) {
            return false;
        }
    }
    return true;
}

bool PropertySet::ContainsAllKeys(const PropertySet& other) {
    // The search of GetBlindKeyValue: an own key answers for its set, value or not; otherwise the parents
    // in order, the first value found. Each set is entered once.
    auto hasValue = [](auto& self, const PropertySet* set, const Symbol& name, SearchVisits& visited) -> bool {
        if (!visited.Enter(set)) return false;
        if (const KeyInfo* own = set->FindOwnKey(name)) return own->mValue.GetDataPtr() != nullptr;
        for (const ParentInfo& parent : set->mParentList) {
            const PropertySet* p = ResolveParent(parent.mhParent);
            if (p != nullptr && self(self, p, name, visited)) return true;
        }
        return false;
    };
    for (const KeyInfo& key : other.mKeyMap) {
        SearchVisits visited;
        if (!hasValue(hasValue, this, key.mKeyName, visited)) return false;
    }
    return true;
}

// --- Import and clean-up ---

void PropertySet::ImportKeysValuesAndParents(const PropertySet& source, bool importParentsContents,
                                             bool addParents, const Handle<PropertySet>& filter,
                                             bool overwrite) {
    SearchVisits visited;
    ImportFrom(source, importParentsContents, addParents, filter, overwrite, visited);
}

void PropertySet::ImportFrom(const PropertySet& source, bool importParentsContents, bool addParents,
                             const Handle<PropertySet>& filter, bool overwrite, SearchVisits& visited) {
    // A source met before in this import (a cycle among its ancestors) has given what it has.
    if (!visited.Enter(&source)) return;
    PropertySet* filterSet = ResolveParent(filter);

    // A set imported into itself already holds every key with its value.
    if (&source != this && !HasFlag(source.mPropertyFlags, eGeneratedSet)) {
        KeyNames names;
        if (names.Fill(source.mKeyMap)) {
            for (const Symbol& name : names) {
                const KeyInfo* key = source.FindOwnKey(name);
                if (key == nullptr || key->mValue.IsEmpty() || key->mValue.GetDataPtr() == nullptr) continue;
                if (filterSet != nullptr && !filterSet->ExistKey(name, true)) continue;
                if (!overwrite && ExistKey(name, true)) continue;
                KeyInfo* local;
                PropertySet* holder;
                GetKeyInfo(name, local, holder, eKeyCreate);
                if (local == nullptr) continue;  // no memory for the key
                // A source that is the value of this very key would be destroyed by the write.
                if (local->mValue.GetDataPtr() == &source) continue;
                // The source may be an ancestor whose keys a callback of this write changes: read it again.
                key = source.FindOwnKey(name);
                if (key != nullptr && !key->mValue.IsEmpty())
                    local->SetValue(holder, key->mValue.GetDataPtr(), key->mValue.GetType());
            }
        }
    }
    if (!importParentsContents && !addParents) return;

    // The source's parent list is copied first: adding parents to this set may run callbacks.
    ParentList parents(source.mParentList);
    for (const ParentInfo& parent : parents) {
        const Handle<PropertySet>& handle = parent.mhParent;
        if (importParentsContents) {
            // The parent's keys fill only what this set and its ancestors lack.
            if (PropertySet* set = ResolveParent(handle))
                ImportFrom(*set, true, addParents, filter, false, visited);
        }
        if (!addParents) continue;
        PropertySet* set = ResolveParent(handle);
        if (set == this) continue;
        bool known = false;
        for (const ParentInfo& mine : mParentList) {
            ResolveParent(mine.mhParent);  // an existing parent is loaded so that it compares by object
            if (mine.mhParent.EqualTo(handle)) {
                known = true;
                break;
            }
        }
        if (known) continue;
        if (filterSet != nullptr && !handle.EqualTo(filter)) continue;
        if (set != nullptr && HasFlag(set->mPropertyFlags, eGeneratedSet)) continue;
        AddParent(handle, false, false, false, false);
    }
}

bool PropertySet::ImportNewKeysAndUpdateTypes(const PropertySet& source) {
    if (HasFlag(source.mPropertyFlags, eGeneratedSet)) return false;
    bool changed = false;
    KeyNames names;
    if (!names.Fill(source.mKeyMap)) return false;
    for (const Symbol& name : names) {
        const KeyInfo* key = source.FindOwnKey(name);
        if (key == nullptr || key->mValue.IsEmpty() || key->mValue.GetDataPtr() == nullptr) continue;
        const MetaClassDescription* type = key->mValue.GetType();
        if (!ExistKey(name, true)) {
            KeyInfo* local;
            PropertySet* holder;
            GetKeyInfo(name, local, holder, eKeyCreate);
            if (local == nullptr) continue;
            key = source.FindOwnKey(name);  // the write above may have run callbacks
            if (key == nullptr || key->mValue.IsEmpty()) continue;
            local->SetValue(holder, key->mValue.GetDataPtr(), key->mValue.GetType());
            changed = true;
            continue;
        }
        KeyInfo* current;
        PropertySet* holder;
        GetKeyInfo(name, current, holder, eKeySearchParents);
        const MetaClassDescription* currentType = current != nullptr ? current->mValue.GetType() : nullptr;
        if (currentType == type) continue;  // same type: the value stays
        const void* currentValue = current != nullptr ? current->mValue.GetDataPtr() : nullptr;
        void* converted = type->New();
        if (converted == nullptr) continue;  // no memory for the new value
        // A key without a value converts from nothing: the new type's default value.
        if (currentValue != nullptr && currentType != nullptr) {
            Meta::ConvertFromInfo info;
            info.mpSource = currentValue;
            info.mpSourceDescription = currentType;
            PerformMetaOperation(converted, type, nullptr, eMetaOpConvertFrom,
                                 &Meta::MetaOperation_ConvertFrom, &info);
        }
        KeyInfo* local;
        GetKeyInfo(name, local, holder, eKeyCreate);
        if (local != nullptr) {
            local->SetValue(this, converted, type);
            changed = true;
        }
        type->Delete(converted);
    }
    return changed;
}

int PropertySet::RemoveRedundantKeys() {
    KeyNames names;
    if (!names.Fill(mKeyMap)) return 0;
    int removed = 0;
    for (const Symbol& name : names) {
        const KeyInfo* key = FindOwnKey(name);
        if (key == nullptr || key->mValue.IsEmpty() || key->mValue.GetDataPtr() == nullptr) continue;
        if ((static_cast<uint32_t>(key->mFlags.mFlags) & KeyInfo::eScriptReference) != 0) continue;
        const MetaClassDescription* type = key->mValue.GetType();
        for (const ParentInfo& parent : mParentList) {
            PropertySet* set = ResolveParent(parent.mhParent);
            if (set == nullptr || set == this) continue;
            KeyInfo* inherited;
            PropertySet* holder;
            set->GetKeyInfo(name, inherited, holder, eKeySearchParents);
            // Only a value of the same type can be compared with this key's.
            if (inherited == nullptr || inherited->mValue.GetType() != type) continue;
            const void* value = inherited->mValue.GetDataPtr();
            if (value == nullptr || !ValuesEqual(key->mValue.GetDataPtr(), value, type)) continue;
            RemoveKey(name);
            ++removed;
            break;
        }
    }
    return removed;
}
