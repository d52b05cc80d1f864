#pragma once
// Object-cache helpers for fixtures that put in-memory property sets into the cache and empty it afterwards.
#include "reflection/MetaClassDescription.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"

namespace testsupport {

// An in-memory property set under a cache name.
inline Handle<PropertySet> CachedPropertySet(const char* name) {
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    return Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
}

// Unloads and removes every cached object, whatever its locks, then destroys the cache.
inline void EmptyAndDestroyObjectCache() {
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(
        [](HandleObjectInfo* info, void*) {
            info->mLockCount = 0;
            info->LockAsNotUnloadable(false);
            info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
            info->Unload();
            return static_cast<int>(HandleObjectInfoCache::eVisitRemoveContinue);
        },
        nullptr);
    HandleObjectInfoCache::Destroy();
}

}  // namespace testsupport
