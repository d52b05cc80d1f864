#include "sound/modules/SoundSceneInterfaces.h"

#include <new>

#include "audio/PlayStack.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "sound/modules/SoundEventEmitter.h"
#include "sound/modules/SoundEventPreloadInterface.h"
#include "sound/modules/SoundModuleBinding.h"
#include "sound/system/SoundSystem.h"

namespace {

Scene* SceneOfAgent(const Ptr<Agent>& agent) { return agent ? agent->GetScene() : nullptr; }

// Writes the agent's name (or, without an agent, the empty symbol) into the slot of the agent's scene.
void WriteSlot(const Ptr<Agent>& agent, Symbol Scene::*slot, bool clear) {
    Scene* scene = SceneOfAgent(agent);
    if (scene == nullptr) return;
    scene->*slot = clear ? Symbol() : Symbol(agent->GetName());
}

template <class T>
void SetUpInterface(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps, Symbol Scene::*slot) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    WriteSlot(agent, slot, false);
    if (T* made = new (std::nothrow) T(agent)) agent->GetNode()->AddObjData(made, Symbol());
}

void ReleaseInterface(Ptr<Agent>& agent, void* object, Symbol Scene::*slot) {
    WriteSlot(agent, slot, true);
    if (agent)
        if (PropertySet* props = agent->GetAgentProps()) props->RemoveAllCallbacks(object, Symbol());
    agent = nullptr;
}

bool IsFloatKey(const PropertySet::KeyInfo& info) {
    return info.mValue.GetType() == MetaClassDescription_Typed<float>::GetMetaClassDescription();
}

bool IsSceneInterfaceKey(const Symbol& key) {
    return SoundMusicInterface::IsKnownKey(key) || SoundAmbienceInterface::IsKnownKey(key) ||
           SoundReverbInterface::IsKnownKey(key) || SoundListenerInterface::IsKnownKey(key) ||
           SoundEventPreloadInterface::IsKnownKey(key);
}

// The music agent's float keys, own and inherited, that are no interface's: its event parameters.
void ReadMusicParameters(const PropertySet& props, std::vector<std::pair<Symbol, float>>& out) {
    out.clear();
    std::vector<std::pair<Symbol, const PropertySet::KeyInfo*>> keys;
    CollectVisibleKeys(props, keys);
    for (const auto& [key, info] : keys) {
        if (IsSceneInterfaceKey(key) || !IsFloatKey(*info)) continue;
        const void* data = info->mValue.GetDataPtr();
        out.emplace_back(key, data != nullptr ? *static_cast<const float*>(data) : 0.0f);
    }
}

PlayableHandle MusicHandleOfScene(const Scene& scene) {
    const SoundMusicInterface* music = FindSceneSoundInterface<SoundMusicInterface>(scene.mAudioMusicAgentName);
    return music != nullptr ? music->GetPlayableHandle() : PlayableHandle();
}

PlayableHandle AmbienceHandleOfScene(const Scene& scene) {
    const SoundAmbienceInterface* ambience =
        FindSceneSoundInterface<SoundAmbienceInterface>(scene.mAudioAmbienceAgentName);
    return ambience != nullptr ? ambience->GetPlayableHandle() : PlayableHandle();
}

bool MusicSettingsOfScene(const Scene& scene, SoundSystemInternal::MainThread::PlayStackMusicSettings* out) {
    const SoundMusicInterface* music = FindSceneSoundInterface<SoundMusicInterface>(scene.mAudioMusicAgentName);
    if (music == nullptr) return false;
    out->mVolume = music->mfVolume;
    out->mFadeTime = music->mfFadeTime;
    out->mbLoop = music->mbLoop;
    out->mbDontDrift = music->mbDontDrift;
    return true;
}

bool AmbienceVolumeOfScene(const Scene& scene, float* volume) {
    const SoundAmbienceInterface* ambience =
        FindSceneSoundInterface<SoundAmbienceInterface>(scene.mAudioAmbienceAgentName);
    if (ambience == nullptr) return false;
    *volume = ambience->mfVolume;
    return true;
}

float EventLengthOf(const PlayableHandle& handle) {
    SoundSystemInternal::SoundSystemInternalInterface* sound = SoundSystemInternal::SoundSystemInternalInterface::Get();
    float length = -1.0f;
    if (sound == nullptr || handle.mHandleType != PlayableHandle::eEventName || !handle.mEventName.HasGuid())
        return length;
    if (!sound->GetEventLength(handle.mEventName.mEventGuid, &length)) return -1.0f;
    return length;
}

void AddChannelHolder(const Ptr<PlaybackController>& controller, SoundSystemInternal::MainThreadChannelId id) {
    if (SoundSystem* system = SoundSystem::Get()) system->AddChannelHolderToPlaybackController(controller, id);
}

bool ReadListener(Agent& agent, Symbol& listener, Symbol& playerOrigin) {
    if (agent.GetNode() == nullptr) return false;
    const SoundListenerInterface* found = agent.GetNode()->GetObjData<SoundListenerInterface>(Symbol(), false);
    if (found == nullptr) return false;
    listener = found->mListenerAgentName.empty() ? Symbol() : Symbol(found->mListenerAgentName);
    playerOrigin = found->mPlayerOriginAgentName.empty() ? Symbol() : Symbol(found->mPlayerOriginAgentName);
    return true;
}

bool ReadReverb(Agent& agent, Symbol& snapshot) {
    if (agent.GetNode() == nullptr) return false;
    const SoundReverbInterface* found = agent.GetNode()->GetObjData<SoundReverbInterface>(Symbol(), false);
    if (found == nullptr) return false;
    snapshot = found->mReverbSnapshot.mEventGuid;
    return true;
}

void PlayForScene(const Ptr<Agent>& agent, const PlayableHandle& handle, float volume, bool music) {
    SoundSystem* system = SoundSystem::Get();
    Scene* scene = SceneOfAgent(agent);
    if (system == nullptr || scene == nullptr) return;
    if (music)
        system->PlayMusicForScene(Ptr<Scene>(scene), handle, volume);
    else
        system->PlayAmbienceForScene(Ptr<Scene>(scene), handle, volume);
}

PlayableHandle KindHandle(const HandleBase& handle, int32_t kind) {
    PlayableHandle playable(handle);
    playable.mHandle = handle;
    playable.mHandleType = kind;
    return playable;
}

}  // namespace

template <class T>
T* FindSceneSoundInterface(const Symbol& agentName) {
    if (agentName == Symbol()) return nullptr;
    Ptr<Agent> agent = Agent::FindAgent(agentName);
    if (!agent || agent->GetNode() == nullptr) return nullptr;
    return agent->GetNode()->GetObjData<T>(Symbol(), false);
}

template SoundListenerInterface* FindSceneSoundInterface<SoundListenerInterface>(const Symbol&);
template SoundReverbInterface* FindSceneSoundInterface<SoundReverbInterface>(const Symbol&);
template SoundMusicInterface* FindSceneSoundInterface<SoundMusicInterface>(const Symbol&);
template SoundAmbienceInterface* FindSceneSoundInterface<SoundAmbienceInterface>(const Symbol&);

// ---------------------------------------------------------------------------------------------------------
// Listener

void SoundListenerInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<String>(kListenerAgentName, String());
    d.SetKeyValue<String>(kPlayerOriginAgentName, String());
    d.SetKeyValue<float>(kMaxMoveDistancePerFrame, 0.0f);
    AgentModules::GenerateProps(location, kSoundListenerInterfacePropName, d);
}

void SoundListenerInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    SetUpInterface<SoundListenerInterface>(agent, moduleProps, &Scene::mAudioListenerAgentName);
}

SoundListenerInterface::SoundListenerInterface(const Ptr<Agent>& agent) : mpAgent(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = SoundListenerInterface;
    SoundModuleBind<const String&>(props, this, kListenerAgentName, &I::SetListenerAgentName);
    SoundModuleBind<const String&>(props, this, kPlayerOriginAgentName, &I::SetPlayerOriginAgentName);
    SoundModuleBind<float>(props, this, kMaxMoveDistancePerFrame, &I::SetMaxMoveDistancePerFrame);
    props->CallAllCallbacks(this);
}

SoundListenerInterface::~SoundListenerInterface() { ReleaseInterface(mpAgent, this, &Scene::mAudioListenerAgentName); }

// ---------------------------------------------------------------------------------------------------------
// Reverb

void SoundReverbInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<SoundEventName<1>>(kReverbSnapshotKey, SoundEventName<1>());
    d.SetKeyValue<float>(kIntensityKey, 1.0f);
    AgentModules::GenerateProps(location, kSoundReverbInterfacePropName, d);
}

void SoundReverbInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    SetUpInterface<SoundReverbInterface>(agent, moduleProps, &Scene::mAudioReverbAgentName);
}

SoundReverbInterface::SoundReverbInterface(const Ptr<Agent>& agent) : mpAgent(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = SoundReverbInterface;
    SoundModuleBind<const SoundEventName<1>&>(props, this, kReverbSnapshotKey, &I::SetReverbSnapshot);
    SoundModuleBind<float>(props, this, kIntensityKey, &I::SetIntensity);
    props->CallAllCallbacks(this);
}

SoundReverbInterface::~SoundReverbInterface() { ReleaseInterface(mpAgent, this, &Scene::mAudioReverbAgentName); }

// ---------------------------------------------------------------------------------------------------------
// Sfx

void SoundSfxInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    AgentModules::GenerateProps(location, kSoundSfxInterfacePropName, d);
}

void SoundSfxInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    SetUpInterface<SoundSfxInterface>(agent, moduleProps, &Scene::mAudioSfxAgentName);
}

SoundSfxInterface::~SoundSfxInterface() { ReleaseInterface(mpAgent, this, &Scene::mAudioSfxAgentName); }

// ---------------------------------------------------------------------------------------------------------
// Music

void SoundMusicInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<SoundEventName<0>>(kMusicEventKey, SoundEventName<0>());
    d.SetKeyValue<Handle<SoundData>>(kMusicLegacyFilenameKey, Handle<SoundData>());
    d.SetKeyValue<float>(kVolumeKey, 1.0f);
    d.SetKeyValue<float>(kFadeTimeKey, 0.0f);
    d.SetKeyValue<bool>(kPlayKey, false);
    d.SetKeyValue<bool>(kLoopKey, false);
    d.SetKeyValue<bool>(kDontDriftKey, false);
    AgentModules::GenerateProps(location, kSoundMusicInterfacePropName, d);
}

void SoundMusicInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    SetUpInterface<SoundMusicInterface>(agent, moduleProps, &Scene::mAudioMusicAgentName);
}

SoundMusicInterface::SoundMusicInterface(const Ptr<Agent>& agent) : mpAgent(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = SoundMusicInterface;
    SoundModuleBind<const SoundEventName<0>&>(props, this, kMusicEventKey, &I::SetMusicEvent);
    SoundModuleBind<const Handle<SoundData>&>(props, this, kMusicLegacyFilenameKey, &I::SetMusicLegacyFile);
    SoundModuleBind<float>(props, this, kVolumeKey, &I::SetVolume);
    SoundModuleBind<float>(props, this, kFadeTimeKey, &I::SetFadeTime);
    SoundModuleBind<bool>(props, this, kPlayKey, &I::SetPlay);
    SoundModuleBind<bool>(props, this, kLoopKey, &I::SetLoop);
    SoundModuleBind<bool>(props, this, kDontDriftKey, &I::SetDontDrift);
    props->CallAllCallbacks(this);
}

SoundMusicInterface::~SoundMusicInterface() { ReleaseInterface(mpAgent, this, &Scene::mAudioMusicAgentName); }

bool SoundMusicInterface::IsLegacy() const {
    return !mMusicEvent.HasGuid() && const_cast<Handle<SoundData>&>(mhLegacyFile).GetObject() != nullptr;
}

PlayableHandle SoundMusicInterface::GetPlayableHandle() const {
    if (!mbPlay) return PlayableHandle();
    if (IsLegacy()) return KindHandle(mhLegacyFile, PlayableHandle::eSoundData);
    return PlayableHandle(static_cast<const SoundEventNameBase&>(mMusicEvent));
}

void SoundMusicInterface::SetMusicEvent(const SoundEventName<0>& name) {
    mMusicEvent = name;
    if (mbPlay) PlayForScene(mpAgent, PlayableHandle(static_cast<const SoundEventNameBase&>(name)), mfVolume, true);
}

void SoundMusicInterface::SetMusicLegacyFile(const Handle<SoundData>& file) {
    mhLegacyFile = file;
    if (mbPlay && IsLegacy()) PlayForScene(mpAgent, KindHandle(file, PlayableHandle::eSoundData), mfVolume, true);
}

void SoundMusicInterface::SetPlay(bool play) {
    mbPlay = play;
    PlayForScene(mpAgent, GetPlayableHandle(), mfVolume, true);
}

void SoundMusicInterface::PlayMusic(const PlayableHandle& handle) { PlayForScene(mpAgent, handle, mfVolume, true); }

// ---------------------------------------------------------------------------------------------------------
// Ambience

void SoundAmbienceInterface::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<Handle<SoundAmbience::AmbienceDefinition>>(kAmbienceDefinitionKey,
                                                             Handle<SoundAmbience::AmbienceDefinition>());
    d.SetKeyValue<Handle<SoundData>>(kLegacyWavFileKey, Handle<SoundData>());
    d.SetKeyValue<float>(kVolumeKey, 1.0f);
    d.SetKeyValue<bool>(kPlayKey, false);
    AgentModules::GenerateProps(location, kSoundAmbienceInterfacePropName, d);
}

void SoundAmbienceInterface::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    SetUpInterface<SoundAmbienceInterface>(agent, moduleProps, &Scene::mAudioAmbienceAgentName);
}

SoundAmbienceInterface::SoundAmbienceInterface(const Ptr<Agent>& agent) : mpAgent(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = SoundAmbienceInterface;
    SoundModuleBind<const Handle<SoundAmbience::AmbienceDefinition>&>(props, this, kAmbienceDefinitionKey,
                                                                      &I::SetAmbienceDefinition);
    SoundModuleBind<const Handle<SoundData>&>(props, this, kLegacyWavFileKey, &I::SetLegacyWavFile);
    SoundModuleBind<float>(props, this, kVolumeKey, &I::SetVolume);
    SoundModuleBind<bool>(props, this, kPlayKey, &I::SetPlay);
    props->CallAllCallbacks(this);
}

SoundAmbienceInterface::~SoundAmbienceInterface() {
    ReleaseInterface(mpAgent, this, &Scene::mAudioAmbienceAgentName);
}

bool SoundAmbienceInterface::IsLegacy() const {
    auto& definition = const_cast<Handle<SoundAmbience::AmbienceDefinition>&>(mhDefinition);
    auto& wave = const_cast<Handle<SoundData>&>(mhLegacyWavFile);
    return definition.GetObject() == nullptr && wave.GetObject() != nullptr;
}

PlayableHandle SoundAmbienceInterface::GetPlayableHandle() const {
    if (!mbPlay) return PlayableHandle();
    auto& definition = const_cast<Handle<SoundAmbience::AmbienceDefinition>&>(mhDefinition);
    if (definition.GetObject() != nullptr) return KindHandle(mhDefinition, PlayableHandle::eAmbienceDefinition);
    return KindHandle(mhLegacyWavFile, PlayableHandle::eSoundData);
}

void SoundAmbienceInterface::SetAmbienceDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition) {
    mhDefinition = definition;
    if (mbPlay) PlayForScene(mpAgent, KindHandle(definition, PlayableHandle::eAmbienceDefinition), mfVolume, false);
}

void SoundAmbienceInterface::SetLegacyWavFile(const Handle<SoundData>& file) {
    mhLegacyWavFile = file;
    if (mbPlay && IsLegacy()) PlayForScene(mpAgent, KindHandle(file, PlayableHandle::eSoundData), mfVolume, false);
}

void SoundAmbienceInterface::SetPlay(bool play) {
    mbPlay = play;
    if (!play) {
        PlayForScene(mpAgent, PlayableHandle(), mfVolume, false);
    } else if (IsLegacy()) {
        PlayForScene(mpAgent, KindHandle(mhLegacyWavFile, PlayableHandle::eSoundData), mfVolume, false);
    } else {
        PlayForScene(mpAgent, KindHandle(mhDefinition, PlayableHandle::eAmbienceDefinition), mfVolume, false);
    }
}

// ---------------------------------------------------------------------------------------------------------

void InstallSceneSoundInterfaces() {
    using namespace SoundSystemInternal::MainThread;
    gPlayStackHooks.mpMusicHandle = &MusicHandleOfScene;
    gPlayStackHooks.mpAmbienceHandle = &AmbienceHandleOfScene;
    gPlayStackHooks.mpMusicSettings = &MusicSettingsOfScene;
    gPlayStackHooks.mpAmbienceVolume = &AmbienceVolumeOfScene;
    gPlayStackHooks.mpMusicParameters = &ReadMusicParameters;
    gPlayStackHooks.mpEventLength = &EventLengthOf;
    gPlayStackHooks.mpAddChannelHolder = &AddChannelHolder;
    Context::smHooks.mpUpdateAmbienceAndMusic = &UpdatePlayStacks;
    Context::smHooks.mpRemovePlayingMusic = &RemovePlayingMusic;
    Context::smHooks.mpMusicChannelFailed = &MusicChannelFailed;
    SoundSystem::smSceneEntryPoints.mpPlayAmbience = &PlayAmbienceForScene;
    SoundSystem::smSceneEntryPoints.mpPlayMusic = &PlayMusicForScene;
    SoundSystem::smSceneEntryPoints.mpMusicDrift = &MusicDriftForScene;
    SoundSystem::smSceneModuleReaders.mpListener = &ReadListener;
    SoundSystem::smSceneModuleReaders.mpReverb = &ReadReverb;
}
