#pragma once

#include <utility>
#include <vector>

#include "foundation/EngineConstants.h"
#include "reflection/Callbacks.h"
#include "resource/HandleBase.h"
#include "sound/SoundData.h"
#include "sound/SoundEventName.h"
#include "sound/modules/SoundGenericPlaybackModuleInstance.h"

class ResourceConcreteLocation;

// The event emitter agent module ("module_soundevent_emitter.prop"): plays one sound event (or, for older
// content, one sound file) at its agent, and hands the agent's other float properties to the playing event
// as event parameters, each under its own key.
class SoundEventEmitter {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundEventEmitter)

    // Writes the module's ten keys with their defaults.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Attaches an instance to an agent whose property set inherits the module set.
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
};

// The per-agent object of the event emitter (object data of the agent's node under the empty name).
class SoundEventEmitterInstance : public SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance> {
public:
    static constexpr char kMetaTypeName[] = "SoundEventEmitterInstance";

    // Fully dirty; follows the agent's module keys (called once with their current values).
    explicit SoundEventEmitterInstance(const Ptr<Agent>& agent);
    ~SoundEventEmitterInstance();

    // A new GUID: level 3; the same GUID: nothing.
    void SetEventName(const SoundEventName<0>& name);
    // Another object: level 3.
    void SetLegacyWavFile(const Handle<SoundData>& file);
    void SetLegacyIs3d(bool is3d);
    void SetLegacyStream(bool stream);
    // A change (neither value NaN): level 1.
    void SetLegacyMinDistance(float distance);
    void SetLegacyMaxDistance(float distance);
    void SetShow3dSpheres(bool) {}
    // The callback of the parameter keys: any change sends every parameter again (level 1).
    void SetEventParameter(float) { RaiseDirtyLevel(1); }

    // No event and a sound file that loads.
    bool IsLegacy() const;

    // Hooks of the shared update.
    PlayableHandle GetPlayableHandle() const;
    void FixupPlayParameters(SoundSystem::PlayParameters& parameters) const;
    void UpdateParameters(PlayingSound& sound);

    const SoundEventName<0>& GetEventName() const { return mEventName; }
    bool IsLegacyIs3d() const { return mbLegacyIs3d; }
    bool IsLegacyStream() const { return mbLegacyStream; }
    float GetLegacyMinDistance() const { return mfLegacyMinDistance; }
    float GetLegacyMaxDistance() const { return mfLegacyMaxDistance; }

private:
    SoundEventName<0> mEventName;
    Handle<SoundData> mhLegacyWavFile;
    bool mbLegacyIs3d = false;
    bool mbLegacyStream = false;
    float mfLegacyMinDistance = 5.0f;
    float mfLegacyMaxDistance = 10.0f;
};

// The keys a property set sees (its own and every ancestor's), each with the key record whose value it
// reads: the first holder in a depth-first walk that enters each set once (the order a key search takes),
// in symbol order. One walk in place of a search per key.
void CollectVisibleKeys(const PropertySet& set,
                        std::vector<std::pair<Symbol, const PropertySet::KeyInfo*>>& out);

// Sends every float key the agent sees (own or inherited, in symbol order) but the emitter's volume and
// distances to the channel as an event parameter named by the key, and has each such key call
// `callback` of `instance` when it changes (once per key: an equal callback already there is kept).
template <class Instance>
void EventEmitterUpdateEventParameters(Agent* agent, SoundSystem::ChannelId channel, Instance* instance,
                                       void (Instance::*callback)(float)) {
    SoundSystem* system = SoundSystem::Get();
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    if (system == nullptr || props == nullptr) return;
    std::vector<std::pair<Symbol, const PropertySet::KeyInfo*>> keys;
    CollectVisibleKeys(*props, keys);
    const MetaClassDescription* floatType = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    for (const auto& [key, info] : keys) {
        if (key == SoundEventEmitter::kVolumeKey || key == SoundEventEmitter::kLegacyMinDistance ||
            key == SoundEventEmitter::kLegacyMaxDistance)
            continue;
        if (info->mValue.GetType() != floatType) continue;
        const void* data = info->mValue.GetDataPtr();
        const float value = data != nullptr ? *static_cast<const float*>(data) : 0.0f;
        system->SetChannelEventParameter(channel, key, value);
        MethodOptimizedImpl<Instance, void(float)> probe(instance, callback);
        if (props->HasCallback(key, &probe)) continue;
        props->AddCallbackBase(key, new MethodOptimizedImpl<Instance, void(float)>(instance, callback));
    }
}
