#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundAssetHooks.h"
#include "sound/SoundData.h"
#include "sound/SoundEventCache.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventName.h"

using SoundSystemInternal::SoundSystemInternalInterface;

namespace {
float AskEventLength(const Symbol& guid) {
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    float length = 0.0f;
    if (sound == nullptr || !sound->GetEventLength(guid, &length)) return 0.0f;
    return length;
}
}  // namespace

Handle<SoundEventData> SoundEventData::GetOrCreateHandleInCache(const Symbol& guid) {
    return SoundEventCache::GetOrCreate<SoundEventData>(guid);
}

void SoundEventData::SetData(const Symbol& guid) {
    mEventGuid = guid;
    mDisplayName = SoundEventCache::DisplayName(guid);
}

float SoundEventData::GetLength(bool force) {
    if (mCachedLength > 0.0f && !force) return mCachedLength;
    mCachedLength = AskEventLength(mEventGuid);
    return mCachedLength;
}

bool SoundEventData::IsKnownParameterName(const Symbol& name) {
    static constexpr Symbol kKnown[] = {Symbol("time"), Symbol("contribution"), SoundData::sLangResVolume,
                                        Symbol("Stop Trigger"), Symbol("LangRes Trigger")};
    for (const Symbol& known : kKnown)
        if (known == name) return true;
    return false;
}

Symbol SoundEventData::GetDialogEventName(PropertySet* resourceProperties, PropertySet* agentProperties) {
    if (agentProperties == nullptr) return Symbol();
    Handle<PropertySet> speaker;
    speaker = ResourceAddress(Symbol(kVoiceSpeakerPropName));
    if (!agentProperties->IsMyParent(speaker, true)) return Symbol();
    bool is3d = false;
    if (resourceProperties != nullptr) resourceProperties->GetKeyValue<bool>(SoundData::sIs3d, is3d);
    SoundEventName<2> event;
    agentProperties->GetKeyValue<SoundEventName<2>>(kDialogEventKey, event);
    Symbol result = event.mEventGuid;
    if (is3d) {
        SoundEventName<2> event3d;
        if (agentProperties->GetKeyValue<SoundEventName<2>>(k3dDialogEventKey, event3d) && event3d.HasGuid())
            result = event3d.mEventGuid;
    }
    return result;
}

// ---- Operations

MetaOpResult SoundEventData::MetaOperation_Load(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    return SoundEventCache::Load<SoundEventData>(userData);
}

MetaOpResult SoundEventData::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* event = static_cast<SoundEventData*>(obj);
    auto* length = static_cast<float*>(userData);
    if (event == nullptr || length == nullptr) return eMetaOpResultFailure;
    // Asked every time, whatever is cached.
    *length = event->GetLength(true);
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventData::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    return SoundEventCache::AddToCache<SoundEventData>(obj, type, member, userData);
}

MetaOpResult SoundEventData::MetaOperation_AddToChore(void*, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundEventData::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData) {
    auto* event = static_cast<SoundEventData*>(obj);
    if (event == nullptr || userData == nullptr) return eMetaOpResultFailure;
    if (const auto play = SoundAssetHooks::Get().mpPlayForChoreInst)
        play(SoundAssetHooks::eSoundEventData, event, event->mpObjectInfo.get(), userData);
    return eMetaOpResultSuccess;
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
