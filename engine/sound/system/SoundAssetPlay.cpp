#include "sound/system/SoundAssetPlay.h"

#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationHooks.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "sound/SoundData.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"
#include "sound/system/SoundSystem.h"

using SoundSystemInternal::SoundPlaybackSchedulerData;

namespace {

// The localized line a chore resource plays, loaded; null for any other object.
LanguageRes* ChoreResourceLine(const Meta::AddToChoreInstInfo& info) {
    if (info.mpChoreResource == nullptr) return nullptr;
    HandleBase& object = info.mpChoreResource->mhObject;
    HandleObjectInfo* record = object.GetHandleObjectInfo();
    if (record == nullptr ||
        record->mpClassDescription != MetaClassDescription_Typed<LanguageRes>::GetMetaClassDescription())
        return nullptr;
    return static_cast<LanguageRes*>(object.GetHandleObjectPointer());
}

SoundData* SoundDataOf(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record == nullptr ||
        record->mpClassDescription != MetaClassDescription_Typed<SoundData>::GetMetaClassDescription())
        return nullptr;
    return static_cast<SoundData*>(handle.GetHandleObjectPointer());
}

PlaybackController* PlayVoice(const HandleBase& voice, float contribution, int32_t controllerFlags) {
    SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr) return nullptr;
    SoundSystem::PlayParameters parameters;
    parameters.mfContribution = contribution;
    parameters.mControllerFlags = static_cast<uint32_t>(controllerFlags);
    return sound->PlaySoundHandle(PlayableHandle(voice), parameters).mpController.get();
}

float BankLineLength(const Symbol& voiceName, uint32_t id) {
    const SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr) return 0.0f;
    return voiceName.mCrc64 != 0 ? sound->GetDialogLineLength(voiceName) : sound->GetDialogLineLength(id);
}

float CachedLength(const HandleBase& handle) {
    const SoundData* data = SoundDataOf(handle);
    return data != nullptr ? data->GetCachedLength() : -1.0f;
}

}  // namespace

bool SoundAssetPlay::MakeChoreRecord(SoundAssetHooks::AssetKind kind, void* object,
                                     HandleObjectInfo* objectInfo, const Meta::AddToChoreInstInfo& info,
                                     SoundPlaybackSchedulerData& record) {
    if (object == nullptr || objectInfo == nullptr) return false;
    Ptr<Agent> agent;
    if (info.mpChoreAgentInst != nullptr) agent = Ptr<Agent>(info.mpChoreAgentInst->GetAgent());
    record =
        SoundPlaybackSchedulerData(info.mpChoreResource, agent, Ptr<PlaybackController>(info.mpController),
                                   Ptr<HandleObjectInfo>(objectInfo));
    switch (kind) {
        case SoundAssetHooks::eSoundData: {
            auto* data = static_cast<SoundData*>(object);
            if (ChoreResourceLine(info) != nullptr) {
                const SoundSystem* sound = SoundSystem::Get();
                if (sound != nullptr && sound->IsEventSystemEnabled())
                    record.mBus = Symbol(kVoiceBus);
                else if (agent)
                    record.mBus = agent->mNameSymbol;
                record.mbLanguageLine = true;
            }
            return data->PrepareForChorePlay(info.mpController != nullptr ? info.mpController->mLength
                                                                          : 0.0f);
        }
        case SoundAssetHooks::eSoundEventData:
            if (LanguageRes* line = ChoreResourceLine(info)) {
                record.mDialogFileName = line->mhVoiceData.GetObjectName();
                record.mLanguageResourceId = line->mIDAlias != 0 ? line->mIDAlias : line->mID;
                record.mbLanguageLine = true;
                const Handle<SoundData> voice = line->RetrieveVoiceData(false);
                (void)voice.GetHandleObjectPointer();
            }
            return true;
        case SoundAssetHooks::eSoundEventSnapshotData:
            record.mbStopAtBlockEnd = true;
            return true;
    }
    return false;
}

void SoundAssetPlay::PlayForChoreInst(SoundAssetHooks::AssetKind kind, void* object,
                                      HandleObjectInfo* objectInfo, void* addToChoreInstInfo) {
    SoundSystem* sound = SoundSystem::Get();
    auto* info = static_cast<Meta::AddToChoreInstInfo*>(addToChoreInstInfo);
    if (sound == nullptr || info == nullptr) return;
    SoundPlaybackSchedulerData record;
    if (MakeChoreRecord(kind, object, objectInfo, *info, record)) (void)sound->PlaySoundHandle(record);
}

void SoundAssetPlay::Install() {
    SoundAssetHooks::Get().mpPlayForChoreInst = &PlayForChoreInst;
    SoundSystem::smSoundDataAccess.mpGetCachedLength = &CachedLength;
    SoundSystem::smSoundDataAccess.mpIsLoadAsStream = [](const HandleBase& handle) {
        const SoundData* data = SoundDataOf(handle);
        return data != nullptr && data->GetLoadAsStream();
    };
    auto& contextHooks = SoundSystemInternal::MainThread::Context::smHooks;
    contextHooks.mpGetCachedLength = [](const PlayableHandle& handle) {
        return handle.mHandleType == PlayableHandle::eSoundData ? CachedLength(handle.mHandle) : -1.0f;
    };
    // An answer of the audio thread to a length question a new controller asked.
    contextHooks.mpSetCachedLength = [](const Symbol& soundName, float length) {
        HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
        if (cache == nullptr) return false;
        const HandleBase found = cache->FindCachedObject(ResourceAddress(soundName));
        HandleObjectInfo* record = found.GetHandleObjectInfo();
        if (record == nullptr || found.IsNotFound() ||
            record->mpClassDescription != MetaClassDescription_Typed<SoundData>::GetMetaClassDescription())
            return false;
        void* object = record->mpObject.load(std::memory_order_acquire);
        if (object == nullptr) return false;
        static_cast<SoundData*>(object)->_SetCachedLength(length);
        return true;
    };
    LocalizationHooks& localization = LocalizationHooks::Get();
    localization.mpPlayVoice = &PlayVoice;
    localization.mpBankLineLength = &BankLineLength;
    localization.mpVoiceLength = [](void* soundData) {
        return soundData != nullptr ? static_cast<SoundData*>(soundData)->GetLength(false) : 0.0f;
    };
}
