#pragma once
// The scene-wide sound interfaces: an agent carrying one becomes its scene's agent for that topic (the
// module writes the agent's name into the scene's slot) and the sound system and the scene read the
// interface through that slot every frame. Listener: where the scene hears from. Reverb: the scene's reverb
// snapshot. Sfx: a marker. Music and ambience: what the scene plays in the background, handed to the play
// stacks. Each is object data of its agent's node. Main thread only.

#include "foundation/EngineConstants.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceConcreteLocation.h"
#include "sound/PlayableHandle.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundData.h"
#include "sound/SoundEventName.h"

class Agent;
class Scene;

class SoundListenerInterface {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundListenerInterface)
    static constexpr char kMetaTypeName[] = "SoundListenerInterface";

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static bool IsKnownKey(const Symbol& key) {
        return key == kListenerAgentName || key == kPlayerOriginAgentName || key == kMaxMoveDistancePerFrame;
    }

    explicit SoundListenerInterface(const Ptr<Agent>& agent);
    SoundListenerInterface(const SoundListenerInterface&) = delete;
    SoundListenerInterface& operator=(const SoundListenerInterface&) = delete;
    ~SoundListenerInterface();

    void SetListenerAgentName(const String& name) { mListenerAgentName = name; }
    void SetPlayerOriginAgentName(const String& name) { mPlayerOriginAgentName = name; }
    void SetMaxMoveDistancePerFrame(float distance) { mfMaxMoveDistancePerFrame = distance; }

    Ptr<Agent> mpAgent;
    String mListenerAgentName;
    String mPlayerOriginAgentName;
    float mfMaxMoveDistancePerFrame = 0.0f;
};

class SoundReverbInterface {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundReverbInterface)
    static constexpr char kMetaTypeName[] = "SoundReverbInterface";

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static bool IsKnownKey(const Symbol& key) { return key == kReverbSnapshotKey || key == kIntensityKey; }

    explicit SoundReverbInterface(const Ptr<Agent>& agent);
    SoundReverbInterface(const SoundReverbInterface&) = delete;
    SoundReverbInterface& operator=(const SoundReverbInterface&) = delete;
    ~SoundReverbInterface();

    void SetReverbSnapshot(const SoundEventName<1>& snapshot) { mReverbSnapshot = snapshot; }
    void SetIntensity(float intensity) { mfIntensity = intensity; }

    Ptr<Agent> mpAgent;
    SoundEventName<1> mReverbSnapshot;
    float mfIntensity = 1.0f;
};

class SoundSfxInterface {
public:
    static constexpr char kMetaTypeName[] = "SoundSfxInterface";

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);

    explicit SoundSfxInterface(const Ptr<Agent>& agent) : mpAgent(agent) {}
    SoundSfxInterface(const SoundSfxInterface&) = delete;
    SoundSfxInterface& operator=(const SoundSfxInterface&) = delete;
    ~SoundSfxInterface();

    Ptr<Agent> mpAgent;
};

class SoundMusicInterface {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundMusicInterface)
    static constexpr char kMetaTypeName[] = "SoundMusicInterface";

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static bool IsKnownKey(const Symbol& key) {
        return key == kMusicEventKey || key == kMusicLegacyFilenameKey || key == kVolumeKey ||
               key == kFadeTimeKey || key == kPlayKey || key == kLoopKey || key == kDontDriftKey;
    }

    explicit SoundMusicInterface(const Ptr<Agent>& agent);
    SoundMusicInterface(const SoundMusicInterface&) = delete;
    SoundMusicInterface& operator=(const SoundMusicInterface&) = delete;
    ~SoundMusicInterface();

    // Nothing while play is off; the legacy file when no event is named and the file loads; else the event.
    PlayableHandle GetPlayableHandle() const;
    bool IsLegacy() const;

    void SetMusicEvent(const SoundEventName<0>& name);
    void SetMusicLegacyFile(const Handle<SoundData>& file);
    void SetPlay(bool play);
    void SetVolume(float volume) { mfVolume = volume; }
    void SetFadeTime(float seconds) { mfFadeTime = seconds; }
    void SetLoop(bool loop) { mbLoop = loop; }
    void SetDontDrift(bool dontDrift) { mbDontDrift = dontDrift; }
    void PlayMusic(const PlayableHandle& handle);

    Ptr<Agent> mpAgent;
    SoundEventName<0> mMusicEvent;
    Handle<SoundData> mhLegacyFile;
    float mfVolume = 1.0f;
    float mfFadeTime = 0.0f;
    bool mbPlay = false;
    bool mbLoop = false;
    bool mbDontDrift = false;
};

class SoundAmbienceInterface {
public:
    VH_DECLARE_ENGINE_CONSTANTS(SoundAmbienceInterface)
    static constexpr char kMetaTypeName[] = "SoundAmbienceInterface";

    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    static bool IsKnownKey(const Symbol& key) {
        return key == kAmbienceDefinitionKey || key == kLegacyWavFileKey || key == kVolumeKey || key == kPlayKey;
    }

    explicit SoundAmbienceInterface(const Ptr<Agent>& agent);
    SoundAmbienceInterface(const SoundAmbienceInterface&) = delete;
    SoundAmbienceInterface& operator=(const SoundAmbienceInterface&) = delete;
    ~SoundAmbienceInterface();

    // Nothing while play is off; the definition when it loads; else the legacy wave, loadable or not.
    PlayableHandle GetPlayableHandle() const;
    bool IsLegacy() const;

    void SetAmbienceDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition);
    void SetLegacyWavFile(const Handle<SoundData>& file);
    void SetPlay(bool play);
    void SetVolume(float volume) { mfVolume = volume; }

    Ptr<Agent> mpAgent;
    Handle<SoundAmbience::AmbienceDefinition> mhDefinition;
    Handle<SoundData> mhLegacyWavFile;
    float mfVolume = 1.0f;
    bool mbPlay = false;
};

// The interface of that type attached to the agent named `agentName`; null for an empty name, a missing
// agent or an agent without it.
template <class T>
T* FindSceneSoundInterface(const Symbol& agentName);

// Installs the scene's lookups and the play stacks' reads of the interfaces.
void InstallSceneSoundInterfaces();
