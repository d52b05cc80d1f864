#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"
#include "sound/SoundReverbPreset.h"

// The older environmental reverb record, as the preset table keeps it: levels in hundredths of a decibel
// (integers), times in seconds, frequencies in hertz, diffusion and density in percent.
struct SoundLegacyReverbProperties {
    int32_t mInstance = 0;
    int32_t mEnvironment = -1;  // -1: reverb off
    float mEnvironmentDiffusion = 1.0f;
    int32_t mRoom = -1000;
    int32_t mRoomHF = -100;
    int32_t mRoomLF = 0;
    float mDecayTime = 1.49f;
    float mDecayHFRatio = 0.83f;
    float mDecayLFRatio = 1.0f;
    int32_t mReflections = -2602;
    float mReflectionsDelay = 0.007f;
    int32_t mReverb = 200;
    float mReverbDelay = 0.011f;
    float mModulationTime = 0.25f;
    float mModulationDepth = 0.0f;
    float mHFReference = 5000.0f;
    float mLFReference = 250.0f;
    float mDiffusion = 100.0f;
    float mDensity = 100.0f;
    uint32_t mFlags = 0x3f;
};

// The twelve values the audio runtime's reverb takes, in its order.
struct SoundReverbProperties {
    float mDecayTime;          // ms
    float mEarlyDelay;         // ms
    float mLateDelay;          // ms
    float mHFReference;        // Hz
    float mHFDecayRatio;       // percent, 0..100
    float mDiffusion;          // percent
    float mDensity;            // percent
    float mLowShelfFrequency;  // Hz
    float mLowShelfGain;       // dB, -36..12
    float mHighCut;            // Hz, 20..20000
    float mEarlyLateMix;       // percent
    float mWetLevel;           // dB, -80..20
};

// A reverb definition (".reverb"): one reverb in the older environmental terms, in decibels and seconds.
class SoundReverbDefinition {
public:
    static constexpr char kMetaTypeName[] = "SoundReverbDefinition";

    SoundReverbDefinition() = default;
    // The definition of a numbered preset; a number outside the table (negative, or kPresetCount and up)
    // gives the default definition.
    explicit SoundReverbDefinition(const SoundReverbPreset& preset);
    explicit SoundReverbDefinition(int preset) : SoundReverbDefinition(SoundReverbPreset(preset)) {}
    explicit SoundReverbDefinition(const SoundLegacyReverbProperties& legacy) { *this = legacy; }
    SoundReverbDefinition& operator=(const SoundLegacyReverbProperties& legacy);

    // The blend at t (clamped to 0..1; t that is not a number counts as 0): every float moves from `from`
    // towards `to`, exactly `from` at 0 and exactly `to` at 1. The enabled flag is `to`'s, except that an
    // enabled reverb blending to a disabled one stays enabled until t reaches 1.
    static SoundReverbDefinition Lerp(const SoundReverbDefinition& from, const SoundReverbDefinition& to,
                                      float t);

    // The runtime's record; the enabled flag does not enter it (the caller decides).
    SoundReverbProperties GetRuntimeProperties() const;
    static SoundReverbProperties ConvertLegacyProperties(const SoundLegacyReverbProperties& legacy) {
        return SoundReverbDefinition(legacy).GetRuntimeProperties();
    }

    // Same enabled flag and every float neither less nor greater than the other's.
    bool operator==(const SoundReverbDefinition& other) const;
    bool operator!=(const SoundReverbDefinition& other) const { return !(*this == other); }

    bool mbEnabled = true;
    float mfRoomEffectLevel = -10.0f;
    float mfRoomEffectLevelHighFrequency = -1.0f;
    float mfRoomEffectLevelLowFrequency = 0.0f;
    float mfDecayTime = 1.49f;
    float mfDecayHighFrequencyRatio = 0.83f;
    float mfReflections = -26.02f;
    float mfReflectionsDelay = 0.007f;
    float mfReverb = 2.0f;
    float mfReverbDelay = 0.011f;
    float mfHighFrequencyReference = 5000.0f;
    float mfLowFrequencyReference = 250.0f;
    float mfDiffusion = 100.0f;
    float mfDensity = 100.0f;

    // The fourteen members in the order above; extension "reverb"; SetObjectName does nothing.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SetObjectName);
};
