#include "audio/AudioMainThread.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThreadLegacy.h"
#include "audio/PlayStack.h"
#include "audio/SoundSystemSharedData.h"
#include "audio/SoundSystemUtil.h"
#include "foundation/Metrics.h"
#include "foundation/text/StringMask.h"
#include "platform/posix/Event.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundEventBankDummy.h"
#include "sound/SoundEventData.h"
#include "sound/SoundEventSnapshotData.h"

namespace SoundSystemInternal::MainThread {

using namespace Messages;

namespace {

constexpr Symbol kMasterBankName{"Master Bank.bank"};
constexpr Symbol kMasterStringsBankName{"Master Bank.strings.bank"};

bool DefaultLocateBank(const Symbol& bank, Symbol* location) {
    Ptr<ResourceConcreteLocation> found = ResourceFinder::LocateResource(bank);
    if (!found) return false;
    *location = found->GetName();
    return true;
}

void DefaultListBankMaps(std::set<String>* names) {
    Set<String> found;
    StringMask mask("*.soundeventbankmap");
    ResourceFinder::GetResourceNames(found, &mask);
    for (const String& name : found) names->insert(name);
}

const SoundEventBankMap* DefaultLoadBankMap(const Symbol& name) {
    static Handle<SoundEventBankMap> sHeld;
    sHeld = name;
    return sHeld.GetHandleObjectPointer() != nullptr ? static_cast<const SoundEventBankMap*>(
                                                           sHeld.GetHandleObjectPointer())
                                                     : nullptr;
}

// Removes every bank of `remove` from `from`.
std::set<Symbol> Minus(const std::set<Symbol>& from, const std::set<Symbol>& remove) {
    std::set<Symbol> out;
    std::set_difference(from.begin(), from.end(), remove.begin(), remove.end(), std::inserter(out, out.end()));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Context

Context::Context() : mMessageDispatcher(this), mInboundTransport(65536) {
    mBankResources = {DefaultLocateBank, DefaultListBankMaps, DefaultLoadBankMap};
    mSceneSound.mLastListenerStepTime = TimeStamp::GetCycles();
    InitBuses();
    RegisterMessages();
}

Context::~Context() {
    // Schedulers first: each takes its completion callback off its controller, which outlives us.
    mPlaybackSchedulers.clear();
    mChannels.clear();
}

void Context::InitBuses() {
    for (Bus*& slot : mUserControlBuses) slot = nullptr;
}

void Context::RegisterMessages() {
    BindMessages(mMessageDispatcher, kMainThreadMessageIds, [](const Symbol& id) -> MessageDispatcher<Context>::Handler {
        if (id == AudioToMain::InitComplete::kMessageId) return &Context::HandleInitCompleteMessage;
        if (id == AudioToMain::CreateBus::kMessageId) return &Context::HandleCreateBusMessage;
        if (id == AudioToMain::ChannelStopped::kMessageId) return &Context::HandleChannelStoppedMessage;
        if (id == AudioToMain::ChannelPlayed::kMessageId) return &Context::HandleChannelPlayedMessage;
        if (id == AudioToMain::AsyncSoundDataLengthResult::kMessageId)
            return &Context::HandleAsyncSoundDataLengthResult;
        return &Context::HandleSynchronize;
    });
}

void Context::HandleInitCompleteMessage(const void* payload) {
    PlaybackStateSignal::Raise();
    const auto m = ReadPayload<AudioToMain::InitComplete>(payload);
    mbInitFailed = m.mbFailed;
    mbHasMasterBusData = m.mbHasMasterBusData;
    mbEventSystemActive = m.mbEventSystemActive;
    mbInitComplete = true;
}

void Context::HandleCreateBusMessage(const void* payload) {
    PlaybackStateSignal::Raise();
    const auto m = ReadPayload<AudioToMain::CreateBus>(payload);
    char name[AudioToMain::CreateBus::kNameSize + 1] = {};
    std::memcpy(name, m.mName, AudioToMain::CreateBus::kNameSize);
    // Keyed as the audio thread keys it; the (possibly cut) name is for display only.
    Bus& bus = mBuses[m.mKey];
    bus = Bus();
    bus.mName = String(name);
    bus.mBusSymbol = m.mKey;
    bus.mParentSymbol = m.mParentKey;
    bus.mbLowPassEnabled = m.mbLowPassEnabled;
    bus.mbHighPassEnabled = m.mbHighPassEnabled;
    bus.miUserControlIndex = m.mUserControlType;
    if (m.mUserControlType >= 0 && m.mUserControlType <= 4) mUserControlBuses[m.mUserControlType] = &bus;
}

void Context::HandleChannelStoppedMessage(const void* payload) {
    PlaybackStateSignal::Raise();
    const auto m = ReadPayload<AudioToMain::ChannelStopped>(payload);
    if (mChannels.erase(m.mChannelId) != 0) NoteChannelsChanged();
    if (m.mbBankUnloaded && smHooks.mpRemovePlayingMusic != nullptr) smHooks.mpRemovePlayingMusic(*this, m.mChannelId);
}

void Context::HandleChannelPlayedMessage(const void* payload) {
    PlaybackStateSignal::Raise();
    const auto m = ReadPayload<AudioToMain::ChannelPlayed>(payload);
    ChannelPlayed(m.mChannelId, m.mbPlayed);
}

void Context::HandleAsyncSoundDataLengthResult(const void* payload) {
    PlaybackStateSignal::Raise();
    const auto m = ReadPayload<AudioToMain::AsyncSoundDataLengthResult>(payload);
    if (smHooks.mpSetCachedLength != nullptr && smHooks.mpSetCachedLength(m.mSoundName, m.mLengthSeconds))
        mbAsyncLengthResultsPending = true;
}

void Context::HandleSynchronize(const void* payload) {
    const auto m = ReadPayload<Bidi::Synchronize>(payload);
    HandleSynchronizeMessage(&m);
}

void Context::ChannelPlayed(MainThreadChannelId id, bool played) {
    if (played) return;
    if (smHooks.mpMusicChannelFailed != nullptr) smHooks.mpMusicChannelFailed(*this, id);
}

Channel* Context::GetChannel(MainThreadChannelId id) {
    auto it = mChannels.find(id);
    if (it == mChannels.end()) return nullptr;
    PlaybackStateSignal::Raise();  // the caller may change it
    return &it->second;
}

void Context::StopChannel(MainThreadChannelId id) {
    if (Channel* channel = GetChannel(id)) channel->mChannelData.SetStopped();
}

void Context::NoteRefused(const char* what) {
    ++mRefusedPushes;
    if (mbRefusedThisFrame) return;
    mbRefusedThisFrame = true;
    std::fprintf(stderr, "sound: the %s queue is full; the rest waits for the next frame\n", what);
}

void Context::Update() {
    if (mbInitFailed) return;
    mbRefusedThisFrame = false;
    ReceiveAndDispatch(mInboundTransport, mMessageDispatcher);
    if (mbInitFailed || mpOutboundTransport == nullptr) return;

    UpdateContext ctx;
    ctx.mpMessageQueue = mpOutboundTransport->GetThisThreadQueue();
    ctx.mpControlMessageQueue =
        mpOutboundControlTransport != nullptr ? mpOutboundControlTransport->GetThisThreadQueue() : nullptr;

    if (!ctx.mpMessageQueue->Push(MainToAudio::Heartbeat{})) NoteRefused("sound");
    const uint32_t usedAfterHeartbeat = ctx.mpMessageQueue->GetUsed();
    UpdateBanks(ctx);
    if (!mpOutboundTransport->IsReadyToSend()) return;

    UpdateAsyncLengthQueryResults(ctx);
    bool anyGeneric = false;
    for (GenericModuleUpdate update : smGenericModules) anyGeneric = anyGeneric || update != nullptr;
    if (anyGeneric) {
        ctx.mpScene = Scene::GetBottomScene();
        for (GenericModuleUpdate update : smGenericModules)
            if (update != nullptr) update(*this, ctx);
    }
    // Nothing the remaining steps read has changed: the frame sends its heartbeat and ends.
    if (IsIdleFrame()) {
        if (mpOutboundTransport->Send() && mpAudioThreadEvent != nullptr) mpAudioThreadEvent->Signal();
        return;
    }
    const uint64_t signalAtStart = PlaybackStateSignal::Read();
    if (!anyGeneric) ctx.mpScene = Scene::GetBottomScene();
    UpdateSoundEventBankMaps(ctx);
    if (smHooks.mpUpdateAmbienceAndMusic != nullptr) smHooks.mpUpdateAmbienceAndMusic(*this, ctx);
    UpdatePlaybackSchedulers(ctx);

    std::vector<ChannelMap::iterator>& dirty = mDirtyChannels;
    std::vector<ChannelMap::iterator>& finished = mFinishedChannels;
    dirty.clear();
    finished.clear();
    UpdateChannels(ctx, dirty);
    const uint64_t channelMapChanges = mChannelMapChanges;
    const size_t channelCount = mChannels.size();
    if (smHooks.mpUpdateListener != nullptr) smHooks.mpUpdateListener(*this, ctx);
    if (mbEventSystemActive) {
        if (smHooks.mpUpdateReverbEventSystem != nullptr) smHooks.mpUpdateReverbEventSystem(*this, ctx);
    } else if (smHooks.mpUpdateReverbLegacy != nullptr) {
        smHooks.mpUpdateReverbLegacy(*this, ctx);
    }
    if (smHooks.mpUpdateBuses != nullptr) smHooks.mpUpdateBuses(*this, ctx);
    if (smHooks.mpUpdateUserControlBuses != nullptr) smHooks.mpUpdateUserControlBuses(*this, ctx);
    if (mChannelMapChanges != channelMapChanges || mChannels.size() != channelCount) RefindDirtyChannels(dirty);
    UpdateDirtyChannels(ctx, dirty, finished);
    NoteFrameSettled(ctx, signalAtStart, usedAfterHeartbeat);

    if (mpOutboundTransport->Send() && mpAudioThreadEvent != nullptr) mpAudioThreadEvent->Signal();
    if (mbCleanupInvalidResourcesRequested) {
        if (smHooks.mpCleanupInvalidResources != nullptr) smHooks.mpCleanupInvalidResources();
        mbCleanupInvalidResourcesRequested = false;
    }
    mKeptDirty.clear();  // UpdateDirtyChannels reset the channels it sent
    RemoveFinishedChannels(finished);
    dirty.clear();
    finished.clear();
}

bool Context::IsIdleFrame() {
    if (!mbSettled || PlaybackStateSignal::Read() != mSettledSignal || mbEventBankMapsChanged ||
        mbAsyncLengthResultsPending || mbCleanupInvalidResourcesRequested || mbSchedulersEnded)
        return false;
    if (mSettledDeadline == UINT64_MAX && !mbSettledForcedTimes) return true;
    const uint64_t now = TimeStamp::GetCycles();
    if (now >= mSettledDeadline) return false;
    mLastIdleClock = now;
    return true;
}

void Context::NoteFrameSettled(const UpdateContext& ctx, uint64_t signalAtStart, uint32_t usedAfterHeartbeat) {
    mLastIdleClock = 0;
    mbSettled = false;
    // Anything sent, refused or changed during the frame, and anything read that the signal does not cover,
    // makes the next frame a full one.
    if (!mDirtyChannels.empty() || mStagedChannels != 0 || !mFinishedChannels.empty() || !mKeptDirty.empty() ||
        mbRefusedThisFrame ||
        ctx.mpMessageQueue->GetUsed() != usedAfterHeartbeat || PlaybackStateSignal::Read() != signalAtStart)
        return;
    if (ctx.mpScene || mSceneSound.mListenerLerpTime > 0.0f || mbChannelsReadUntracked) return;
    for (const Bus* bus : mUserControlBuses)
        if (bus != nullptr) return;  // user volumes come from core's settings
    if (mpPlayStacks && !mpPlayStacks->IsEmpty()) return;
    // The sound-data path's own bus step sends only changes whose callbacks raise the signal, and its reverb
    // step reads only the bottom scene when bus data is loaded (the scene is ruled out above); without bus data
    // it reads core's scene preset. Steps installed by others may read anything.
    if (smHooks.mpUpdateBuses != nullptr && smHooks.mpUpdateBuses != &MainThread::UpdateBuses) return;
    if (!mbEventSystemActive && smHooks.mpUpdateReverbLegacy != nullptr &&
        (smHooks.mpUpdateReverbLegacy != &MainThread::UpdateReverbLegacy || !mbHasMasterBusData))
        return;
    mbSettled = true;
    mSettledSignal = signalAtStart;
    // The next unforced SetTime of an unchanged time moves each estimate on by the clock: the frame in which
    // an estimate would leave its window (and be reset) must run.
    uint64_t deadline = UINT64_MAX;
    mbSettledForcedTimes = false;
    const double cyclesPerSecond = 1.0 / mChannelPassSecondsPerCycle;
    for (const auto& [id, channel] : mChannels) {
        mbSettledForcedTimes = mbSettledForcedTimes || channel.mTimeSync == Channel::eTime_Forced;
        if (channel.mTimeSync != Channel::eTime_Estimated) continue;
        const ChannelData& d = channel.mChannelData;
        const double slack = static_cast<double>(d.mSyncWindow) - (static_cast<double>(d.mEstimatedTime) - d.mTime);
        if (!(slack > 0.0)) return void(mbSettled = false);
        const double cycles = slack * cyclesPerSecond;
        const uint64_t at = cycles >= static_cast<double>(UINT64_MAX - d.mTimeStamp)
                                ? UINT64_MAX - 1
                                : d.mTimeStamp + static_cast<uint64_t>(cycles);
        deadline = std::min(deadline, at);
    }
    mSettledDeadline = deadline;
}

void Context::UpdateAsyncLengthQueryResults(UpdateContext&) {
    if (!mbAsyncLengthResultsPending) return;
    for (auto& [id, channel] : mChannels) {
        ChannelContents* contents = channel.mpContents.get();
        if (contents == nullptr || !contents->mParams.mHandle.HasSoundData() || !contents->mParams.mbLengthPending)
            continue;
        if (!contents->mParams.mpController) {
            contents->mParams.mbLengthPending = false;
            continue;
        }
        const float length =
            smHooks.mpGetCachedLength != nullptr ? smHooks.mpGetCachedLength(contents->mParams.mHandle) : -1.0f;
        if (length >= 0.0f) {
            contents->mParams.mpController->SetLength(length);
            contents->mParams.mbLengthPending = false;
        }
    }
    mbAsyncLengthResultsPending = false;
}

void Context::RebuildSchedulerPass() {
    mSchedulerPass.clear();
    for (auto& [id, scheduler] : mPlaybackSchedulers) mSchedulerPass.push_back(&scheduler);
    mSchedulerPassSource = mPlaybackSchedulers.size();
    mbSchedulerPassDirty = false;
}

void Context::UpdatePlaybackSchedulers(UpdateContext&) {
    // A scheduler's update starts channels but adds or removes no scheduler.
    if (mbSchedulerPassDirty || mSchedulerPassSource != mPlaybackSchedulers.size()) RebuildSchedulerPass();
    size_t kept = 0;
    for (PlaybackScheduler* scheduler : mSchedulerPass) {
        // One that plays at once is done once its channel started (the first test of its Update).
        if (scheduler->mbPlayImmediately && !scheduler->mPlayingChannels.empty()) continue;
        scheduler->Update(*this);
        mSchedulerPass[kept++] = scheduler;
    }
    mSchedulerPass.resize(kept);
    if (!mbSchedulersEnded) return;
    // Set again by any scheduler that stays without contents, or that ends while others are dropped.
    mbSchedulersEnded = false;
    for (auto it = mPlaybackSchedulers.begin(); it != mPlaybackSchedulers.end();) {
        const PlaybackScheduler& s = it->second;
        bool live = s.mpContents != nullptr;
        if (!live) {
            for (const auto& [index, channel] : s.mPlayingChannels) live = live || IsValidChannel(channel);
            if (live) mbSchedulersEnded = true;
        }
        if (live) {
            ++it;
        } else {
            it = mPlaybackSchedulers.erase(it);
            mbSchedulerPassDirty = true;
        }
    }
}

uint64_t Context::ReadClock() { return TimeStamp::GetCycles(); }
double Context::ReadSecondsPerCycle() { return TimeStamp::SecondsPerCycle(); }

Channel& Context::AddChannel(MainThreadChannelId id) {
    auto [it, added] = mChannels.try_emplace(id);
    if (added) NoteChannelsChanged();
    return it->second;
}

namespace {

constexpr size_t kChannelPrefetchDistance = 6;

// Whether the channel's changes are its volume alone (with the snapshot intensity beside it), which one
// volume message sends: not while the sound-data path (`legacy`) sends a legacy snapshot's intensity too.
bool ChangesVolumeAlone(const ChannelData& data, bool legacy) {
    constexpr uint32_t kVolumeAlone = ChannelData::eDirty_Volume | ChannelData::eDirty_LegacySnapshotIntensity;
    return (data.mDirtyFlags & ~kVolumeAlone) == 0 && (!legacy || data.mLegacySnapshotName == Symbol());
}

// What a channel's update reads of its contents: the parameters up to the first two value sets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kContentsHotBytes = offsetof(ChannelContents, mValueSets) + 2 * sizeof(ChoreValueAnimationSet);
// What a volume-only update reads: the channel up to its contents pointer, and the contents' volume.
constexpr size_t kChannelVolumeOnlyBytes = offsetof(Channel, mpContents) + sizeof(Ptr<ChannelContents>);
constexpr size_t kContentsVolumeOffset = offsetof(ChannelContents, mParams) + offsetof(PlaybackParameters, mVolume);
#pragma GCC diagnostic pop

// Inlined into the walk: a call to a function that only prefetches has no effect the compiler keeps.
[[gnu::always_inline]] inline void PrefetchLines(const void* object, size_t bytes) {
    if (object == nullptr) return;
    const char* at = static_cast<const char*>(object);
    for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(at + offset);
}

}  // namespace

[[gnu::always_inline]] inline void Context::PrefetchChannel(const ChannelPassEntry& entry, bool volumeOnly) {
    // The map node holds the channel after its links and key; the contents' hot part is the parameters,
    // the start time and the first value sets; the controller's is its first two lines.
    if (volumeOnly) {
        PrefetchLines(&entry.mIt->second, kChannelVolumeOnlyBytes);
        if (entry.mpContents != nullptr)
            __builtin_prefetch(static_cast<const char*>(entry.mpContents) + kContentsVolumeOffset);
        return;
    }
    PrefetchLines(&*entry.mIt, sizeof(ChannelMap::value_type));
    PrefetchLines(entry.mpContents, kContentsHotBytes);
    PrefetchLines(entry.mpController, 128);
}

void Context::RebuildChannelPass() {
    mChannelPass.clear();
    for (auto it = mChannels.begin(); it != mChannels.end(); ++it) {
        const ChannelContents* contents = it->second.mpContents.get();
        mChannelPass.push_back({it, contents, contents != nullptr ? contents->mParams.mpController.get() : nullptr});
    }
    mbChannelPassDirty = false;
}

inline bool Channel::UpdateVolumeOnly(Context& context) {
    const ChannelContents* contents = mpContents.get();
    if (contents == nullptr || contents->mStartTime >= 0.0f) return false;
    // The same products in the same order as Update's (whose volume adjustment is 1 here).
    const float intensity = mfVolumeFactor * contents->mParams.mVolume;
    mChannelData.SetVolume(intensity < 0.01f ? 0.0f : intensity);
    mChannelData.SetLegacySnapshotIntensity(intensity);
    if (!mbTimeSynced) {
        mTimeSync = eTime_None;
        return true;
    }
    const uint64_t now = context.mChannelPassCycles;
    if (!mbTimeForced) {
        // The controller's time stands still: until the estimate would leave its sync window, setting the time
        // changes nothing but the estimate, which the next set brings on by the whole time since (as after
        // frames skipped as idle).
        if (mTimeSync == eTime_Estimated && now < mTimeDeadline) return true;
        mChannelData.SetTimeAfter(mfControllerTime, false, now, context.ElapsedSince(mChannelData.mTimeStamp));
        mTimeSync = eTime_Estimated;
        mTimeDeadline = context.WindowDeadline(mChannelData);
        return true;
    }
    if (mTimeSync == eTime_Forced && context.GetLastIdleFrameClock() != 0) {
        mChannelData.mEstimatedTime = mChannelData.mTime;
        mChannelData.mTimeStamp = context.GetLastIdleFrameClock();
    }
    mChannelData.SetTimeAfter(mfControllerTime, true, now, context.ElapsedSince(mChannelData.mTimeStamp));
    mTimeSync = eTime_Forced;
    return true;
}

float Context::ElapsedSince(uint64_t stamp) const {
    // Channels whose time the last pass set share the seconds since then.
    return stamp == mPreviousPassCycles ? mPassElapsed
                                        : ChannelData::ElapsedSeconds(stamp, mChannelPassCycles, mChannelPassSecondsPerCycle);
}

uint64_t Context::WindowDeadline(const ChannelData& data) const {
    // The estimate leaves the window once the host time since its stamp reaches the slack; a millisecond
    // early, so that rounding never lets the pass skip the frame in which Update would reset it.
    const double slack = static_cast<double>(data.mSyncWindow) - (static_cast<double>(data.mEstimatedTime) - data.mTime) - 1e-3;
    if (!(slack > 0.0)) return 0;
    const double cycles = slack / mChannelPassSecondsPerCycle;
    return cycles >= static_cast<double>(UINT64_MAX - data.mTimeStamp) ? UINT64_MAX
                                                                       : data.mTimeStamp + static_cast<uint64_t>(cycles);
}

void Context::UpdateChannels(UpdateContext&, std::vector<ChannelMap::iterator>& dirty) {
    mPreviousPassCycles = mChannelPassCycles;
    mChannelPassCycles = TimeStamp::GetCycles();
    mChannelPassSecondsPerCycle = TimeStamp::SecondsPerCycle();
    mPassElapsed = ChannelData::ElapsedSeconds(mPreviousPassCycles, mChannelPassCycles, mChannelPassSecondsPerCycle);
    mbInChannelPass = true;
    mbChannelsReadUntracked = false;
    mStagedVolumes.clear();
    mStagedChannels = 0;
    bool volumeOnly = false;
    if (mbChannelPassDirty || mChannelPass.size() != mChannels.size()) {
        RebuildChannelPass();
    } else {
        // Every write a channel reads raises the signal; when all raises since the last pass were volume
        // writes of contents, a channel that read nothing else needs only its volume (and time) again.
        volumeOnly = mbPassRecorded &&
                     PlaybackStateSignal::Read() - mPassSignal == ChannelContents::GetVolumeWrites() - mPassVolumeWrites &&
                     mpPassSoundDataHook == smHooks.mpUpdateSoundData &&
                     mpPassVolumeAdjustmentHook == smHooks.mpGetSoundDataVolumeAdjustment;
    }
    mPassSignal = PlaybackStateSignal::Read();
    mPassVolumeWrites = ChannelContents::GetVolumeWrites();
    mpPassSoundDataHook = smHooks.mpUpdateSoundData;
    mpPassVolumeAdjustmentHook = smHooks.mpGetSoundDataVolumeAdjustment;
    mbPassRecorded = true;

    const auto update = [&](Channel& channel) {
        channel.Update(*this, false);
        const bool untracked = channel.ReadsUntrackedState();
        mbChannelsReadUntracked = mbChannelsReadUntracked || untracked;
        channel.mbVolumeOnly = channel.mbVolumeOnlyCandidate && !untracked;
    };
    const auto isDirty = [](const Channel& channel) {
        return channel.mChannelData.mDirtyFlags != 0 || !channel.mEventParameters.mChangedParameters.empty();
    };
    // Room for every channel; the dirty ones are written in order and the rest cut off at the end.
    const size_t count = mChannelPass.size();
    const size_t first = dirty.size();
    dirty.resize(first + count);
    ChannelMap::iterator* out = dirty.data() + first;
    ChannelPassEntry* const pass = mChannelPass.data();
    // A channel brought up to date by its volume alone whose only changes are its volume (and intensity) is
    // sent from mStagedVolumes, unless the sound-data path sends its intensity beside it.
    const bool legacy = smHooks.mpSendChangedParametersLegacy != nullptr;
    for (size_t i = 0; i < count; ++i) {
        // The channels, contents and controllers lie apart on the heap: what the walk reads a few channels
        // ahead is asked for early, so that their loads overlap.
        if (i + kChannelPrefetchDistance < count) PrefetchChannel(pass[i + kChannelPrefetchDistance], volumeOnly);
        ChannelPassEntry& entry = pass[i];
        const ChannelMap::iterator it = entry.mIt;
        Channel& channel = it->second;
        if (volumeOnly && channel.mbVolumeOnly && channel.UpdateVolumeOnly(*this)) {
            // The pass that set mbVolumeOnly left no changed event parameter behind (a channel whose messages
            // waited loses the flag), and a volume-only update changes none.
            uint32_t& flags = channel.mChannelData.mDirtyFlags;
            if (flags != 0 && ChangesVolumeAlone(channel.mChannelData, legacy)) {
                if ((flags & ChannelData::eDirty_Volume) != 0)
                    mStagedVolumes.push_back({it->first, flags, channel.mChannelData.mVolume});
                flags = 0;
                ++mStagedChannels;
                continue;
            }
        } else {
            const MainThreadChannelId id = it->first;
            update(channel);
            if (mbChannelPassDirty) {
                // A hook added or erased channels during the update: the rest of the pass goes by the map,
                // and the next pass is a full one.
                mbPassRecorded = false;
                dirty.resize(static_cast<size_t>(out - dirty.data()));
                if (auto found = mChannels.find(id); found != mChannels.end() && isDirty(found->second))
                    dirty.push_back(found);
                for (auto next = mChannels.upper_bound(id); next != mChannels.end(); ++next) {
                    update(next->second);
                    if (isDirty(next->second)) dirty.push_back(next);
                }
                mbInChannelPass = false;
                return;
            }
            const ChannelContents* contents = channel.mpContents.get();
            entry.mpContents = contents;
            entry.mpController = contents != nullptr ? contents->mParams.mpController.get() : nullptr;
        }
        *out = it;
        out += isDirty(channel) ? 1 : 0;
    }
    dirty.resize(static_cast<size_t>(out - dirty.data()));
    mbInChannelPass = false;
}

void Context::RefindDirtyChannels(std::vector<ChannelMap::iterator>& dirty) {
    dirty.clear();
    for (auto it = mChannels.begin(); it != mChannels.end(); ++it)
        if (it->second.mChannelData.mDirtyFlags != 0 || !it->second.mEventParameters.mChangedParameters.empty())
            dirty.push_back(it);
    // The staged volumes of channels that went are not sent.
    std::erase_if(mStagedVolumes, [this](const StagedVolume& v) { return mChannels.count(v.mId) == 0; });
}

bool SendChangedParameter(MessageQueue& queue, MainThreadChannelId id, const ChannelData& data, uint32_t flag) {
    if ((data.mDirtyFlags & flag) == 0) return true;
    for (const ChannelParameterFlag& entry : kChannelParameterFlags) {
        if (entry.mDirtyFlag != flag) continue;
        return queue.Push(MainToAudio::ChangeChannelParameter{id, entry.mKind, data.*entry.mpField});
    }
    return true;
}

namespace {

// The snapshot copies that ChangeChannelSnapshot messages from `from` on carry to the audio thread: freed when
// those messages are taken back.
void ReleaseSnapshotCopies(const MessageQueue& queue, uint32_t from) {
    Symbol id;
    const void* cursor = nullptr;
    while (queue.PopMessage(id, &cursor)) {
        const auto at = static_cast<uint32_t>(static_cast<const uint8_t*>(cursor) - queue.GetBuffer());
        if (at < from + MessageQueue::kHeaderSize || id != MainToAudio::ChangeChannelSnapshot::kMessageId) continue;
        delete ReadPayload<MainToAudio::ChangeChannelSnapshot>(cursor).mpSnapshot;
    }
}

}  // namespace

bool Context::SendDirtyChannel(UpdateContext& ctx, MainThreadChannelId id, Channel& channel, bool* finished) {
    MessageQueue& q = *ctx.mpMessageQueue;
    const ChannelData& data = channel.mChannelData;
    const uint32_t flags = data.mDirtyFlags;
    if (flags & ChannelData::eDirty_Play) {
        mbPushRefused = false;
        *finished = !UpdateDirtyChannelPlay(ctx, id, channel);
        return !mbPushRefused;
    }
    if (flags & ChannelData::eDirty_Stop) return q.Push(MainToAudio::StopChannel{id});
    bool ok = true;
    if (flags & ChannelData::eDirty_Paused) ok = ok && q.Push(MainToAudio::PauseChannel{id, data.mbPaused});
    if (flags & ChannelData::eDirty_Looping) ok = ok && q.Push(MainToAudio::SetChannelLooped{id, data.mbLooping});
    ok = ok && SendChangedParameter(q, id, data, ChannelData::eDirty_Time);
    ok = ok && SendChangedParameter(q, id, data, ChannelData::eDirty_Volume);
    ok = ok && SendChangedParameter(q, id, data, ChannelData::eDirty_SyncWindow);
    if (ok && smHooks.mpSendChangedParametersLegacy != nullptr)
        ok = smHooks.mpSendChangedParametersLegacy(*this, ctx, id, data);
    if (flags & ChannelData::eDirty_Position)
        ok = ok && q.Push(MainToAudio::ChangeChannel3dPostion{id, data.mPosition.x, data.mPosition.y,
                                                              data.mPosition.z});
    for (const Symbol& name : channel.mEventParameters.mChangedParameters) {
        auto value = channel.mEventParameters.mParameterValues.find(name);
        if (value == channel.mEventParameters.mParameterValues.end()) continue;
        ok = ok && q.Push(MainToAudio::ChangeChannelEventParameter{id, name, value->second});
    }
    return ok;
}

void Context::UpdateDirtyChannels(UpdateContext& ctx, const std::vector<ChannelMap::iterator>& dirty,
                                  std::vector<ChannelMap::iterator>& finished) {
    // A channel whose messages went out is reset at once (ResetDirtyChannels has nothing left to do).
    mKeptDirty.clear();
    MessageQueue& q = *ctx.mpMessageQueue;
    const bool legacy = smHooks.mpSendChangedParametersLegacy != nullptr;
    constexpr uint32_t kVolumeMessageSize = MessageQueue::MessageSize<MainToAudio::ChangeChannelParameter>();
    // The volume messages go into room reserved at once for as many as may follow, taken in one step when
    // another kind of message comes or the walk ends; without room for them all, each is pushed.
    uint8_t* room = nullptr;
    bool roomRefused = false;
    const size_t count = dirty.size();
    const size_t staged = mStagedVolumes.size();
    size_t next = 0;  // the first staged volume not sent
    // (The record is made apart in each branch: one that went through memory to both would be read back
    // before its stores land.)
    const auto pushVolume = [&](MainThreadChannelId id, float volume, size_t i) {
        if (room == nullptr && !roomRefused) {
            room = q.Reserve(static_cast<uint32_t>(count - i + staged - next) * kVolumeMessageSize);
            roomRefused = room == nullptr;
        }
        if (room != nullptr) {
            room = MessageQueue::WriteMessage(room, MainToAudio::ChangeChannelParameter{id, eChannelParameter_Volume, volume});
            return true;
        }
        return q.Push(MainToAudio::ChangeChannelParameter{id, eChannelParameter_Volume, volume});
    };
    // The staged volumes of channels before `id`, in key order among the dirty channels.
    const auto sendStaged = [&](int64_t id, size_t i) {
        for (; next < staged && mStagedVolumes[next].mId < id; ++next) {
            const StagedVolume& v = mStagedVolumes[next];
            if (pushVolume(v.mId, v.mVolume, i))
                continue;
            NoteRefused("sound");
            // Found by id: the list holds no iterator a step could have left dangling.
            const ChannelMap::iterator found = mChannels.find(v.mId);
            if (found == mChannels.end()) continue;
            Channel& channel = found->second;
            channel.mChannelData.mDirtyFlags |= v.mFlags;
            channel.mbVolumeOnly = false;
            mKeptDirty.push_back(found);
        }
    };
    for (size_t i = 0; i < count; ++i) {
        // The channel pass has moved on past the first cache level: the flags and the changed names a few
        // channels ahead are asked for early.
        if (i + kChannelPrefetchDistance < count) {
            const Channel& ahead = dirty[i + kChannelPrefetchDistance]->second;
            __builtin_prefetch(&ahead.mChannelData.mDirtyFlags);
            __builtin_prefetch(&ahead.mEventParameters.mChangedParameters);
        }
        const ChannelMap::iterator it = dirty[i];
        if (next < staged) sendStaged(it->first, i);
        Channel& channel = it->second;
        ChannelData& data = channel.mChannelData;
        // The most frequent change, the volume alone: its one message (the intensity changing beside it is
        // sent only by the sound-data path, and only for a channel with a snapshot).
        if (ChangesVolumeAlone(data, legacy) && channel.mEventParameters.mChangedParameters.empty()) {
            if ((data.mDirtyFlags & ChannelData::eDirty_Volume) != 0) {
                if (!pushVolume(it->first, data.mVolume, i)) {
                    NoteRefused("sound");
                    mKeptDirty.push_back(it);
                    channel.mbVolumeOnly = false;
                    continue;
                }
            }
            data.mDirtyFlags = 0;
            continue;
        }
        if (room != nullptr) {
            q.Commit(room);
            room = nullptr;
        }
        roomRefused = false;
        const uint32_t before = q.GetUsed();
        bool done = false;
        if (SendDirtyChannel(ctx, it->first, channel, &done)) {
            if (done) finished.push_back(it);
            data.mDirtyFlags = 0;
            channel.mEventParameters.ClearChangedParameters();
            continue;
        }
        // All or nothing per channel: what did fit is taken back, the flags stay for the next frame.
        ReleaseSnapshotCopies(q, before);
        q.Truncate(before);
        NoteRefused("sound");
        mKeptDirty.push_back(it);
        channel.mbVolumeOnly = false;
    }
    sendStaged(INT64_MAX, count);
    if (room != nullptr) q.Commit(room);
    mStagedVolumes.clear();
}

void Context::ResetDirtyChannels(const std::vector<ChannelMap::iterator>& dirty) {
    for (ChannelMap::iterator it : dirty) {
        if (std::find(mKeptDirty.begin(), mKeptDirty.end(), it) != mKeptDirty.end()) continue;
        it->second.mChannelData.mDirtyFlags = 0;
        it->second.mEventParameters.ClearChangedParameters();
    }
    mKeptDirty.clear();
}

void Context::RemoveFinishedChannels(const std::vector<ChannelMap::iterator>& finished) {
    for (ChannelMap::iterator it : finished) mChannels.erase(it);
    if (!finished.empty()) NoteChannelsChanged();
}

bool Context::UpdateDirtyChannelPlay(UpdateContext& ctx, MainThreadChannelId id, Channel& channel) {
    if (channel.mChannelData.mDirtyFlags & ChannelData::eDirty_Stop) return false;
    if (!channel.mpContents) return false;
    const PlayableHandle& handle = channel.mpContents->mParams.mHandle;
    switch (handle.mHandleType) {
        case PlayableHandle::eSoundData:
            if (smHooks.mpUpdateDirtyChannelPlaySoundData != nullptr)
                return smHooks.mpUpdateDirtyChannelPlaySoundData(*this, ctx, id, channel);
            return false;
        case PlayableHandle::eSoundEventData:
        case PlayableHandle::eSoundEventSnapshotData:
        case PlayableHandle::eEventName:
            return UpdateDirtyChannelPlaySoundEvent(ctx, id, channel);
        case PlayableHandle::eAmbienceDefinition:
            return UpdateDirtyChannelPlayAmbience(ctx, id, channel);
        default:
            return false;
    }
}

bool Context::UpdateDirtyChannelPlaySoundEvent(UpdateContext& ctx, MainThreadChannelId id, Channel& channel) {
    const PlaybackParameters& params = channel.mpContents->mParams;
    const PlayableHandle& handle = params.mHandle;
    MainToAudio::PlaySoundEventData m{};
    m.mChannelId = id;
    m.mChannelData = channel.mChannelData;
    m.mEventKind = 0;
    bool dialogName = false;
    bool tryDialog = false;
    if (handle.mHandleType == PlayableHandle::eSoundEventData) {
        const auto* data = static_cast<const SoundEventData*>(handle.mHandle.GetHandleObjectPointer());
        if (data == nullptr) return false;
        m.mEvent = data->mEventGuid;
        tryDialog = true;
    } else if (handle.mHandleType == PlayableHandle::eSoundEventSnapshotData) {
        const auto* data = static_cast<const SoundEventData*>(handle.mHandle.GetHandleObjectPointer());
        if (data == nullptr) return false;
        m.mEvent = data->mEventGuid;
        m.mEventKind = 1;
    } else {
        m.mEvent = handle.mEventName.mEventGuid;
        switch (handle.mEventName.mNameType) {
            case SoundEventNameBase::eSoundEvent: break;
            case SoundEventNameBase::eSnapshot: m.mEventKind = 1; break;
            case SoundEventNameBase::eDialogEvent: dialogName = tryDialog = true; break;
            default: return false;
        }
    }
    if (tryDialog) {
        if (params.mLanguageResourceId == 0 && params.mDialogFileName == Symbol()) {
            if (dialogName) return false;
        } else {
            m.mEventKind = 2;
            m.mDialogBank = params.mSpeakerName;
            if (Agent* agent = params.mpAgent.get()) m.mDialogBank = agent->mNameSymbol;
            m.mWaveBankMapKey = Shared::Context::GetWaveBankMapKey(params.mDialogFileName, params.mLanguageResourceId);
            const SoundBankWaveMapEntry* entry =
                mpSharedContext != nullptr ? mpSharedContext->FindSoundBankEntry(m.mDialogBank, m.mWaveBankMapKey)
                                           : nullptr;
            if (entry != nullptr) {
                m.mWaveLengthSeconds = entry->fLengthSeconds;
            } else {
                m.mDialogBank = Symbol();
                m.mWaveBankMapKey = Symbol();
                const Symbol file = params.mDialogFileName != Symbol()
                                        ? params.mDialogFileName
                                        : Shared::Context::GetWaveBankMapKey(params.mLanguageResourceId);
                Symbol location;
                if (!LocateBank(file, &location)) return false;
                m.mDialogFile = SoundCacheKey{file, location};
            }
        }
    }
    MessageQueue& q = *ctx.mpMessageQueue;
    bool ok = q.Push(m);
    for (const auto& [name, value] : channel.mEventParameters.mParameterValues)
        ok = ok && q.Push(MainToAudio::ChangeChannelEventParameter{id, name, value});
    mbPushRefused = mbPushRefused || !ok;
    return true;
}

bool Context::UpdateDirtyChannelPlayAmbience(UpdateContext& ctx, MainThreadChannelId id, Channel& channel) {
    const PlayableHandle& handle = channel.mpContents->mParams.mHandle;
    if (handle.mHandleType == PlayableHandle::eNothing || (!handle.HasHandleValue() && !handle.HasEventName()))
        return false;
    auto* list = new SoundAmbience::AmbienceDefinition();
    if (const auto* source =
            static_cast<const SoundAmbience::AmbienceDefinition*>(handle.mHandle.GetHandleObjectPointer()))
        list->mEvents = source->mEvents;
    PtrModifyRefCount(list, 1);
    MainToAudio::PlayAmbience m{id, channel.mChannelData, list, handle.mHandle.GetObjectName()};
    if (!ctx.mpMessageQueue->Push(m)) {
        PtrModifyRefCount(list, -1);
        mbPushRefused = true;
    }
    return true;
}

bool Context::LocateBank(const Symbol& bank, Symbol* location) const {
    *location = Symbol();
    return mBankResources.mpLocate != nullptr && mBankResources.mpLocate(bank, location);
}

// ---------------------------------------------------------------------------------------------------------
// Banks

void Context::LoadEventBank(const Symbol& bank, const Symbol& category) {
    mPendingEventBankLoads[category].insert(bank);
    mbBankRequestsFlushed = false;
}

void Context::UnloadEventBank(const Symbol& bank, const Symbol& category) {
    mPendingEventBankUnloads[category].insert(bank);
}

void Context::UnloadEventBank(const Symbol& category) {
    auto loaded = mLoadedEventBanks.find(category);
    if (loaded == mLoadedEventBanks.end()) return;
    mPendingEventBankUnloads[category].insert(loaded->second.begin(), loaded->second.end());
}

void Context::UpdateBanks(UpdateContext& ctx) {
    if (mPendingEventBankLoads.empty() && mPendingEventBankUnloads.empty()) return;
    // Opposite requests of one frame cancel out.
    for (auto unloads = mPendingEventBankUnloads.begin(); unloads != mPendingEventBankUnloads.end();) {
        auto loads = mPendingEventBankLoads.find(unloads->first);
        if (loads == mPendingEventBankLoads.end()) {
            ++unloads;
            continue;
        }
        std::set<Symbol> l = Minus(loads->second, unloads->second);
        std::set<Symbol> u = Minus(unloads->second, loads->second);
        if (l.empty())
            mPendingEventBankLoads.erase(loads);
        else
            loads->second = std::move(l);
        if (u.empty()) {
            unloads = mPendingEventBankUnloads.erase(unloads);
        } else {
            unloads->second = std::move(u);
            ++unloads;
        }
    }

    // A request leaves the pending maps, and the loaded sets change, only once its message is queued.
    MessageQueue* q = ctx.mpControlMessageQueue;
    bool refused = false;
    for (auto cat = mPendingEventBankLoads.begin(); cat != mPendingEventBankLoads.end();) {
        std::set<Symbol>& loaded = mLoadedEventBanks[cat->first];
        for (auto bank = cat->second.begin(); bank != cat->second.end();) {
            Symbol location;
            if (!loaded.count(*bank) && LocateBank(*bank, &location)) {
                if (q == nullptr || !q->Push(MainToAudio::LoadEventBank{{*bank, location}, cat->first})) {
                    refused = true;
                    ++bank;
                    continue;
                }
            }
            loaded.insert(*bank);  // banks no location holds are recorded as loaded too
            bank = cat->second.erase(bank);
        }
        cat = cat->second.empty() ? mPendingEventBankLoads.erase(cat) : std::next(cat);
    }
    for (auto cat = mPendingEventBankUnloads.begin(); cat != mPendingEventBankUnloads.end();) {
        auto loaded = mLoadedEventBanks.find(cat->first);
        if (loaded != mLoadedEventBanks.end() && !loaded->second.empty() && loaded->second == cat->second) {
            if (q != nullptr && q->Push(MainToAudio::UnloadEventBank{Symbol(), Symbol(), cat->first})) {
                loaded->second.clear();
                cat = mPendingEventBankUnloads.erase(cat);
            } else {
                refused = true;
                ++cat;
            }
            continue;
        }
        std::set<Symbol>& set = mLoadedEventBanks[cat->first];
        for (auto bank = cat->second.begin(); bank != cat->second.end();) {
            Symbol location;
            LocateBank(*bank, &location);
            if (q == nullptr || !q->Push(MainToAudio::UnloadEventBank{*bank, location, cat->first})) {
                refused = true;
                ++bank;
                continue;
            }
            set.erase(*bank);
            bank = cat->second.erase(bank);
        }
        cat = cat->second.empty() ? mPendingEventBankUnloads.erase(cat) : std::next(cat);
    }
    if (q != nullptr && !q->IsEmpty() && mpOutboundControlTransport->Send() && mpAudioThreadEvent != nullptr)
        mpAudioThreadEvent->Signal();
    if (refused) NoteRefused("control");
    mbBankRequestsFlushed = !refused;
}

void Context::UpdateSoundEventBankMaps(UpdateContext&) {
    if (!mbEventBankMapsChanged) return;
    std::set<String> names;
    if (mBankResources.mpListBankMaps != nullptr) mBankResources.mpListBankMaps(&names);
    mbEventBankMapsChanged = false;
    mEventBankMapNames.clear();
    for (const String& name : names) mEventBankMapNames.insert(Symbol(name));

    const Symbol global = SoundEventBankMap::kGlobalBankCategory;
    std::set<Symbol>& loaded = mLoadedEventBanks[global];
    std::set<Symbol>& pending = mPendingEventBankLoads[global];
    std::set<Symbol> listed;
    for (const Symbol& name : mEventBankMapNames) {
        const SoundEventBankMap* map =
            mBankResources.mpLoadBankMap != nullptr ? mBankResources.mpLoadBankMap(name) : nullptr;
        if (map == nullptr || !map->mbLoadAllBanksGlobally) continue;
        for (const auto& entry : map->mBankMap) {
            for (int i = 0; i < entry.second.GetSize(); ++i) {
                const Symbol bank(entry.second[i] + ".bank");
                listed.insert(bank);
                if (bank == kMasterBankName || bank == kMasterStringsBankName || loaded.count(bank)) continue;
                pending.insert(bank);
                mbBankRequestsFlushed = false;
            }
        }
    }
    if (pending.empty()) mPendingEventBankLoads.erase(global);
    std::set<Symbol> dropped = Minus(loaded, listed);
    if (!dropped.empty()) mPendingEventBankUnloads[global].insert(dropped.begin(), dropped.end());
}

// ---------------------------------------------------------------------------------------------------------
// Bus

String Bus::GetDisplayName(const char* suffix) const {
    return String("Audio Bus: ") + mName + String(" ") + String(suffix);
}

void Bus::UpdateAutomationValue(float& field, float value, uint32_t flag) {
    if (value - field > 1e-6f || field - value > 1e-6f) {
        field = value;
        mDirtyFlags |= flag;
        PlaybackStateSignal::Raise();
    }
}

}  // namespace SoundSystemInternal::MainThread
