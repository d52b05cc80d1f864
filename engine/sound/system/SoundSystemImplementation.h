#pragma once
// What SoundSystem owns: the game-thread context, the audio-thread context and the shared tables, in this
// order, wired together; the four call forms; the channel holder; and the sound system's side of the
// internal interface. Game thread only, except the parts of the audio-thread context its own thread runs.

#include <cstdint>
#include <functional>
#include <vector>

#include "audio/AudioMainThread.h"
#include "audio/AudioThreadContext.h"
#include "audio/SoundSystemMessages.h"
#include "audio/SoundSystemSharedData.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "resource/SoundSystemInterface.h"
#include "sound/system/SoundSystem.h"

class SoundSystem::Implementation : public SoundSystemInternal::SoundSystemInternalInterface {
public:
    // Hung on a playing sound's controller as object data "anon%p": deleting it (the controller dropping its
    // object data) stops the channel, as long as the sound system still exists.
    struct ChannelHolder {
        static constexpr char kMetaTypeName[] = "SoundSystem::Implementation::ChannelHolder";
        ChannelHolder() = default;
        explicit ChannelHolder(ChannelId id) : mChannelId(id) {}
        ~ChannelHolder();
        ChannelHolder(const ChannelHolder&) = default;
        ChannelHolder& operator=(const ChannelHolder&) = default;

        ChannelId mChannelId = kNoChannel;

        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // A bank-map rescan asked for while no instance existed.
    static inline bool mbUpdateSoundEventBankMaps = false;

    Implementation();
    ~Implementation() override;
    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;

    // Start-up: starts the audio side and waits (bounded) for InitComplete; disables sound when it does not
    // come.
    void Start();
    // A private copy of "master.audiobus" becomes the master bus data; nothing without the resource.
    void LoadMasterBusData();

    // The four call forms (docs/sound.md). Each answers false when the audio side did not take the message
    // (or did not answer) within the bound.
    //
    // Immediate send on the control transport: returns once the audio side has taken the batch.
    template <class T>
    bool SendImmediate(const T& record);
    // Frame batch: the record waits in the frame transport for the next Update (in the overflow list when
    // it does not fit).
    template <class T>
    void PushFrameMessage(const T& record);
    // Blocking query: `record.mpReply` is filled here. The neutral `fallback` when no answer comes in time.
    template <class T>
    typename T::Result QueryOtherThread(T record, const typename T::Result& fallback);
    // Rendezvous: runs `functor` while the audio side is parked; false (functor not run) when it does not
    // park in time.
    template <class Functor>
    bool SynchronizeWithOtherThread(Functor functor);

    // The rendezvous for code outside this file.
    bool RunWhileAudioParked(const std::function<void()>& functor);

    // One poll of a wait: serves the audio side (stepped and external modes) or backs off.
    void WaitPoll(uint64_t poll);
    // Polls `done` until it answers true or the bound runs out.
    template <class Done>
    bool WaitBounded(Done done);

    // Playing.
    // One play of a sound file, event or snapshot (kind 1, 2 or 3).
    PlayResult PlayHandle(const HandleBase& handle, int32_t kind, const PlayParameters& parameters);
    // The new controller's length for a sound file: cached, or 1000 with a length query in the frame batch.
    float GetSoundDataLength(const HandleBase& handle, bool* lengthPending);
    ChannelId PlayRecord(const SoundSystemInternal::SoundPlaybackSchedulerData& data, bool attachHolder);
    void AttachHolder(PlaybackController& controller, ChannelId id);
    SoundSystemInternal::MainThread::ChannelContents* GetContents(ChannelId id);
    void StopChannel(ChannelId id);

    // Frame: the main context's update, then the overflow list, then the clean-up request.
    void Update();

    // SoundSystemInternalInterface.
    bool GetEventLength(const Symbol& eventGuid, float* length) override;
    Symbol GetEventDisplayName(const Symbol& eventGuid) override { return eventGuid; }
    void QueueSoundDataForPreload(int batch, const Symbol& name, const Symbol& location, float start,
                                  float end) override;
    void QueueSoundEventDataForPreload(int batch, const Symbol& name, float start, float end) override;
    void WaitForPreloads() override;
    bool ScheduleEventForChoreInst(const Symbol& eventGuid, void* choreInst) override;
    bool ScheduleSoundDataForChoreInst(HandleObjectInfo* sound, void* choreInst) override;
    void UnloadAllEventBanks(const Symbol& owner) override;
    void LoadEventBank(const Symbol& bank, const Symbol& owner) override;
    float GetSoundLength(const Symbol& name, const Symbol& location, bool loadAsStream) override;
    void UnloadSoundData(const Symbol& name, const Symbol& location) override;
    int GetMixerSampleRate() override;
    int GetMixerOutputChannelCount() override;
    bool IsEventSystemEnabled() override { return mMainContext.mbEventSystemActive; }
    void CleanupInvalidResources() override;
    void OverrideChannel3dMinMaxDistance(int32_t channel, float minimum, float maximum) override;
    bool ReadListenerModule(Agent& agent, Symbol& listener, Symbol& playerOrigin) override {
        return smSceneModuleReaders.mpListener != nullptr && smSceneModuleReaders.mpListener(agent, listener, playerOrigin);
    }
    bool ReadReverbModule(Agent& agent, Symbol& snapshot) override {
        return smSceneModuleReaders.mpReverb != nullptr && smSceneModuleReaders.mpReverb(agent, snapshot);
    }

    void ReadMixerFormat();
    bool IsDisabled() const { return mMainContext.mbInitFailed; }

    // The three contexts, in this order.
    SoundSystemInternal::MainThread::Context mMainContext;
    SoundSystemInternal::AudioThread::Context mAudioContext;
    SoundSystemInternal::Shared::Context mSharedContext;

    // Frame messages that did not fit, pushed first by the next Update: id and payload bytes.
    struct Overflow {
        Symbol mId;
        std::vector<uint8_t> mPayload;
    };
    std::vector<Overflow> mOverflow;
    bool mbOverflowSaid = false;
    bool mbImmediateWaitSaid = false;
    bool mbSteppedRuntime = false;

    // Loads the named ".bankwavemap" as a map of our own (null when it does not load); tests put their own
    // loader in place.
    static inline Ptr<SoundBankWaveMap> (*smLoadWaveMap)(const Symbol& name) = nullptr;

    // The mixer's format, read once from the runtime.
    static inline int smMixerSampleRate = 0;
    static inline int smMixerOutputChannels = 0;
};
