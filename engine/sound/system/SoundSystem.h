#pragma once
// The game thread's single entry to sound. SoundSystem owns the three contexts of the sound back end (the
// game-thread context, the audio-thread context with its thread and runtime, and the tables both read),
// starts the audio thread, and offers what the engine and the scripts use: playing sound files, events and
// snapshots under playback controllers, channel ids, event and dialog banks, preloads and length queries.
//
// Game thread only. Work for the audio thread leaves in one of four call forms (docs/sound.md, "The
// facade"): an immediate send on the control transport, a message in the next frame's batch, a blocking
// query that waits for the answer, and a rendezvous that parks the audio thread while game-thread code
// edits what both threads read. Every wait is bounded: a side that does not answer gives the neutral answer.
//
// While the back end is disabled (the audio thread failed or never answered its start-up), every
// operation does nothing and answers its neutral result: a null controller, channel -1, length 0, the empty
// symbol.

#include <cstdint>
#include <memory>

#include "audio/SoundSystemMessages.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"
#include "resource/SoundSystemInterface.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/PlayableHandle.h"

class PlaybackController;

namespace AudioRuntime {
class System;
}

namespace SoundSystemInternal {
struct PlaybackParameters;
struct SoundPlaybackSchedulerData;
namespace MainThread {
class Channel;
class Context;
}  // namespace MainThread
namespace AudioThread {
class Context;
}
namespace Shared {
class Context;
}
}  // namespace SoundSystemInternal

// Hooks the sound asset types fill (they stand below this folder): how a play reads a sound file.
struct SoundSystemSoundDataAccess {
    // The cached length in seconds (0 or less: unknown) of the sound file behind `handle`.
    float (*mpGetCachedLength)(const HandleBase& handle) = nullptr;
    // Whether the sound file is loaded as a stream.
    bool (*mpIsLoadAsStream)(const HandleBase& handle) = nullptr;
};

// The scene entry points, served by the scene sound interfaces when they land.
struct SoundSystemSceneEntryPoints {
    void (*mpPlayAmbience)(SoundSystemInternal::MainThread::Context&, const Ptr<Scene>&,
                           const PlayableHandle&, float) = nullptr;
    void (*mpPlayMusic)(SoundSystemInternal::MainThread::Context&, const Ptr<Scene>&, const PlayableHandle&,
                        float) = nullptr;
    void (*mpMusicDrift)(SoundSystemInternal::MainThread::Context&, const Ptr<Scene>&) = nullptr;
};

// How the scene's listener and reverb lookups read the interfaces in its slots (the module folder
// installs them); false when the agent carries no such interface.
struct SoundSystemSceneModuleReaders {
    bool (*mpListener)(Agent& agent, Symbol& listener, Symbol& playerOrigin) = nullptr;
    bool (*mpReverb)(Agent& agent, Symbol& snapshot) = nullptr;
};

// How Initialize brings the audio side up, and how long any wait for it lasts.
struct SoundSystemStartUp {
    enum Mode : int {
        eThread,    // the audio-thread context starts its own thread (the engine)
        eStepped,   // the runtime starts on the calling thread and every wait runs audio rounds itself
        eExternal,  // nothing starts the audio side: a test serves its transports (mpServeAudio)
    };
    Mode mMode = eThread;
    // eExternal: called on every poll of every wait (and of the start-up) in place of the back-off.
    void (*mpServeAudio)(SoundSystemInternal::AudioThread::Context& audio, void* userData) = nullptr;
    void* mpServeAudioData = nullptr;
    // The bound of every wait for the audio side, in seconds.
    double mWaitBoundSeconds = 5.0;
    // The runtime's output (auto: VH_AUDIO_OUTPUT or the device), and a hook called when the runtime is made
    // (tests serve their own files there).
    int mRuntimeOutput = 0;
    bool (*mpRuntimeHook)(AudioRuntime::System* system, void* userData) = nullptr;
    void* mpRuntimeHookData = nullptr;
};

class SoundSystem {
public:
    using ChannelId = SoundSystemInternal::MainThreadChannelId;
    static constexpr ChannelId kNoChannel = -1;

    // One request to play a sound file, an event or a snapshot.
    struct PlayParameters {
        Ptr<Agent> mpAgent;                    // the sound's agent (held weakly by the back end)
        Ptr<Scene> mpScene;                    // when set, becomes the controller's scene
        Ptr<PlaybackController> mpController;  // the controller to play under; null: a new one
        Symbol mBus;
        Vector3 mPosition;
        float mfContribution = 1.0f;    // applied only below 1.0
        float mfFadeInTime = 0.0f;      // seconds; a positive time fades in instead of starting
        uint32_t mControllerFlags = 0;  // OR-ed into the controller's flags (0x2000 voice)
        bool mbLoop = false;
        bool mb3d = false;
        bool mbPlay = true;
        bool mbUsePosition = false;
    };

    // What a play answers: {null, -1} when nothing was played.
    struct PlayResult {
        Ptr<PlaybackController> mpController;
        ChannelId mChannelId = kNoChannel;
    };

    class Implementation;

    // Start-up and shutdown (GameEngine's), and the instance.
    static void Initialize();
    static void Shutdown();
    static SoundSystem* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }
    static inline SoundSystem* spInstance = nullptr;

    // The frame (the game loop's).
    void Update();
    // True when the event system is off or every bank request has been sent.
    bool IsReady() const;
    void Mute(bool mute);
    void Pause(bool pause);
    void ShutdownTemporarily();
    void RestartFromTemporaryShutdown();
    void SetAudioThreadPauseThreshold(float seconds);
    void ReloadMasterAudioBus();
    // Asks the next Update to let the sound cache drop its invalid resources.
    void CleanupInvalidResources();
    // The controls of every low-level bus as runtime properties of `agent` ("Audio Bus: <bus> Volume",
    // "… Reverb Wet Level", and the cutoffs of the filters a bus has); a value already there wins and
    // reaches the bus. Nothing with the event system or without sound.
    void AddBusRuntimeProps(const Ptr<Agent>& agent);
    // At a change of scenes: the voice bus's volume, every bus's reverb send and filters back to 1, on the
    // buses and in the "audio_buses" agent's runtime properties. Nothing without that agent.
    void ResetBusFiltersForSceneTransition();
    // Asks the next Update to rescan the event bank maps; remembered when there is no instance yet.
    static void UpdateSoundEventBankMaps();
    void EventPreloadBanksUpdated();

    // Playing.
    PlayResult PlaySoundHandle(const PlayableHandle& handle, const PlayParameters& parameters);
    void SetChannelExtraPitch(ChannelId id, float pitch);
    void SetChannelEventParameter(ChannelId id, const Symbol& parameter, float value);
    void SetChannelTimelinePosition(ChannelId id, float seconds);
    float GetChannelTimelinePosition(ChannelId id);
    // The scene's ambience and music play stacks (installed with the scene sound interfaces).
    void PlayAmbienceForScene(const Ptr<Scene>& scene, const PlayableHandle& handle, float fadeTime);
    void PlayMusicForScene(const Ptr<Scene>& scene, const PlayableHandle& handle, float fadeTime);
    void MusicDriftForScene(const Ptr<Scene>& scene);

    // Channel ids.
    void StopChannel(ChannelId id);
    bool IsValidChannel(ChannelId id) const;
    // The id the controller's channel holder carries; -1 for null or a controller without one.
    static ChannelId GetChannelIdFromController(PlaybackController* controller);

    // Banks, per owner (a scene's name, "Script", a speaking agent's name).
    void LoadEventBank(const Symbol& bank, const Symbol& owner);
    void UnloadEventBank(const Symbol& bank, const Symbol& owner);
    void UnloadAllEventBanks(const Symbol& owner);
    void LoadDialogSoundBank(const Symbol& owner, const Symbol& bank);
    void UnloadDialogSoundBank(const Symbol& owner, const Symbol& bank);
    // From the loaded wave maps: "<id>.wav", or the name itself; 0 when no map lists the line.
    float GetDialogLineLength(uint32_t lineId) const;
    float GetDialogLineLength(const Symbol& lineName) const;
    // Blocking query; empty when disabled or unknown.
    Symbol GetGuidSymbolForEventByDisplayName(const Symbol& displayName);

    // The sound system's side of the internal interface (also installed as SoundSystemInternalInterface).
    SoundSystemInternal::SoundSystemInternalInterface& GetInternalInterface();
    // Plays a back-end record; attaches a channel holder unless the record asks not to. -1 when disabled.
    ChannelId PlaySoundHandle(const SoundSystemInternal::PlaybackParameters& parameters);
    ChannelId PlaySoundHandle(const SoundSystemInternal::SoundPlaybackSchedulerData& data);
    void AddChannelHolderToPlaybackController(const Ptr<PlaybackController>& controller, ChannelId id);
    SoundSystemInternal::MainThread::Channel* GetMainThreadChannel(ChannelId id);
    void OverrideChannel3dMinMaxDistance(ChannelId id, float minimum, float maximum);
    bool IsDisabled() const;
    bool IsEventSystemEnabled() const;

    Implementation& GetImplementation() { return *mpImpl; }

    // Hooks and start-up settings (above).
    using SoundDataAccess = SoundSystemSoundDataAccess;
    static constinit inline SoundDataAccess smSoundDataAccess{};

    using SceneModuleReaders = SoundSystemSceneModuleReaders;
    static constinit inline SceneModuleReaders smSceneModuleReaders{};
    using SceneEntryPoints = SoundSystemSceneEntryPoints;
    static constinit inline SceneEntryPoints smSceneEntryPoints{};

    using StartUp = SoundSystemStartUp;
    static inline StartUp smStartUp{};

    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

private:
    SoundSystem();
    ~SoundSystem();

    std::unique_ptr<Implementation> mpImpl;
};
