#pragma once
// The channel kinds that play events of the loaded banks: `EventChannel` (one instance of an event found
// by its GUID), `EventSnapshotChannel` (a mixer snapshot whose "Intensity" follows the volume) and
// `EventDialogChannel` (a dialog line: an event whose programmer sound is a wave of a dialog bank or a
// loose sound file).
//
// Threads: the audio thread's, except the event callback, which the runtime may call from elsewhere. An
// instance's user data is its context's table of owners (`EventCallbackOwners`), which the callback reads
// under the table's lock; a channel letting go clears the instance's user data, then leaves the table.

#include <cstdint>

#include "audio/AudioThreadChannel.h"
#include "audio/SoundCache.h"
#include "audio/SoundChannelData.h"
#include "audio/runtime/Events.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/CriticalSection.h"

namespace SoundSystemInternal {
namespace AudioThread {

class EventChannel;

class EventChannel : public Channel {
public:
    EventChannel(Context& context, AudioThreadChannelId id, const ChannelData& data, const Symbol& eventGuidName);
    ~EventChannel() override;

    void Stop(bool immediate) override;
    float GetTimelinePosition() override;
    float GetLengthSeconds() override;
    float GetAudibility() override;
    bool IsLooped() override;
    bool BankIsUnloaded() override { return mbBankUnloaded; }
    Ptr<Channel> Clone() override;
    void UnloadTemporarily() override;
    void ReloadFromTemporaryUnload() override;
    bool LoadFailed() override { return mbLoadFailed; }
    bool StartPlayback(float startSeconds) override;
    void Cleanup() override;
    bool IgnorePlayerOrigin() override;
    void DoSet3dPosition(const AudioRuntime::Vector& position) override;
    void DoSetVolume(float volume) override;
    void DoSetPaused(bool paused) override;
    void DoSetEventParameter(const Symbol& name, float value) override;
    void ForceSetTimelinePosition(float seconds) override;
    bool DoIsPlaying() override;

    // Whether `bank` holds this channel's event (the cache keeps such a bank while music plays from it).
    bool IsFromBank(AudioRuntime::Events::Bank* bank) const;
    // Set by the cache after the loaded banks changed: the event can no longer be found by name.
    void SetBankUnloaded(bool unloaded) { mbBankUnloaded = unloaded; }
    // Finds the description by the channel's GUID again (sets the load failure when it cannot).
    void ResetEventDescription();

    AudioRuntime::Events::EventInstance* GetEventInstance() const { return mpEventInstance; }
    AudioRuntime::Events::EventDescription* GetEventDescription() const { return mpEventDescription; }
    const ChannelEventParameterData& GetEventParameters() const { return mEventParameters; }

    // The runtime's event callback.
    static AudioRuntime::Result sEventCallback(uint32_t type, AudioRuntime::Events::EventInstance* instance,
                                               void* parameters);
    // How often a sub-sound that is not ready is asked for again inside the callback before it gives up.
    static constexpr int kSubSoundRetries = 8;

protected:
    bool HasValidInstance() const { return mpEventInstance != nullptr && mpEventInstance->isValid(); }
    void ReleaseInstance();

    bool mbBankUnloaded = false;
    AudioRuntime::Events::EventDescription* mpEventDescription = nullptr;
    AudioRuntime::Events::EventInstance* mpEventInstance = nullptr;
    // The instance under which the context's table of owners lists this channel; null when not listed.
    const AudioRuntime::Events::EventInstance* mpListedInstance = nullptr;
    ChannelEventParameterData mEventParameters;
    bool mbLoadFailed = false;

};

class EventSnapshotChannel : public EventChannel {
public:
    EventSnapshotChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                         const Symbol& eventGuidName);

    bool IsLooped() override { return true; }
    bool SupportsSeeking() override { return false; }
    void DoSet3dPosition(const AudioRuntime::Vector&) override {}
    void DoSetPaused(bool) override {}
    void ForceSetTimelinePosition(float) override {}
    bool StartPlayback(float startSeconds) override;
    void DoSetVolume(float volume) override;
    Ptr<Channel> Clone() override;
    // "Intensity" at `value` of its range.
    void SetIntensity(float value);
};

class EventDialogChannel : public EventChannel {
public:
    EventDialogChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                       const Symbol& eventGuidName, const SoundCache::Key& key, const Symbol& bankName,
                       const Symbol& waveName, float lengthSeconds);
    ~EventDialogChannel() override;

    float GetTimelinePosition() override;
    float GetLengthSeconds() override { return mfLengthSeconds; }
    void UnloadTemporarily() override;
    void ReloadFromTemporaryUnload() override;
    void PrepareToStartPlayback() override;
    bool IsPreparedToStart() override;
    void UpdateLoadState() override;
    bool IsLoading() override;
    void ForceSetTimelinePosition(float seconds) override;
    bool DoIsPlaying() override;
    Ptr<Channel> Clone() override;

    // The sound to hand to the event: the line's sound, or its sub-sound; null when none can be had now.
    AudioRuntime::Sound* GetSubSound() const;
    const String& GetAudioTableKey() const { return mAudioTableKey; }

    // The user data of every sound handed to a dialog event, to know its voice inside the event's groups.
    static char sgDialogSoundTag;

private:
    friend class EventChannel;
    bool KeyIsUsable() const {
        return mSoundKey.mResourceName != Symbol() && (mSoundKey.mbEvent || mSoundKey.mLocationName != Symbol());
    }
    void ResetSoundData();
    void ReleaseDialogSound();

    AudioRuntime::Sound* mpDialogSound = nullptr;
    SoundCache::Key mSoundKey;
    Symbol mBankName;
    Symbol mWaveName;
    String mAudioTableKey;
    int32_t miSubSoundIndex = -1;
    float mfLengthSeconds = 0.0f;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
