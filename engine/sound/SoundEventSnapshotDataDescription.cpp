#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundAssetHooks.h"
#include "sound/SoundEventCache.h"
#include "sound/SoundEventSnapshotData.h"

Handle<SoundEventSnapshotData> SoundEventSnapshotData::GetOrCreateHandleInCache(const Symbol& guid) {
    return SoundEventCache::GetOrCreate<SoundEventSnapshotData>(guid);
}

void SoundEventSnapshotData::SetData(const Symbol& guid) {
    mEventGuid = guid;
    mDisplayName = SoundEventCache::DisplayName(guid);
}

MetaOpResult SoundEventSnapshotData::MetaOperation_Load(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void* userData) {
    return SoundEventCache::Load<SoundEventSnapshotData>(userData);
}

MetaOpResult SoundEventSnapshotData::MetaOperation_GetLength(void*, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    if (userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = kLength;
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventSnapshotData::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                              const MetaMemberDescription* member,
                                                              void* userData) {
    return SoundEventCache::AddToCache<SoundEventSnapshotData>(obj, type, member, userData);
}

MetaOpResult SoundEventSnapshotData::MetaOperation_AddToChore(void*, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventSnapshotData::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*,
                                                                  const MetaMemberDescription*,
                                                                  void* userData) {
    auto* snapshot = static_cast<SoundEventSnapshotData*>(obj);
    if (snapshot == nullptr || userData == nullptr) return eMetaOpResultFailure;
    if (const auto play = SoundAssetHooks::Get().mpPlayForChoreInst)
        play(SoundAssetHooks::eSoundEventSnapshotData, snapshot, snapshot->mpObjectInfo.get(), userData);
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventSnapshotData::MetaOperation_GetDefaultFadeTime(void*, const MetaClassDescription*,
                                                                      const MetaMemberDescription*,
                                                                      void* userData) {
    if (userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = 0.0f;
    return eMetaOpResultSuccess;
}

void SoundEventSnapshotData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<SoundEventSnapshotData>(d, {.mClassFlags = eClassFlagNotLocated | eClassFlagNoAsyncLoad},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpAddToChore, &MetaOperation_AddToChore},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpGetDefaultFadeTime, &MetaOperation_GetDefaultFadeTime});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventSnapshotData)
