#include "sound/modules/Sound3d.h"

#include <new>

#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "resource/address/ResourceAddress.h"
#include "scene/AgentModules.h"
#include "sound/modules/SoundModuleBinding.h"

void Sound3d::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet parameters;
    parameters.SetKeyValue<float>(k3dSoundMinDistance, 5.0f);
    parameters.SetKeyValue<float>(k3dSoundMaxDistance, 30.0f);
    parameters.SetKeyValue<bool>(k3dSoundDrawSpheres, false);
    AgentModules::GenerateProps(location, String(k3dSoundParametersPropName), parameters);

    PropertySet module;
    module.SetKeyValue<Handle<SoundData>>(k3dSoundFilename, Handle<SoundData>());
    module.SetKeyValue<bool>(k3dSoundPlay, false);
    module.SetKeyValue<bool>(k3dSoundLoop, false);
    module.SetKeyValue<float>(k3dSoundVolume, 1.0f);
    module.SetKeyValue<float>(k3dSoundPitch, 1.0f);
    module.SetKeyValue<bool>(k3dSoundStream, false);
    Handle<PropertySet> parent;
    parent = ResourceAddress(Symbol(k3dSoundParametersPropName));
    module.AddParent(parent);
    AgentModules::GenerateProps(location, k3dSoundPropName, module);
}

void Sound3d::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* instance = new (std::nothrow) Sound3dInstance(agent);
    if (instance != nullptr) agent->GetNode()->AddObjData(instance, Symbol());
}

Sound3dInstance::Sound3dInstance(const Ptr<Agent>& agent)
    : SoundGenericPlaybackModuleInstance<Sound3dInstance>(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using I = Sound3dInstance;
    SoundModuleBind<const Handle<SoundData>&>(props, this, Sound3d::k3dSoundFilename, &I::SetSoundData);
    SoundModuleBind<bool>(props, this, Sound3d::k3dSoundPlay, &I::SetPlay);
    SoundModuleBind<float>(props, this, Sound3d::k3dSoundMinDistance, &I::SetMinDistance);
    SoundModuleBind<float>(props, this, Sound3d::k3dSoundMaxDistance, &I::SetMaxDistance);
    SoundModuleBind<bool>(props, this, Sound3d::k3dSoundLoop, &I::SetLooped);
    SoundModuleBind<float>(props, this, Sound3d::k3dSoundVolume, &I::SetVolume);
    SoundModuleBind<float>(props, this, Sound3d::k3dSoundPitch, &I::SetPitchPercent);
    SoundModuleBind<bool>(props, this, Sound3d::k3dSoundStream, &I::SetStream);
    SoundModuleBind<bool>(props, this, Sound3d::k3dSoundDrawSpheres, &I::SetDraw3dSpheres);
    props->CallAllCallbacks(this);
}

Sound3dInstance::~Sound3dInstance() {
    mhSound.Clear();
}

void Sound3dInstance::SetSoundData(const Handle<SoundData>& sound) {
    if (sound.GetHandleObjectInfo() == mhSound.GetHandleObjectInfo()) return;
    mhSound = sound;
    RaiseDirtyLevel(3);
}

void Sound3dInstance::SetStream(bool stream) {
    if (stream == mbStream) return;
    mbStream = stream;
    RaiseDirtyLevel(2);
}

void Sound3dInstance::SetMinDistance(float distance) {
    if (SoundModuleSameFloat(distance, mfMinDistance)) return;
    mfMinDistance = distance;
    RaiseDirtyLevel(1);
}

void Sound3dInstance::SetMaxDistance(float distance) {
    if (SoundModuleSameFloat(distance, mfMaxDistance)) return;
    mfMaxDistance = distance;
    RaiseDirtyLevel(1);
}

void Sound3dInstance::SetPitchPercent(float pitch) {
    if (SoundModuleSameFloat(pitch, mfPitch)) return;
    mfPitch = pitch;
    RaiseDirtyLevel(1);
}

PlayableHandle Sound3dInstance::GetPlayableHandle() const {
    if (SoundData* data = mhSound.GetObject()) data->SetLoadAsStream(mbStream);
    PlayableHandle handle(mhSound);
    handle.mHandleType = PlayableHandle::eSoundData;
    return handle;
}

void Sound3dInstance::UpdateParameters(PlayingSound& sound) {
    SoundSystem* system = SoundSystem::Get();
    if (system == nullptr) return;
    system->OverrideChannel3dMinMaxDistance(sound.mChannelId, mfMinDistance, mfMaxDistance);
    system->SetChannelExtraPitch(sound.mChannelId, mfPitch);
}
