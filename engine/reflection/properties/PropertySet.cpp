#include "reflection/properties/PropertySet.h"

#include <new>

#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"

namespace {

GPool& KeyInfoPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySetKeyInfo); }

}  // namespace

static_assert(sizeof(PropertySet) == MemoryPools::kPropertySetBlockSize, "the PropertySet pool holds one set per block");
static_assert(sizeof(PropertySet::KeyInfo) == MemoryPools::kPropertySetKeyInfoBlockSize,
              "the KeyInfo pool holds one key per block");
static_assert(sizeof(PropertySet::KeyCallbacks) == MemoryPools::kPropertySetKeyCallbacksBlockSize,
              "the KeyCallbacks pool holds one node per block");

// The sets met by one search through parents: a shared ancestor, or a cycle that arrived through files,
// is entered once. Small searches stay in the inline slots.
class PropertySet::SearchVisits {
public:
    SearchVisits() = default;
    SearchVisits(const SearchVisits&) = delete;
    SearchVisits& operator=(const SearchVisits&) = delete;
    ~SearchVisits() { delete[] mpMore; }

    // False when `set` was met before; otherwise remembers it.
    bool Enter(const PropertySet* set) {
        for (int i = 0; i < mCount; ++i)
            if (At(i) == set) return false;
        if (mCount == kInline + mMoreCapacity) {
            const int capacity = mMoreCapacity == 0 ? 16 : mMoreCapacity * 2;
            auto* more = new (std::nothrow) const PropertySet*[capacity];
            if (more == nullptr) return false;  // out of memory: search no further
            for (int i = 0; i < mMoreCapacity; ++i) more[i] = mpMore[i];
            delete[] mpMore;
            mpMore = more;
            mMoreCapacity = capacity;
        }
        if (mCount < kInline) {
            mInline[mCount] = set;
        } else {
            mpMore[mCount - kInline] = set;
        }
        ++mCount;
        return true;
    }

private:
    static constexpr int kInline = 16;
    const PropertySet* At(int i) const { return i < kInline ? mInline[i] : mpMore[i - kInline]; }

    const PropertySet* mInline[kInline];
    const PropertySet** mpMore = nullptr;
    int mCount = 0;
    int mMoreCapacity = 0;
};

// --- KeyInfo ---

PropertySet::KeyInfo::KeyInfo(const PropertySet* owner, const Symbol& key) : mKeyName(key) {
    if (owner != nullptr && (owner->mPropertyFlags.mFlags & eGeneratedSet) != 0) mFlags.mFlags = eFromGeneratedSet;
}

PropertySet::KeyInfo::KeyInfo(const KeyInfo& other)
    : IntrusiveSetHook(), mFlags(other.mFlags.mFlags & eFromGeneratedSet), mKeyName(other.mKeyName), mValue(other.mValue) {}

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

String PropertySet::GetPropertySetKeyHandleName(const HandleObjectInfo*, const Symbol&) { return String(); }

// --- Life ---

PropertySet::PropertySet(const PropertySet& other) { *this = other; }

PropertySet& PropertySet::operator=(const PropertySet& other) {
    if (this == &other) return *this;
    constexpr int32_t kCopied = static_cast<int32_t>(eEmbeddedSet | eImmediateCallbacks);
    mPropertyFlags.mFlags = (mPropertyFlags.mFlags & ~kCopied) | (other.mPropertyFlags.mFlags & kCopied);
    ImportKeysValuesAndParents(other, false, true, Handle<PropertySet>(), true);
    return *this;
}

PropertySet::~PropertySet() {
    ClearParents(eClearDestructor);
    ClearChildren();
    ClearKeys(true);
    if (IsMemberOfModifiedList()) RemoveFromModifiedList();
}

void PropertySet::Clear(eClearContext context) {
    ClearParents(context);
    ClearChildren();
    ClearKeys(true);
}

// --- Lookup ---

PropertySet* PropertySet::ResolveParent(const HandleBase& handle) {
    // GetObject stamps the record, loads a named resource that is not loaded, and answers null for a
    // record of another type, an unnamed record, or a failed load.
    return static_cast<const Handle<PropertySet>&>(handle).GetObject();
}

PropertySet::KeyInfo* PropertySet::SearchParents(const Symbol& key, PropertySet*& holder, SearchVisits& visited) const {
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || !visited.Enter(set)) continue;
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
    if ((flags & eKeySearchParents) && !mParentList.empty()) {
        SearchVisits visited;
        visited.Enter(this);
        info = SearchParents(key, holder, visited);
        if (info == nullptr) holder = nullptr;
    }
}

PropertySet::KeyInfo* PropertySet::CreateKeyInfo(const Symbol& key) {
    void* block = KeyInfoPool().Alloc(sizeof(KeyInfo), "PropertySet::KeyInfo");
    if (block == nullptr) return nullptr;
    KeyInfo* info = new (block) KeyInfo(this, key);
    mKeyMap.Insert(*info);
    MarkModified(eModKeyCreated, this, info);
    return info;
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

void* PropertySet::FindTypedValuePtr(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode) {
    if (KeyInfo* info = FindOwnKey(key)) {
        if (info->mValue.IsEmpty() || !TypeMatches(info->mValue.GetType(), type)) return nullptr;
        return info->mValue.GetDataPtr();
    }
    if (mode == eSearchOwn) return nullptr;
    // Unlike FindTypedValue, a parent whose key has another type is passed over.
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || set == this) continue;
        if (void* p = set->FindTypedValuePtr(key, type, eSearchParents)) return p;
    }
    return nullptr;
}

void* PropertySet::GetBlindKeyValue(const Symbol& key, bool searchParents) {
    if (KeyInfo* info = FindOwnKey(key)) return info->mValue.GetDataPtr();
    if (!searchParents) return nullptr;
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || set == this) continue;
        if (void* p = set->GetBlindKeyValue(key, true)) return p;
    }
    return nullptr;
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
    KeyInfo* info = FindOwnKey(key);
    if (info == nullptr) return false;
    MarkModified(eModKeyRemoved, this, info);
    mKeyMap.Erase(*info);
    DestroyKey(info);
    return true;
}

// --- Removal ---

void PropertySet::DestroyKey(KeyInfo* info) {
    info->~KeyInfo();
    KeyInfoPool().Free(info);
}

void PropertySet::ClearKeys(bool alsoCallbacks) {
    if (alsoCallbacks) ClearKeyCallbacks();
    mKeyMap.ClearAndDispose([this](KeyInfo* info) { DestroyKey(info); });
}
