#include "reflection/properties/PropertySet.h"

#include <algorithm>
#include <new>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"

bool PropertySet::sCallCallbacksOnUnchangedSets = false;

namespace {

GPool& KeyInfoPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySetKeyInfo); }

bool Contains(const std::vector<const PropertySet*>& sets, const PropertySet* set) {
    return std::find(sets.begin(), sets.end(), set) != sets.end();
}

}  // namespace

// The KeyInfo pool's blocks are 40 bytes.
static_assert(sizeof(PropertySet::KeyInfo) <= 40, "a KeyInfo must fit a block of its pool");

// --- KeyInfo ---

PropertySet::KeyInfo::KeyInfo(const PropertySet* owner, const Symbol& key) : mKeyName(key) {
    if (owner != nullptr && (owner->mPropertyFlags.mFlags & eGeneratedSet) != 0) mFlags.mFlags = eFromGeneratedSet;
}

PropertySet::KeyInfo::KeyInfo(const KeyInfo& other)
    : mFlags(other.mFlags.mFlags & eFromGeneratedSet), mKeyName(other.mKeyName), mValue(other.mValue) {}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* src, const MetaClassDescription* type) {
    // An equal value of a type that compares values changes nothing.
    if (!sCallCallbacksOnUnchangedSets && src != nullptr && type == mValue.GetType() && mValue.GetDataPtr() != nullptr) {
        if (MetaOperation equivalence = type->GetOperationSpecialization(eMetaOpEquivalence)) {
            Meta::EquivalenceInfo info;
            info.mpOther = const_cast<void*>(src);
            equivalence(mValue.GetDataPtr(), type, nullptr, &info);
            if (info.mbEqual) return true;
        }
    }
    // Embedded-set caching and container change callbacks attach and detach here once they exist; until
    // then a value needs nothing beyond its own copy.
    mValue.SetData(src, type);

    // A resource whose keys change at run time stays in memory.
    HandleObjectInfo* info = owner->mpHandleObjectInfo;
    if (info != nullptr && !info->IsAnonymous() && !info->HasFlags(HandleObjectInfo::eNotUnloadable)) {
        info->LockAsNotUnloadable(true);
        owner->mPropertyFlags.mFlags |= static_cast<int32_t>(eLockedByKeyChange);
    }
    owner->MarkModified(eModValueChanged, owner, this);
    return true;
}

// --- Life ---

PropertySet::PropertySet(const PropertySet& other) { *this = other; }

PropertySet& PropertySet::operator=(const PropertySet& other) {
    if (this == &other) return *this;
    constexpr int32_t kCopied = static_cast<int32_t>(eEmbeddedSet | eImmediateCallbacks);
    mPropertyFlags.mFlags = (mPropertyFlags.mFlags & ~kCopied) | (other.mPropertyFlags.mFlags & kCopied);
    for (const auto& [hash, key] : other.mKeyMap) {
        if (key->mValue.IsEmpty()) continue;
        KeyInfo* local = FindOwnKey(key->mKeyName);
        if (local == nullptr) local = CreateKeyInfo(key->mKeyName);
        if (local != nullptr) local->SetValue(this, key->mValue.GetDataPtr(), key->mValue.GetType());
    }
    for (const ParentInfo& parent : other.mParentList) {
        if (!IsMyParent(parent.mhParent, false)) AddParent(parent.mhParent);
    }
    return *this;
}

PropertySet::~PropertySet() {
    ClearParents();
    // Children forget this set: drop their parent entries that name it.
    for (PropertySet* child : mChildList) {
        auto& parents = child->mParentList;
        parents.erase(std::remove_if(parents.begin(), parents.end(),
                                     [this](const ParentInfo& p) {
                                         HandleObjectInfo* info = p.mhParent.GetHandleObjectInfo();
                                         return info != nullptr && info->mpObject.load() == this;
                                     }),
                      parents.end());
    }
    mChildList.clear();
    ClearKeys(true);
}

// --- Lookup ---

PropertySet::KeyInfo* PropertySet::FindOwnKey(const Symbol& key) const {
    auto it = mKeyMap.find(key.mCrc64);
    return it == mKeyMap.end() ? nullptr : it->second;
}

PropertySet* PropertySet::ResolveParent(const Handle<PropertySet>& handle) {
    // GetObject stamps the record, loads a named resource that is not loaded, and answers null for a
    // record of another type, an unnamed record, or a failed load.
    return handle.GetObject();
}

PropertySet::KeyInfo* PropertySet::SearchParents(const Symbol& key, PropertySet*& holder,
                                                 std::vector<const PropertySet*>& visited) const {
    visited.push_back(this);
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || Contains(visited, set)) continue;
        if (KeyInfo* info = set->FindOwnKey(key)) {
            holder = set;
            return info;
        }
        if (KeyInfo* info = set->SearchParents(key, holder, visited)) return info;
    }
    return nullptr;
}

void PropertySet::GetKeyInfo(const Symbol& key, KeyInfo*& info, PropertySet*& holder, uint32_t flags) {
    info = FindOwnKey(key);
    holder = info ? this : nullptr;
    if (info != nullptr) return;
    if (flags & eKeyCreate) {
        info = CreateKeyInfo(key);
        holder = info ? this : nullptr;
        return;
    }
    if (flags & eKeySearchParents) {
        std::vector<const PropertySet*> visited;
        info = SearchParents(key, holder, visited);
        if (info == nullptr) holder = nullptr;
    }
}

PropertySet::KeyInfo* PropertySet::CreateKeyInfo(const Symbol& key) {
    void* block = KeyInfoPool().Alloc(sizeof(KeyInfo), "PropertySet::KeyInfo");
    if (block == nullptr) return nullptr;
    KeyInfo* info = new (block) KeyInfo(this, key);
    mKeyMap.emplace(key.mCrc64, info);
    MarkModified(eModKeyCreated, this, info);
    return info;
}

// --- Parents ---

void PropertySet::GetAncestors(std::vector<PropertySet*>& out) const {
    std::vector<const PropertySet*> visited{this};
    // Depth first, pre-order, each set once.
    struct Walk {
        static void Run(const PropertySet* set, std::vector<PropertySet*>& out, std::vector<const PropertySet*>& seen) {
            for (const ParentInfo& parent : set->mParentList) {
                PropertySet* p = ResolveParent(parent.mhParent);
                if (p == nullptr || Contains(seen, p)) continue;
                seen.push_back(p);
                out.push_back(p);
                Run(p, out, seen);
            }
        }
    };
    Walk::Run(this, out, visited);
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& parent, bool recursive) const {
    for (const ParentInfo& p : mParentList)
        if (p.mhParent.EqualTo(parent)) return true;
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return false;
    if (set == this) return true;
    if (!recursive) return false;
    std::vector<PropertySet*> ancestors;
    GetAncestors(ancestors);
    return std::find(ancestors.begin(), ancestors.end(), set) != ancestors.end();
}

bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool addToFront) {
    PropertySet* set = ResolveParent(parent);
    if (set == nullptr) return true;
    if (IsMyParent(parent, true)) return false;
    // The other kind of cycle: this set is already an ancestor of the new parent.
    std::vector<PropertySet*> theirs;
    set->GetAncestors(theirs);
    if (std::find(theirs.begin(), theirs.end(), this) != theirs.end()) return false;

    set->mChildList.push_back(this);
    ParentInfo info{parent};
    if (addToFront) {
        mParentList.insert(mParentList.begin(), info);
    } else {
        mParentList.push_back(info);
    }
    MarkModified(eModParentAdded, nullptr, nullptr);
    return true;
}

void PropertySet::RemoveChild(PropertySet* child) {
    auto it = std::find(mChildList.begin(), mChildList.end(), child);
    if (it != mChildList.end()) mChildList.erase(it);
}

void PropertySet::ClearParents() {
    for (const ParentInfo& parent : mParentList) {
        // Unregister without loading: only a loaded parent can list this set.
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info == nullptr) continue;
        if (auto* set = static_cast<PropertySet*>(info->mpObject.load())) {
            if (info->mpClassDescription == MetaClassDescription_Typed<PropertySet>::GetDescriptionAddress())
                set->RemoveChild(this);
        }
    }
    mParentList.clear();
}

// --- Queries ---

int PropertySet::GetNumKeys(bool withAncestors) const {
    int n = static_cast<int>(mKeyMap.size());
    if (!withAncestors) return n;
    std::vector<PropertySet*> ancestors;
    GetAncestors(ancestors);
    for (const PropertySet* set : ancestors) n += static_cast<int>(set->mKeyMap.size());
    return n;
}

bool PropertySet::ExistKey(const Symbol& key, bool searchParents) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, searchParents ? eKeySearchParents : eKeyOwnOnly);
    return info != nullptr;
}

// --- Typed values ---

bool PropertySet::TypeMatches(const MetaClassDescription* held, const MetaClassDescription* wanted) {
    if (held == wanted) return true;
    return held != nullptr && wanted != nullptr && (held->mClassFlags.load() & eClassFlagScriptEnum) != 0 &&
           (wanted->mClassFlags.load() & eClassFlagScriptEnum) != 0;
}

void PropertySet::SetKeyValueBlind(const Symbol& key, const void* value, const MetaClassDescription* type,
                                   bool overwrite) {
    if (!overwrite && ExistKey(key, true)) return;
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, eKeyCreate);
    if (info != nullptr) info->SetValue(this, value, type);
}

const void* PropertySet::FindTypedValue(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode) {
    KeyInfo* info;
    PropertySet* holder;
    // The first holder decides: a parent's key of another type fails even when a later parent would match.
    GetKeyInfo(key, info, holder, mode == eSearchParents ? eKeySearchParents : eKeyOwnOnly);
    if (info == nullptr || info->mValue.IsEmpty() || !TypeMatches(info->mValue.GetType(), type)) return nullptr;
    return info->mValue.GetDataPtr();
}

void* PropertySet::FindTypedValuePtrIn(const Symbol& key, const MetaClassDescription* type,
                                       std::vector<const PropertySet*>& visited) {
    visited.push_back(this);
    if (KeyInfo* info = FindOwnKey(key)) {
        if (info->mValue.IsEmpty() || !TypeMatches(info->mValue.GetType(), type)) return nullptr;
        return info->mValue.GetDataPtr();
    }
    // Unlike FindTypedValue, a parent whose key has another type is passed over.
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || Contains(visited, set)) continue;
        if (void* p = set->FindTypedValuePtrIn(key, type, visited)) return p;
    }
    return nullptr;
}

void* PropertySet::FindTypedValuePtr(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode) {
    if (mode == eSearchOwn) {
        KeyInfo* info = FindOwnKey(key);
        if (info == nullptr || info->mValue.IsEmpty() || !TypeMatches(info->mValue.GetType(), type)) return nullptr;
        return info->mValue.GetDataPtr();
    }
    std::vector<const PropertySet*> visited;
    return FindTypedValuePtrIn(key, type, visited);
}

void* PropertySet::GetBlindKeyValue(const Symbol& key, bool searchParents) {
    if (KeyInfo* info = FindOwnKey(key)) return info->mValue.GetDataPtr();
    if (!searchParents) return nullptr;
    KeyInfo* info;
    PropertySet* holder;
    std::vector<const PropertySet*> visited;
    info = SearchParents(key, holder, visited);
    return info ? info->mValue.GetDataPtr() : nullptr;
}

const MetaClassDescription* PropertySet::GetKeyMetaClassDescription(const Symbol& key) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, eKeySearchParents);
    return info ? info->mValue.GetType() : nullptr;
}

void* PropertySet::CreateKey(const Symbol& key, const MetaClassDescription* type) {
    // An existing key keeps its value, and nothing is recorded.
    if (KeyInfo* existing = FindOwnKey(key)) return existing->mValue.GetDataPtr();
    KeyInfo* info = CreateKeyInfo(key);
    if (info == nullptr) return nullptr;
    info->SetValue(this, nullptr, type);
    return info->mValue.GetDataPtr();
}

void PropertySet::CreateKeyIfDoesntExist(const Symbol& key, const MetaClassDescription* type) {
    if (!ExistKey(key, true)) CreateKey(key, type);
}

PropertySet::KeyInfo* PropertySet::PromoteKeyToLocal(const Symbol& key) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, eKeySearchParents);
    if (info == nullptr || holder == this) return info;
    KeyInfo* local = CreateKeyInfo(key);
    if (local == nullptr) return nullptr;
    // An inherited embedded set becomes an empty local set inheriting from it once embedded sets have
    // handles; until then it is copied like any other value.
    if (!info->mValue.IsEmpty()) local->SetValue(this, info->mValue.GetDataPtr(), info->mValue.GetType());
    return local;
}

void PropertySet::MarkKeyModified(const Symbol& key) {
    KeyInfo* info;
    PropertySet* holder;
    GetKeyInfo(key, info, holder, eKeySearchParents);
    if (info != nullptr) MarkModified(eModValueChanged, this, info);
}

bool PropertySet::RemoveKey(const Symbol& key) {
    auto it = mKeyMap.find(key.mCrc64);
    if (it == mKeyMap.end()) return false;
    // A key whose callbacks are running is removed when they return, once key callbacks exist.
    KeyInfo* info = it->second;
    MarkModified(eModKeyRemoved, this, info);
    mKeyMap.erase(it);
    DestroyKey(info);
    return true;
}

// --- Removal ---

void PropertySet::DestroyKey(KeyInfo* info) {
    // Embedded-set cache entries and container change callbacks are dropped here once they exist.
    info->~KeyInfo();
    KeyInfoPool().Free(info);
}

void PropertySet::ClearKeys(bool /*alsoCallbacks*/) {
    // Key-callback nodes are dropped here (with true) once key callbacks exist.
    std::map<uint64_t, KeyInfo*> keys;
    keys.swap(mKeyMap);
    for (auto& [hash, info] : keys) DestroyKey(info);
}

// --- Change recording ---

void PropertySet::MarkModified(uint32_t reason, PropertySet* /*source*/, KeyInfo* /*key*/) {
    // Change delivery will queue the set, tell the children that inherit the key, and run immediate
    // callbacks from here. With nothing registered, a change leaves its reason in the set.
    mModifiedFlags |= reason;
}

void PropertySet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PropertySet>(d, {.mpExtension = "prop"});
}
