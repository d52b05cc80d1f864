#include <new>

#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "resource/SoundSystemInterface.h"
#include "sound/SoundEventData.h"

using SoundSystemInternal::SoundSystemInternalInterface;

MetaOpResult SoundEventData::MetaOperation_Load(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    if (request->mLoadMode != Meta::LoadInfo::eLoad) return eMetaOpResultSuccess;
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    const Symbol displayName = sound != nullptr ? sound->GetEventDisplayName(request->mResourceName) : Symbol();
    auto* event = new (std::nothrow) SoundEventData(request->mResourceName, displayName);
    if (event == nullptr) return eMetaOpResultOutOfMemory;
    request->mpObject = event;
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventData::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* event = static_cast<SoundEventData*>(obj);
    auto* length = static_cast<float*>(userData);
    if (event == nullptr || length == nullptr) return eMetaOpResultFailure;
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    float answered = 0.0f;
    // No sound system (or an event it does not know): no length.
    if (sound == nullptr || !sound->GetEventLength(event->mEventGuid, &answered)) return eMetaOpResultFailure;
    event->mCachedLength = answered;
    *length = answered;
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventData::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (obj != nullptr && userData != nullptr)
        static_cast<SoundEventData*>(obj)->mpObjectInfo = Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(userData));
    return result;
}

MetaOpResult SoundEventData::MetaOperation_AddToChore(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                      void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventData::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
    auto* event = static_cast<SoundEventData*>(obj);
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    if (event == nullptr || sound == nullptr) return eMetaOpResultFailure;
    return sound->ScheduleEventForChoreInst(event->mEventGuid, userData) ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult SoundEventData::MetaOperation_GetDefaultFadeTime(void*, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    if (userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = 0.0f;
    return eMetaOpResultSuccess;
}

void SoundEventData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<SoundEventData>(d, {.mClassFlags = kClassFlags},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpAddToChore, &MetaOperation_AddToChore},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpGetDefaultFadeTime, &MetaOperation_GetDefaultFadeTime});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventData)
