#include <new>

#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceFinder.h"
#include "resource/SoundSystemInterface.h"
#include "sound/SoundAssetHooks.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundFootsteps.h"

using SoundSystemInternal::SoundSystemInternalInterface;

Symbol SoundData::GetLocationName() const {
    return mpLocation ? mpLocation->GetName() : Symbol();
}

float SoundData::GetLength(bool force) const {
    if (mCachedLength > 0.0f && !force) return mCachedLength;
    if (!mpLocation) return 0.0f;
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    mCachedLength = sound != nullptr ? sound->GetSoundLength(mName, GetLocationName(), mbLoadAsStream) : 0.0f;
    return mCachedLength;
}

namespace {
void QueueSoundDataPreload(const SoundData& data, int batch, float start, float end) {
    if (!data.GetLocation()) return;
    if (SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get())
        sound->QueueSoundDataForPreload(batch, data.GetName(), data.GetLocationName(), start, end);
}
}  // namespace

void SoundData::PreloadAsSample() {
    QueueSoundDataPreload(*this, HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed),
                          0.0f, -1.0f);
}

void SoundData::PreloadAsStream() {
    QueueSoundDataPreload(*this, HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed),
                          0.0f, -1.0f);
}

void SoundData::Unload() {
    if (!mpLocation) return;
    if (SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get())
        sound->UnloadSoundData(mName, GetLocationName());
}

bool SoundData::PrepareForChorePlay(float controllerLength) {
    if (!mpLocation) return false;
    mbLoadAsStream = controllerLength > kStreamAboveLength;
    const float preloadTime = ObjCacheMgr::spGlobalObjCache != nullptr
                                  ? ObjCacheMgr::spGlobalObjCache->GetPreloadTimer().Now()
                                  : 0.0f;
    QueueSoundDataPreload(*this, HandleObjectInfo::smCurrentPreloadBatch.load(std::memory_order_relaxed) - 1,
                          preloadTime, -1.0f);
    return true;
}

Handle<PropertySet> SoundData::GetPlaybackProperties(const Symbol& name) {
    // The same record the sound system's own handle to the default set names.
    Handle<PropertySet> defaults;
    defaults = ResourceAddress(Symbol(kSoundDataPropName));
    const Symbol ownName = name.AsConcat(kPlaybackPropsSuffix);
    if (!ResourceFinder::LocateResource(ownName)) return defaults;
    Handle<PropertySet> own;
    own = ResourceAddress(ownName);
    PropertySet* set = own.GetObject();
    if (set != nullptr && set->IsMyParent(defaults, true)) return own;
    return defaults;
}

void SoundData::FillDefaultPlaybackProperties(PropertySet& set) {
    set.SetKeyValue<float>(sVolumedB, 0.0f);
    set.SetKeyValue<float>(sReverbWetMixdB, 0.0f);
    set.SetKeyValue<int32_t>(sPitchCents, 0);
    set.SetKeyValue<Symbol>(sBus, Symbol());
    set.SetKeyValue<bool>(sPlayAsStream, false);
    set.SetKeyValue<bool>(sIs3d, false);
    set.SetKeyValue<bool>(sEnableLowPassFilter, false);
    set.SetKeyValue<bool>(sEnableHighPassFilter, false);
    set.SetKeyValue<float>(sLowPassFilterCutoffFrequency, 22000.0f);
    set.SetKeyValue<float>(sHighPassFilterCutoffFrequency, 0.0f);
    set.SetKeyValue<Handle<SoundBusSnapshot::Snapshot>>(sSnapshotOverride,
                                                        Handle<SoundBusSnapshot::Snapshot>());
}

void SoundData::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    const auto generate = SoundAssetHooks::Get().mpGenerateProps;
    if (generate == nullptr) return;
    PropertySet defaults;
    FillDefaultPlaybackProperties(defaults);
    generate(location, String(kSoundDataPropName), defaults);
}

// ---- Operations

MetaOpResult SoundData::MetaOperation_Load(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                           void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    const bool found = request->Locate();
    switch (request->mLoadMode) {
        case Meta::LoadInfo::eLoad: {
            if (!found) return eMetaOpResultFailure;
            // The file itself is not opened: the audio thread reads it when it plays.
            auto* data = new (std::nothrow) SoundData(request->mResourceName, request->mpLocation);
            if (data == nullptr) return eMetaOpResultOutOfMemory;
            request->mpObject = data;
            return eMetaOpResultSuccess;
        }
        case Meta::LoadInfo::eCheckExists:
            return eMetaOpResultSuccess;
        default:
            return request->mpLocation ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
}

MetaOpResult SoundData::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    auto* data = static_cast<SoundData*>(obj);
    auto* length = static_cast<float*>(userData);
    if (data == nullptr || length == nullptr) return eMetaOpResultFailure;
    *length = data->GetLength(false);
    return eMetaOpResultSuccess;
}

MetaOpResult SoundData::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && obj != nullptr && userData != nullptr)
        static_cast<SoundData*>(obj)->mpObjectInfo =
            Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(userData));
    return result;
}

MetaOpResult SoundData::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* data = static_cast<SoundData*>(obj);
    if (data == nullptr || userData == nullptr) return eMetaOpResultFailure;
    // A sound file without a location names nothing to play.
    if (!data->mpLocation) return eMetaOpResultSuccess;
    if (const auto play = SoundAssetHooks::Get().mpPlayForChoreInst)
        play(SoundAssetHooks::eSoundData, data, data->mpObjectInfo.get(), userData);
    return eMetaOpResultSuccess;
}

MetaOpResult SoundData::MetaOperation_GetDefaultFadeTime(void*, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void* userData) {
    if (userData == nullptr) return eMetaOpResultFailure;
    *static_cast<float*>(userData) = 0.0f;
    return eMetaOpResultSuccess;
}

MetaOpResult SoundData::MetaOperation_LoadDependentResources(void*, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundData::MetaOperation_GetVersion(void*, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<int32_t*>(userData) = 2;
    return eMetaOpResultSuccess;
}

void SoundData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<SoundData>(d, {.mClassFlags = eClassFlagNoAsyncLoad, .mpExtension = "wav"},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpGetDefaultFadeTime, &MetaOperation_GetDefaultFadeTime},
        MetaOp{eMetaOpLoadDependentResources, &MetaOperation_LoadDependentResources},
        MetaOp{eMetaOpGetVersion, &MetaOperation_GetVersion});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(SoundData)

// The containers of sound data handles that the start-up lists name.
VH_DEFINE_STARTUP_REGISTRATION(DCArray<Handle<SoundData>>)
VH_DEFINE_STARTUP_REGISTRATION(List<Handle<SoundData>>)
// The footstep sounds of each floor material.
using SoundDataFootstepSounds = Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>;
VH_DEFINE_STARTUP_REGISTRATION(SoundDataFootstepSounds)
