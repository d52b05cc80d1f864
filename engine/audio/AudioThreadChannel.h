#pragma once
// The audio thread's object for one playing sound: the life-cycle state machine, the start position and
// sync-window rules, volume faders in decibels, pause and the global pause, the estimate of the playing
// position, 3D forwarding and temporary unloading. The kinds (event, snapshot, dialog, ambience, low level)
// derive from it and implement the virtual operations against the runtime.
//
// Threads: everything here runs on the audio thread; the context holds channels through `Ptr` in a list
// sorted by audio-thread id and finds them by main-thread id through a sorted index each channel leaves
// when it is destroyed.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>

#include "audio/SoundChannelData.h"
#include "audio/runtime/AudioRuntime.h"
#include "foundation/Metrics.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/Symbol.h"

namespace SoundSystemInternal {

using AudioThreadChannelId = int32_t;

namespace AudioThread {

class Context;

// A straight line in decibels over the fade time.
struct AudioFader {
    float mfStartVolumedB = 0.0f;
    float mfTargetVolumedB = 0.0f;
    float mfFadeTime = 0.0f;
    float mfElapsedTime = 0.0f;

    float GetCurrentValue() const {
        if (mfFadeTime > 1e-6f || mfFadeTime < -1e-6f)
            return mfStartVolumedB + (mfTargetVolumedB - mfStartVolumedB) * mfElapsedTime / mfFadeTime;
        return mfTargetVolumedB;
    }
};

class Channel : public WeakPointerID {
public:
    enum ChannelType : int32_t {
        eLowLevel = 1,
        eEvent = 2,
        eEventSnapshot = 3,
        eEventDialog = 4,
        eAmbience = 5,
    };
    enum State : int32_t {
        eCreated = 0,
        eStarting = 1,
        eLoading = 2,
        ePlaying = 3,
        eStopping = 4,
        eStopped = 5,
        eVirtual = 6,
    };

    Channel(Context& context, AudioThreadChannelId id, ChannelType type, const ChannelData& data,
            const Symbol& name);
    ~Channel() override;
    Channel(const Channel&) = delete;
    // Channels come from the shared pools of their size (the general heap above 512 bytes): a round may
    // start a hundred of them, and the heap's own path for that many blocks of one size is slow.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    Channel& operator=(const Channel&) = delete;

    void Update();
    // Update of a channel in ePlaying, with the clock read for the round (the context's channel pass).
    void UpdatePlaying(uint64_t now, double secondsPerCycle);
    // The same for a channel playing without faders, a DoUpdate of its kind or a stop request; false (and
    // nothing done) for any other.
    bool UpdateSteady(uint64_t now);
    void SetState(State requested);
    void ForceSetState(State state) {
        if (mPass.mState == ePlaying && state != ePlaying) StopEstimate();
        mPass.mState = state;
    }
    State GetState() const { return mPass.mState; }

    bool StateIsStopped() const { return mPass.mState == eStopping || mPass.mState == eStopped || !InRange(); }
    bool StateIsFullyStopped() const { return mPass.mState == eStopped || !InRange(); }
    bool StateIsInitializing() const { return mPass.mState < ePlaying; }
    bool StateIsPlaying() const { return InRange() && mPass.mState != eStopping && mPass.mState != eStopped; }

    bool IsPlaying() { return StateIsFullyStopped() ? false : DoIsPlaying(); }
    bool IsPaused() { return mData.mbPaused || (msGlobalPause && !IsLooped()); }
    bool IsMusic() const { return mData.mbMusic; }
    int32_t GetMainThreadChannelId() const { return mData.mMainThreadChannelId; }
    void SetMainThreadChannelId(int32_t id) { mData.mMainThreadChannelId = id; }
    AudioThreadChannelId GetChannelId() const { return mChannelId; }
    ChannelType GetChannelType() const { return mChannelType; }
    const Symbol& GetSoundName() const { return mSoundName; }
    const ChannelData& GetData() const { return mData; }
    bool IsStopRequested() const { return mPass.mbStopRequested; }
    void RequestStop() { mPass.mbStopRequested = true; }

    void SetVolume(float volume);
    float GetCombinedFaderVolumePercent() const;
    int32_t StartFade(int32_t faderId, float targetdB, float fadeTime);
    bool UpdateFaders(float dt);
    const std::map<int32_t, AudioFader>& GetFaders() const { return mFaders; }

    void SetPaused(bool paused);
    void ResetPaused() { SetPaused(mData.mbPaused); }
    void SetSyncWindow(float seconds) { mData.mSyncWindow = seconds; }
    void SetEventParameter(const Symbol& name, float value) { DoSetEventParameter(name, value); }
    // The stored time (the estimate of the playing position while playing), up to the channel's last update.
    float GetStoredTime() const {
        if (!mbEstimateRuns || mLastUpdateTime <= mLastPositionTime) return mData.mTime;
        return mData.mTime + static_cast<float>(static_cast<double>(mLastUpdateTime - mLastPositionTime) *
                                                 TimeStamp::SecondsPerCycle());
    }
    bool SetTimelinePosition(float seconds) {
        SettleEstimate(mLastUpdateTime);  // the new time grows from the last update on
        mData.mTime = seconds;
        return SupportsSeeking();
    }
    void Set3dPosition(const Vector3& position);
    void Reset3dPosition() { Set3dPosition(mData.mPosition); }
    bool ShouldBeVirtual() const;
    bool IsTemporarilyUnloaded() const { return mbTemporarilyUnloaded; }

    // The kinds' operations, with the base behaviour.
    virtual void Stop(bool immediate) { (void)immediate; }
    virtual float GetTimelinePosition() { return 0.0f; }
    virtual float GetLengthSeconds() { return 0.0f; }
    virtual float GetAudibility() = 0;
    virtual bool IsLooped() { return false; }
    virtual bool SupportsSeeking() { return true; }
    virtual bool BankIsUnloaded() { return false; }
    virtual Ptr<Channel> Clone() = 0;
    virtual void UnloadTemporarily();
    virtual void ReloadFromTemporaryUnload() { mbTemporarilyUnloaded = false; }
    virtual bool LoadFailed() { return true; }
    virtual void PrepareToStartPlayback() {}
    virtual bool IsPreparedToStart() { return true; }
    virtual bool StartPlayback(float startSeconds) {
        (void)startSeconds;
        return true;
    }
    virtual void UpdateLoadState() {}
    virtual bool IsLoading() { return mbTemporarilyUnloaded; }
    virtual void Cleanup() {}
    virtual bool IgnorePlayerOrigin() { return false; }
    // Each round of a started channel, for the kinds that ask for it (mbWantsDoUpdate): the round passes
    // over every other channel without the call.
    virtual void DoUpdate(float dt) { (void)dt; }
    virtual void DoSet3dPosition(const AudioRuntime::Vector& position) { (void)position; }
    virtual void DoSetVolume(float volume) { (void)volume; }
    virtual void DoSetPaused(bool paused) { (void)paused; }
    virtual void DoSetEventParameter(const Symbol& name, float value) {
        (void)name;
        (void)value;
    }
    virtual void ForceSetTimelinePosition(float seconds) { (void)seconds; }
    virtual bool DoIsPlaying() { return false; }

    // Set by the context while the game thread's heartbeat is overdue.
    static bool msGlobalPause;
    // The source of new fader ids, shared by every channel.
    static int32_t nNextFaderId;

protected:
    bool InRange() const { return mPass.mState >= eCreated && mPass.mState <= eVirtual; }
    // Seconds since `mLastUpdateTime`, which becomes now; 0 at the first measurement, which starts the
    // channel's clock (channels are made by the round's handlers, just before its pass).
    float MeasureTimeStep();
    // The clock and its seconds per tick: the round's during the context's channel pass, else read now.
    uint64_t Now(double* secondsPerCycle = nullptr) const;
    // Adds the estimate's growth up to `upTo` to the stored time, which then counts from there.
    void SettleEstimate(uint64_t upTo) {
        if (upTo <= mLastPositionTime) return;
        if (mbEstimateRuns)
            mData.mTime += static_cast<float>(static_cast<double>(upTo - mLastPositionTime) * TimeStamp::SecondsPerCycle());
        mLastPositionTime = upTo;
    }
    // The channel leaves ePlaying: its stored time is what the last update estimated.
    void StopEstimate() {
        SettleEstimate(mLastUpdateTime);
        mbEstimateRuns = false;
    }
    // After a change of pause or loop: whether the estimate runs from now on.
    void RestartEstimate() { mbEstimateRuns = mPass.mState == ePlaying && !mData.mbPaused && !msGlobalPause && !IsLooped(); }
    // A playing channel found ended by the update after `last`: its time counts up to the update that last
    // saw it playing, and it stops.
    void StopAfterEnd(uint64_t last) {
        SettleEstimate(last);
        mbEstimateRuns = false;
        SetState(eStopping);
    }
    // The channel's data with the stored time settled, for a copy of the play request.
    const ChannelData& SettledData() {
        SettleEstimate(mLastUpdateTime);
        return mData;
    }
    void PushFaderVolume() { DoSetVolume(mData.mVolume * GetCombinedFaderVolumePercent()); }
    // The faders' and the kind's share of a playing channel's update.
    void StepPlaying(float dt);
    void UpdateStarting();

    // What the round's pass reads of a playing channel (its state, flags and clock) comes first, right after
    // the object's head, so that the pass touches one cache line of each (the blocks start 16 bytes into a line).
    // The state and the three flags that send a playing channel the long way are one 8-byte word: a channel
    // playing without them takes the pass's short way on one comparison (`UpdateSteady`).
    struct PassState {
        State mState = eCreated;
        bool mbStopRequested = false;
        bool mbHasFaders = false;      // mFaders is not empty (faders are never removed)
        bool mbWantsDoUpdate = false;  // set by a kind that overrides DoUpdate, in its constructor
        bool mbUnused = false;
    } mPass;
    static_assert(sizeof(PassState) == sizeof(uint64_t) && std::endian::native == std::endian::little);
    uint64_t mLastUpdateTime = 0;    // 0: not measured yet
    AudioThreadChannelId mChannelId;
    ChannelType mChannelType;
    // While playing, the stored time grows with the updates that see the sound still playing, unpaused and
    // not looped (mbEstimateRuns, fixed between pause and loop changes): the growth since mLastPositionTime
    // is added only when the time is read or the state changes (SettleEstimate).
    bool mbEstimateRuns = false;
    uint64_t mLastPositionTime = 0;  // set when the play starts

public:
    // The id under which the context's main-thread index holds this channel, or -1.
    int32_t mIndexedMainThreadId = -1;
    std::atomic<int32_t> mRefCount{0};

protected:
    Context* mpContext;
    ChannelData mData;
    bool mbTemporarilyUnloaded = false;
    Symbol mSoundName;
    std::map<int32_t, AudioFader> mFaders;
};

inline void Channel::UpdatePlaying(uint64_t now, double secondsPerCycle) {
    const uint64_t last = mLastUpdateTime;
    mLastUpdateTime = now;
    // The step only matters to faders and to kinds that take it.
    if (mPass.mbHasFaders || mPass.mbWantsDoUpdate)
        StepPlaying(static_cast<float>(static_cast<double>(now - last) * secondsPerCycle));
    // The position estimate runs on its own (see GetStoredTime): a channel still playing costs nothing more.
    if (!DoIsPlaying()) {
        StopAfterEnd(last);
    } else if (mPass.mbStopRequested) {
        SetState(eStopping);
    }
}

inline bool Channel::UpdateSteady(uint64_t now) {
    if (std::bit_cast<uint64_t>(mPass) != static_cast<uint64_t>(ePlaying)) return false;
    const uint64_t last = mLastUpdateTime;
    mLastUpdateTime = now;
    if (!DoIsPlaying()) StopAfterEnd(last);
    return true;
}

// Channels are counted atomically; the last release deletes.
inline void PtrModifyRefCount(Channel* channel, int delta) {
    if (channel->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete channel;
}

}  // namespace AudioThread
}  // namespace SoundSystemInternal
