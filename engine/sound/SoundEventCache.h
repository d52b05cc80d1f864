#pragma once
// What SoundEventData and SoundEventSnapshotData share: objects named by a GUID, made in the object cache on
// demand and by Load, one per GUID.

#include <new>

#include "reflection/MetaClassDescription_Typed.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/SoundSystemInterface.h"

namespace SoundEventCache {

// The sound system's display name of a GUID; the GUID itself without a sound system.
inline Symbol DisplayName(const Symbol& guid) {
    SoundSystemInternal::SoundSystemInternalInterface* sound =
        SoundSystemInternal::SoundSystemInternalInterface::Get();
    return sound != nullptr ? sound->GetEventDisplayName(guid) : guid;
}

// The object of `guid` in the object cache, made there when missing; locked as not unloadable.
template <class T>
Handle<T> GetOrCreate(const Symbol& guid) {
    Handle<T> out;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr || guid.mCrc64 == 0) return out;
    struct Names {
        Symbol mGuid, mDisplay;
    } names{guid, DisplayName(guid)};
    bool made = false;
    HandleBase found = cache->FindOrInstallMadeObject(
        ResourceAddress(guid), MetaClassDescription_Typed<T>::GetMetaClassDescription(),
        [](void* context) -> void* {
            auto* n = static_cast<Names*>(context);
            return new (std::nothrow) T(n->mGuid, n->mDisplay);
        },
        &names, made);
    HandleObjectInfo* info = found.GetHandleObjectInfo();
    if (info == nullptr || found.IsNotFound()) return out;
    info->LockAsNotUnloadable(true);
    out.SetObject(info);
    return out;
}

// Operation 25 of both types: found, no location, and in mode 2 a new object of the request's name.
template <class T>
MetaOpResult Load(void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    request->mbResourceExists = true;
    request->mpLocation = nullptr;
    if (request->mLoadMode != Meta::LoadInfo::eLoad) return eMetaOpResultSuccess;
    auto* object = new (std::nothrow) T(request->mResourceName, DisplayName(request->mResourceName));
    if (object == nullptr) return eMetaOpResultOutOfMemory;
    request->mpObject = object;
    return eMetaOpResultSuccess;
}

// Operation 72 of both types: the default, then the record is kept in the object.
template <class T>
MetaOpResult AddToCache(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                        void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && obj != nullptr && userData != nullptr)
        static_cast<T*>(obj)->mpObjectInfo = Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(userData));
    return result;
}

}  // namespace SoundEventCache
