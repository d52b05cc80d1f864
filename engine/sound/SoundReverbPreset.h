#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

// A reverb environment named by number: a scene or reverb definition that stores a preset keeps only
// mPreset, the index of a row of msPresets, and the sound front end reads the reverb parameters from
// that row. Levels are in hundredths of a decibel, times in seconds, reference frequencies in hertz,
// diffusion and density in percent.
class SoundReverbPreset {
public:
    static constexpr char kMetaTypeName[] = "SoundReverbPreset";
    struct Preset {
        String mName;
        int32_t mInstance;     // 0 in every row
        int32_t mEnvironment;  // -1: reverb off; otherwise the row number less one
        float mEnvironmentDiffusion;
        int32_t mRoom;
        int32_t mRoomHF;
        int32_t mRoomLF;
        float mDecayTime;
        float mDecayHFRatio;
        float mDecayLFRatio;
        int32_t mReflections;
        float mReflectionsDelay;
        int32_t mReverb;
        float mReverbDelay;
        float mModulationTime;
        float mModulationDepth;
        float mHFReference;
        float mLFReference;
        float mDiffusion;
        float mDensity;
        uint32_t mFlags;
    };

    static constexpr int kPresetCount = 24;
    // The presets in index order; 0 is "Off". Built before `main` and only read afterwards. What a number
    // outside 0..kPresetCount-1 means is up to the reader.
    static const Preset msPresets[kPresetCount];

    SoundReverbPreset() = default;
    explicit SoundReverbPreset(int32_t preset) : mPreset(preset) {}

    int32_t mPreset = 0;

    // One member, mPreset.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
