#include "reflection/properties/PropertySet.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "containers/ContainerInterface.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySetSearchVisits.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

GPool& KeyInfoPool() { return MemoryPools::GetClassPool(MemoryPools::ePropertySetKeyInfo); }

const MetaClassDescription* SetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

// The container inside a value of `type`, or null when the type is no container.
ContainerInterface* AsContainer(void* value, const MetaClassDescription* type) {
    const MetaClassDescription* base = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    if (value == nullptr || type == nullptr || type == SetType() || !type->IsDerivedFrom(base)) return nullptr;
    return static_cast<ContainerInterface*>(type->CastToBase(value, base));
}

bool IsNamed(const HandleObjectInfo* info) { return info != nullptr && !info->IsAnonymous(); }

// Numbers the names given to handle information that outlives the set it named.
std::atomic<uint64_t> gInvalidatedNameCounter{0};

}  // namespace

static_assert(sizeof(PropertySet) == MemoryPools::kPropertySetBlockSize, "the PropertySet pool holds one set per block");
static_assert(sizeof(PropertySet::KeyInfo) == MemoryPools::kPropertySetKeyInfoBlockSize,
              "the KeyInfo pool holds one key per block");
static_assert(sizeof(PropertySet::KeyCallbacks) == MemoryPools::kPropertySetKeyCallbacksBlockSize,
              "the KeyCallbacks pool holds one node per block");


// --- KeyInfo ---

PropertySet::KeyInfo::KeyInfo(const PropertySet* owner, const Symbol& key) : mKeyName(key) {
    if (owner != nullptr && (owner->mPropertyFlags.mFlags & eGeneratedSet) != 0) mFlags.mFlags = eFromGeneratedSet;
}

PropertySet::KeyInfo::KeyInfo(const KeyInfo& other)
    : IntrusiveSetHook(), mFlags(other.mFlags.mFlags & eFromGeneratedSet), mKeyName(other.mKeyName), mValue(other.mValue) {
    SetScriptBytes(other.mScriptBytes);
}

namespace {
// Keys are copied and destroyed on any thread (a set copied for a save, a load's set dropped).
std::atomic<int64_t> gScriptBytesTotal{0};
}  // namespace

void PropertySet::KeyInfo::SetScriptBytes(uint32_t bytes) {
    if (bytes == mScriptBytes) return;
    gScriptBytesTotal.fetch_add(static_cast<int64_t>(bytes) - static_cast<int64_t>(mScriptBytes),
                                std::memory_order_relaxed);
    mScriptBytes = bytes;
}

int64_t PropertySet::KeyInfo::GetScriptBytesTotal() {
    return gScriptBytesTotal.load(std::memory_order_relaxed);
}

bool PropertySet::KeyInfo::SetValue(PropertySet* owner, const void* src, const MetaClassDescription* type) {
    // An equal value of a type that compares values changes nothing.
    if (!sCallCallbacksOnUnchangedSets && src != nullptr && type == mValue.GetType() && mValue.GetDataPtr() != nullptr) {
        if (MetaOperation equivalence = type->GetEquivalenceOperation()) {
            Meta::EquivalenceInfo info;
            info.mpOther = const_cast<void*>(src);
            equivalence(mValue.GetDataPtr(), type, nullptr, &info);
            if (info.mbEqual) return true;
        }
    }
    owner->DetachValue(this);
    if (ValueGoingHook hook = spValueGoingHook.load(std::memory_order_acquire); hook && !mValue.IsEmpty())
        hook(mValue.GetDataPtr(), mValue.GetType());
    SetScriptBytes(0);
    StoreValue(owner, src, type);
    owner->MarkModified(eModValueChanged, owner, this);
    return true;
}

void PropertySet::KeyInfo::StoreValue(PropertySet* owner, const void* src, const MetaClassDescription* type) {
    mValue.SetData(src, type);
    owner->AttachValue(this);
    KeepOwnerLoaded(owner);
}

void PropertySet::KeyInfo::KeepOwnerLoaded(PropertySet* owner) {
    HandleObjectInfo* info = owner->mpHandleObjectInfo;
    if (IsNamed(info) && !info->HasFlags(HandleObjectInfo::eNotUnloadable)) {
        info->LockAsNotUnloadable(true);
        owner->mPropertyFlags.mFlags |= static_cast<int32_t>(eLockedByKeyChange);
    }
}

MetaOpResult PropertySet::KeyInfo::Meta_ObjectState_PropertySet_KeyInfo(void* obj, const MetaClassDescription*,
                                                                        const MetaMemberDescription*, void* userData) {
    auto* key = static_cast<KeyInfo*>(obj);
    void* value = key->mValue.GetDataPtr();
    const MetaClassDescription* type = key->mValue.GetType();
    if (value == nullptr || type == nullptr) return eMetaOpResultNotHandled;
    return PerformMetaOperation(value, type, nullptr, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, userData);
}

String PropertySet::GetPropertySetKeyHandleName(const HandleObjectInfo* owner, const Symbol& key) {
    if (owner == nullptr) return String();
    char text[80];
    std::snprintf(text, sizeof text, "%" PRIu64 "-%" PRIu64 " Embedded Properties", owner->mObjectName.mCrc64,
                  key.mCrc64);
    return String(text);
}

void PropertySet::DetachValue(KeyInfo* info) {
    void* value = info->mValue.GetDataPtr();
    const MetaClassDescription* type = info->mValue.GetType();
    if (value == nullptr) return;
    if (type == SetType()) {
        if (!IsNamed(mpHandleObjectInfo)) return;
        // The entry is found by the embedded set's own record when it knows it, else by the derived name.
        const HandleObjectInfo* own = static_cast<PropertySet*>(value)->mpHandleObjectInfo;
        HandleObjectInfo::UncacheEmbeddedObject(
            own != nullptr ? own->mObjectName : Symbol(GetPropertySetKeyHandleName(mpHandleObjectInfo, info->mKeyName)));
        return;
    }
    if ((mPropertyFlags.mFlags & eRuntimeSet) == 0) return;
    if (ContainerInterface* container = AsContainer(value, type)) container->mChangeCallbacks.RemoveCallbacks(this);
}

void PropertySet::AttachValue(KeyInfo* info) {
    void* value = info->mValue.GetDataPtr();
    const MetaClassDescription* type = info->mValue.GetType();
    if (value == nullptr) return;
    if (type == SetType()) {
        if (!IsNamed(mpHandleObjectInfo)) return;
        auto* embedded = static_cast<PropertySet*>(value);
        const Symbol name(GetPropertySetKeyHandleName(mpHandleObjectInfo, info->mKeyName));
        if (HandleObjectInfo* cached = HandleObjectInfo::AddEmbeddedCachedObject(name, embedded, SetType())) {
            embedded->SetHandleToSelf(cached);
            cached->ModifyHandleCount(-1);  // the registration's own handle is not kept
        }
        embedded->mPropertyFlags.mFlags |= static_cast<int32_t>(eEmbeddedSet);
        return;
    }
    if ((mPropertyFlags.mFlags & eRuntimeSet) == 0) return;
    if (ContainerInterface* container = AsContainer(value, type)) {
        // Null when the function pool is exhausted: the container then reports no edits.
        auto* callback = new MethodOptimizedImpl<PropertySet, void(ContainerInterface*)>(
            this, &PropertySet::EmbeddedContainerKeyChanged);
        if (callback != nullptr) container->mChangeCallbacks.AddCallbackBase(callback);
    }
}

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
    // A pending asynchronous save still reads this set: wait for it. Its completion callback, run by the
    // wait on this thread, empties the handle. A callback the wait could not run here (another thread's,
    // or one never queued) is claimed, so that it cannot reach this set later, and the handle let go.
    while (!mAsyncSaveJob.IsEmpty()) {
        JobCallbacks* callbacks = JobCallbacks::Get();
        JobCallbacks::Waitable* pending = mAsyncSaveJob._Get();
        if (callbacks != nullptr) callbacks->Cancel(mAsyncSaveJob, 0);
        if (mAsyncSaveJob._Get() == pending) {
            pending->mpFunction.exchange(nullptr, std::memory_order_acq_rel);
            mAsyncSaveJob.Clear();
        }
    }
    if (mPropertyFlags.mFlags & eScriptReferenced) ReleaseScriptReferences();
    ClearParents(eClearDestructor);
    ClearChildren();
    if (mPropertyFlags.mFlags & eScriptReferenced) ReleaseScriptReferences();
    ClearKeys(true);
    DetachFromCallbackPasses();
    if (IsMemberOfModifiedList()) RemoveFromModifiedList();
    if (mpHandleObjectInfo != nullptr && (mPropertyFlags.mFlags & eOwnHandleInfo) != 0) ReleaseOwnHandleInfo();
    mpHandleObjectInfo = nullptr;
    delete[] mpAncestryFilter;
    delete[] mpStaged;
    KeyHashIndex::Free(mpKeyIndex);
    KeyHashIndex::Free(mpCallbacksIndex);
}

void PropertySet::ReleaseScriptReferences() {
    if (spReleaseScriptReferences) spReleaseScriptReferences(this);
    mPropertyFlags.mFlags &= ~static_cast<int32_t>(eScriptReferenced);
}

void PropertySet::ReleaseOwnHandleInfo() {
    HandleObjectInfo* info = mpHandleObjectInfo;
    mpHandleObjectInfo = nullptr;
    // (Script objects bound to the record would be destroyed here; scripts hold none yet.)
    if (info->mHandleCount.load(std::memory_order_acquire) >= 3) {
        // Others still hold the record: it becomes a failed resource under a fresh name, so that the old name
        // can be loaded afresh.
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%" PRIu64 ".prop", ++gInvalidatedNameCounter);
        Symbol name = info->mObjectName;
        name.Concat("_INVALID_");
        name.Concat(suffix);
        info->SetHandleObjectPointer(nullptr);
        info->mFlags.fetch_and(~static_cast<uint32_t>(HandleObjectInfo::eLoaded));
        info->NoteLoadFailed();
        if (HandleObjectInfoCache::smSingleton != nullptr) {
            HandleObjectInfoCache::smSingleton->RenameCachedObject(info, name);
        } else {
            info->SetObjectName(name);
        }
    } else {
        // The record must not keep pointing at this set while the cache may still hold it.
        info->SetHandleObjectPointer(nullptr);
    }
    info->ModifyHandleCount(-1);  // the count GetHandle took
}

void PropertySet::Clear(eClearContext context) {
    ClearParents(context);
    ClearChildren();
    if (mPropertyFlags.mFlags & eScriptReferenced) ReleaseScriptReferences();
    ClearKeys(true);
}

// --- Lookup ---

PropertySet* PropertySet::ResolveParent(const HandleBase& handle) {
    // GetObject stamps the record, loads a named resource that is not loaded, and answers null for a
    // record of another type, an unnamed record, or a failed load.
    return static_cast<const Handle<PropertySet>&>(handle).GetObject();
}

namespace {

// Advanced by every key created and parent added; with a handle records' install count it stamps the
// ancestry filters. Keys are created on loader threads too, hence the atomic.
std::atomic<uint32_t> sgAncestryEpoch{1};

// A built filter holds only while no record it resolved through gets another object, which only an
// install into an existing record does: a new record is never a parent handle's record. A walk that found
// no filter is retried after any install at all, since a new record may be the object it lacked.
uint64_t AncestryStamp(bool built) {
    const uint32_t installs = built ? HandleObjectInfo::smObjectReinstallCount.load(std::memory_order_relaxed)
                                    : HandleObjectInfo::smObjectInstallCount.load(std::memory_order_relaxed);
    return (uint64_t{sgAncestryEpoch.load(std::memory_order_relaxed)} << 32) | installs;
}

// Advanced by every key linked or destroyed and every edit of a parent list (KeyLookupStamp).
std::atomic<uint32_t> sgKeyLookupVersion{1};

}  // namespace

void PropertySet::NoteAncestryChanged() { sgAncestryEpoch.fetch_add(1, std::memory_order_relaxed); }

void PropertySet::NoteKeyLookupChanged() { sgKeyLookupVersion.fetch_add(1, std::memory_order_relaxed); }

uint64_t PropertySet::KeyLookupStamp() {
    return (uint64_t{sgKeyLookupVersion.load(std::memory_order_relaxed)} << 32) |
           HandleObjectInfo::smObjectInstallCount.load(std::memory_order_relaxed);
}

bool PropertySet::NoteKeyInDescendants(uint64_t hash) {
    // A filter only ever needs the key's bit added: setting it in every descendant's filter keeps them all
    // valid, where a new stamp would make each rebuild. A large family (or a cycle's worth of visits)
    // takes the new stamp instead, so the walk stays short.
    constexpr int kMaxVisits = 64;
    PropertySet* visited[kMaxVisits];
    int count = 0;
    int next = 0;
    visited[count++] = this;
    while (next < count) {
        for (PropertySet* child : visited[next++]->mChildList) {
            if (child == nullptr || std::find(visited, visited + count, child) != visited + count) continue;
            if (count == kMaxVisits) {
                NoteAncestryChanged();
                return false;
            }
            visited[count++] = child;
        }
    }
    bool immediate = false;
    for (int i = 1; i < count; ++i) {
        PropertySet* set = visited[i];
        immediate |= (set->mPropertyFlags.mFlags & eImmediateCallbacks) != 0;
        if (set->mpAncestryFilter == nullptr) continue;
        const uint64_t index = hash >> set->mAncestryShift;
        set->mpAncestryFilter[index >> 6] |= uint64_t{1} << (index & 63);
    }
    return !immediate;
}

void PropertySet::NoteParentsChanged() {
    NoteKeyLookupChanged();
    // Stamp 0 is never taken (the epoch starts at 1), so the next search rebuilds this set's filter. A set
    // without children is nobody's ancestor: the other sets' filters stand.
    mAncestryStamp = 0;
    if (!mChildList.empty()) NoteAncestryChanged();
}

void PropertySet::RebuildAncestryFilter() {
    // The old filter's words serve again when the new one has the same size (the usual case: a stamp
    // changed, the ancestry did not grow much).
    uint64_t* old = mpAncestryFilter;
    const uint32_t oldShift = mAncestryShift;
    mpAncestryFilter = nullptr;
    mAncestryShift = 64;

    // The hashes of every key an ancestor holds, each ancestor resolved (and loaded) as a search would. The
    // usual ancestry's keys fit on the stack; a larger one spills into the heap.
    struct Hashes {
        uint64_t mInline[256];
        size_t mCount = 0;
        std::vector<uint64_t> mMore;
        void Add(uint64_t hash) {
            if (mCount < std::size(mInline))
                mInline[mCount++] = hash;
            else
                mMore.push_back(hash);
        }
        size_t Size() const { return mCount + mMore.size(); }
    };
    Hashes hashes;
    SearchVisits visited;
    visited.Enter(this);
    struct Walk {
        // False when the ancestry holds a parent that can change without the stamp changing.
        static bool Run(const PropertySet* set, Hashes& hashes, SearchVisits& visited) {
            for (const ParentInfo& parent : set->mParentList) {
                if (!parent.mbChildRegistered) return false;
                PropertySet* p = ResolveParent(parent.mhParent);
                if (p == nullptr) return false;
                if (!visited.Enter(p)) continue;
                for (const KeyInfo& key : p->mKeyMap) hashes.Add(key.mKeyName.mCrc64);
                if (!Run(p, hashes, visited)) return false;
            }
            return true;
        }
    };
    const bool filtered = Walk::Run(this, hashes, visited);
    // A rebuild started by a load inside the walk may have left a filter: this one replaces it.
    delete[] mpAncestryFilter;
    mpAncestryFilter = nullptr;
    mAncestryShift = 64;
    if (!filtered) {
        delete[] old;
        return;
    }

    uint32_t bits = 256;
    while (bits < 8 * hashes.Size() && bits < (1u << 20)) bits *= 2;
    uint32_t shift = 64;
    for (uint32_t b = bits; b > 1; b >>= 1) --shift;
    uint64_t* filter = nullptr;
    if (old != nullptr && oldShift == shift) {
        filter = old;
        std::memset(filter, 0, sizeof(uint64_t) * (bits / 64));
    } else {
        delete[] old;
        filter = new (std::nothrow) uint64_t[bits / 64]();
    }
    if (filter != nullptr) {  // out of memory: every search walks the parents
        auto note = [filter, shift](uint64_t hash) {
            const uint64_t index = hash >> shift;
            filter[index >> 6] |= uint64_t{1} << (index & 63);
        };
        for (size_t i = 0; i < hashes.mCount; ++i) note(hashes.mInline[i]);
        for (uint64_t hash : hashes.mMore) note(hash);
        mpAncestryFilter = filter;
        mAncestryShift = static_cast<uint16_t>(shift);
    }
}

bool PropertySet::AncestryMayHoldKey(uint64_t hash) {
    // The stamp is read before the rebuild: a load that the rebuild starts changes it, and the next
    // search rebuilds again.
    if (mAncestryStamp != AncestryStamp(mpAncestryFilter != nullptr)) {
        // A stale filter answers nothing. A rebuild walks every ancestor, which costs more than the few
        // searches most sets see after their parents change; only a set searched more often rebuilds.
        if (mStaleAncestrySearches < kStaleSearchesBeforeRebuild) {
            ++mStaleAncestrySearches;
            return true;
        }
        mStaleAncestrySearches = 0;
        const uint64_t built = AncestryStamp(true);
        const uint64_t missing = AncestryStamp(false);
        RebuildAncestryFilter();
        mAncestryStamp = mpAncestryFilter != nullptr ? built : missing;
    }
    if (mpAncestryFilter == nullptr) return true;
    const uint64_t index = hash >> mAncestryShift;
    return (mpAncestryFilter[index >> 6] >> (index & 63)) & 1;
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

// Inlined: GetKeyInfo runs it for every key a read creates.
[[gnu::always_inline]] inline PropertySet* PropertySet::KeyCreationTarget(const Symbol& key, KeyInfo*& found) {
    // Down the chain of redirects: the first set that holds the key, else the last set of the chain.
    // A chain that comes back to a set it passed ends before it.
    found = nullptr;
    PropertySet* target = this;
    PropertySet* passed[8] = {this};
    int count = 1;
    while (!target->mhKeyCreationRedirect.IsEmpty() && count < 8) {
        PropertySet* next = ResolveParent(target->mhKeyCreationRedirect);
        bool seen = next == nullptr;
        for (int i = 0; i < count && !seen; ++i) seen = passed[i] == next;
        if (seen) break;
        target = passed[count++] = next;
        if ((found = target->FindOwnKey(key)) != nullptr) return target;
    }
    return target;
}

void PropertySet::GetKeyInfoNotOwn(const Symbol& key, KeyInfo*& info, PropertySet*& holder, uint32_t flags) {
    if (flags & eKeyCreate) {
        PropertySet* target = KeyCreationTarget(key, info);
        if (info == nullptr) info = target->CreateKeyInfo(key);
        holder = info ? target : nullptr;
        return;
    }
    if ((flags & eKeySearchParents) && !mParentList.empty() && AncestryMayHoldKey(key.mCrc64)) {
        SearchVisits visited;
        visited.Enter(this);
        info = SearchParents(key, holder, visited);
        if (info == nullptr) holder = nullptr;
    }
}

void PropertySet::LinkKey(KeyInfo* info) {
    const uint64_t hash = info->mKeyName.mCrc64;
    NoteKeyLookupChanged();
    mKeyMap.Insert(*info);
    NoteKey(hash);
    ++mNumKeys;
    KeyCallbacks* node = FindCallbacks(info->mKeyName);
    if (node != nullptr) node->mpOwnKey = info;
    if (mpKeyIndex != nullptr) {
        // Out of memory for a larger index: lookups descend the tree until a later key builds one.
        if (!KeyHashIndex::Insert(mpKeyIndex, hash, info)) {
            KeyHashIndex::Free(mpKeyIndex);
            mpKeyIndex = nullptr;
            return;
        }
        if (node != nullptr) mpKeyIndex->FindSlot(hash)->mpAux = node;
        return;
    }
    // Built at the threshold, and retried at each power of two after a failure.
    if (mNumKeys < kKeyIndexFrom || (mNumKeys != kKeyIndexFrom && (mNumKeys & (mNumKeys - 1)) != 0)) return;
    KeyHashIndex* index = KeyHashIndex::Make(mNumKeys);
    if (index == nullptr) return;
    for (KeyInfo& key : mKeyMap) {
        KeyHashIndex::Insert(index, key.mKeyName.mCrc64, &key);  // room was made
        index->FindSlot(key.mKeyName.mCrc64)->mpAux = FindCallbacks(key.mKeyName);
    }
    mpKeyIndex = index;
}

void PropertySet::UnlinkKey(KeyInfo* info) {
    FoldStaged();
    if (KeyCallbacks* node = FindCallbacks(info->mKeyName)) node->mpOwnKey = nullptr;
    if (mpKeyIndex != nullptr) mpKeyIndex->Erase(info->mKeyName.mCrc64);
    mKeyMap.Erase(*info);
    --mNumKeys;
}

[[gnu::always_inline]] inline PropertySet::KeyInfo* PropertySet::AddKeyInfo(const Symbol& key, bool* quiet) {
    void* block = KeyInfoPool().Alloc(sizeof(KeyInfo), "PropertySet::KeyInfo");
    if (block == nullptr) return nullptr;
    KeyInfo* info = new (block) KeyInfo(this, key);
    LinkKey(info);
    // Only sets below this one can have seen the key missing.
    bool noImmediate = (mPropertyFlags.mFlags & eImmediateCallbacks) == 0;
    if (!mChildList.empty()) noImmediate &= NoteKeyInDescendants(key.mCrc64);
    if (quiet != nullptr) *quiet = noImmediate;
    return info;
}

PropertySet::KeyInfo* PropertySet::CreateKeyInfo(const Symbol& key) {
    KeyInfo* info = AddKeyInfo(key);
    if (info != nullptr) MarkModified(eModKeyCreated, this, info);
    return info;
}

void PropertySet::CreateKeyWithValue(const Symbol& key, const void* value, const MetaClassDescription* type) {
    bool quiet = false;
    KeyInfo* info = AddKeyInfo(key, &quiet);
    if (info == nullptr) return;
    // The creation and the first value are told apart only where a set of the family calls its callbacks
    // at once (a call between them sees the empty key), or where the value registers embedded objects.
    // Elsewhere telling them apart only walks the family twice, leaving the same marks and queue order.
    if (!quiet || type == SetType()) {
        MarkModified(eModKeyCreated, this, info);
        info->SetValue(this, value, type);
        return;
    }
    info->StoreValue(this, value, type);
    MarkModified(eModKeyCreated | eModValueChanged, this, info);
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
    KeyInfo* info = nullptr;
    if (mpKeyIndex != nullptr) {
        if (MayHoldKey(key.mCrc64)) {
            if (const KeyHashIndex::Slot* slot = mpKeyIndex->FindSlot(key.mCrc64)) {
                info = static_cast<KeyInfo*>(slot->mpItem);
                // The change is recorded on the key's callback node after the value is stored: its line
                // arrives meanwhile.
                if (slot->mpAux != nullptr) __builtin_prefetch(slot->mpAux, 1);
            }
        }
    } else {
        info = FindOwnKey(key);
    }
    PropertySet* holder = this;
    if (info == nullptr) {
        holder = KeyCreationTarget(key, info);
        if (info == nullptr) {
            holder->CreateKeyWithValue(key, value, type);
            return;
        }
    }
    info->SetValue(holder, value, type);
}

bool PropertySet::SetPlainKeyValue(const Symbol& key, const void* value, const MetaClassDescription* type,
                                   uint32_t size) {
    const uint64_t hash = key.mCrc64;
    const KeyHashIndex* index = mpKeyIndex;
    if (index == nullptr || !MayHoldKey(hash)) return false;
    const KeyHashIndex::Slot* slot = index->FindSlot(hash);
    if (slot == nullptr) return false;
    auto* info = static_cast<KeyInfo*>(slot->mpItem);
    auto* node = static_cast<KeyCallbacks*>(slot->mpAux);
    if (node != nullptr) __builtin_prefetch(node, 1);
    return WritePlainValue(info, node, true, value, type, size);
}

bool PropertySet::SetPlainValueOfOwnKey(KeyInfo* info, const void* value, const MetaClassDescription* type,
                                        uint32_t size) {
    return WritePlainValue(info, nullptr, false, value, type, size);
}

bool PropertySet::WritePlainValue(KeyInfo* info, KeyCallbacks* node, bool nodeKnown, const void* value,
                                  const MetaClassDescription* type, uint32_t size) {
    // A value of another type (or none), held in a heap block, a class whose size is not the value's, or a
    // script state watching values that go: the general write.
    if (info->mValue.GetType() != type) return false;
    void* held = info->mValue.GetInPlaceData();
    if (held == nullptr || type->mClassSize != size) return false;
    if (spValueGoingHook.load(std::memory_order_acquire) != nullptr) return false;
    if (!sCallCallbacksOnUnchangedSets) {
        if (MetaOperation equivalence = type->GetEquivalenceOperation()) {
            // The numbers' and bool's operation compares bytes: done here without the call.
            if (size < 9 && equivalence == Meta::kBytesEquivalenceBySize[size]) {
                // Fixed sizes, so that each comparison is one load and compare, not a library call.
                bool same = false;
                switch (size) {
                    case 1: same = std::memcmp(held, value, 1) == 0; break;
                    case 2: same = std::memcmp(held, value, 2) == 0; break;
                    case 4: same = std::memcmp(held, value, 4) == 0; break;
                    default: same = std::memcmp(held, value, 8) == 0; break;
                }
                if (same) return true;
            } else {
                Meta::EquivalenceInfo same;
                same.mpOther = const_cast<void*>(value);
                equivalence(held, type, nullptr, &same);
                if (same.mbEqual) return true;
            }
        }
    }
    // Nothing to destroy or attach for a trivially copyable value. The source may lie in the value itself:
    // it is read whole before the value is written.
    unsigned char copy[PropertyValue::kInPlaceSize];
    switch (size) {
        case 4:
            std::memcpy(copy, value, 4);
            std::memcpy(held, copy, 4);
            break;
        case 8:
            std::memcpy(copy, value, 8);
            std::memcpy(held, copy, 8);
            break;
        case 12:
            std::memcpy(copy, value, 12);
            std::memcpy(held, copy, 12);
            break;
        default:
            std::memcpy(copy, value, size);
            std::memcpy(held, copy, size);
            break;
    }
    // A named owner stays in memory; once it is locked a write only looks at its flags.
    if (const HandleObjectInfo* owner = mpHandleObjectInfo;
        owner != nullptr && !owner->HasFlags(HandleObjectInfo::eNotUnloadable))
        KeyInfo::KeepOwnerLoaded(this);
    if (!mChildList.empty() || (mPropertyFlags.mFlags & eImmediateCallbacks) != 0 ||
        mKeyCallbacksList.mpFirst == nullptr) {
        MarkModified(eModValueChanged, this, info);
        return true;
    }
    RecordOwnValueChange(nodeKnown ? node : FindCallbacks(info->mKeyName));
    return true;
}

const void* PropertySet::FindTypedValueInAncestry(const Symbol& key, const MetaClassDescription* type) {
    if (mParentList.empty() || !AncestryMayHoldKey(key.mCrc64)) return nullptr;
    // The first holder decides: a parent's key of another type fails even when a later parent would match.
    PropertySet* holder = nullptr;
    SearchVisits visited;
    visited.Enter(this);
    const KeyInfo* info = SearchParents(key, holder, visited);
    if (info == nullptr) return nullptr;
    const MetaClassDescription* held = info->mValue.GetType();
    if (held == nullptr || !TypeMatches(held, type)) return nullptr;
    return info->mValue.GetDataPtr();
}

void* PropertySet::FindTypedValuePtr(const Symbol& key, const MetaClassDescription* type, eParentSearchMode mode) {
    if (KeyInfo* info = FindOwnKey(key)) {
        if (info->mValue.IsEmpty() || !TypeMatches(info->mValue.GetType(), type)) return nullptr;
        return info->mValue.GetDataPtr();
    }
    if (mode == eSearchOwn || mParentList.empty() || !AncestryMayHoldKey(key.mCrc64)) return nullptr;
    SearchVisits visited;
    visited.Enter(this);
    return FindTypedValuePtrInParents(key, type, visited);
}

void* PropertySet::FindTypedValuePtrInParents(const Symbol& key, const MetaClassDescription* type,
                                              SearchVisits& visited) const {
    // Unlike FindTypedValue, a parent whose key has another type is passed over.
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || !visited.Enter(set)) continue;
        if (KeyInfo* info = set->FindOwnKey(key)) {
            if (!info->mValue.IsEmpty() && TypeMatches(info->mValue.GetType(), type)) return info->mValue.GetDataPtr();
            continue;
        }
        if (void* p = set->FindTypedValuePtrInParents(key, type, visited)) return p;
    }
    return nullptr;
}

void* PropertySet::GetBlindKeyValue(const Symbol& key, bool searchParents) {
    if (KeyInfo* info = FindOwnKey(key)) return info->mValue.GetDataPtr();
    if (!searchParents || mParentList.empty() || !AncestryMayHoldKey(key.mCrc64)) return nullptr;
    SearchVisits visited;
    visited.Enter(this);
    return GetBlindKeyValueInParents(key, visited);
}

void* PropertySet::GetBlindKeyValueInParents(const Symbol& key, SearchVisits& visited) const {
    for (const ParentInfo& parent : mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || !visited.Enter(set)) continue;
        // A holder with an empty value answers null for its line; the next parent is asked.
        if (KeyInfo* info = set->FindOwnKey(key)) {
            if (void* p = info->mValue.GetDataPtr()) return p;
            continue;
        }
        if (void* p = set->GetBlindKeyValueInParents(key, visited)) return p;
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
    // Found again behind the new key: the change recorded for it may have run callbacks.
    {
        PropertySet* inherited = nullptr;
        SearchVisits visited;
        visited.Enter(this);
        info = SearchParents(key, inherited, visited);
    }
    if (info == nullptr || info->mValue.IsEmpty()) return FindOwnKey(key);
    const MetaClassDescription* type = info->mValue.GetType();
    if (type != SetType() || info->mValue.GetDataPtr() == nullptr) {
        local->SetValue(this, info->mValue.GetDataPtr(), type);
        return FindOwnKey(key);
    }
    // An inherited embedded set: an empty local one inherits from it.
    auto* inheritedSet = static_cast<PropertySet*>(info->mValue.GetDataPtr());
    local->SetValue(this, nullptr, SetType());
    local = FindOwnKey(key);
    if (local == nullptr || local->mValue.GetType() != SetType() || local->mValue.GetDataPtr() == nullptr) return local;
    auto* localSet = static_cast<PropertySet*>(local->mValue.GetDataPtr());
    localSet->GetHandle();
    constexpr int32_t kTaken = static_cast<int32_t>(eEmbeddedSet | eImmediateCallbacks);
    localSet->mPropertyFlags.mFlags =
        (localSet->mPropertyFlags.mFlags & ~kTaken) | (inheritedSet->mPropertyFlags.mFlags & kTaken);
    Handle<PropertySet> parent = inheritedSet->GetHandle();
    if (ResolveParent(parent) != nullptr) localSet->AddParent(parent, false, true, false, false);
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
    // The key's callbacks are running: it goes when the outermost run returns.
    if (info->mFlags.mFlags & static_cast<int32_t>(KeyInfo::eCallbacksRunning)) {
        info->mFlags.mFlags |= static_cast<int32_t>(KeyInfo::eRemoveRequested);
        return true;
    }
    if (info->mValue.GetType() == SetType() && info->mValue.GetDataPtr() != nullptr)
        MoveEmbeddedChildren(key, static_cast<PropertySet*>(info->mValue.GetDataPtr()));
    info = FindOwnKey(key);
    if (info == nullptr) return true;
    DetachValue(info);
    MarkModified(eModKeyRemoved, this, info);
    // Callbacks run by the change may have removed the key already.
    info = FindOwnKey(key);
    if (info == nullptr) return true;
    UnlinkKey(info);
    DestroyKey(info);
    return true;
}

void PropertySet::MoveEmbeddedChildren(const Symbol& key, PropertySet* embedded) {
    // Embedded sets that inherit from the embedded set being removed move to the embedded set that becomes
    // visible in its place: the one this set then inherits, when it is (an ancestor of) the removed one.
    std::vector<PropertySet*> moving;
    for (PropertySet* child : embedded->mChildList)
        if (child != nullptr && (child->mPropertyFlags.mFlags & eEmbeddedSet) != 0) moving.push_back(child);
    if (moving.empty()) return;
    Handle<PropertySet> replacement;
    for (const ParentInfo& parent : embedded->mParentList) {
        PropertySet* set = ResolveParent(parent.mhParent);
        if (set == nullptr || (set->mPropertyFlags.mFlags & eEmbeddedSet) == 0) continue;
        PropertySet* holder = nullptr;
        SearchVisits visited;
        visited.Enter(this);
        KeyInfo* inherited = SearchParents(key, holder, visited);
        if (inherited != nullptr && inherited->mValue.GetType() == SetType() && inherited->mValue.GetDataPtr() != nullptr) {
            Handle<PropertySet> candidate = static_cast<PropertySet*>(inherited->mValue.GetDataPtr())->GetHandle();
            if (embedded->IsMyParent(candidate, true)) replacement = candidate;
        }
        break;
    }
    const Handle<PropertySet> self = embedded->GetHandle();
    for (PropertySet* child : moving) {
        child->RemoveParent(self, eKeepLocalKeys, false);
        if (ResolveParent(replacement) != nullptr) child->AddParent(replacement, false, true, false, false);
    }
}

// --- Removal ---

void PropertySet::DestroyKey(KeyInfo* info) {
    ++stKeysDestroyed;
    NoteKeyLookupChanged();
    if (ValueGoingHook hook = spValueGoingHook.load(std::memory_order_acquire); hook && !info->mValue.IsEmpty())
        hook(info->mValue.GetDataPtr(), info->mValue.GetType());
    info->~KeyInfo();
    KeyInfoPool().Free(info);
}

void PropertySet::ClearKeys(bool alsoCallbacks) {
    FoldStaged();
    if (alsoCallbacks) ClearKeyCallbacks();
    for (KeyInfo& info : mKeyMap) DetachValue(&info);
    for (KeyCallbacks* node = mKeyCallbacksList.mpFirst; node != nullptr; node = node->mpNext) node->mpOwnKey = nullptr;
    KeyHashIndex::Free(mpKeyIndex);
    mpKeyIndex = nullptr;
    mNumKeys = 0;
    mKeyMap.ClearAndDispose([this](KeyInfo* info) { DestroyKey(info); });
    for (uint64_t& word : mKeyFilter) word = 0;
}
