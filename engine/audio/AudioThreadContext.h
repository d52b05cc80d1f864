#pragma once
// The audio thread's half of the sound back end and the only owner of the audio runtime. On its thread
// ("Audio Thread") it starts the runtime over the sound memory budget and the resource file callbacks, loads
// the master banks, indexes every event, snapshot and bus by GUID, and runs rounds: receive the game
// thread's batches (control first, then bank loads, then the main batch), watch the heartbeat, blend the
// legacy reverb, answer length queries, update every channel, report stopped channels and pump the runtime.
//
// Stepped mode: without a started thread, a caller runs `StartRuntime`, then `RunOneRound` as often as it
// likes, then `StopRuntime`, all on its own thread (tests, and the front end's test set-up). Clocks come from
// the `TimeStamp` source.
//
// Threads: every member is the audio thread's, except the constructor, Initialize, Shutdown and the
// destructor (game thread, before the thread starts or after it ended), `mQuitRequests` (atomic), the wake
// event (signalled by senders), the inbound transports (the transport protocol) and what the game thread
// changes while the audio thread is parked by a Synchronize (the heartbeat threshold, the buses, the master
// banks).

#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "audio/AudioThreadChannel.h"
#include "audio/MessageQueue.h"
#include "audio/SoundCache.h"
#include "audio/SoundSystemMessages.h"
#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Bank.h"
#include "audio/runtime/Events.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "platform/posix/Event.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundReverbDefinition.h"

class Thread;

namespace SoundSystemInternal {

namespace Shared {
class Context;
}

namespace AudioThread {

class LowLevelBus;

// One mixing bus of the audio thread, held counted in the context's bus map. Two kinds exist and a context
// uses one of them for its whole life: event-system buses (AudioThreadBus.h) when the master bank loaded,
// else low-level buses. The base answers neutrally; both mute flags feed `DoSetMute`.
class Bus {
public:
    virtual ~Bus() = default;
    virtual void Update() {}
    // Whether the bus moves a fade that the round's Update has to step.
    virtual bool IsFading() const { return false; }
    virtual float GetAutomationVolumePercent() const { return 1.0f; }
    virtual void VolumeAutomationCallback(float value) { (void)value; }
    virtual void SetUserControlVolumePercent(float percent) { (void)percent; }
    virtual void SetPause(bool pause) { (void)pause; }
    virtual bool LowPassFilterEnabled() const { return false; }
    virtual bool HighPassFilterEnabled() const { return false; }
    virtual AudioRuntime::ChannelGroup* GetEndPoint() const { return nullptr; }
    virtual float GetReverbWetLevel() const { return 1.0f; }
    virtual Bus* GetParent() const { return nullptr; }
    // This bus as a low-level bus, or null for the other kinds.
    virtual LowLevelBus* AsLowLevelBus() { return nullptr; }
    virtual void DoSetMute() {}
    // The two mute requests (OverrideMuteUserControlBus, MuteSystem); the handler then calls DoSetMute.
    virtual void SetOverrideMute(bool mute) { mbUserMute = mute; }
    virtual void SetSystemMute(bool mute) { mbSystemMute = mute; }
    bool IsMuted() const { return mbUserMute || mbSystemMute; }

    String mName;
    int32_t mUserControlVolumeType = -1;
    bool mbUserMute = false;
    bool mbSystemMute = false;
    std::atomic<int32_t> mRefCount{0};
};
inline void PtrModifyRefCount(Bus* bus, int delta) {
    if (bus->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete bus;
}

// The operations of a low-level channel that messages reach; only channels of type eLowLevel implement it.
class LowLevelControls {
public:
    virtual ~LowLevelControls() = default;
    virtual void SetLooped(bool looped) = 0;
    virtual void SetSurroundPannerEnabled(bool enabled) = 0;
    virtual void SetLowPassFilterEnabled(bool enabled) = 0;
    virtual void SetHighPassFilterEnabled(bool enabled) = 0;
    // Kinds 3 and 5-14 of ChangeChannelParameter.
    virtual void SetLegacyParameter(int32_t kind, float value) = 0;
    virtual void AssignToBus(const Symbol& bus) = 0;
    // Takes the snapshot (it may be null); false when the channel did not keep it.
    virtual bool SetSnapshot(SoundBusSnapshot::Snapshot* snapshot, float intensity) = 0;
};

class LowLevelBus;
class LowLevelChannel;
class EventChannel;

// What every event instance of one context holds as its user data: the context's table of the event channels
// that own instances, under a lock of the context's own (the runtime may call an event callback on another
// thread). It lives as long as its context, so a callback that read it before its channel let go finds the
// table whole and the channel gone from it.
class EventCallbackOwners {
public:
    EventCallbackOwners();
    ~EventCallbackOwners();
    EventCallbackOwners(const EventCallbackOwners&) = delete;
    EventCallbackOwners& operator=(const EventCallbackOwners&) = delete;

    void Add(const AudioRuntime::Events::EventInstance* instance, EventChannel* owner);
    void Remove(const AudioRuntime::Events::EventInstance* instance);
    // Runs `f(owner)` under the lock with the owner of `instance` (null when none owns it).
    template <class F>
    void WithOwner(const AudioRuntime::Events::EventInstance* instance, F&& f) {
        CriticalSectionGuard guard(&mLock);
        auto it = mOwners.find(instance);
        f(it != mOwners.end() ? it->second : nullptr);
    }
    size_t GetCount();

private:
    CriticalSection mLock;
    std::unordered_map<const AudioRuntime::Events::EventInstance*, EventChannel*> mOwners;
};

class Context {
public:
    using MainThreadChannelId = SoundSystemInternal::MainThreadChannelId;
    using BusMap = std::map<Symbol, Ptr<Bus>>;
    // Channels by audio-thread id, in id order. Ids rise, so a new channel goes at the end.
    using ChannelList = std::vector<std::pair<AudioThreadChannelId, Ptr<Channel>>>;
    using Guid = AudioRuntime::Guid;

    static constexpr int snMaxFmodChannels = 128;
    static constexpr uint32_t kInboundTransportSize = 65536;
    static constexpr uint32_t kInboundControlTransportSize = 1024;
    static constexpr unsigned kWakeIntervalMs = 20;
    static constexpr char kMasterBankName[] = "Master Bank.bank";
    static constexpr char kMasterStringsBankName[] = "Master Bank.strings.bank";
    static constexpr Symbol kDialogBankCategory{"__INTERNAL__DIALOG__"};

    // The value of the four GUID maps.
    struct FmodGuid {
        Guid mGuid;
        Symbol mDisplayNameSymbol;
        String mDisplayName;
    };

    struct SoundLengthQuery {
        SoundCache::Key mKey;
        Messages::QueryReply<float>* mpReply = nullptr;
        bool mbAsynchronous = false;

        static bool EmptyPredicate(const SoundLengthQuery& query) {
            return query.mpReply == nullptr && !query.mbAsynchronous;
        }
    };

    struct LegacySnapshotInstance {
        Ptr<SoundBusSnapshot::Snapshot> mpSnapshot;
        float mIntensity = 0.0f;
        bool mbPendingDestroy = false;
        bool mbNew = true;
    };

    // Called when the runtime has been created and given its file callbacks, before it starts: tests serve
    // their own files here, and answer false to refuse the start.
    using RuntimeHook = bool (*)(AudioRuntime::System* system, void* userData);

    Context();
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Wiring by the front end, before Initialize.
    void SetOutboundTransport(MessageTransport* transport) { mpOutboundTransport = transport; }
    void SetSharedContext(Shared::Context* shared) { mpSharedContext = shared; }
    Shared::Context* GetSharedContext() const { return mpSharedContext; }
    void SetRuntimeSettings(const AudioRuntime::InitSettings& settings) { mRuntimeSettings = settings; }
    void SetRuntimeHook(RuntimeHook hook, void* userData) {
        mpRuntimeHook = hook;
        mpRuntimeHookData = userData;
    }
    // The longest wait of a round for a batch (20 ms); stepped callers may wait less.
    void SetWakeInterval(unsigned milliseconds) { mWakeIntervalMs = milliseconds; }
    MessageTransport& GetInboundTransport() { return mInboundTransport; }
    MessageTransport& GetInboundControlTransport() { return mInboundControlTransport; }
    Event& GetWakeEvent() { return mWakeEvent; }

    // Game thread: starts the audio thread with the master banks found by the resource system, and ends it.
    void Initialize();
    void Shutdown();
    bool IsThreadStarted() const { return mpThread != nullptr; }
    // The locations of "Master Bank.bank" and "Master Bank.strings.bank"; the second is looked for only
    // when the first is found, and either stays empty when not found.
    static std::pair<Symbol, Symbol> GetMasterBankLocation();

    // The thread's three parts. StartRuntime sends InitComplete and answers whether the runtime started
    // (when it did not, what was made is released already); StopRuntime ends everything it started.
    bool StartRuntime(const Symbol& masterBankLocation, const Symbol& stringsBankLocation);
    void RunOneRound();
    void StopRuntime();
    // The loop of the thread.
    static int ThreadFunction(void* startRecord);
    void RequestQuit() { mQuitRequests.fetch_add(1, std::memory_order_acq_rel); }
    // While the thread is asked to end or the runtime stops: channels leave without stopping one another.
    bool IsShuttingDown() const { return mbStoppingRuntime || mQuitRequests.load(std::memory_order_acquire) != 0; }

    // Channels.
    AudioThreadChannelId GetNextChannelId() { return mNextChannelId++; }
    void AddChannelToChannelMaps(const Ptr<Channel>& channel, AudioThreadChannelId id, MainThreadChannelId mainId) {
        AddChannelToChannelMaps(channel.get(), id, mainId);
    }
    // The same for a channel just made: the map's reference is the first one taken.
    void AddChannelToChannelMaps(Channel* channel, AudioThreadChannelId id, MainThreadChannelId mainId);
    Ptr<Channel> CreateSoundEvent(const Messages::MainToAudio::PlaySoundEventData* message, AudioThreadChannelId id);
    Ptr<Channel> CreateAmbience(const Messages::MainToAudio::PlayAmbience* message, AudioThreadChannelId id);
    Ptr<Channel> CreateLegacySoundData(const Messages::MainToAudio::PlaySoundData* message, AudioThreadChannelId id);
    AudioThreadChannelId PlaySoundEvent(const Messages::MainToAudio::PlaySoundEventData* message);
    AudioThreadChannelId PlayAmbience(const Messages::MainToAudio::PlayAmbience* message);
    AudioThreadChannelId PlayLegacySoundData(const Messages::MainToAudio::PlaySoundData* message);
    Channel* GetChannel(MainThreadChannelId id) const;
    // Called by a channel's destructor: its entry in the main-thread id index reads null from then on.
    void ForgetMainThreadChannel(Channel* channel);
    Channel* GetChannelByAudioThreadId(AudioThreadChannelId id) const;
    const ChannelList& GetChannels() const { return mChannels; }
    size_t GetMainThreadMapSize() const { return mChannelsByMainThreadId.size(); }
    // The source of the ambiences' random decisions (seeded when the thread starts; tests seed their own).
    Random::RandomNumberGenerator& GetRandom() { return mRandom; }

    // GUIDs.
    static Symbol GetGuidKey(const Guid& guid);
    const Guid* GetGuid(const Symbol& key) const;
    const Guid* GetMixerGuid(const Symbol& key) const;
    Symbol GetGuidSymbolFromDisplayName(const Symbol& name) const;
    Symbol GetMixerGuidSymbolFromDisplayName(const Symbol& name) const;
    void ReloadEventPathGuidMaps();

    Vector3 GetFmodPosition(const Vector3& position, bool ignorePlayerOrigin) const;

    // Legacy snapshots (their bus faders come with the low-level buses).
    int CreateLegacySnapshot(const Ptr<SoundBusSnapshot::Snapshot>& snapshot, float intensity);
    void DestroyLegacySnapshot(int id);
    void SetLegacySnapshotIntensity(int id, float intensity);
    const std::map<int, LegacySnapshotInstance>& GetLegacySnapshots() const { return mLegacySnapshots; }
    void UpdateLegacySnapshots();

    bool PerformSoundLengthQuery(SoundLengthQuery& query);

    // Temporary shutdown and the runtime's start and stop.
    void UnloadTemporarily();
    void ResetFromTemporaryUnload();
    bool InitializeFmod();
    void ShutdownFmod();
    bool LoadMasterBank(const Symbol& location, const Symbol& stringsLocation);
    // While the audio thread is parked (or stepped): unloads the master strings bank, then the master bank,
    // loads both from the locations given and rebuilds the GUID maps. False when they did not load.
    bool ReloadMasterBanks(const Symbol& location, const Symbol& stringsLocation);

    // Buses: event-system buses when the master bank loaded; CreateBuses reports each to the game thread.
    void CreateBuses();
    void CleanupBuses();
    void SetUserControlBus(UserControlVolumeType type, const Ptr<Bus>& bus);
    Bus* GetUserControlBus(int32_t type) const;
    const BusMap& GetBuses() const { return mBuses; }
    BusMap& GetBuses() { return mBuses; }
    const std::map<Symbol, FmodGuid>& GetMixerGuids() const { return mMixerGuids; }

    // Reports to the game thread; a message that does not fit is dropped.
    template <class T>
    bool PushToMain(const T& record) {
        return mpOutboundTransport != nullptr && mpOutboundTransport->GetThisThreadQueue()->Push(record);
    }
    void SendChannelPlayed(MainThreadChannelId id, bool played) {
        (void)PushToMain(Messages::AudioToMain::ChannelPlayed{id, played});
    }

    bool IsTemporarilyUnloaded() const { return mbTemporarilyUnloaded; }
    bool IsEventSystemActive() const { return mbEventSystemActive; }
    bool HasMasterBusData() const { return mbHasMasterBusData; }
    bool IsSystemPaused() const { return mbSystemPaused; }
    SoundCache& GetSoundCache() { return mSoundCache; }
    EventCallbackOwners& GetEventCallbackOwners() { return mEventCallbackOwners; }
    AudioRuntime::System* GetLowLevelSystem() const { return mpLowLevelSystem; }
    AudioRuntime::Events::System* GetStudioSystem() const { return mpStudioSystem; }
    float GetReverbBlend() const { return mReverbBlend; }
    const SoundReverbDefinition& GetReverbCurrent() const { return mReverbCurrent; }
    const Vector3& GetListenerPosition() const { return mListenerPosition; }
    void SetHeartbeatPauseThreshold(double seconds) { mHeartbeatPauseThreshold = seconds; }
    const Symbol& GetMasterBankLocationKept() const { return mMasterBankLocation; }
    const std::map<Symbol, FmodGuid>& GetEventGuids() const { return mEventGuids; }
    const std::map<Symbol, FmodGuid>& GetLocalizedEventGuids() const { return mLocalizedEventGuids; }
    size_t GetPendingLengthQueryCount() const { return mSoundLengthQueries.size(); }

    // The handlers of the main transport.
    void HandleAdjustUserControlVolumeMessage(const void* payload);
    void HandleOverrideMuteUserControlBusMessage(const void* payload);
    void HandlePlaySoundDataMessage(const void* payload);
    void HandlePlaySoundEventDataMessage(const void* payload);
    void HandlePlayAmbienceMessage(const void* payload);
    void HandleStopChannelMessage(const void* payload);
    void HandlePauseChannelMessage(const void* payload);
    void HandleSetChannelLoopedMessage(const void* payload);
    void HandleChangeChannelEffectEnabledMessage(const void* payload);
    void HandleChangeChannelParameterMessage(const void* payload);
    void HandleChangeChannelEventParameterMessage(const void* payload);
    void HandleChangeBusParameterMessage(const void* payload);
    void HandleChangeChannel3dPositionMessage(const void* payload);
    void HandleUpdateListenerMessage(const void* payload);
    // Hands the listener's place and turn to the event system (and through it the mixer).
    void ApplyListener();
    void HandleChangeReverbMessage(const void* payload);
    void HandleUnloadSoundDataMessage(const void* payload);
    void HandleLoadEventBankMessage(const void* payload);
    void HandleUnloadEventBankMessage(const void* payload);
    void HandleLoadDialogSoundBankMessage(const void* payload);
    void HandleUnloadDialogSoundBankMessage(const void* payload);
    void HandleChangeChannelBusMessage(const void* payload);
    void HandleChangeChannelSnapshotMessage(const void* payload);
    void HandleQueryAsyncSoundDataLength(const void* payload);
    void HandlePreloadEventFoldersMessage(const void* payload);
    void HandleHeartbeat(const void* payload);
    // The handlers of the control transport (bank messages share the ones above).
    void HandleQueueSoundEventDataForPreload(const void* payload);
    void HandleQueueSoundDataForPreload(const void* payload);
    void HandleWaitForPreloadsMessage(const void* payload);
    void HandleMuteSystemMessage(const void* payload);
    void HandlePauseSystemMessage(const void* payload);
    void HandleQueryChannelTimelinePositionMessage(const void* payload);
    void HandleQuerySoundLengthMessage(const void* payload);
    void HandleQuerySoundEventLengthMessage(const void* payload);
    void HandleQuerySoundEventGuidFromDisplayNameMessage(const void* payload);
    void HandleQueryShutdownTemporarily(const void* payload);
    void HandleQueryRestartFromTemporaryShutdown(const void* payload);
    void HandleSynchronize(const void* payload);

    // During the channel pass: the clock read once for every channel of the round.
    bool GetChannelPassClock(uint64_t* cycles, double* secondsPerCycle) const {
        *cycles = mChannelPassCycles;
        *secondsPerCycle = mChannelPassSecondsPerCycle;
        return mbUpdatingChannels;
    }
    // The same for the round's bus pass.
    bool GetBusPassClock(uint64_t* cycles, double* secondsPerCycle) const {
        *cycles = mChannelPassCycles;
        *secondsPerCycle = mChannelPassSecondsPerCycle;
        return mbUpdatingBuses;
    }

    const MessageDispatcher<Context>& GetMessageDispatcher() const { return mMessageDispatcher; }
    const MessageDispatcher<Context>& GetControlMessageDispatcher() const { return mControlMessageDispatcher; }

private:
    friend class LowLevelBus;
    friend class LowLevelChannel;

    struct StartRecord {
        Context* mpContext;
        Symbol mMasterBankLocation;
        Symbol mStringsBankLocation;
    };

    void RegisterMessages();
    void Update();
    void StartLengthQuery(const Messages::SoundCacheKey& key, bool loadAsStream, Messages::QueryReply<float>* reply);
    // The channel lost at once: the game thread learns so and drops its own.
    void AnswerUnmadeChannel(MainThreadChannelId id);
    void ReleaseRuntime();

    Thread* mpThread = nullptr;
    AudioRuntime::Events::System* mpStudioSystem = nullptr;
    AudioRuntime::System* mpLowLevelSystem = nullptr;
    Symbol mMasterBankLocation, mMasterStringsBankLocation;
    AudioRuntime::Events::Bank* mpMasterBank = nullptr;
    AudioRuntime::Events::Bank* mpMasterStringsBank = nullptr;
    // The round's channel pass walks mChannels itself: nothing joins it during the pass (new channels wait in
    // mPendingChannels) and channels leave only after it.
    ChannelList mChannels;
    ChannelList mPendingChannels;
    // A round's stopped channels (still held by mChannels), then their references once taken out of it.
    std::vector<Channel*> mStoppedChannels;
    std::vector<Ptr<Channel>> mLeavingChannels;
    bool mbMainThreadIdsStale = false;  // a channel left: the main-thread id map may hold dead entries
    bool mbUpdatingBuses = false;
    // A bus fade moves: the round's bus pass runs (a bus fade starts only in ApplyLegacySnapshots).
    bool mbBusFadesMoving = false;
    // Sorted by main-thread id (ids mostly come in rising order, so a new entry usually goes at the end). An
    // entry turns null when its channel is destroyed (ForgetMainThreadChannel), as a weak reference would;
    // null entries are dropped after a round whose channels left.
    std::vector<std::pair<MainThreadChannelId, Channel*>> mChannelsByMainThreadId;
    BusMap mBuses;
    Ptr<Bus> mUserControlBuses[5];  // master, music, voice, ambience, sfx; null when absent
    bool mbHasMasterBusData = false;
    bool mbEventSystemActive = false;
    bool mbUpdatingChannels = false;
    uint64_t mChannelPassCycles = 0;
    double mChannelPassSecondsPerCycle = 0.0;
    bool mbReverbLevelsChanged = false;
    bool mbTemporarilyUnloaded = false;
    bool mbSystemPaused = false;
    std::map<int, LegacySnapshotInstance> mLegacySnapshots;
    int32_t mNextLegacySnapshotId = 0;
    bool mbLegacySnapshotsDirty = false;
    Vector3 mListenerPosition;
    Quaternion mListenerOrientation;
    bool mbUsePlayerOrigin = false;
    Vector3 mPlayerOrigin;
    std::atomic<int32_t> mQuitRequests{0};
    SoundCache mSoundCache;
    EventCallbackOwners mEventCallbackOwners;
    std::vector<SoundLengthQuery> mSoundLengthQueries;
    AudioThreadChannelId mNextChannelId = 0;
    SoundReverbDefinition mReverbFrom, mReverbCurrent, mReverbTarget;
    float mReverbBlend = 1.0f;
    uint64_t mLastReverbUpdateTime;
    Random::RandomNumberGenerator mRandom;
    Event mWakeEvent{false};
    MessageDispatcher<Context> mMessageDispatcher;
    MessageTransport mInboundTransport{kInboundTransportSize};
    MessageTransport* mpOutboundTransport = nullptr;
    MessageDispatcher<Context> mControlMessageDispatcher;
    MessageTransport mInboundControlTransport{kInboundControlTransportSize};
    std::map<Symbol, FmodGuid> mEventGuids, mSnapshotGuids, mLocalizedEventGuids, mMixerGuids;
    double mHeartbeatPauseThreshold = 1.0;
    uint64_t mLastHeartbeatTime;
    Shared::Context* mpSharedContext = nullptr;

    AudioRuntime::InitSettings mRuntimeSettings;
    RuntimeHook mpRuntimeHook = nullptr;
    void* mpRuntimeHookData = nullptr;
    bool mbRuntimeStarted = false;
    bool mbStoppingRuntime = false;
    unsigned mWakeIntervalMs = kWakeIntervalMs;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
