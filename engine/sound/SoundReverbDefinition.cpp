#include "sound/SoundReverbDefinition.h"

#include <cmath>

namespace {

// The fields of an older record (a preset row or a legacy record) in the definition's units.
template <class Record>
void TakeLegacy(SoundReverbDefinition& d, const Record& r) {
    d.mbEnabled = r.mEnvironment != -1;
    d.mfRoomEffectLevel = static_cast<float>(r.mRoom) * 0.01f;
    d.mfRoomEffectLevelHighFrequency = static_cast<float>(r.mRoomHF) * 0.01f;
    d.mfRoomEffectLevelLowFrequency = static_cast<float>(r.mRoomLF) * 0.01f;
    d.mfDecayTime = r.mDecayTime;
    d.mfDecayHighFrequencyRatio = r.mDecayHFRatio;
    d.mfReflections = static_cast<float>(r.mReflections) * 0.01f;
    d.mfReflectionsDelay = r.mReflectionsDelay;
    d.mfReverb = static_cast<float>(r.mReverb) * 0.01f;
    d.mfReverbDelay = r.mReverbDelay;
    d.mfHighFrequencyReference = r.mHFReference;
    d.mfLowFrequencyReference = r.mLFReference;
    d.mfDiffusion = r.mDiffusion;
    d.mfDensity = r.mDensity;
}

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// The thirteen floats, for the blend and the comparison.
constexpr float SoundReverbDefinition::*kFloats[] = {&SoundReverbDefinition::mfRoomEffectLevel,
                                                     &SoundReverbDefinition::mfRoomEffectLevelHighFrequency,
                                                     &SoundReverbDefinition::mfRoomEffectLevelLowFrequency,
                                                     &SoundReverbDefinition::mfDecayTime,
                                                     &SoundReverbDefinition::mfDecayHighFrequencyRatio,
                                                     &SoundReverbDefinition::mfReflections,
                                                     &SoundReverbDefinition::mfReflectionsDelay,
                                                     &SoundReverbDefinition::mfReverb,
                                                     &SoundReverbDefinition::mfReverbDelay,
                                                     &SoundReverbDefinition::mfHighFrequencyReference,
                                                     &SoundReverbDefinition::mfLowFrequencyReference,
                                                     &SoundReverbDefinition::mfDiffusion,
                                                     &SoundReverbDefinition::mfDensity};

}  // namespace

SoundReverbDefinition::SoundReverbDefinition(const SoundReverbPreset& preset) {
    if (preset.mPreset >= 0 && preset.mPreset < SoundReverbPreset::kPresetCount)
        TakeLegacy(*this, SoundReverbPreset::msPresets[preset.mPreset]);
}

SoundReverbDefinition& SoundReverbDefinition::operator=(const SoundLegacyReverbProperties& legacy) {
    TakeLegacy(*this, legacy);
    return *this;
}

SoundReverbDefinition SoundReverbDefinition::Lerp(const SoundReverbDefinition& from,
                                                  const SoundReverbDefinition& to, float t) {
    if (t >= 1.0f) return to;
    SoundReverbDefinition out(from);
    // The ends are exact: 0 (or below, or not a number) is `from`'s floats, 1 and above `to` itself.
    if (t > 0.0f)
        for (float SoundReverbDefinition::*f : kFloats) out.*f = from.*f + (to.*f - from.*f) * t;
    // A reverb being switched off fades out before it goes off.
    out.mbEnabled = to.mbEnabled || from.mbEnabled;
    return out;
}

SoundReverbProperties SoundReverbDefinition::GetRuntimeProperties() const {
    SoundReverbProperties p;
    p.mDecayTime = mfDecayTime * 1000.0f;
    p.mEarlyDelay = mfReflectionsDelay * 1000.0f;
    p.mLateDelay = mfReverbDelay * 1000.0f;
    p.mHFReference = mfHighFrequencyReference;
    p.mHFDecayRatio = Clamp(mfDecayHighFrequencyRatio * 100.0f, 0.0f, 100.0f);
    p.mDiffusion = mfDiffusion;
    p.mDensity = mfDensity;
    p.mLowShelfFrequency = mfLowFrequencyReference;
    p.mLowShelfGain = Clamp(mfRoomEffectLevelLowFrequency, -36.0f, 12.0f);
    float highCut = 20000.0f;
    if (mfRoomEffectLevelHighFrequency < 0.0f) {
        const float g = std::pow(10.0f, 0.05f * mfRoomEffectLevelHighFrequency);
        highCut = mfHighFrequencyReference / std::sqrt((1.0f - g) / g);
    }
    p.mHighCut = Clamp(highCut, 20.0f, 20000.0f);
    float mix = 100.0f;
    if (mfReflections > -100.0f) {
        const float r = std::pow(10.0f, 0.05f * (mfReverb - mfReflections));
        mix = r / (r + 1.0f) * 100.0f;
    }
    p.mEarlyLateMix = mix;
    const double wet =
        10.0 * std::log10(std::pow(10.0, 0.1 * mfReflections) + std::pow(10.0, 0.1 * mfReverb)) +
        mfRoomEffectLevel;
    p.mWetLevel = Clamp(static_cast<float>(wet), -80.0f, 20.0f);
    return p;
}

bool SoundReverbDefinition::operator==(const SoundReverbDefinition& other) const {
    if (mbEnabled != other.mbEnabled) return false;
    for (float SoundReverbDefinition::*f : kFloats)
        if (this->*f < other.*f || this->*f > other.*f) return false;
    return true;
}
