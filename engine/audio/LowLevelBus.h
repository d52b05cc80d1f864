#pragma once
// The bus tree of the low-level mix, used while no event master bank is loaded: one runtime channel group
// per bus (with a "_User" group below it for a bus a user volume drives), optional low-pass and high-pass
// filters on the group, a volume in dB from the bus description, automation factors from the game thread
// and a snapshot fader driven by the legacy snapshots. Channels and child buses connect to a bus's end
// point. Audio thread only.

#include <cstdint>

#include "audio/AudioThreadContext.h"
#include "audio/SoundSystemMessages.h"
#include "foundation/text/String.h"
#include "sound/SoundBusSystem.h"

namespace SoundSystemInternal {
namespace AudioThread {

class LowLevelBus : public Bus {
public:
    LowLevelBus(Context& context, LowLevelBus* parent, const String& name,
                const SoundBusSystem::BusDescription* description, UserControlVolumeType type);
    ~LowLevelBus() override;

    // Builds the tree from the master bus data (or the five fixed buses without it) into the context's
    // bus map and points the user-control slots at the master, music, voice, ambience and sfx buses.
    static void CreateBuses(Context& context);
    // Tells the game thread about every bus of the context, in key order.
    static void ReportBuses(Context& context);
    static void UnloadBuses(Context& context);
    static void ReloadBuses(Context& context);
    // The legacy snapshots' winners move the bus faders (the context calls it before it drops instances).
    static void ApplyLegacySnapshots(Context& context);

    // Bus.
    void Update() override;
    bool IsFading() const override { return mSnapshotFader.mfElapsedTime < mSnapshotFader.mfFadeTime; }
    void SetUserControlVolumePercent(float percent) override;
    void DoSetMute() override;
    void SetPause(bool pause) override;
    LowLevelBus* AsLowLevelBus() override { return this; }

    float GetAutomationVolumePercent() const override;
    void VolumeAutomationCallback(float value) override;
    void ReverbWetLevelAutomationCallback(float value);
    void LowPassCutoffAutomationCallback(float value);
    void HighPassCutoffAutomationCallback(float value);
    float CalculateAccumulatedReverbWetLevelAutomation() const;

    bool LowPassFilterEnabled() const override { return mpDescription != nullptr && mpDescription->bEnableLowPass; }
    bool HighPassFilterEnabled() const override { return mpDescription != nullptr && mpDescription->bEnableHighPass; }
    AudioRuntime::ChannelGroup* GetEndPoint() const override { return mpEndPoint; }
    AudioRuntime::ChannelGroup* GetChannelGroup() const { return mpChannelGroup; }
    AudioRuntime::ChannelGroup* GetUserChannelGroup() const { return mpUserChannelGroup; }
    AudioRuntime::Dsp* GetLowPassDsp() const { return mpLowPassDsp; }
    AudioRuntime::Dsp* GetHighPassDsp() const { return mpHighPassDsp; }
    float GetReverbWetLevel() const override;
    LowLevelBus* GetParent() const override { return mpParent; }
    const String& GetName() const { return mName; }
    // The bus's key in the context's bus map.
    const Symbol& GetKey() const { return mKey; }
    UserControlVolumeType GetUserControlVolumeType() const {
        return static_cast<UserControlVolumeType>(mUserControlVolumeType);
    }
    float GetAccumulatedReverbWetLevelAutomation() const { return mfAccumulatedReverbWetLevelAutomation; }
    float GetLowPassDspCutoff() const { return mfLowPassCutoff * mfLowPassCutoffAutomation; }
    float GetHighPassDspCutoff() const {
        return (1.0f - mfHighPassCutoffAutomation) * (22000.0f - mfHighPassCutoff) + mfHighPassCutoff;
    }
    float GetSnapshotFaderGain() const;

    // Nothing resets it: channels always take their bus again when asked.
    static bool BusesAreDirty() { return !sbBusesAreDirty; }
    static void ResetBusesAreDirty() { sbBusesAreDirty = true; }

    AudioFader mSnapshotFader;
    Symbol mKey;
    int32_t mLegacySnapshotId = -1;

private:
    static Context::BusMap::iterator sCreateBus(Context& context, LowLevelBus* parent, const String& name,
                                                SoundBusSystem::BusDescription& description,
                                                UserControlVolumeType type, int depth);
    static Context::BusMap::iterator sGetOrCreateBus(Context& context, const String& name,
                                                     UserControlVolumeType type);

    static inline bool sbBusesAreDirty = false;

    // The name, user-control type and mute flags are the base's.
    Context* mpContext;
    LowLevelBus* mpParent;
    std::vector<LowLevelBus*> mChildren;
    uint64_t mLastUpdateTime;
    AudioRuntime::ChannelGroup* mpChannelGroup = nullptr;
    AudioRuntime::ChannelGroup* mpUserChannelGroup = nullptr;
    AudioRuntime::ChannelGroup* mpEndPoint = nullptr;
    AudioRuntime::Dsp* mpLowPassDsp = nullptr;
    AudioRuntime::Dsp* mpHighPassDsp = nullptr;
    const SoundBusSystem::BusDescription* mpDescription;
    float mfVolume = 0.0f;
    float mfAccumulatedReverbWetLeveldB = 0.0f;
    float mfAccumulatedReverbWetLevelGain = 1.0f;  // of the fixed dB above, read at every channel start
    float mfReverbWetLevelAutomation = 1.0f;
    float mfAccumulatedReverbWetLevelAutomation = 1.0f;
    float mfLowPassCutoff = 22000.0f;
    float mfHighPassCutoff = 0.0f;
    float mfLowPassCutoffAutomation = 1.0f;
    float mfHighPassCutoffAutomation = 1.0f;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
