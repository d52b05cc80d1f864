// The cached object operations of the object cache manager: the front door to the handle object cache,
// embedded objects, unloading and flushing, deleting and copying.

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/MetaLoadSave.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/MetaStream.h"

namespace {

HandleObjectInfoCache* GlobalCache() { return HandleObjectInfoCache::smSingleton; }

bool IsFlushableInfo(const HandleObjectInfo* info) {
    return info->mpObject.load(std::memory_order_acquire) == nullptr &&
           info->mHandleCount.load(std::memory_order_acquire) == 1;
}

struct UnloadAllVisit {
    const MetaClassDescription* mpType;
    int mUnloaded;
    int mRemoved;
};

// One unload-all pass: unload what can be unloaded now, then drop what only the cache still holds.
int UnloadAllVisitor(HandleObjectInfo* info, void* data) {
    UnloadAllVisit& visit = *static_cast<UnloadAllVisit*>(data);
    if (visit.mpType != nullptr && info->mpClassDescription != visit.mpType) {
        return HandleObjectInfoCache::eVisitContinue;
    }
    if (ObjCacheMgr::IsUnloadableNow(info) && info->Unload()) ++visit.mUnloaded;
    if (!IsFlushableInfo(info)) return HandleObjectInfoCache::eVisitContinue;
    ++visit.mRemoved;
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

int FlushAllVisitor(HandleObjectInfo* info, void* data) {
    if (!IsFlushableInfo(info)) return HandleObjectInfoCache::eVisitContinue;
    ++*static_cast<int*>(data);
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

struct LocationVisit {
    const ResourceAddress* mpLocation;
    int mCount;
};

int FlushFromLocationVisitor(HandleObjectInfo* info, void* data) {
    LocationVisit& visit = *static_cast<LocationVisit*>(data);
    if (!(info->GetLocationAddress() == *visit.mpLocation)) return HandleObjectInfoCache::eVisitContinue;
    if (ObjCacheMgr::IsUnloadableNow(info)) {
        info->Unload();
        ++visit.mCount;
    }
    return IsFlushableInfo(info) ? HandleObjectInfoCache::eVisitRemoveContinue : HandleObjectInfoCache::eVisitContinue;
}

}  // namespace

int ObjCacheMgr::UnloadAllPass(const MetaClassDescription* type, int* removed) {
    HandleObjectInfoCache* cache = GlobalCache();
    if (cache == nullptr) return 0;
    UnloadAllVisit visit{type, 0, 0};
    cache->VisitCachedObjects(&UnloadAllVisitor, &visit);
    if (removed) *removed += visit.mRemoved;
    return visit.mUnloaded;
}

int ObjCacheMgr::FlushUnused() {
    HandleObjectInfoCache* cache = GlobalCache();
    if (cache == nullptr) return 0;
    int removed = 0;
    cache->VisitCachedObjects(&FlushAllVisitor, &removed);
    return removed;
}

// ---- Forwarding.

HandleBase ObjCacheMgr::RetrieveObject(const ResourceAddress& address, const MetaClassDescription* type) {
    HandleObjectInfoCache* cache = GlobalCache();
    return cache ? cache->RetrieveObject(address, type) : HandleBase::kNotFound;
}

HandleBase ObjCacheMgr::RetrieveObject(const ResourceAddressString& address) {
    String extension = address.GetResource().Extension();
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension(extension.c_str());
    if (type == nullptr) return HandleBase::kNotFound;
    return RetrieveObject(ResourceAddress(address), type);
}

HandleBase ObjCacheMgr::AddCachedObject(const ResourceAddress& address, void* object, const MetaClassDescription* type) {
    HandleObjectInfoCache* cache = GlobalCache();
    return cache ? cache->AddCachedObject(address, object, type) : HandleBase::kNotFound;
}

HandleBase ObjCacheMgr::AddCachedObject(Ptr<HandleObjectInfo>) { return HandleBase::kEmptyHandle; }

HandleBase ObjCacheMgr::FindCachedObject(const ResourceAddress& address) {
    HandleObjectInfoCache* cache = GlobalCache();
    return cache ? cache->FindCachedObject(address) : HandleBase::kNotFound;
}

HandleBase ObjCacheMgr::FindLoadedCachedObject(const void* object) {
    HandleObjectInfoCache* cache = GlobalCache();
    return cache ? cache->FindLoadedCachedObject(object) : HandleBase::kNotFound;
}

void ObjCacheMgr::RenameCachedObject(const ResourceAddress& address, const Symbol& newName) {
    if (HandleObjectInfoCache* cache = GlobalCache()) cache->RenameCachedObject(address, newName);
}

bool ObjCacheMgr::ExistObject(const ResourceAddress& address) {
    HandleObjectInfoCache* cache = GlobalCache();
    return cache != nullptr && cache->ExistObject(address);
}

// ---- Embedded objects.

HandleBase ObjCacheMgr::AddEmbeddedCachedObject(const Symbol& name, void* object, const MetaClassDescription* type) {
    HandleBase handle = FindCachedObject(ResourceAddress(name));
    if (!handle.Loaded()) {
        if (handle.IsNotFound() || handle.IsEmpty()) {
            handle = AddCachedObject(ResourceAddress(name, ResourceAddress::kCache), object, type);
            if (HandleObjectInfo* info = handle.GetHandleObjectInfo(); info && !handle.IsNotFound()) {
                info->SetFlag(HandleObjectInfo::eLoaded, true);
            }
        } else {
            HandleObjectInfo* info = handle.GetHandleObjectInfo();
            info->ResetLoadStatus();
            info->SetFlag(HandleObjectInfo::eNeedsLoad, false);
            info->SetFlag(HandleObjectInfo::eLoaded | HandleObjectInfo::eInMemory, true);
            info->SetHandleObjectPointer(object);
        }
    }
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    if (info != nullptr && !handle.IsNotFound()) {
        info->LockAsNotUnloadable(true);
        info->ModifyLockCount(1);
    }
    return handle;
}

void ObjCacheMgr::UncacheEmbeddedObject(const Symbol& name) {
    HandleBase handle = FindCachedObject(ResourceAddress(name, ResourceAddress::kCache));
    if (handle.IsEmpty() || handle.IsNotFound()) return;
    UncacheEmbeddedObject(handle.GetHandleObjectInfo());
}

void ObjCacheMgr::UncacheEmbeddedObject(HandleObjectInfo* info) {
    if (info == nullptr || info == HandleBase::kNotFound.GetHandleObjectInfo()) return;
    info->LockAsNotUnloadable(false);
    info->ModifyLockCount(-1);
    info->SetFlag(HandleObjectInfo::eLoaded, false);
    info->SetFlag(HandleObjectInfo::eNeedsLoad | HandleObjectInfo::eUnloaded, true);
    info->SetHandleObjectPointer(nullptr);
}

// ---- Unloading and flushing.

void ObjCacheMgr::UnlockAll() {
    HandleObjectInfo::smCurrentLockFrame.fetch_add(1);
    if (HandleObjectInfoCache* cache = GlobalCache()) {
        cache->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                if (info->HasFlags(HandleObjectInfo::eNotUnloadable)) info->LockAsNotUnloadable(false);
                return int(HandleObjectInfoCache::eVisitContinue);
            },
            nullptr);
    }
}

int ObjCacheMgr::FlushAll() {
    FlushIncrementalManager();
    // The count covers every record removed, also those the unload passes already dropped (without that,
    // records that held no object before the call would never be counted).
    int removed = 0;
    while (UnloadAllPass(nullptr, &removed) > 0) {
    }
    return removed + FlushUnused();
}

int ObjCacheMgr::UnloadAllUnloadable() { return UnloadAllPass(nullptr); }

int ObjCacheMgr::UnloadAllOfType(const MetaClassDescription* type) {
    // A null type would mean every type; a caller asking for "no type" gets nothing unloaded.
    return type != nullptr ? UnloadAllPass(type) : 0;
}

bool ObjCacheMgr::UnloadCachedObject(HandleBase& handle) { return UnloadCachedObject(handle.GetHandleObjectInfo()); }

bool ObjCacheMgr::UnloadCachedObject(HandleObjectInfo* info) { return info != nullptr && info->Unload(); }

bool ObjCacheMgr::IsFlushable(HandleBase& handle) { return IsFlushable(handle.GetHandleObjectInfo()); }

bool ObjCacheMgr::IsFlushable(HandleObjectInfo* info) { return info != nullptr && IsFlushableInfo(info); }

void ObjCacheMgr::RefreshLocations() {
    if (HandleObjectInfoCache* cache = GlobalCache()) {
        cache->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->RefreshLocation();
                return int(HandleObjectInfoCache::eVisitContinue);
            },
            nullptr);
    }
}

void ObjCacheMgr::ResetLoadStatus() {
    if (HandleObjectInfoCache* cache = GlobalCache()) {
        cache->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                if (info->HasFlags(HandleObjectInfo::eLoadFailed) && info->mpClassDescription != nullptr) {
                    info->ResetLoadStatus();
                }
                return int(HandleObjectInfoCache::eVisitContinue);
            },
            nullptr);
    }
}

int ObjCacheMgr::FlushAllFromLocation(const ResourceAddress& location) {
    HandleObjectInfoCache* cache = GlobalCache();
    if (cache == nullptr) return 0;
    LocationVisit visit{&location, 0};
    cache->VisitCachedObjects(&FlushFromLocationVisitor, &visit);
    return visit.mCount;
}

bool ObjCacheMgr::FlushCachedObject(HandleBase& handle) {
    if (handle.IsEmpty()) return false;
    HandleObjectInfoCache* cache = GlobalCache();
    if (cache == nullptr) {
        handle.Clear();
        return false;
    }
    return cache->FlushObject(handle);
}

bool ObjCacheMgr::FlushCachedObject(HandleObjectInfo* info) {
    HandleObjectInfoCache* cache = GlobalCache();
    return info != nullptr && cache != nullptr && cache->FlushObject(info);
}

// ---- Deleting.

namespace {

// Deletes the resource and its record; `held` counts the handle counts the caller keeps on the record
// beyond the cache's own (so that it stays alive through the removal).
bool DeleteHeld(HandleObjectInfo* info, int held) {
    if (info == nullptr || info == HandleBase::kNotFound.GetHandleObjectInfo()) return false;
    if (Ptr<ResourceConcreteLocation> location = info->GetLocation()) {
        Meta::DeleteInfo request;
        request.mpInfo = info;
        request.mName = info->mObjectName;
        request.mpLocation = location.get();
        MetaOpResult result = PerformMetaOperation(info->mpObject.load(), info->mpClassDescription, nullptr,
                                                   eMetaOpDelete, &Meta::MetaOperation_Delete, &request);
        if (result != eMetaOpResultSuccess) return false;
    }
    // Script tables bound to the record (and to anything inside its object) let go before it goes.
    if (ObjCacheMgr::DeleteHook hook = ObjCacheMgr::spDeleteHook.load(std::memory_order_acquire)) hook(info);
    info->LockAsNotUnloadable(false);
    info->Unload();
    HandleObjectInfoCache* cache = GlobalCache();
    if (cache != nullptr && info->mpObject.load() == nullptr && info->mHandleCount.load() == 1 + held &&
        info->HasFlags(HandleObjectInfo::eInCache)) {
        cache->RemoveCacheIndexEntryFor(info);
        info->SetObjectInCache(false);
        info->ModifyHandleCount(-1);  // the cache's count; the record dies here unless the caller holds it
    }
    return true;
}

}  // namespace

bool ObjCacheMgr::DeleteCachedObject(const ResourceAddress& address) {
    HandleBase handle = FindCachedObject(address);
    if (handle.IsNotFound()) return false;
    return DeleteCachedObject(handle);
}

bool ObjCacheMgr::DeleteCachedObject(HandleBase& handle) {
    if (handle.IsEmpty()) return false;
    // The handle is let go first, as the deletion expects; a count of our own keeps the record alive
    // until the deletion is done.
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    info->ModifyHandleCount(1);
    handle.Clear();
    bool deleted = DeleteHeld(info, 1);
    info->ModifyHandleCount(-1);
    return deleted;
}

bool ObjCacheMgr::DeleteCachedObject(HandleObjectInfo* info) { return DeleteHeld(info, 0); }

// ---- Copying.

HandleObjectInfo* ObjCacheMgr::RegisterCopy(const ResourceAddress& destination, HandleBase& existing, void* object,
                                            const MetaClassDescription* type) {
    if (existing.IsEmpty() || existing.IsNotFound()) {
        existing = AddCachedObject(destination, object, type);
    } else {
        existing.GetHandleObjectInfo()->SetHandleObjectPointer(object);
    }
    return existing.IsNotFound() ? nullptr : existing.GetHandleObjectInfo();
}

bool ObjCacheMgr::CopyCachedObject(const HandleBase& handle, const ResourceAddressString& destination) {
    return CopyCachedObject(handle.GetHandleObjectInfo(), destination);
}

bool ObjCacheMgr::CopyCachedObject(HandleObjectInfo* info, const ResourceAddressString& destination) {
    if (info == nullptr) return false;
    Ptr<ResourceConcreteLocation> source = info->GetLocation();
    Ptr<ResourceConcreteLocation> target;
    if (const ResourceAddress* where = destination.GetLocationAddress(); where && !where->IsEmpty()) {
        target = ResourceConcreteLocation::FindLocationByResourceAddress(*where);
    }
    const String& name = destination.GetResource();
    const bool cacheOnly = destination.mKind == ResourceAddress::kCache;
    if (!source || (!target && !cacheOnly)) return false;
    if (target.get() == source.get() && Symbol(name) == info->mObjectName) return true;

    const MetaClassDescription* type = info->mpClassDescription;
    const ResourceAddress destinationAddress(destination);
    HandleBase existing = FindCachedObject(destinationAddress);
    if (!existing.IsEmpty() && !existing.IsNotFound()) existing.GetHandleObjectInfo()->Unload();

    if (cacheOnly) {
        void* object = type ? type->New() : nullptr;
        if (object == nullptr) return false;
        Ptr<DataStream> stream = source->Open(info->mObjectName, eResourceAccess_Read, ResourceOpenType(0));
        if (stream) {
            MetaStream reader;
            if (reader.Attach(stream, eMetaStream_Read, MetaStreamParams())) {
                Meta::SerializeBothPasses(object, type, &reader);
            }
        }
        String objectName = name;
        PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, nullptr, &objectName);
        HandleObjectInfo* registered = RegisterCopy(destinationAddress, existing, object, type);
        if (registered == nullptr) {
            type->Delete(object);
            return false;
        }
        registered->LockAsNotUnloadable(true);
        return true;
    }

    Meta::CopyInfo request;
    request.mpSourceInfo = info;
    request.mSourceName = info->mObjectName;
    request.mDestName = name;
    request.mpSourceLocation = source.get();
    request.mpDestLocation = target.get();
    MetaOpResult result = PerformMetaOperation(info->mpObject.load(), type, nullptr, eMetaOpCopy,
                                               &Meta::MetaOperation_Copy, &request);
    if (result == eMetaOpResultSuccess) {
        if (request.mpNewObject != nullptr && RegisterCopy(destinationAddress, existing, request.mpNewObject, type) == nullptr) {
            type->Delete(request.mpNewObject);
        }
        return true;
    }
    if (request.mpNewObject != nullptr && type != nullptr) type->Delete(request.mpNewObject);
    return false;
}
