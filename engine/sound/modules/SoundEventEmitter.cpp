#include "sound/modules/SoundEventEmitter.h"

#include <algorithm>
#include <new>

#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "scene/AgentModules.h"
#include "sound/SoundEventData.h"
#include "sound/modules/SoundModuleBinding.h"

void SoundEventEmitter::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet d;
    d.SetKeyValue<SoundEventName<0>>(kEventNameKey, SoundEventName<0>());
    d.SetKeyValue<Handle<SoundData>>(kLegacyWavFileKey, Handle<SoundData>());
    d.SetKeyValue<bool>(kLegacyIs3d, false);
    d.SetKeyValue<bool>(kLegacyStream, false);
    d.SetKeyValue<float>(kLegacyMinDistance, 5.0f);
    d.SetKeyValue<float>(kLegacyMaxDistance, 10.0f);
    d.SetKeyValue<float>(kVolumeKey, 1.0f);
    d.SetKeyValue<bool>(kLoopedKey, false);
    d.SetKeyValue<bool>(kPlayKey, false);
    d.SetKeyValue<bool>(kShow3dSpheresKey, false);
    AgentModules::GenerateProps(location, kSoundEventEmitterPropName, d);
}

void SoundEventEmitter::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!agent || agent->GetNode() == nullptr || !AgentModules::AgentWantsModule(agent.get(), moduleProps))
        return;
    auto* instance = new (std::nothrow) SoundEventEmitterInstance(agent);
    if (instance != nullptr) agent->GetNode()->AddObjData(instance, Symbol());
}

SoundEventEmitterInstance::SoundEventEmitterInstance(const Ptr<Agent>& agent)
    : SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance>(agent) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return;
    using E = SoundEventEmitter;
    using I = SoundEventEmitterInstance;
    SoundModuleBind<const SoundEventName<0>&>(props, this, E::kEventNameKey, &I::SetEventName);
    SoundModuleBind<const Handle<SoundData>&>(props, this, E::kLegacyWavFileKey, &I::SetLegacyWavFile);
    SoundModuleBind<bool>(props, this, E::kLegacyIs3d, &I::SetLegacyIs3d);
    SoundModuleBind<bool>(props, this, E::kLegacyStream, &I::SetLegacyStream);
    SoundModuleBind<float>(props, this, E::kLegacyMinDistance, &I::SetLegacyMinDistance);
    SoundModuleBind<float>(props, this, E::kLegacyMaxDistance, &I::SetLegacyMaxDistance);
    SoundModuleBind<float>(props, this, E::kVolumeKey, &I::SetVolume);
    SoundModuleBind<bool>(props, this, E::kLoopedKey, &I::SetLooped);
    SoundModuleBind<bool>(props, this, E::kPlayKey, &I::SetPlay);
    SoundModuleBind<bool>(props, this, E::kShow3dSpheresKey, &I::SetShow3dSpheres);
    props->CallAllCallbacks(this);
}

SoundEventEmitterInstance::~SoundEventEmitterInstance() {
    mhLegacyWavFile.Clear();
    mEventName = SoundEventName<0>();
}

void SoundEventEmitterInstance::SetEventName(const SoundEventName<0>& name) {
    if (name.mEventGuid == mEventName.mEventGuid) return;
    mEventName.mEventGuid = name.mEventGuid;
    mEventName.mEventDisplayName = name.mEventDisplayName;
    RaiseDirtyLevel(3);
}

void SoundEventEmitterInstance::SetLegacyWavFile(const Handle<SoundData>& file) {
    if (file.GetHandleObjectInfo() == mhLegacyWavFile.GetHandleObjectInfo()) return;
    mhLegacyWavFile = file;
    RaiseDirtyLevel(3);
}

void SoundEventEmitterInstance::SetLegacyIs3d(bool is3d) {
    if (is3d == mbLegacyIs3d) return;
    mbLegacyIs3d = is3d;
    RaiseDirtyLevel(2);
}

void SoundEventEmitterInstance::SetLegacyStream(bool stream) {
    if (stream == mbLegacyStream) return;
    mbLegacyStream = stream;
    RaiseDirtyLevel(2);
}

void SoundEventEmitterInstance::SetLegacyMinDistance(float distance) {
    if (SoundModuleSameFloat(distance, mfLegacyMinDistance)) return;
    mfLegacyMinDistance = distance;
    RaiseDirtyLevel(1);
}

void SoundEventEmitterInstance::SetLegacyMaxDistance(float distance) {
    if (SoundModuleSameFloat(distance, mfLegacyMaxDistance)) return;
    mfLegacyMaxDistance = distance;
    RaiseDirtyLevel(1);
}

bool SoundEventEmitterInstance::IsLegacy() const {
    return !mEventName.HasGuid() && mhLegacyWavFile.GetObject() != nullptr;
}

PlayableHandle SoundEventEmitterInstance::GetPlayableHandle() const {
    if (mEventName.HasGuid()) {
        PlayableHandle handle(SoundEventData::GetOrCreateHandleInCache(mEventName.mEventGuid));
        handle.mHandleType = PlayableHandle::eSoundEventData;
        return handle;
    }
    if (SoundData* data = mhLegacyWavFile.GetObject()) data->SetLoadAsStream(mbLegacyStream);
    PlayableHandle handle(mhLegacyWavFile);
    handle.mHandleType = PlayableHandle::eSoundData;
    return handle;
}

void SoundEventEmitterInstance::FixupPlayParameters(SoundSystem::PlayParameters& parameters) const {
    if (IsLegacy()) parameters.mb3d = mbLegacyIs3d;
}

void SoundEventEmitterInstance::UpdateParameters(PlayingSound& sound) {
    EventEmitterUpdateEventParameters(mpAgent.get(), sound.mChannelId, this,
                                      &SoundEventEmitterInstance::SetEventParameter);
    if (SoundSystem* system = SoundSystem::Get())
        system->OverrideChannel3dMinMaxDistance(sound.mChannelId, mfLegacyMinDistance, mfLegacyMaxDistance);
}

namespace {

void EmitterWalkVisibleKeys(const PropertySet& set, std::vector<const PropertySet*>& visited,
                            std::vector<std::pair<Symbol, const PropertySet::KeyInfo*>>& out) {
    if (std::find(visited.begin(), visited.end(), &set) != visited.end()) return;
    visited.push_back(&set);
    for (const PropertySet::KeyInfo& key : set.GetKeyMap()) out.emplace_back(key.mKeyName, &key);
    for (const PropertySet::ParentInfo& parent : set.GetParentList())
        if (const PropertySet* ancestor = PropertySet::ResolveParent(parent.mhParent))
            EmitterWalkVisibleKeys(*ancestor, visited, out);
}

}  // namespace

void CollectVisibleKeys(const PropertySet& set,
                        std::vector<std::pair<Symbol, const PropertySet::KeyInfo*>>& out) {
    out.clear();
    std::vector<const PropertySet*> visited;
    EmitterWalkVisibleKeys(set, visited, out);
    // Stable: of a key held twice, the record met first (the one a search finds) stays in front.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.erase(
        std::unique(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        out.end());
}
