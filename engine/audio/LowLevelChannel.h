#pragma once
// The audio thread's channel of one sound file played on the low-level runtime: it takes its sound from the
// sound cache, starts it paused, sets it up from its channel data (loop, 2D pan or 3D placement, volume,
// pitch, reverb send, filters and the surround panner), routes it into a bus of the low-level tree and
// follows the game thread's parameter changes. A gentle stop of a sound with an inner loop and sync points
// leaves the loop at the next sync point and plays the tail. Audio thread only.

#include <cstdint>

#include "audio/AudioThreadChannel.h"
#include "audio/AudioThreadContext.h"
#include "audio/SoundCache.h"

namespace SoundSystemInternal {
namespace AudioThread {

class LowLevelChannel : public Channel, public LowLevelControls {
public:
    LowLevelChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                    const Symbol& soundName, const Symbol& locationName, bool releaseSoundWhenUnused,
                    bool stream);
    ~LowLevelChannel() override;

    // Channel.
    void Stop(bool immediate) override;
    float GetTimelinePosition() override;
    float GetLengthSeconds() override;
    float GetAudibility() override;
    bool IsLooped() override { return mData.mbLooping; }
    Ptr<Channel> Clone() override;
    void UnloadTemporarily() override;
    void ReloadFromTemporaryUnload() override;
    bool LoadFailed() override;
    void PrepareToStartPlayback() override;
    bool IsPreparedToStart() override { return mpFmodSound != nullptr; }
    bool StartPlayback(float startSeconds) override;
    bool IsLoading() override;
    void Cleanup() override;
    void DoUpdate(float dt) override;
    void DoSet3dPosition(const AudioRuntime::Vector& position) override;
    void DoSetVolume(float volume) override;
    void DoSetPaused(bool paused) override;
    void ForceSetTimelinePosition(float seconds) override;
    bool DoIsPlaying() override;

    // LowLevelControls.
    void SetLooped(bool looped) override;
    void SetSurroundPannerEnabled(bool enabled) override;
    void SetLowPassFilterEnabled(bool enabled) override;
    void SetHighPassFilterEnabled(bool enabled) override;
    void SetLegacyParameter(int32_t kind, float value) override;
    void AssignToBus(const Symbol& bus) override;
    bool SetSnapshot(SoundBusSnapshot::Snapshot* snapshot, float intensity) override;

    void SetPan(float pan);
    void SetPitch(float pitch);
    void Set3dMinDistance(float distance);
    void Set3dMaxDistance(float distance);
    void SetSurroundDirection(float value);
    void SetSurroundExtent(float value);
    void SetLfeSend(float value);
    void SetLowPassFilterCutoff(float hz);
    void SetHighPassFilterCutoff(float hz);
    void SetReverbWetMix(float mix);
    void SetSnapshotIntensity(float intensity);
    bool IsAssignedToBus() const;

    const Symbol& GetAssignedBus() const { return mAssignedBus; }
    AudioRuntime::Channel* GetRuntimeChannel() const { return mpFmodChannel; }
    bool HasLoopSyncPoints() const { return mbHasLoopSyncPoints; }
    SoundCache::Key GetKey() const { return SoundCache::Key{mSoundName, mLocationName, false}; }

    // The runtime's channel callback of a gentle stop: at the next sync point, jump past the loop.
    static AudioRuntime::Result sChannelTerminateNaturallyCallback(
        AudioRuntime::ChannelControl* control, AudioRuntime::ChannelControlType controlType,
        AudioRuntime::ChannelCallbackType callbackType, void* data1, void* data2);

private:
    void ApplyReverbSend();
    // The send into the reverb for a channel on the bus of `busKey`.
    float ReverbSendLevel(const Symbol& busKey) const;
    // The bus a channel asking for `bus` goes to, with its key in the bus map; null when the channel stays
    // where it is.
    Bus* FindBus(const Symbol& bus, Symbol* key) const;
    AudioRuntime::Dsp* CreatePanDsp();
    AudioRuntime::Dsp* CreateFilterDsp(AudioRuntime::DspType type, float cutoff);

    AudioRuntime::Sound* mpFmodSound = nullptr;
    AudioRuntime::Channel* mpFmodChannel = nullptr;
    AudioRuntime::Dsp* mpPanDsp = nullptr;
    AudioRuntime::Dsp* mpLowPassDsp = nullptr;
    AudioRuntime::Dsp* mpHighPassDsp = nullptr;
    Symbol mLocationName;
    Symbol mAssignedBus;
    bool mbReleaseSoundWhenUnused;
    bool mbStream;
    bool mbHasLoopSyncPoints = false;
    uint32_t mLoopEndPcm = 0xFFFFFFFFu;
    int32_t mLegacySnapshotId = -1;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
