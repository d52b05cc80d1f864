#pragma once
// The engine's sound settings the back end reads, which live above it in core: the user's group volumes,
// the bottom scene's group volumes, the scene's reverb preset and whether spoken lines follow their
// controllers' volume contribution. Core installs its readers while it is statically initialised; without
// them every read is neutral (volumes 1, preset 0, lines follow the contribution).

#include <cstdint>

namespace SoundSystemInternal {

struct AudioEngineValues {
    enum Group : int32_t { eMaster = 0, eMusic = 1, eVoice = 2, eAmbient = 3, eSfx = 4 };

    float (*mpUserGroupVolume)(int32_t group) = nullptr;
    float (*mpSceneGroupVolume)(int32_t group) = nullptr;
    int32_t (*mpSceneReverbPreset)() = nullptr;
    bool (*mpLanguageRespectsVolumeContribution)() = nullptr;
    // The engine's own mix factors of the groups (legacy mixing) and whether voices are muted.
    float (*mpMixGroupVolume)(int32_t group) = nullptr;
    bool (*mpUserMuteVoices)() = nullptr;

    static constinit inline const AudioEngineValues* spValues = nullptr;

    static float UserGroupVolume(int32_t group) {
        return spValues != nullptr && spValues->mpUserGroupVolume != nullptr ? spValues->mpUserGroupVolume(group)
                                                                               : 1.0f;
    }
    static float SceneGroupVolume(int32_t group) {
        return spValues != nullptr && spValues->mpSceneGroupVolume != nullptr ? spValues->mpSceneGroupVolume(group)
                                                                                : 1.0f;
    }
    static float MixGroupVolume(int32_t group) {
        return spValues != nullptr && spValues->mpMixGroupVolume != nullptr ? spValues->mpMixGroupVolume(group) : 1.0f;
    }
    static bool UserMuteVoices() {
        return spValues != nullptr && spValues->mpUserMuteVoices != nullptr && spValues->mpUserMuteVoices();
    }
    static int32_t SceneReverbPreset() {
        return spValues != nullptr && spValues->mpSceneReverbPreset != nullptr ? spValues->mpSceneReverbPreset() : 0;
    }
    // A spoken line's volume: the contribution applies unless the setting says lines ignore it.
    static float LanguageVolume(float volume, float contribution) {
        const bool respect = spValues == nullptr || spValues->mpLanguageRespectsVolumeContribution == nullptr ||
                             spValues->mpLanguageRespectsVolumeContribution();
        return respect ? volume * contribution : volume;
    }
};

}  // namespace SoundSystemInternal
