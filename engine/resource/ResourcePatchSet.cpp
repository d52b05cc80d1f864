#include "resource/ResourcePatchSet.h"

#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"

constinit const Symbol ResourcePatchSet::kPropResourceActiveSets("Resource Active Sets");
constinit const Symbol ResourcePatchSet::kPropResourceStickySets("Resource Sticky Sets");

namespace {

struct SetList {
    ResourcePatchSet* mpHead = nullptr;
    ResourcePatchSet* mpTail = nullptr;
    int mCount = 0;
};

// Every set in creation order, and the sets waiting for their locations in queue order.
SetList sAllSets;
SetList sPendingSets;

PropertySet* spPreferences = nullptr;
ResourcePatchSet::PreferenceRecorder spRecorder = nullptr;
ResourcePatchSet::GraphChangeHooks sHooks;

HandleBase FindCachedByName(const Symbol& name) {
    const ResourceAddress address(name);
    if (ObjCacheMgr::spGlobalObjCache != nullptr)
        return ObjCacheMgr::spGlobalObjCache->FindCachedObject(address);
    if (HandleObjectInfoCache::smSingleton != nullptr)
        return HandleObjectInfoCache::smSingleton->FindCachedObject(address);
    return HandleBase();
}

bool IsRecord(const HandleBase& handle) {
    return !handle.IsEmpty() && !handle.IsNotFound();
}

// Cached objects whose load failed may load again, and every cached object looks its location up again.
void RefreshCache() {
    if (ObjCacheMgr* manager = ObjCacheMgr::spGlobalObjCache) {
        manager->ResetLoadStatus();
        manager->RefreshLocations();
    }
}

}  // namespace

void ResourcePatchSet::SetData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SetData>(d, {}, META_MEMBER(SetData, mSrcLocation, 0),
                          META_MEMBER(SetData, mDstLocation, 0));
}

void PtrModifyRefCount(ResourcePatchSet* set, int delta) {
    set->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}

ResourcePatchSet::ResourcePatchSet() {
    LinkAll();
}

ResourcePatchSet::ResourcePatchSet(const Symbol& name, int priority) : mSetName(name), mPriority(priority) {
    LinkAll();
}

ResourcePatchSet::~ResourcePatchSet() {
    if (mInPending) UnlinkPending();
    UnlinkAll();
}

void ResourcePatchSet::LinkAll() {
    mpPrevAll = sAllSets.mpTail;
    mpNextAll = nullptr;
    if (sAllSets.mpTail != nullptr)
        sAllSets.mpTail->mpNextAll = this;
    else
        sAllSets.mpHead = this;
    sAllSets.mpTail = this;
    ++sAllSets.mCount;
}

void ResourcePatchSet::UnlinkAll() {
    if (mpPrevAll != nullptr)
        mpPrevAll->mpNextAll = mpNextAll;
    else if (sAllSets.mpHead == this)
        sAllSets.mpHead = mpNextAll;
    else
        return;  // not linked
    if (mpNextAll != nullptr)
        mpNextAll->mpPrevAll = mpPrevAll;
    else
        sAllSets.mpTail = mpPrevAll;
    mpPrevAll = mpNextAll = nullptr;
    --sAllSets.mCount;
}

void ResourcePatchSet::LinkPending() {
    mpPrevPending = sPendingSets.mpTail;
    mpNextPending = nullptr;
    if (sPendingSets.mpTail != nullptr)
        sPendingSets.mpTail->mpNextPending = this;
    else
        sPendingSets.mpHead = this;
    sPendingSets.mpTail = this;
    ++sPendingSets.mCount;
    mInPending = true;
}

void ResourcePatchSet::UnlinkPending() {
    if (mpPrevPending != nullptr)
        mpPrevPending->mpNextPending = mpNextPending;
    else
        sPendingSets.mpHead = mpNextPending;
    if (mpNextPending != nullptr)
        mpNextPending->mpPrevPending = mpPrevPending;
    else
        sPendingSets.mpTail = mpPrevPending;
    mpPrevPending = mpNextPending = nullptr;
    --sPendingSets.mCount;
    mInPending = false;
}

void ResourcePatchSet::MapLocation(const Symbol& src, const Symbol& dst) {
    SetData data;
    data.mSrcLocation = src;
    data.mDstLocation = dst;
    mSetData.Push_Back(data);
}

bool ResourcePatchSet::Apply(bool unloadFirst, bool ignoreUnloadFailure) {
    if (IsApplied()) return true;

    // Resolve every mapping first: the graph changes only when all locations exist.
    const int count = mSetData.GetSize();
    std::vector<Ptr<ResourceLogicalLocation>> sources(static_cast<size_t>(count));
    std::vector<Ptr<ResourceLogicalLocation>> destinations(static_cast<size_t>(count));
    bool resolved = true;
    for (int i = 0; i < count && resolved; ++i) {
        sources[i] = ResourceLogicalLocation::Find(mSetData[i].mSrcLocation);
        destinations[i] = ResourceLogicalLocation::Find(mSetData[i].mDstLocation);
        resolved = sources[i] && destinations[i];
    }
    if (!resolved) {
        if (!mInPending) LinkPending();
        return false;
    }
    if (mInPending) UnlinkPending();

    if (unloadFirst && !Unload(nullptr) && !ignoreUnloadFailure) return false;

    const Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
    for (int i = 0; i < count; ++i) {
        if (master && destinations[i] == master) sources[i]->Activate();
        destinations[i]->AddSet(mSetName, mPriority, sources[i]);
    }
    mFlags |= ePatchSetApplied;
    RecordApplied();

    RefreshCache();
    if (sHooks.mpUpdateSoundEventBankMaps != nullptr) sHooks.mpUpdateSoundEventBankMaps();
    if (sHooks.mpUpdateDiskCache != nullptr) sHooks.mpUpdateDiskCache();
    return true;
}

void ResourcePatchSet::RecordApplied() {
    if (spPreferences != nullptr && spRecorder != nullptr) spRecorder(spPreferences, *this, true);
}

void ResourcePatchSet::RecordRemoved() {
    if (spPreferences != nullptr && spRecorder != nullptr) spRecorder(spPreferences, *this, false);
}

bool ResourcePatchSet::Unload(DCArray<Symbol>* failed) {
    Map<Symbol, ResourceAddress> resources;
    for (int i = 0; i < mSetData.GetSize(); ++i) {
        if (Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mSetData[i].mSrcLocation))
            source->GetResources(resources, nullptr);
    }

    // Unloading one object can release another (a lock it held): pass again while a pass unloaded some.
    int unloaded = 1;
    while (!resources.empty() && unloaded > 0) {
        unloaded = 0;
        for (auto it = resources.begin(); it != resources.end();) {
            HandleBase handle = FindCachedByName(it->first);
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            if (IsRecord(handle) && handle.Loaded()) {
                if (!info->HasFlags(HandleObjectInfo::eFoundByName)) {
                    // Loaded through an explicit location address: not this set's business.
                    it = resources.erase(it);
                } else if (handle.Unloadable() && info->Unload()) {
                    info->ResetMasterLocation();
                    it = resources.erase(it);
                    ++unloaded;
                } else {
                    ++it;  // locked, pinned or loading: maybe in a later pass
                }
            } else {
                if (IsRecord(handle)) info->ResetMasterLocation();
                it = resources.erase(it);
            }
        }
    }

    if (resources.empty()) return true;
    for (const auto& [name, address] : resources) {
        Console_Printf("Resource set %s: could not unload %s\n", mSetName.CRCAsCstr(), name.CRCAsCstr());
        if (failed != nullptr) failed->Push_Back(name);
    }
    Console_Printf("Resource set %s: unloading failed\n", mSetName.CRCAsCstr());
    return false;
}

bool ResourcePatchSet::Remove(bool force, DCArray<Symbol>* failed) {
    if (!Unload(failed) && !force) return false;

    // Only an applied set activated its sources: a set that was never applied must not deactivate an
    // archive that another set keeps active.
    const bool wasApplied = IsApplied();
    const Ptr<ResourceLogicalLocation> master = ResourceFinder::GetMasterLocator();
    for (int i = 0; i < mSetData.GetSize(); ++i) {
        Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mSetData[i].mSrcLocation);
        if (!source) continue;
        Ptr<ResourceLogicalLocation> destination = ResourceLogicalLocation::Find(mSetData[i].mDstLocation);
        if (!destination) continue;
        destination->RemoveSet(mSetName, source);
        if (wasApplied && master && destination == master) source->Deactivate();
    }
    mFlags &= ~uint32_t(ePatchSetApplied);
    RecordRemoved();

    RefreshCache();
    if (sHooks.mpUpdateSoundEventBankMaps != nullptr) sHooks.mpUpdateSoundEventBankMaps();
    if (sHooks.mpCleanupInvalidSoundResources != nullptr) sHooks.mpCleanupInvalidSoundResources();
    return true;
}

Ptr<ResourceConcreteLocation> ResourcePatchSet::LocateSourceResource(const Symbol& name) {
    for (int i = 0; i < mSetData.GetSize(); ++i) {
        Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mSetData[i].mSrcLocation);
        if (!source) continue;
        if (Ptr<ResourceConcreteLocation> holder = source->LocateResource(name)) return holder;
    }
    return nullptr;
}

ResourceAddress ResourcePatchSet::GetSourceResourceURL(const Symbol& name) {
    Ptr<ResourceConcreteLocation> holder = LocateSourceResource(name);
    if (!holder) return ResourceAddress();
    return holder->GetResourceAddress().CreateChildAddress(name);
}

bool ResourcePatchSet::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    bool result = true;
    for (int i = 0; i < mSetData.GetSize(); ++i) {
        if (Ptr<ResourceLogicalLocation> source = ResourceLogicalLocation::Find(mSetData[i].mSrcLocation))
            result = source->GetResources(addresses, mask) && result;
    }
    return result;
}

void ResourcePatchSet::DebugDump() {
    Console_Printf("Resource set %s\n", mSetName.CRCAsCstr());
    for (int i = 0; i < mSetData.GetSize(); ++i)
        Console_Printf("  %s <- %s\n", mSetData[i].mDstLocation.CRCAsCstr(),
                       mSetData[i].mSrcLocation.CRCAsCstr());
}

Ptr<ResourcePatchSet> ResourcePatchSet::FindSet(const Symbol& name) {
    for (ResourcePatchSet* set = sAllSets.mpHead; set != nullptr; set = set->mpNextAll)
        if (set->mSetName == name) return set;
    return nullptr;
}

void ResourcePatchSet::GetPendingSets(std::vector<Ptr<ResourcePatchSet>>& sets) {
    for (ResourcePatchSet* set = sPendingSets.mpHead; set != nullptr; set = set->mpNextPending)
        sets.emplace_back(set);
}

void ResourcePatchSet::_GetSetsImpl(Set<Symbol>& names, const StringMask*) {
    for (ResourcePatchSet* set = sAllSets.mpHead; set != nullptr; set = set->mpNextAll)
        names.insert(set->mSetName);
}

void ResourcePatchSet::_GetSetsImpl(Map<Symbol, Ptr<ResourcePatchSet>>& sets, const StringMask*) {
    for (ResourcePatchSet* set = sAllSets.mpHead; set != nullptr; set = set->mpNextAll)
        sets.emplace(set->mSetName, Ptr<ResourcePatchSet>(set));
}

void ResourcePatchSet::Shutdown() {
    while (sPendingSets.mpHead != nullptr) sPendingSets.mpHead->UnlinkPending();
    while (sAllSets.mpHead != nullptr) delete sAllSets.mpHead;  // the destructor unlinks it
}

void ResourcePatchSet::SetPreferenceRecorder(PropertySet* preferences, PreferenceRecorder recorder) {
    spPreferences = preferences;
    spRecorder = recorder;
}

PropertySet* ResourcePatchSet::GetPreferences() {
    return spPreferences;
}

void ResourcePatchSet::SetGraphChangeHooks(const GraphChangeHooks& hooks) {
    sHooks = hooks;
}
