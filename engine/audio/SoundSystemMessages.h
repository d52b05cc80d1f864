#pragma once
// What the game thread and the audio thread say to each other: one record per message, each with the id of
// its bare name (`kMessageId`), its fields in order; the kinds of ChangeChannelParameter; the three
// dispatch lists the contexts bind to their handlers; the reply record of blocking queries and the back-off
// their senders wait with; and the shared body of the Synchronize handlers.
//
// Transports (docs/sound.md): game to audio (64 KiB per queue), control (1 KiB per queue: banks, preloads,
// mute, pause, queries, Synchronize) and audio to game (64 KiB per queue). Object pointers in a payload
// change owner with the message; a sender whose push fails frees the object itself.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/SoundChannelData.h"
#include "containers/Vector.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"
#include "sound/SoundAmbience.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundReverbDefinition.h"

namespace SoundSystemInternal {

// A game-thread channel or scheduler; -1 for none.
using MainThreadChannelId = int32_t;

enum UserControlVolumeType : int32_t {
    eUserControl_None = -1,
    eUserControl_Master = 0,
    eUserControl_Music = 1,
    eUserControl_Voice = 2,
    eUserControl_Ambient = 3,
    eUserControl_Sfx = 4,
};

// The kinds of ChangeChannelParameter.
enum ChannelParameterKind : int32_t {
    eChannelParameter_Time = 1,
    eChannelParameter_Volume = 2,
    eChannelParameter_Pitch = 3,
    eChannelParameter_SyncWindow = 4,
    eChannelParameter_Pan = 5,
    eChannelParameter_SurroundDirection = 6,
    eChannelParameter_SurroundExtent = 7,
    eChannelParameter_LfeSend = 8,
    eChannelParameter_WetMix = 9,
    eChannelParameter_3dMinDistance = 10,
    eChannelParameter_3dMaxDistance = 11,
    eChannelParameter_LowPassCutoff = 12,
    eChannelParameter_HighPassCutoff = 13,
    eChannelParameter_SnapshotIntensity = 14,
};

// Which field of the channel block each kind carries, and the dirty flag that sends it.
struct ChannelParameterFlag {
    ChannelParameterKind mKind;
    uint32_t mDirtyFlag;
    float ChannelData::*mpField;
};
inline constexpr ChannelParameterFlag kChannelParameterFlags[] = {
    {eChannelParameter_Time, ChannelData::eDirty_Time, &ChannelData::mTime},
    {eChannelParameter_Volume, ChannelData::eDirty_Volume, &ChannelData::mVolume},
    {eChannelParameter_Pitch, ChannelData::eDirty_Pitch, &ChannelData::mPitch},
    {eChannelParameter_SyncWindow, ChannelData::eDirty_SyncWindow, &ChannelData::mSyncWindow},
    {eChannelParameter_Pan, ChannelData::eDirty_Pan, &ChannelData::mPan},
    {eChannelParameter_SurroundDirection, ChannelData::eDirty_SurroundDirection,
     &ChannelData::mSurroundDirection},
    {eChannelParameter_SurroundExtent, ChannelData::eDirty_SurroundExtent, &ChannelData::mSurroundExtent},
    {eChannelParameter_LfeSend, ChannelData::eDirty_LfeSend, &ChannelData::mLfeSend},
    {eChannelParameter_WetMix, ChannelData::eDirty_WetMix, &ChannelData::mWetMix},
    {eChannelParameter_3dMinDistance, ChannelData::eDirty_3dMinDistance, &ChannelData::m3dMinDistance},
    {eChannelParameter_3dMaxDistance, ChannelData::eDirty_3dMaxDistance, &ChannelData::m3dMaxDistance},
    {eChannelParameter_LowPassCutoff, ChannelData::eDirty_LowPassCutoff, &ChannelData::mLowPassFilterCutoff},
    {eChannelParameter_HighPassCutoff, ChannelData::eDirty_HighPassCutoff,
     &ChannelData::mHighPassFilterCutoff},
    {eChannelParameter_SnapshotIntensity, ChannelData::eDirty_LegacySnapshotIntensity,
     &ChannelData::mLegacySnapshotIntensity},
};
// The value of `kind` in `data` and its dirty flag; false for a kind outside the table.
bool GetChannelParameter(const ChannelData& data, int32_t kind, float* value, uint32_t* dirtyFlag);

namespace Messages {

// The answer of a blocking query (and of Synchronize and WaitForPreloads): a counted heap record held by
// the sender and by the message, so a sender that stops waiting leaves it to a late answer. The sender
// creates it (count 1) and adds a hold for each message that carries it; the handler answers through
// AnswerQuery, which drops the message's hold.
template <class T>
class QueryReply {
public:
    static QueryReply* Create() { return new QueryReply(); }
    void AddRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    // Writes the answer, then clears the pending word: the answer is visible once IsAnswered is.
    void Answer(const T& value) {
        mResult = value;
        mPending.exchange(0, std::memory_order_acq_rel);
    }
    bool IsAnswered() const { return mPending.load(std::memory_order_acquire) == 0; }
    // Valid once IsAnswered.
    const T& GetResult() const { return mResult; }

private:
    QueryReply() = default;
    ~QueryReply() = default;
    std::atomic<int32_t> mRefCount{1};
    std::atomic<uint32_t> mPending{1};
    T mResult{};
};

// Handler side of a query: answers and drops the message's hold on the record.
template <class T>
void AnswerQuery(QueryReply<T>* reply, const T& value) {
    reply->Answer(value);
    reply->Release();
}

// A sound-cache key as messages carry it; the receiver completes it (its event flag false).
struct SoundCacheKey {
    Symbol mName;
    Symbol mLocation;
};

namespace MainToAudio {

struct AdjustUserControlVolume {
    static constexpr Symbol kMessageId{"AdjustUserControlVolume"};
    UserControlVolumeType mType;
    float mVolumePercent;
};
struct OverrideMuteUserControlBus {
    static constexpr Symbol kMessageId{"OverrideMuteUserControlBus"};
    UserControlVolumeType mType;
    bool mbMute;
};
struct MuteSystem {
    static constexpr Symbol kMessageId{"MuteSystem"};
    bool mbMute;
};
struct PauseSystem {
    static constexpr Symbol kMessageId{"PauseSystem"};
    bool mbPause;
};
struct PlaySoundData {
    static constexpr Symbol kMessageId{"PlaySoundData"};
    MainThreadChannelId mChannelId;
    Symbol mSoundName;
    Symbol mLocation;
    // The followed controller's voice flag: the low-level channel releases the sound when unused.
    bool mbVoice;
    bool mbLoadAsStream;
    ChannelData mChannelData;
};
struct PlaySoundEventData {
    static constexpr Symbol kMessageId{"PlaySoundEventData"};
    MainThreadChannelId mChannelId;
    Symbol mEvent;
    ChannelData mChannelData;
    int32_t mEventKind;  // 0 event, 1 snapshot, 2 dialog line
    SoundCacheKey mDialogFile;
    Symbol mDialogBank;
    Symbol mWaveBankMapKey;
    float mWaveLengthSeconds;  // 0 without a wave-bank entry
};
struct PlayAmbience {
    static constexpr Symbol kMessageId{"PlayAmbience"};
    MainThreadChannelId mChannelId;
    ChannelData mChannelData;
    SoundAmbience::AmbienceDefinition* mpAmbience;  // one count, handed to the receiver
    Symbol mAmbienceName;
};
struct StopChannel {
    static constexpr Symbol kMessageId{"StopChannel"};
    MainThreadChannelId mChannelId;
};
struct PauseChannel {
    static constexpr Symbol kMessageId{"PauseChannel"};
    MainThreadChannelId mChannelId;
    bool mbPaused;
};
struct SetChannelLooped {
    static constexpr Symbol kMessageId{"SetChannelLooped"};
    MainThreadChannelId mChannelId;
    bool mbLooped;
};
struct ChangeChannelEffectEnabled {
    static constexpr Symbol kMessageId{"ChangeChannelEffectEnabled"};
    MainThreadChannelId mChannelId;
    int32_t mEffect;  // 0 surround panner, 1 low-pass filter, 2 high-pass filter
    bool mbEnabled;
};
struct ChangeChannelParameter {
    static constexpr Symbol kMessageId{"ChangeChannelParameter"};
    MainThreadChannelId mChannelId;
    int32_t mKind;  // ChannelParameterKind
    float mValue;
};
struct ChangeChannelEventParameter {
    static constexpr Symbol kMessageId{"ChangeChannelEventParameter"};
    MainThreadChannelId mChannelId;
    Symbol mName;
    float mValue;
};
struct ChangeBusParameter {
    static constexpr Symbol kMessageId{"ChangeBusParameter"};
    Symbol mBus;
    int32_t mParameter;  // 1 volume, 2 reverb wet level, 3 low-pass cutoff, 4 high-pass cutoff
    float mValue;
};
// The name keeps the spelling its id is built from.
struct ChangeChannel3dPostion {
    static constexpr Symbol kMessageId{"ChangeChannel3dPostion"};
    MainThreadChannelId mChannelId;
    float mX, mY, mZ;
};
struct ChangeChannelBus {
    static constexpr Symbol kMessageId{"ChangeChannelBus"};
    MainThreadChannelId mChannelId;
    Symbol mBus;
};
struct ChangeChannelSnapshot {
    static constexpr Symbol kMessageId{"ChangeChannelSnapshot"};
    MainThreadChannelId mChannelId;
    SoundBusSnapshot::Snapshot* mpSnapshot;  // new or null, owned by the receiver
    float mIntensity;
};
struct UpdateListener {
    static constexpr Symbol kMessageId{"UpdateListener"};
    Vector3 mPosition;
    Quaternion mOrientation;
    bool mbPlaceFromPlayerOrigin;
    Vector3 mPlayerOrigin;
};
struct ChangeReverb {
    static constexpr Symbol kMessageId{"ChangeReverb"};
    SoundReverbDefinition mReverb;
};
struct QueueSoundEventDataForPreload {
    static constexpr Symbol kMessageId{"QueueSoundEventDataForPreload"};
    Symbol mEvent;
    float mNeededTime;
    float mHoldUntilTime;
    int32_t mPreloadBatch;
};
struct QueueSoundDataForPreload {
    static constexpr Symbol kMessageId{"QueueSoundDataForPreload"};
    Symbol mSoundName;
    Symbol mLocation;
    float mNeededTime;
    float mHoldUntilTime;
    int32_t mPreloadBatch;
};
struct WaitForPreloads {
    static constexpr Symbol kMessageId{"WaitForPreloads"};
    QueryReply<bool>* mpDone;  // answered true once the preloads are done; else only released
};
struct UnloadSoundData {
    static constexpr Symbol kMessageId{"UnloadSoundData"};
    SoundCacheKey mKey;
};
struct LoadEventBank {
    static constexpr Symbol kMessageId{"LoadEventBank"};
    SoundCacheKey mBank;
    Symbol mCategory;
};
struct UnloadEventBank {
    static constexpr Symbol kMessageId{"UnloadEventBank"};
    Symbol mBankName;  // empty: every bank of the category
    Symbol mLocation;
    Symbol mCategory;
};
struct LoadDialogSoundBank {
    static constexpr Symbol kMessageId{"LoadDialogSoundBank"};
    SoundCacheKey mBank;
};
struct UnloadDialogSoundBank {
    static constexpr Symbol kMessageId{"UnloadDialogSoundBank"};
    SoundCacheKey mBank;
};
struct QueryAsyncSoundDataLength {
    static constexpr Symbol kMessageId{"QueryAsyncSoundDataLength"};
    SoundCacheKey mKey;
    bool mbLoadAsStream;
};
struct PreloadEventFolders {
    static constexpr Symbol kMessageId{"PreloadEventFolders"};
    ::Vector<String>* mpIncludeFolders;  // both owned and deleted by the receiver
    ::Vector<String>* mpExcludeFolders;
};
struct Heartbeat {
    static constexpr Symbol kMessageId{"Heartbeat"};
};

namespace Query {

struct ChannelTimelinePosition {
    static constexpr Symbol kMessageId{"ChannelTimelinePosition"};
    using Result = float;  // seconds; 0 for an unknown channel
    QueryReply<Result>* mpReply;
    MainThreadChannelId mChannelId;
};
struct SoundLength {
    static constexpr Symbol kMessageId{"SoundLength"};
    using Result = float;  // seconds; may come in a later update; 0 when the sound failed
    QueryReply<Result>* mpReply;
    SoundCacheKey mKey;
    bool mbLoadAsStream;
};
struct SoundEventLength {
    static constexpr Symbol kMessageId{"SoundEventLength"};
    using Result = float;  // seconds; 0 for an unknown or invalid event
    QueryReply<Result>* mpReply;
    Symbol mEvent;
};
struct SoundEventGuidFromDisplayName {
    static constexpr Symbol kMessageId{"SoundEventGuidFromDisplayName"};
    using Result = Symbol;  // empty when not found
    QueryReply<Result>* mpReply;
    Symbol mDisplayName;
};
struct ShutdownTemporarily {
    static constexpr Symbol kMessageId{"ShutdownTemporarily"};
    using Result = bool;
    QueryReply<Result>* mpReply;
};
struct RestartFromTemporaryShutdown {
    static constexpr Symbol kMessageId{"RestartFromTemporaryShutdown"};
    using Result = bool;
    QueryReply<Result>* mpReply;
};

}  // namespace Query
}  // namespace MainToAudio

namespace AudioToMain {

struct InitComplete {
    static constexpr Symbol kMessageId{"InitComplete"};
    bool mbFailed;
    bool mbHasMasterBusData;  // the low-level buses were built from the master bus file
    bool mbEventSystemActive;
};
struct CreateBus {
    static constexpr Symbol kMessageId{"CreateBus"};
    static constexpr int kNameSize = 32;
    char mName[kNameSize];  // NUL-terminated, longer names cut to 31 characters
    Symbol mKey;
    Symbol mParentKey;  // empty for the root
    UserControlVolumeType mUserControlType;
    bool mbLowPassEnabled;
    bool mbHighPassEnabled;

    void SetName(const char* name) {
        std::memset(mName, 0, sizeof mName);
        if (name != nullptr) std::memcpy(mName, name, strnlen(name, kNameSize - 1));
    }
};
struct ChannelStopped {
    static constexpr Symbol kMessageId{"ChannelStopped"};
    MainThreadChannelId mChannelId;
    bool mbBankUnloaded;
};
struct ChannelPlayed {
    static constexpr Symbol kMessageId{"ChannelPlayed"};
    MainThreadChannelId mChannelId;
    bool mbPlayed;  // false: the channel failed to start
};
struct AsyncSoundDataLengthResult {
    static constexpr Symbol kMessageId{"AsyncSoundDataLengthResult"};
    Symbol mSoundName;
    float mLengthSeconds;  // 0 when the sound failed to load
};

}  // namespace AudioToMain

namespace Bidi {

// Parks the receiving thread while the sender changes state both threads read: the sender makes the
// critical section with new, enters it and holds it until it is done; the receiver owns it from then on and
// deletes it.
struct Synchronize {
    static constexpr Symbol kMessageId{"Synchronize"};
    using Result = bool;
    QueryReply<Result>* mpReply;
    CriticalSection* mpLock;
};

}  // namespace Bidi

// The ids each receiving context binds to its handlers, in the order they are registered.
inline constexpr Symbol kAudioThreadMessageIds[] = {
    MainToAudio::AdjustUserControlVolume::kMessageId,
    MainToAudio::OverrideMuteUserControlBus::kMessageId,
    MainToAudio::PlaySoundData::kMessageId,
    MainToAudio::PlaySoundEventData::kMessageId,
    MainToAudio::PlayAmbience::kMessageId,
    MainToAudio::StopChannel::kMessageId,
    MainToAudio::PauseChannel::kMessageId,
    MainToAudio::SetChannelLooped::kMessageId,
    MainToAudio::ChangeChannelEffectEnabled::kMessageId,
    MainToAudio::ChangeChannelParameter::kMessageId,
    MainToAudio::ChangeChannelEventParameter::kMessageId,
    MainToAudio::ChangeBusParameter::kMessageId,
    MainToAudio::ChangeChannel3dPostion::kMessageId,
    MainToAudio::UpdateListener::kMessageId,
    MainToAudio::ChangeReverb::kMessageId,
    MainToAudio::UnloadSoundData::kMessageId,
    MainToAudio::LoadEventBank::kMessageId,
    MainToAudio::UnloadEventBank::kMessageId,
    MainToAudio::LoadDialogSoundBank::kMessageId,
    MainToAudio::UnloadDialogSoundBank::kMessageId,
    MainToAudio::ChangeChannelBus::kMessageId,
    MainToAudio::ChangeChannelSnapshot::kMessageId,
    MainToAudio::QueryAsyncSoundDataLength::kMessageId,
    MainToAudio::PreloadEventFolders::kMessageId,
    MainToAudio::Heartbeat::kMessageId,
};
inline constexpr Symbol kAudioThreadControlMessageIds[] = {
    MainToAudio::QueueSoundEventDataForPreload::kMessageId,
    MainToAudio::QueueSoundDataForPreload::kMessageId,
    MainToAudio::WaitForPreloads::kMessageId,
    MainToAudio::MuteSystem::kMessageId,
    MainToAudio::PauseSystem::kMessageId,
    MainToAudio::LoadEventBank::kMessageId,
    MainToAudio::UnloadEventBank::kMessageId,
    MainToAudio::LoadDialogSoundBank::kMessageId,
    MainToAudio::UnloadDialogSoundBank::kMessageId,
    MainToAudio::Query::ChannelTimelinePosition::kMessageId,
    MainToAudio::Query::SoundLength::kMessageId,
    MainToAudio::Query::SoundEventLength::kMessageId,
    MainToAudio::Query::SoundEventGuidFromDisplayName::kMessageId,
    MainToAudio::Query::ShutdownTemporarily::kMessageId,
    MainToAudio::Query::RestartFromTemporaryShutdown::kMessageId,
    Bidi::Synchronize::kMessageId,
};
inline constexpr Symbol kMainThreadMessageIds[] = {
    AudioToMain::InitComplete::kMessageId,
    AudioToMain::CreateBus::kMessageId,
    AudioToMain::ChannelStopped::kMessageId,
    AudioToMain::ChannelPlayed::kMessageId,
    AudioToMain::AsyncSoundDataLengthResult::kMessageId,
    Bidi::Synchronize::kMessageId,
};

// Binds each id of `ids` to the handler `handlerOf` names for it (a context's RegisterMessages).
template <class Dispatcher, size_t N, class HandlerOf>
void BindMessages(Dispatcher& dispatcher, const Symbol (&ids)[N], HandlerOf handlerOf) {
    for (const Symbol& id : ids) dispatcher.Register(id, handlerOf(id));
}

// The shared body of both contexts' Synchronize handlers: answers true, which releases the sender, then
// waits in the sender's critical section until the sender leaves it, and frees it.
void HandleSynchronizeMessage(const Bidi::Synchronize* message);

// How a blocking sender waits between two polls: the back-off is 1000 pauses, then 20 yields, then 1 ms
// sleeps for ever. Tests put a counting policy in place of the real one.
class WaitPolicy {
public:
    static constexpr uint64_t kPausePolls = 1000;
    static constexpr uint64_t kYieldPolls = 20;

    virtual ~WaitPolicy() = default;
    virtual void Pause() = 0;
    virtual void Yield() = 0;
    virtual void Sleep(int milliseconds) = 0;

    // The policy of the real threads.
    static WaitPolicy& Default();
};

// The wait after unsuccessful poll `poll` (counting from 0).
void BackOff(WaitPolicy& policy, uint64_t poll);

// Polls `done` until it answers true, backing off between polls. False after `maxPolls` unsuccessful polls.
template <class Done>
bool WaitWithBackOff(Done done, WaitPolicy& policy = WaitPolicy::Default(), uint64_t maxPolls = UINT64_MAX) {
    for (uint64_t poll = 0;; ++poll) {
        if (done()) return true;
        if (poll >= maxPolls) return false;
        BackOff(policy, poll);
    }
}

}  // namespace Messages
}  // namespace SoundSystemInternal
