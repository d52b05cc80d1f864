// What the sound system asks the scene it follows: listener, player origin, reverb and snapshot suite,
// answered from the view camera's overrides, then the scene's own audio keys, then the sound modules. The
// modules belong to the sound system: the scene finds their agents through its module slots and asks the
// installed sound system what the agent's module holds.
#include "resource/SoundSystemInterface.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

using SoundSystemInternal::SoundSystemInternalInterface;

// The agent that the listener module of the scene's listener-module agent names for the listener (or the
// player origin); null unless the module agent exists, the sound system says it carries the module, and
// the named agent exists.
Ptr<Agent> ListenerModuleAgent(const Symbol& moduleAgentName, bool playerOrigin) {
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    if (moduleAgentName.mCrc64 == 0 || sound == nullptr) return Ptr<Agent>();
    Ptr<Agent> moduleAgent = Agent::FindAgent(moduleAgentName);
    Symbol listener, origin;
    if (!moduleAgent || !sound->ReadListenerModule(*moduleAgent, listener, origin)) return Ptr<Agent>();
    const Symbol& name = playerOrigin ? origin : listener;
    return name.mCrc64 != 0 ? Agent::FindAgent(name) : Ptr<Agent>();
}

// The agent of the scene's record of that name, when it has been created.
Agent* RecordAgent(const Scene* scene, const String& name) {
    Scene::AgentInfo* info = scene->FindAgentInfo(Symbol(name));
    return info != nullptr ? info->mpAgent.get() : nullptr;
}

void SetEngineAudioValue(Scene::EngineAudioValue which, float value) {
    if (value < 0.0f || Scene::spSetEngineAudioValue == nullptr) return;
    Scene::spSetEngineAudioValue(which, value);
}

}  // namespace

Ptr<Agent> Scene::GetAudioListenerAgent() const {
    Camera* camera = FindViewCamera();
    if (camera != nullptr)
        if (Ptr<Agent> agent = camera->GetAudioListenerOverrideAgent()) return agent;
    if (Agent* agent = mpAudioListenerAgent.get()) return Ptr<Agent>(agent);
    if (Ptr<Agent> agent = ListenerModuleAgent(mAudioListenerAgentName, false)) return agent;
    return camera != nullptr ? camera->mpAgent : Ptr<Agent>();
}

Ptr<Agent> Scene::GetAudioPlayerOriginAgent() const {
    if (Camera* camera = FindViewCamera())
        if (Ptr<Agent> agent = camera->GetAudioPlayerOriginOverrideAgent()) return agent;
    if (Agent* agent = mpAudioPlayerOriginAgent.get()) return Ptr<Agent>(agent);
    return ListenerModuleAgent(mAudioListenerAgentName, true);
}

Symbol Scene::GetReverbEventSnapshot() const {
    if (Camera* camera = FindViewCamera()) {
        Symbol snapshot = camera->GetAudioReverbEventSnapshotOverride();
        if (snapshot.mCrc64 != 0) return snapshot;
    }
    Symbol snapshot;
    SoundSystemInternalInterface* sound = SoundSystemInternalInterface::Get();
    if (mAudioReverbAgentName.mCrc64 == 0 || sound == nullptr) return snapshot;
    if (Ptr<Agent> agent = Agent::FindAgent(mAudioReverbAgentName)) {
        Symbol read;
        if (sound->ReadReverbModule(*agent, read)) snapshot = read;
    }
    return snapshot;
}

HandleBase Scene::GetSceneReverbDefinition() const {
    if (Camera* camera = FindViewCamera()) {
        HandleBase definition = camera->GetAudioReverbOverride();
        // Loaded, or loaded now; a definition that cannot load leaves the scene's own.
        if (definition.GetHandleObjectPointer() != nullptr) return definition;
    }
    return mhSceneReverbDefinition;
}

void Scene::SetSceneEventBanks(const std::vector<Symbol>& banks) {
    SoundSystemInternal::SoundSystemInternalInterface* sound = SoundSystemInternal::SoundSystemInternalInterface::Get();
    if (sound == nullptr) return;
    const Symbol owner(mName);
    sound->UnloadAllEventBanks(owner);
    for (const Symbol& bank : banks) sound->LoadEventBank(bank, owner);
}

void Scene::SetSceneEventBanks(const DCArray<FileName<SoundEventBankDummy>>& banks) {
    std::vector<Symbol> names;
    names.reserve(static_cast<size_t>(banks.GetSize()));
    for (int i = 0; i < banks.GetSize(); ++i) names.push_back(banks[i].mFileName);
    SetSceneEventBanks(names);
}

void Scene::UnloadSceneEventBanks() {
    if (SoundSystemInternal::SoundSystemInternalInterface* sound = SoundSystemInternal::SoundSystemInternalInterface::Get())
        sound->UnloadAllEventBanks(Symbol(mName));
}

void Scene::SetAudioListenerAgent(const String& name) { mpAudioListenerAgent = RecordAgent(this, name); }

void Scene::SetAudioPlayerOriginAgent(const String& name) { mpAudioPlayerOriginAgent = RecordAgent(this, name); }

void Scene::SetSceneGroup_Master(float value) { SetEngineAudioValue(eAudioMaster, value); }
void Scene::SetSceneGroup_Voice(float value) { SetEngineAudioValue(eAudioVoice, value); }
void Scene::SetSceneGroup_SFX(float value) { SetEngineAudioValue(eAudioSFX, value); }
void Scene::SetSceneGroup_Music(float value) { SetEngineAudioValue(eAudioMusic, value); }
void Scene::SetSceneGroup_Ambient(float value) { SetEngineAudioValue(eAudioAmbient, value); }
void Scene::SetSceneReverb(int preset) {
    if (preset >= 0) SetEngineAudioValue(eAudioReverb, static_cast<float>(preset));
}
