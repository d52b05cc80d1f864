#pragma once
// The game thread's half of the sound back end: one context that keeps a channel per sound asked for,
// the schedulers that start channels from controllers and chore blocks, the buses the audio thread
// announced and the event banks by category. Once per frame Context::Update turns what changed into one
// batch of messages for the audio thread and handles what the audio thread sent back. Game thread only;
// the transports are the only objects the audio thread touches.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "audio/AudioMainThreadSceneSound.h"
#include "audio/MessageQueue.h"
#include "audio/SoundChannelData.h"
#include "audio/SoundSystemMessages.h"
#include "containers/Set.h"
#include "foundation/PlaybackStateSignal.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "sound/PlayableHandle.h"
#include "sound/SoundReverbDefinition.h"

class Agent;
class AnimationValueInterfaceBase;
class ChoreResource;
class Event;
class HandleObjectInfo;
class PlaybackController;
class Scene;
class SoundEventBankMap;

namespace SoundSystemInternal {

namespace Shared {
class Context;
}

// What to play, for whom, following which controller.
struct PlaybackParameters {
    PlayableHandle mHandle;
    Handle<PropertySet> mhProperties;
    WeakPtr<Agent> mpAgent;
    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpTriggerController;  // set to mpController when empty
    ChoreResource* mpChoreResource = nullptr;
    Symbol mBus;
    Symbol mDialogFileName;
    Symbol mSpeakerName;
    Vector3 mPosition;
    uint32_t mLanguageResourceId = 0;
    float mVolume = 1.0f;
    bool mbUsePosition = false;
    bool mbLanguageLine = false;
    bool mbIs3d = false;
    bool mbDirect = false;  // takes mVolume and mBus as they are, follows no controller
    bool mbSystemSound = false;
    bool mbLengthPending = false;
    bool mbDoNotAttachHolder = false;  // the front end hangs no channel holder on the controller
};

struct SoundPlaybackSchedulerData : PlaybackParameters {
    struct TriggerEntry {
        float mStart = 0.0f;
        float mEnd = 0.0f;
    };

    SoundPlaybackSchedulerData() = default;
    // Plays one channel at once.
    explicit SoundPlaybackSchedulerData(const PlaybackParameters& parameters) : PlaybackParameters(parameters) {}
    // A chore track: one trigger per block, following the controller, triggered by its parent.
    SoundPlaybackSchedulerData(ChoreResource* resource, const Ptr<Agent>& agent,
                               const Ptr<PlaybackController>& controller, const Ptr<HandleObjectInfo>& object);

    std::vector<TriggerEntry> mTriggers;
    bool mbPlayImmediately = true;
    bool mbStopAtBlockEnd = false;
};

namespace MainThread {

class Context;
struct ContextPlayStacks;

// A named value a chore animates on a sound, scaled by the chore curves of the enclosing chores.
class ChoreValueAnimationSet {
public:
    struct ChoreAnimation {
        AnimationValueInterfaceBase* mpAnim = nullptr;  // not counted
        Ptr<PlaybackController> mpController;
        // 1 without a value; else the value at `time` (value plus additive part).
        float GetValue(float time) const;
        float GetValue() const;
    };

    explicit ChoreValueAnimationSet(const Symbol& name = Symbol()) : mName(name) {}

    void SetValueAnim(AnimationValueInterfaceBase* value) { mpValueAnim = value; }
    // Ignored when either is null.
    void AddChoreValueAnim(AnimationValueInterfaceBase* value, const Ptr<PlaybackController>& controller);
    // The own value at the controller's time (`fallback` without one) times every chore animation's value.
    float GetChoreAnimationValue(const Ptr<PlaybackController>& controller, float fallback) const {
        if (mpValueAnim == nullptr && mChoreAnimations.empty()) return fallback;  // most sets animate nothing
        return ComputeChoreAnimationValue(controller, fallback);
    }
    float ComputeChoreAnimationValue(const Ptr<PlaybackController>& controller, float fallback) const;
    void ClearAnimation(AnimationValueInterfaceBase* value);
    void ClearChoreAnimationList();

    Symbol mName;
    AnimationValueInterfaceBase* mpValueAnim = nullptr;  // not counted
    std::vector<ChoreAnimation> mChoreAnimations;
};

// What a scheduler and the channels it starts share: the parameters and the animated values.
class ChannelContents {
public:
    // The fixed value sets, in order.
    enum ValueSet {
        eSet_Volume,
        eSet_LangResVolume,
        eSet_Pan,
        eSet_SurroundDirection,
        eSet_SurroundExtent,
        eSet_LfeSend,
        eSet_Pitch,
        eSet_ReverbWetLevel,
        eSet_LowPassCutoff,
        eSet_HighPassCutoff,
        eSet_Count
    };
    static const Symbol kValueSetNames[eSet_Count];

    ChannelContents();
    ChannelContents(const ChannelContents&) = delete;
    ChannelContents& operator=(const ChannelContents&) = delete;

    // Drops the controllers, the chore animations and the event parameter sets.
    void Clear();
    // A write to the parameters outside a frame raises the playback state signal, so that the next frame
    // reads them: through this setter or by raising it beside the write. This setter also counts its raise
    // as a volume write: a frame after which nothing but volumes was written recomputes only the volumes
    // of the channels (Context::UpdateChannels).
    void SetVolume(float volume) {
        mParams.mVolume = volume;
        PlaybackStateSignal::Raise();
        ++smVolumeWrites;
    }
    static uint64_t GetVolumeWrites() { return smVolumeWrites; }
    void ClearAnimation(AnimationValueInterfaceBase* value);

    std::atomic<int32_t> mRefCount{0};
    PlaybackParameters mParams;
    float mPitchScale = 1.0f;
    float mMinDistance = -1.0f;
    float mMaxDistance = -1.0f;
    float mStartTime = -1.0f;  // applied once by Channel::Update
    AnimationValueInterfaceBase* mpContributionValue = nullptr;
    // Every channel's update reads the fields up to the volume sets; they are kept together.
    std::vector<ChoreValueAnimationSet> mEventParameterSets;
    std::map<Symbol, float> mOverrideParameters;
    ChoreValueAnimationSet mValueSets[eSet_Count];

private:
    static constinit inline uint64_t smVolumeWrites = 0;  // game thread only, like the signal
};
// The last release deletes the contents.
void PtrModifyRefCount(ChannelContents* contents, int delta);

// Decides frame by frame when to start channels for one play request and when to stop them.
class PlaybackScheduler {
public:
    PlaybackScheduler(Context* context, MainThreadChannelId id, const SoundPlaybackSchedulerData& data);
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;
    // Takes its completion callback off the controller; a stopped scheduler ends its controller now.
    ~PlaybackScheduler();

    void Update(Context& context);
    // Ends the scheduler; its controller ends once the scheduler is gone. Nothing without contents.
    void Stop();
    // The controller's completion callback.
    void PlaybackComplete(PlaybackController* controller);
    void Shutdown();

    Context* mpContext;
    MainThreadChannelId mId;
    Ptr<ChannelContents> mpContents;
    bool mbPlayImmediately;
    bool mbStopAtBlockEnd;
    std::vector<SoundPlaybackSchedulerData::TriggerEntry> mTriggers;
    std::map<int, MainThreadChannelId> mPlayingChannels;
    Ptr<PlaybackController> mpStoppedController;
};

// Adds to `set` the value named choreKey (languageKey or sfxKey after it) of the agent-properties track of
// every chore played by `controller` or a controller above it, each with that chore's controller.
void AddSoundChoreAnimation(PlaybackScheduler& scheduler, const Ptr<PlaybackController>& controller,
                            bool language, const Symbol& choreKey, const Symbol& languageKey,
                            const Symbol& sfxKey, ChoreValueAnimationSet& set);

// The game thread's record of one playing sound.
class Channel {
public:
    Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel();

    void Shutdown();
    void PlaybackComplete(PlaybackController* controller);
    // Reads controller, agent, chore track and properties into the channel data.
    void Update(Context& context, bool initial);
    void Update3dPosition();
    void UpdateSoundEvent(Context& context);
    void CopyOverrideParametersFromAgent(const Ptr<Agent>& agent, const Set<Symbol>& names);
    float GetControllerContribution() const;
    // Whether Update reads what the playback state signal does not cover: an agent's place or properties,
    // property sets, or a hook of the sound-data path.
    bool ReadsUntrackedState() const;

    // The update of a frame in which nothing but contents volumes was written since the last channel pass:
    // from what the last full Update kept, it sets the volume, the snapshot intensity and the time exactly
    // as Update would (every other value it would set is unchanged). Only for a channel with mbVolumeOnly.
    // False (nothing done) when a start time waits or the contents went: Update must run.
    bool UpdateVolumeOnly(Context& context);

    ChannelData mChannelData;
    // How the last Update set the time: not at all, forced (the estimate reset) or within the sync window.
    enum TimeSync : uint8_t { eTime_None, eTime_Forced, eTime_Estimated };
    TimeSync mTimeSync = eTime_None;
    // Whether UpdateVolumeOnly may stand in for Update: the last full Update ran to its end on a playing
    // channel that reads nothing the playback state signal does not cover (set by the channel pass).
    bool mbVolumeOnly = false;
    bool mbVolumeOnlyCandidate = false;  // the last Update ran to its end; the pass decides
    bool mbTimeForced = false;           // what the last full Update read: time set forced,
    bool mbTimeSynced = false;           // set at all,
    float mfVolumeFactor = 0.0f;         // the volume product before the contents' own volume,
    float mfControllerTime = 0.0f;       // the controller's time
    // The host clock before which an unforced time set by UpdateVolumeOnly changes nothing but the estimate;
    // 0 (unknown) after a full Update.
    uint64_t mTimeDeadline = 0;
    Ptr<ChannelContents> mpContents;
    ChannelEventParameterData mEventParameters;
    float mfPitchRamp = 1.0f;
    // The pitch ratio of the cents and the level of the wet mix in dB the sound-data path read last
    // (recomputed only when they change).
    int32_t mPitchCents = 0;
    float mfPitchCentsRatio = 1.0f;
    float mfWetMixdB = 0.0f;
    float mfWetMixRatio = 1.0f;
    // Where the sound-data path last found the playback keys it reads every frame in the contents' property
    // set (null: no set of its ancestry holds the key), good while PropertySet::KeyLookupStamp reads
    // mSoundDataKeysStamp and the set is mpSoundDataKeysSet. Only the places are kept: a value changed in
    // place keeps the stamp, so the values are read again every frame.
    static constexpr int kSoundDataKeys = 7;
    uint64_t mSoundDataKeysStamp = 0;
    const PropertySet* mpSoundDataKeysSet = nullptr;
    const PropertySet::KeyInfo* mpSoundDataKeys[kSoundDataKeys] = {};
};

// The game thread's record of one bus the audio thread announced.
class Bus {
public:
    enum DirtyFlags : uint32_t { eDirty_Volume = 1, eDirty_ReverbWetLevel = 2, eDirty_LowPass = 4, eDirty_HighPass = 8 };

    // "Audio Bus: <name> <suffix>".
    String GetDisplayName(const char* suffix) const;
    void VolumeAutomationCallback(float value) { UpdateAutomationValue(mfVolume, value, eDirty_Volume); }
    void ReverbWetLevelAutomationCallback(float value) {
        UpdateAutomationValue(mfReverbWetLevel, value, eDirty_ReverbWetLevel);
    }
    void LowPassCutoffAutomationCallback(float value) { UpdateAutomationValue(mfLowPassCutoff, value, eDirty_LowPass); }
    void HighPassCutoffAutomationCallback(float value) {
        UpdateAutomationValue(mfHighPassCutoff, value, eDirty_HighPass);
    }
    // Takes `value` and raises `flag` only when it differs by more than 1e-6.
    void UpdateAutomationValue(float& field, float value, uint32_t flag);

    String mName;
    Symbol mBusSymbol;
    Symbol mParentSymbol;
    float mfVolume = 1.0f;
    float mfReverbWetLevel = 1.0f;
    bool mbLowPassEnabled = false;
    bool mbHighPassEnabled = false;
    bool mbUserMute = false;
    float mfLowPassCutoff = 1.0f;
    float mfHighPassCutoff = 1.0f;
    int32_t miUserControlIndex = eUserControl_None;
    float mfUserControlVolume = 1.0f;
    uint32_t mDirtyFlags = 0;
};

// Built by Context::Update on the stack and passed to every step.
struct ContextUpdateContext {
    MessageQueue* mpMessageQueue = nullptr;
    MessageQueue* mpControlMessageQueue = nullptr;
    Ptr<Scene> mpScene;
};

// Steps whose owners are built elsewhere: each is called when installed and otherwise skipped.
struct ContextStepHooks {
    // The play stacks (ambience, then music).
    void (*mpUpdateAmbienceAndMusic)(Context&, ContextUpdateContext&) = nullptr;
    void (*mpUpdateListener)(Context&, ContextUpdateContext&) = &MainThread::UpdateListener;
    void (*mpUpdateReverbEventSystem)(Context&, ContextUpdateContext&) = &MainThread::UpdateReverbEventSystem;
    void (*mpUpdateUserControlBuses)(Context&, ContextUpdateContext&) = &MainThread::UpdateUserControlBuses;
    // The music-list step of ChannelStopped for a channel whose bank was unloaded.
    void (*mpRemovePlayingMusic)(Context&, MainThreadChannelId) = nullptr;
    // ChannelPlayed(id, false) for a music channel.
    void (*mpMusicChannelFailed)(Context&, MainThreadChannelId) = nullptr;
    // The sound-data path.
    void (*mpUpdateReverbLegacy)(Context&, ContextUpdateContext&) = nullptr;
    void (*mpUpdateBuses)(Context&, ContextUpdateContext&) = nullptr;
    // A play whose message does not fit calls Context::NotePlayPushRefused: the channel keeps its play flag.
    bool (*mpUpdateDirtyChannelPlaySoundData)(Context&, ContextUpdateContext&, MainThreadChannelId, Channel&) = nullptr;
    // The parameters the sound-data path adds to a dirty channel's messages. For a channel whose only
    // changes are its volume and snapshot intensity it sends nothing unless the channel has a legacy
    // snapshot name (the frame sends such channels' volumes without calling it).
    // False when a message did not fit (the frame then takes back all of the channel's messages and keeps its
    // flags for the next frame).
    bool (*mpSendChangedParametersLegacy)(Context&, ContextUpdateContext&, MainThreadChannelId, const ChannelData&) =
        nullptr;
    void (*mpUpdateSoundData)(Channel&, Context&, bool initial) = nullptr;
    void (*mpSetupPlaybackSchedulerLegacy)(Context&, PlaybackScheduler&) = nullptr;
    void (*mpReadLoadAsStreamState)(Context&, ChannelContents&) = nullptr;
    // Reads nothing but the channel's contents' property set and answers 1 for contents without one (their
    // frames may then be skipped as idle or update only volumes).
    float (*mpGetSoundDataVolumeAdjustment)(const Channel&) = nullptr;
    // The sound data's cached length, negative while unknown; and storing a measured length.
    float (*mpGetCachedLength)(const PlayableHandle&) = nullptr;
    bool (*mpSetCachedLength)(const Symbol& soundName, float length) = nullptr;
    void (*mpCleanupInvalidResources)() = nullptr;
};

class Context {
public:
    using ChannelMap = std::map<MainThreadChannelId, Channel>;
    using BankMap = std::map<Symbol, std::set<Symbol>>;

    using UpdateContext = ContextUpdateContext;

    using StepHooks = ContextStepHooks;
    static constinit inline StepHooks smHooks{};

    // The dirty instances of the generic playback modules, in three fixed lists: 3D sounds, snapshots,
    // event emitters. Each slot, when installed, updates its list's dirty instances in order.
    enum GenericModuleSlot { eGeneric_Sound3d, eGeneric_Snapshot, eGeneric_EventEmitter, eGeneric_Count };
    using GenericModuleUpdate = void (*)(Context&, UpdateContext&);
    static constinit inline GenericModuleUpdate smGenericModules[eGeneric_Count]{};

    // Where event banks and bank maps are found. Defaults go through the resource finder; tests install
    // their own.
    struct BankResources {
        // The name of the location holding `bank`; false when none holds it.
        bool (*mpLocate)(const Symbol& bank, Symbol* location) = nullptr;
        // The names of the ".soundeventbankmap" resources.
        void (*mpListBankMaps)(std::set<String>* names) = nullptr;
        // The loaded bank map of that name (held until the next call), or null.
        const SoundEventBankMap* (*mpLoadBankMap)(const Symbol& name) = nullptr;
    };
    BankResources mBankResources;

    Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context();

    void Update();
    MainThreadChannelId GetNextChannelId() { return mNextChannelId++; }

    PlaybackScheduler* PlaySoundHandle(const PlaybackParameters& parameters);
    PlaybackScheduler* PlaySoundHandle(const SoundPlaybackSchedulerData& data);
    // Starts one channel for the scheduler; returns it with its id.
    std::pair<MainThreadChannelId, Channel*> PlaySoundHandle(PlaybackScheduler& scheduler);

    // A new channel under `id` (an id in use keeps its channel). Everything that adds to mChannels goes
    // through here, and everything that erases from it calls NoteChannelsChanged: the frame walks a flat copy.
    Channel& AddChannel(MainThreadChannelId id);
    void NoteChannelsChanged() {
        mbChannelPassDirty = true;
        ++mChannelMapChanges;
    }

    // A play step's message did not fit: the channel's messages are taken back and wait for the next frame.
    void NotePlayPushRefused() { mbPushRefused = true; }
    // A step's message did not fit and waits for the next frame (said once a frame; that frame is a full one).
    void NoteStepPushRefused() { NoteRefused("sound"); }

    void ChannelPlayed(MainThreadChannelId id, bool played);
    // The channel to change; nothing for an unknown id. The next frame looks at every channel again.
    Channel* GetChannel(MainThreadChannelId id);
    bool IsValidChannel(MainThreadChannelId id) const { return mChannels.count(id) != 0; }
    // Marks the channel stopped; nothing for an unknown id.
    void StopChannel(MainThreadChannelId id);

    // Bank requests of the front end; issued by the next update.
    void LoadEventBank(const Symbol& bank, const Symbol& category);
    void UnloadEventBank(const Symbol& bank, const Symbol& category);
    void UnloadEventBank(const Symbol& category);
    void RequestEventBankMapScan() { mbEventBankMapsChanged = true; }

    // The update steps.
    void UpdateBanks(UpdateContext& ctx);
    void UpdateSoundEventBankMaps(UpdateContext& ctx);
    void UpdateAsyncLengthQueryResults(UpdateContext& ctx);
    void UpdateChannels(UpdateContext& ctx, std::vector<ChannelMap::iterator>& dirty);
    void UpdateDirtyChannels(UpdateContext& ctx, const std::vector<ChannelMap::iterator>& dirty,
                             std::vector<ChannelMap::iterator>& finished);
    void ResetDirtyChannels(const std::vector<ChannelMap::iterator>& dirty);
    void RemoveFinishedChannels(const std::vector<ChannelMap::iterator>& finished);
    void UpdatePlaybackSchedulers(UpdateContext& ctx);
    bool UpdateDirtyChannelPlay(UpdateContext& ctx, MainThreadChannelId id, Channel& channel);
    bool UpdateDirtyChannelPlaySoundEvent(UpdateContext& ctx, MainThreadChannelId id, Channel& channel);
    bool UpdateDirtyChannelPlayAmbience(UpdateContext& ctx, MainThreadChannelId id, Channel& channel);

    // The host clock: read once for the whole channel pass of a frame, else read now.
    uint64_t GetFrameClock() const { return mbInChannelPass ? mChannelPassCycles : ReadClock(); }
    double GetFrameSecondsPerCycle() const {
        return mbInChannelPass ? mChannelPassSecondsPerCycle : ReadSecondsPerCycle();
    }
    // The clock of the last frame skipped as idle since the last full one, or 0 (see Update).
    uint64_t GetLastIdleFrameClock() const { return mLastIdleClock; }

    // Whether this frame may skip every step after the heartbeat, the bank requests, the length results and
    // the generic modules: the last full frame sent nothing but its heartbeat, read nothing that the
    // playback state signal does not cover, and the signal has not moved since; and no channel's time
    // estimate has reached the edge of its sync window yet.
    bool IsIdleFrame();

    // The audio thread's inbound transports and wake event, and the shared tables, wired by the front end.
    MessageTransport& GetInboundTransport() { return mInboundTransport; }

    int32_t mNextChannelId = 0;
    ChannelMap mChannels;
    std::map<MainThreadChannelId, PlaybackScheduler> mPlaybackSchedulers;
    std::map<Symbol, Bus> mBuses;
    Bus* mUserControlBuses[5] = {};
    SceneSoundState mSceneSound;
    std::shared_ptr<ContextPlayStacks> mpPlayStacks;  // the scenes' ambience and music, made on first use
    BankMap mLoadedEventBanks, mPendingEventBankUnloads, mPendingEventBankLoads;
    std::set<Symbol> mEventBankMapNames;
    bool mbEventBankMapsChanged = false;
    bool mbEventPreloadBanksUpdated = false;
    bool mbInitComplete = false;
    bool mbInitFailed = false;
    bool mbHasMasterBusData = false;
    bool mbEventSystemActive = false;
    bool mbBankRequestsFlushed = false;
    bool mbAsyncLengthResultsPending = false;
    // Some scheduler may have let its contents go (PlaybackScheduler::Shutdown): the frame looks for
    // schedulers to drop only then.
    bool mbSchedulersEnded = false;
    bool mbCleanupInvalidResourcesRequested = false;
    Event* mpAudioThreadEvent = nullptr;
    MessageDispatcher<Context> mMessageDispatcher;
    MessageTransport mInboundTransport;
    MessageTransport* mpOutboundTransport = nullptr;
    MessageTransport* mpOutboundControlTransport = nullptr;
    Shared::Context* mpSharedContext = nullptr;
    // Pushes refused by a full queue since the context was made.
    uint32_t mRefusedPushes = 0;
    // The reverb the legacy reverb step sent last, and the scene definition it came from.
    SoundReverbDefinition mLegacyReverb;
    HandleBase mhLegacyReverbDefinition;

private:
    friend class Channel;  // UpdateVolumeOnly reads the pass's clock
    void InitBuses();
    void RegisterMessages();
    void HandleInitCompleteMessage(const void* payload);
    void HandleCreateBusMessage(const void* payload);
    void HandleChannelStoppedMessage(const void* payload);
    void HandleChannelPlayedMessage(const void* payload);
    void HandleAsyncSoundDataLengthResult(const void* payload);
    void HandleSynchronize(const void* payload);
    // Pushes one channel's messages; false (the queue as before) when one did not fit.
    bool SendDirtyChannel(UpdateContext& ctx, MainThreadChannelId id, Channel& channel, bool* finished);
    void NoteRefused(const char* what);
    bool LocateBank(const Symbol& bank, Symbol* location) const;
    static uint64_t ReadClock();
    static double ReadSecondsPerCycle();
    // The flat copies of mChannels and mPlaybackSchedulers the frame walks, in key order: rebuilt when an
    // entry was added or erased (or the map's size no longer matches, for a map cleared from outside).
    void RebuildChannelPass();
    void RebuildSchedulerPass();
    // The scheduler pass leaves out, as it meets them, schedulers that play at once and started their
    // channel (their updates do nothing from then on).
    struct ChannelPassEntry {
        ChannelMap::iterator mIt;
        // The channel's contents and controller as the last pass left them: only prefetched, never read.
        const void* mpContents;
        const void* mpController;
    };
    static void PrefetchChannel(const ChannelPassEntry& entry, bool volumeOnly);
    std::vector<ChannelPassEntry> mChannelPass;
    // The playback state signal and the volume writes when the last channel pass began, and the hooks it
    // ran with: the next pass recomputes only volumes when the signal has moved by volume writes alone.
    uint64_t mPassSignal = 0;
    uint64_t mPassVolumeWrites = 0;
    bool mbPassRecorded = false;
    void (*mpPassSoundDataHook)(Channel&, Context&, bool) = nullptr;
    float (*mpPassVolumeAdjustmentHook)(const Channel&) = nullptr;
    std::vector<PlaybackScheduler*> mSchedulerPass;
    size_t mSchedulerPassSource = 0;  // the map's size when the scheduler pass was built
    bool mbChannelPassDirty = true;
    bool mbSchedulerPassDirty = true;

    bool mbRefusedThisFrame = false;
    // The update's dirty and finished channels: kept between updates (empty) so that their room is reused
    // instead of taken from the heap every frame.
    std::vector<ChannelMap::iterator> mDirtyChannels, mFinishedChannels;
    bool mbInChannelPass = false;
    uint64_t mChannelPassCycles = 0;
    double mChannelPassSecondsPerCycle = 0.0;
    uint64_t mPreviousPassCycles = 0;  // the clock of the pass before
    float mPassElapsed = 0.0f;         // the seconds between the two, as ChannelData::SetTime counts them
    // The seconds from `stamp` to this pass's clock, as ChannelData::SetTime counts them.
    float ElapsedSince(uint64_t stamp) const;
    // The pass clock from which the estimate of `data` would leave its sync window (0: at once).
    uint64_t WindowDeadline(const ChannelData& data) const;
    bool mbPushRefused = false;  // a play path's push did not fit
    std::vector<ChannelMap::iterator> mKeptDirty;  // channels whose messages wait for the next frame
    // The volume changes a volume-only pass took from channels whose only change was their volume: the
    // pass clears their flags and keeps the message here, so that sending it reads the channel no more (a
    // refused push gives the channel its flags back). In key order; emptied by the frame.
    struct StagedVolume {
        MainThreadChannelId mId;
        uint32_t mFlags;  // the flags the pass cleared
        float mVolume;
    };
    std::vector<StagedVolume> mStagedVolumes;
    // Counts NoteChannelsChanged: a step after the channel pass that adds or erases channels makes the frame
    // find its dirty channels again (the pass's map iterators may be gone).
    uint64_t mChannelMapChanges = 0;
    void RefindDirtyChannels(std::vector<ChannelMap::iterator>& dirty);
    size_t mStagedChannels = 0;  // channels the pass cleared so, with or without a volume to send

    // Records after a full frame whether the next ones may be skipped (IsIdleFrame).
    void NoteFrameSettled(const UpdateContext& ctx, uint64_t signalAtStart, uint32_t usedAfterHeartbeat);
    // Whether the last channel pass read state outside the signal (agents, property sets, hooks).
    bool mbChannelsReadUntracked = false;
    bool mbSettled = false;
    uint64_t mSettledSignal = 0;
    uint64_t mSettledDeadline = 0;  // the clock at which some time estimate leaves its window
    uint64_t mLastIdleClock = 0;
    bool mbSettledForcedTimes = false;  // some channel's time was forced: skipped frames note their clock
};

// Pushes ChangeChannelParameter for `flag` when the data's dirty flags hold it; the push's result.
bool SendChangedParameter(MessageQueue& queue, MainThreadChannelId id, const ChannelData& data, uint32_t flag);

}  // namespace MainThread
}  // namespace SoundSystemInternal
