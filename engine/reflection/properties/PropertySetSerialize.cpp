// Property sets as resources: the stored form, the cache and load/save operations, the post-load queue and
// the per-key value hooks.

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "containers/List.h"
#include "foundation/threads/Thread.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "reflection/TypeNames.h"
#include "resource/HandleObjectInfo.h"
#include "resource/MetaLoadSave.h"
#include "stream/MetaStream.h"

PropertySet::PostLoadQueue PropertySet::sgPostLoadQueue;

namespace {

using ParentHandles = List<Handle<PropertySet>>;

constexpr int32_t kStoredVersion = 2;
// The bits that the stored flags never carry: post-load bookkeeping and the lock taken after a key change.
constexpr int32_t kPostLoadBits = static_cast<int32_t>(PropertySet::eInPostLoadQueue | PropertySet::ePostLoadLocked);
// How deep sets may nest inside one set being read (embedded sets as values, the discarded extra sets of
// flag 0x400): the reading recurses once per level, and only damaged data nests this deep.
constexpr int kMaxReadDepth = 64;
thread_local int tReadDepth = 0;

// Counts one level of nested reading for its lifetime.
struct ReadDepthScope {
    ReadDepthScope() { ++tReadDepth; }
    ~ReadDepthScope() { --tReadDepth; }
    ReadDepthScope(const ReadDepthScope&) = delete;
    ReadDepthScope& operator=(const ReadDepthScope&) = delete;
};

// A value can be read only into an object that its type can construct.
bool CanHoldValue(const MetaClassDescription* type) {
    return type->mpTypedOps != nullptr && type->mpTypedOps->mpConstruct != nullptr &&
           type->mpTypedOps->mpDestroy != nullptr;
}

const MetaClassDescription* SerializedSetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

// A console line at level 2 naming a resource that is written out and may be unloaded again.
void NoteUnlocked(const Symbol& name) {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (console == nullptr) return;
    const int32_t level = console->mLevel;
    const char* category = console->mpCategory;
    console->mLevel = 2;
    console->mpCategory = nullptr;
    console->Printf("%s\n", name.CRCAsCstr());
    console->mLevel = level;
    console->mpCategory = category;
}

// The embedded set a key holds, or null when its value is of another type.
PropertySet* EmbeddedSet(PropertySet::KeyInfo& key) {
    if (key.mValue.GetType() != SerializedSetType()) return nullptr;
    return static_cast<PropertySet*>(key.mValue.GetDataPtr());
}

MetaOpResult SerializeValue(void* value, const MetaClassDescription* type, MetaStream* stream) {
    // The value is written as a member without a name.
    MetaMemberDescription member{};
    member.mpName = "";
    member.mpMemberType = const_cast<MetaClassDescription*>(type);
    return PerformMetaOperation(value, type, &member, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                stream);
}

// Each value is bracketed as an object named by its key. The brackets shape only text forms (JSON): a binary
// stream writes nothing for them, so they are left out there rather than naming every key as text.
bool NamesObjects(const MetaStream* stream) { return stream->GetStreamType() != 0; }

MetaOpResult SerializeParentHandles(ParentHandles& handles, MetaStream* stream) {
    const MetaClassDescription* type = MetaClassDescription_Typed<ParentHandles>::GetMetaClassDescription();
    return PerformMetaOperation(&handles, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                stream);
}

// A count read from the stream that cannot be right: negative, or more entries than bytes are left (every
// entry takes at least a key or a type symbol).
bool ImplausibleCount(int32_t count, MetaStream* stream) {
    return count < 0 || static_cast<uint64_t>(count) > stream->GetBytesLeftToRead();
}

void WriteParents(PropertySet& set, MetaStream* stream) {
    ParentHandles handles;
    // A runtime set names no parents; generated and anonymous parents are rebuilt by their owners.
    if ((set.mPropertyFlags.mFlags & PropertySet::eRuntimeSet) == 0) {
        for (const PropertySet::ParentInfo& parent : set.mParentList) {
            if (PropertySet* p = PropertySet::ResolveParent(parent.mhParent)) {
                const int32_t skip = static_cast<int32_t>(PropertySet::eGeneratedSet | PropertySet::eNotWrittenAsParent);
                if (parent.mhParent.IsAnonymous() || (p->mPropertyFlags.mFlags & skip) != 0) continue;
            }
            handles.push_back(parent.mhParent);
        }
    }
    SerializeParentHandles(handles, stream);
}

void ReadParents(PropertySet& set, MetaStream* stream) {
    ParentHandles handles;
    SerializeParentHandles(handles, stream);
    // The read list replaces the parents; the back-links are made by PostLoad.
    for (PropertySet::ParentInfo& parent : set.mParentList) {
        if (!parent.mbChildRegistered) continue;
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info != nullptr) {
            if (auto* p = static_cast<PropertySet*>(info->mpObject.load())) p->RemoveChild(&set, parent.mChildIterator);
        }
        parent.mbChildRegistered = false;
    }
    set.mParentList.clear();
    for (const Handle<PropertySet>& handle : handles) {
        PropertySet::ParentInfo info;
        info.mhParent = handle;
        info.mbChildRegistered = false;
        set.mParentList.push_back(info);
    }
    set.NoteParentsChanged();
}

MetaOpResult WriteKeys(PropertySet& set, MetaStream* stream) {
    // Grouped by type, the groups in the order of the types' stored names (never of their addresses, which
    // differ between builds of the program); within a type in key order. Keys without a value have no type
    // and are left out.
    std::map<const MetaClassDescription*, std::vector<PropertySet::KeyInfo*>> byType;
    for (PropertySet::KeyInfo& key : set.mKeyMap)
        if (!key.mValue.IsEmpty()) byType[key.mValue.GetType()].push_back(&key);
    std::map<std::string, std::pair<const MetaClassDescription*, std::vector<PropertySet::KeyInfo*>*>> groups;
    for (auto& [type, keys] : byType) groups[type->GetToolDescriptionName().c_str()] = {type, &keys};

    MetaOpResult result = eMetaOpResultSuccess;
    int32_t groupCount = static_cast<int32_t>(groups.size());
    stream->serialize_int32(groupCount);
    for (auto& [name, group] : groups) {
        const MetaClassDescription* type = group.first;
        const std::vector<PropertySet::KeyInfo*>& keys = *group.second;
        Symbol typeSymbol;
        type->GetDescriptionSymbol(typeSymbol);
        stream->serialize_Symbol(typeSymbol);
        int32_t keyCount = static_cast<int32_t>(keys.size());
        stream->serialize_int32(keyCount);
        for (PropertySet::KeyInfo* key : keys) {
            Symbol name = key->mKeyName;
            stream->serialize_Symbol(name);
            const bool bracket = NamesObjects(stream);
            if (bracket) stream->BeginSymbolObject(name, key->mValue.GetDataPtr());
            // A value that fails is reported; the others are still written so the stream stays readable.
            if (SerializeValue(key->mValue.GetDataPtr(), type, stream) != eMetaOpResultSuccess)
                result = eMetaOpResultFailure;
            if (bracket) stream->EndSymbolObject(name);
        }
    }
    return result;
}

enum class ReadKeysResult { eRead, eUnknownType, eValueFailed, eDamaged };

ReadKeysResult ReadKeys(PropertySet& set, MetaStream* stream) {
    const bool names = set.mPropVersion == 0;  // version 0 stores type and key names as text
    int32_t groupCount = 0;
    stream->serialize_int32(groupCount);
    if (ImplausibleCount(groupCount, stream)) return ReadKeysResult::eDamaged;
    for (int32_t g = 0; g < groupCount; ++g) {
        Symbol typeSymbol;
        if (names) {
            String text;
            stream->serialize_String(text);
            typeSymbol = Symbol(SubstituteClassNames(text));
        } else {
            stream->serialize_Symbol(typeSymbol);
        }
        int32_t keyCount = 0;
        stream->serialize_int32(keyCount);
        const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(typeSymbol);
        if (type == nullptr || !CanHoldValue(type)) {
            stream->Error(eMetaStreamError_Error, String("a property set names a type it cannot hold"));
            return ReadKeysResult::eUnknownType;
        }
        if (ImplausibleCount(keyCount, stream)) return ReadKeysResult::eDamaged;
        for (int32_t k = 0; k < keyCount; ++k) {
            Symbol name;
            if (names) {
                String text;
                stream->serialize_String(text);
                name = Symbol(text);
            } else {
                stream->serialize_Symbol(name);
            }
            PropertySet::KeyInfo* key;
            PropertySet* holder;
            set.GetKeyInfo(name, key, holder, PropertySet::eKeyCreate);
            if (key == nullptr) return ReadKeysResult::eValueFailed;  // out of key records
            const bool bracket = NamesObjects(stream);
            if (bracket) stream->BeginSymbolObject(name, nullptr);
            key->SetValue(&set, nullptr, type);
            const MetaOpResult read = key->mValue.GetDataPtr() != nullptr
                                          ? SerializeValue(key->mValue.GetDataPtr(), type, stream)
                                          : eMetaOpResultFailure;
            if (bracket) stream->EndSymbolObject(name);
            if (read != eMetaOpResultSuccess) {
                stream->Error(eMetaStreamError_Error, String("a property set value failed to read"));
                return ReadKeysResult::eValueFailed;
            }
        }
    }
    return ReadKeysResult::eRead;
}

// Reads the further set that flag 0x400 announces into a temporary set and drops it.
bool ReadExtraSet(MetaStream* stream) {
    PropertySet extra;
    return PerformMetaOperation(&extra, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream) !=
           eMetaOpResultFailure;
}

}  // namespace

// --- Stored form ---

MetaOpResult PropertySet::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool reading = stream->IsRead();
    int32_t& flags = set->mPropertyFlags.mFlags;
    if (reading && tReadDepth >= kMaxReadDepth) {
        stream->Error(eMetaStreamError_Error, String("property sets nested too deep"));
        return eMetaOpResultFailure;
    }
    ReadDepthScope depth;

    if (reading) {
        set->mPropVersion = 0;
    } else {
        set->mPropVersion = kStoredVersion;
        // Written out now: the resource no longer needs to stay in memory for its changed keys.
        if ((flags & eLockedByKeyChange) != 0) {
            if (HandleObjectInfo* info = set->mpHandleObjectInfo) {
                NoteUnlocked(info->mObjectName);
                info->LockAsNotUnloadable(false);
            }
            flags &= ~static_cast<int32_t>(eLockedByKeyChange);
        }
    }
    // Bits kept in memory but not taken from or given to the file. A writer never writes the further set
    // that 0x400 announces, so it never writes the bit either: a set read from such a file and saved again
    // must read back.
    const int32_t kept = reading ? kPostLoadBits : kPostLoadBits | static_cast<int32_t>(eReadExtraSet);
    const int32_t before = flags;
    flags &= ~kept;

    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) {
        flags = (flags & ~kept) | (before & kept);
        return members;
    }
    if (set->mPropVersion < 0 || set->mPropVersion > kStoredVersion) set->mPropVersion = 1;
    const int32_t asRead = flags;
    if (reading) flags &= ~static_cast<int32_t>(eOwnHandleInfo | eAgentRuntimeSet);
    flags = (flags & ~kept) | (before & kept);

    stream->BeginBlock();
    MetaOpResult result = eMetaOpResultSuccess;
    if (!reading) {
        WriteParents(*set, stream);
        result = WriteKeys(*set, stream);
        stream->EndBlock();
        return result;
    }

    ReadParents(*set, stream);
    const ReadKeysResult keys = ReadKeys(*set, stream);
    if (keys == ReadKeysResult::eRead && (asRead & eReadExtraSet) != 0 && !ReadExtraSet(stream))
        result = eMetaOpResultFailure;
    if (keys != ReadKeysResult::eRead) result = eMetaOpResultFailure;
    // Whatever was consumed, the reader goes on at the end of the set's block, so an enclosing reader stays
    // in step.
    stream->EndBlock();
    if (keys == ReadKeysResult::eUnknownType || keys == ReadKeysResult::eDamaged) return result;

    for (ParentInfo& parent : set->mParentList) {
        HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo();
        if (info != nullptr && !parent.mhParent.GetObjectAddress().IsEmpty()) info->LoadAsDependency(stream);
    }
    flags = (flags & ~static_cast<int32_t>(eAgentRuntimeSet)) | (before & static_cast<int32_t>(eAgentRuntimeSet));
    return result;
}

MetaOpResult PropertySet::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (set == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    if (stream->IsRead()) {
        set->PostLoad();
        set->SetupAllValues(*stream);
    }
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult PropertySet::MetaOperation_SetObjectName(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                       void*) {
    return eMetaOpResultSuccess;
}

// --- Cache ---

namespace {

// Whether the members of `type` may hold embedded resources, which the default cache operations register
// and forget. The set's own description has none (its members never change once described): every handle
// record made for a set, and every one let go, then skips the walk over its members.
bool MayHoldEmbeddedMembers(const MetaClassDescription* type) {
    static const MetaClassDescription* const sSetType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    static const bool sSetHas = [] {
        for (const MetaMemberDescription* m = sSetType->mpFirstMember; m != nullptr; m = m->mpNextMember)
            if ((m->mFlags & eMemberFlagEmbeddedResource) != 0) return true;
        return false;
    }();
    return type != sSetType || sSetHas;
}

// The default cache operation (`operation`), or, where it would find nothing to do, its answer.
MetaOpResult DefaultCacheOperation(MetaOperation operation, void* obj, const MetaClassDescription* type,
                                   const MetaMemberDescription* member, void* userData) {
    if (MayHoldEmbeddedMembers(type)) return operation(obj, type, member, userData);
    return obj == nullptr || type == nullptr || userData == nullptr ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

}  // namespace

MetaOpResult PropertySet::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    const MetaOpResult result = DefaultCacheOperation(&Meta::MetaOperation_AddToCache, obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    if (set == nullptr) return eMetaOpResultFailure;
    set->SetHandleToSelf(info);
    if ((set->mPropertyFlags.mFlags & eInPostLoadQueue) != 0 && info != nullptr) {
        set->mPropertyFlags.mFlags |= static_cast<int32_t>(ePostLoadLocked);
        info->ModifyLockCount(1);
    }
    if (info != nullptr && !info->IsAnonymous()) set->AddEmbeddedPropertySetsToCache(info);
    return eMetaOpResultSuccess;
}

void PropertySet::AddEmbeddedPropertySetsToCache(HandleObjectInfo* owner) {
    if (owner == nullptr) return;
    for (KeyInfo& key : mKeyMap) {
        PropertySet* embedded = EmbeddedSet(key);
        if (embedded == nullptr) continue;
        const String name = GetPropertySetKeyHandleName(owner, key.mKeyName);
        if (name.empty()) continue;
        // The cache runs the embedded set's own AddToCache when it makes a new entry, which registers the sets
        // nested in it in turn.
        HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol(name), embedded, SerializedSetType());
        if (info == nullptr) continue;
        embedded->SetHandleToSelf(info);
        embedded->mPropertyFlags.mFlags |= static_cast<int32_t>(eEmbeddedSet);
        info->ModifyHandleCount(-1);  // the count held for this call; the cache keeps the entry
    }
}

MetaOpResult PropertySet::MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    const MetaOpResult result =
        DefaultCacheOperation(&Meta::MetaOperation_RemoveFromCache, obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    if (set == nullptr) return eMetaOpResultFailure;
    HandleObjectInfo* own = set->mpHandleObjectInfo;
    if (own == nullptr || !own->IsAnonymous()) set->RemoveEmbeddedPropertySetsFromCache();
    // An entry of an embedded set lives only as long as its owner holds it.
    if (own != nullptr && !own->IsAnonymous() && own->HasFlags(HandleObjectInfo::eInMemory) &&
        (set->mPropertyFlags.mFlags & eEmbeddedSet) != 0) {
        set->ClearChildren();
        set->mpHandleObjectInfo = nullptr;
    }
    return eMetaOpResultSuccess;
}

void PropertySet::RemoveEmbeddedPropertySetsFromCache() {
    for (KeyInfo& key : mKeyMap) {
        PropertySet* embedded = EmbeddedSet(key);
        if (embedded == nullptr || embedded->mpHandleObjectInfo == nullptr) continue;
        const Symbol name = embedded->mpHandleObjectInfo->mObjectName;
        embedded->RemoveEmbeddedPropertySetsFromCache();
        embedded->ClearChildren();
        embedded->mpHandleObjectInfo = nullptr;
        HandleObjectInfo::UncacheEmbeddedObject(name);
    }
}

// --- Load, save, copy, delete ---

namespace {
// The set whose background save completed last, and whether its file was written (main thread): the save
// that waits for its own completion reads them.
const PropertySet* sgLastCompletedSave = nullptr;
bool sgLastSaveWritten = false;
}  // namespace

MetaOpResult PropertySet::MetaOperation_Load(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    DelayPostLoadOperations();
    const MetaOpResult result = Meta::MetaOperation_Load(obj, type, member, userData);
    CompletePostLoadOperations();
    return result;
}

MetaOpResult PropertySet::MetaOperation_Save(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    auto* info = static_cast<Meta::SaveInfo*>(userData);
    if (set == nullptr || info == nullptr) return eMetaOpResultFailure;
    set->SaveAllValues(*info);
    if (Thread::IsMainThread()) {
        if (!Meta::AsyncSave(obj, type, member, userData, &set->mAsyncSaveJob, &_OnAsyncCopyCompleteCallback))
            return eMetaOpResultFailure;
        // The answer is the write's outcome: wait for the job, whose completion runs here and records it. A
        // completion that could not run here leaves the handle set and the outcome unknown: not written.
        sgLastCompletedSave = nullptr;
        if (JobCallbacks* callbacks = JobCallbacks::Get()) callbacks->Wait(set->mAsyncSaveJob, 0);
        const bool written = set->mAsyncSaveJob.IsEmpty() && sgLastCompletedSave == set && sgLastSaveWritten;
        return written ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
    return Meta::MetaOperation_Save(obj, type, member, userData);
}

void PropertySet::_OnAsyncCopyCompleteCallback(void* set, bool written) {
    auto* saved = static_cast<PropertySet*>(set);
    saved->mAsyncSaveJob.Clear();
    sgLastCompletedSave = saved;
    sgLastSaveWritten = written;
}

namespace {

// The loaded set of a resource record, or null.
PropertySet* LoadedSet(HandleObjectInfo* info) {
    if (info == nullptr || info->mpClassDescription != SerializedSetType()) return nullptr;
    return static_cast<PropertySet*>(info->mpObject.load());
}

}  // namespace

MetaOpResult PropertySet::MetaOperation_Copy(void* obj, const MetaClassDescription* type,
                                              const MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<Meta::CopyInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    // The stored copy must be complete before it is read.
    PropertySet* source = LoadedSet(request->mpSourceInfo);
    if (source != nullptr && !source->mAsyncSaveJob.IsEmpty() && JobCallbacks::Get() != nullptr)
        JobCallbacks::Get()->Wait(source->mAsyncSaveJob, 0);
    return Meta::MetaOperation_Copy(obj, type, member, userData);
}

MetaOpResult PropertySet::MetaOperation_Delete(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    auto* request = static_cast<Meta::DeleteInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    if (PropertySet* set = LoadedSet(request->mpInfo)) {
        // Cancelling runs the completion, which empties the handle.
        while (!set->mAsyncSaveJob.IsEmpty() && JobCallbacks::Get() != nullptr)
            JobCallbacks::Get()->Cancel(set->mAsyncSaveJob, 0);
    }
    return Meta::MetaOperation_Delete(obj, type, member, userData);
}

MetaOpResult PropertySet::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                   const MetaMemberDescription*, void* userData) {
    auto* set = static_cast<PropertySet*>(obj);
    if (set == nullptr) return eMetaOpResultFailure;
    for (KeyInfo& key : set->mKeyMap) {
        if (key.mValue.IsEmpty()) continue;
        PerformMetaOperation(key.mValue.GetDataPtr(), key.mValue.GetType(), nullptr, eMetaOpPreloadDependantResources,
                             &Meta::MetaOperation_PreloadDependantResources, userData);
    }
    const float* time = static_cast<const float*>(userData);
    for (ParentInfo& parent : set->mParentList) {
        if (HandleObjectInfo* info = parent.mhParent.GetHandleObjectInfo())
            info->Preload(time != nullptr ? *time : HandleObjectInfo::kTimeNotAvailable);
    }
    return eMetaOpResultSuccess;
}

void PropertySet::Reload(const Handle<PropertySet>& handle) {
    handle.Revert(String());
    PropertySet* set = handle.GetObject();
    if (set == nullptr) return;
    // A snapshot: reverting a parent may change the reloaded set's list.
    std::vector<Handle<PropertySet>> parents;
    for (const ParentInfo& parent : set->mParentList) parents.push_back(parent.mhParent);
    for (const Handle<PropertySet>& parent : parents) parent.Revert(String());
}

// --- Per-key value hooks ---

void PropertySet::SetupAllValues(MetaStream& stream) {
    for (KeyInfo& key : mKeyMap)
        if (!key.mValue.IsEmpty()) key.SetupValue(this, stream);
}

void PropertySet::SaveAllValues(const Meta::SaveInfo& info) {
    for (KeyInfo& key : mKeyMap)
        if (!key.mValue.IsEmpty()) key.SaveValue(info, this);
}

bool PropertySet::KeyInfo::SetupValue(PropertySet* owner, MetaStream& stream) {
    if (mValue.IsEmpty()) return false;
    SetupValueInfo info{&stream, owner};
    return PerformMetaOperation(mValue.GetDataPtr(), mValue.GetType(), nullptr, eMetaOpSetupPropertyValue,
                                &Meta::MetaOperation_SetupPropertyValue, &info) == eMetaOpResultSuccess;
}

bool PropertySet::KeyInfo::SaveValue(const Meta::SaveInfo& save, PropertySet* owner) {
    if (mValue.IsEmpty()) return false;
    SaveValueInfo info;
    info.mResourceName = save.mResourceName;
    info.mpLocation = save.mpLocation.get();
    info.mpSet = owner;
    uint8_t params[2] = {};
    std::memcpy(params, &save.mStreamParams, std::min(sizeof params, sizeof save.mStreamParams));
    info.mStreamParamsByte = params[1];
    return PerformMetaOperation(mValue.GetDataPtr(), mValue.GetType(), nullptr, eMetaOpSavePropertyValue,
                                &Meta::MetaOperation_SavePropertyValue, &info) == eMetaOpResultSuccess;
}

// --- Post-load queue ---

void PropertySet::DelayPostLoadOperations() { ++sgPostLoadQueue.mDepth; }

void PropertySet::CompletePostLoadOperations() {
    if (sgPostLoadQueue.mDepth <= 0) return;
    if (sgPostLoadQueue.mDepth == 1) {
        // Taken out first: the work below may open and close further scopes.
        auto queued = std::move(sgPostLoadQueue.mSets);
        sgPostLoadQueue.mSets.clear();
        for (PropertySet* set : queued) {
            set->PostLoad();
            if ((set->mPropertyFlags.mFlags & ePostLoadLocked) != 0 && set->mpHandleObjectInfo != nullptr)
                set->mpHandleObjectInfo->ModifyLockCount(-1);
            set->mPropertyFlags.mFlags &= ~kPostLoadBits;
        }
    }
    --sgPostLoadQueue.mDepth;
}

void PropertySet::RemoveFromDelayedProcessingQueue() {
    if ((mPropertyFlags.mFlags & eInPostLoadQueue) == 0) return;
    auto& sets = sgPostLoadQueue.mSets;
    bool found = false;
    for (auto it = sets.begin(); it != sets.end();) {
        if (*it == this) {
            it = sets.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (!found) return;
    mPropertyFlags.mFlags &= ~static_cast<int32_t>(eInPostLoadQueue);
    for (KeyInfo& key : mKeyMap)
        if (PropertySet* embedded = EmbeddedSet(key)) embedded->RemoveFromDelayedProcessingQueue();
}
