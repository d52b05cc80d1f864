#pragma once

#include "foundation/EngineConstants.h"
#include "sound/SoundEventName.h"
#include "sound/modules/SoundGenericPlaybackModuleInstance.h"

class ResourceConcreteLocation;

// The snapshot agent module ("module_soundsnapshot.prop"): while "Sound Snapshot - Active" is true the named
// mixer snapshot is applied with "Sound Snapshot - Intensity" as its weight. Always looped.
class SoundSnapshot {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundSnapshot)

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
};

class SoundSnapshotInstance : public SoundGenericPlaybackModuleInstance<SoundSnapshotInstance> {
public:
    static constexpr char kMetaTypeName[] = "SoundSnapshotInstance";

    explicit SoundSnapshotInstance(const Ptr<Agent>& agent);
    ~SoundSnapshotInstance();

    // A new GUID: level 3; the same GUID: nothing.
    void SetSnapshotEvent(const SoundEventName<1>& name);

    PlayableHandle GetPlayableHandle() const;
    void FixupPlayParameters(SoundSystem::PlayParameters&) const {}
    void UpdateParameters(PlayingSound&) {}

    const SoundEventName<1>& GetSnapshotEvent() const { return mSnapshotEvent; }

private:
    SoundEventName<1> mSnapshotEvent;
};
