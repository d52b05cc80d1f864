// The engine-wide scene audio values: scenes write them through their hook, and the group getters read
// the bottom scene's own agent first.
#include "audio/AudioEngineValues.h"
#include "core/GameEngine.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

void GameEngine::SetSceneAudioValue(int which, float value) {
    switch (which) {
        case Scene::eAudioMaster: GameEngine::mSceneMaster = value; break;
        case Scene::eAudioVoice: GameEngine::mSceneVoice = value; break;
        case Scene::eAudioSFX: GameEngine::mSceneSFX = value; break;
        case Scene::eAudioMusic: GameEngine::mSceneMusic = value; break;
        case Scene::eAudioAmbient: GameEngine::mSceneAmbient = value; break;
        case Scene::eAudioReverb: GameEngine::mSceneReverb = static_cast<int32_t>(value); break;
    }
}

namespace {

// Refreshes `value` from the key in the runtime properties of the bottom scene's own agent, when present.
float RefreshedFromBottomScene(const char* key, float& value) {
    Ptr<Scene> bottom = Scene::GetBottomScene();
    if (!bottom || !bottom->mpSceneAgent) return value;
    if (PropertySet* runtime = bottom->mpSceneAgent->mhRuntimeProps.GetObject()) {
        float read = 0.0f;
        if (runtime->GetKeyValue<float>(Symbol(key), read)) value = read;
    }
    return value;
}

}  // namespace

float GameEngine::GetSceneGroup_Voice() { return RefreshedFromBottomScene("Scene Audio: Voice", mSceneVoice); }
float GameEngine::GetSceneGroup_SFX() { return RefreshedFromBottomScene("Scene Audio: SFX", mSceneSFX); }
float GameEngine::GetSceneGroup_Ambient() { return RefreshedFromBottomScene("Scene Audio: Ambient", mSceneAmbient); }
float GameEngine::GetSceneGroup_Music() { return RefreshedFromBottomScene("Scene Audio: Music", mSceneMusic); }

// The sound back end reads these settings through its hook.
namespace {

float UserGroupVolumeForSound(int32_t group) {
    switch (group) {
        case SoundSystemInternal::AudioEngineValues::eMaster: return GameEngine::mUserMasterVolume;
        case SoundSystemInternal::AudioEngineValues::eMusic: return GameEngine::mUserMusicVolume;
        case SoundSystemInternal::AudioEngineValues::eVoice: return GameEngine::mUserVoiceVolume;
        case SoundSystemInternal::AudioEngineValues::eAmbient: return GameEngine::mUserAmbientVolume;
        case SoundSystemInternal::AudioEngineValues::eSfx: return GameEngine::mUserSFXVolume;
        default: return 1.0f;
    }
}

float SceneGroupVolumeForSound(int32_t group) {
    switch (group) {
        case SoundSystemInternal::AudioEngineValues::eMaster: return GameEngine::mSceneMaster;
        case SoundSystemInternal::AudioEngineValues::eMusic: return GameEngine::GetSceneGroup_Music();
        case SoundSystemInternal::AudioEngineValues::eVoice: return GameEngine::GetSceneGroup_Voice();
        case SoundSystemInternal::AudioEngineValues::eAmbient: return GameEngine::GetSceneGroup_Ambient();
        case SoundSystemInternal::AudioEngineValues::eSfx: return GameEngine::GetSceneGroup_SFX();
        default: return 1.0f;
    }
}

float MixGroupVolumeForSound(int32_t group) {
    switch (group) {
        case SoundSystemInternal::AudioEngineValues::eMaster: return GameEngine::mMixMaster;
        case SoundSystemInternal::AudioEngineValues::eMusic: return GameEngine::mMixMusic;
        case SoundSystemInternal::AudioEngineValues::eVoice: return GameEngine::mMixVoice;
        case SoundSystemInternal::AudioEngineValues::eAmbient: return GameEngine::mMixAmbient;
        case SoundSystemInternal::AudioEngineValues::eSfx: return GameEngine::mMixSFX;
        default: return 1.0f;
    }
}

const SoundSystemInternal::AudioEngineValues kSoundEngineValues{
    UserGroupVolumeForSound, SceneGroupVolumeForSound, [] { return GameEngine::mSceneReverb; },
    [] { return GameEngine::mbLangRespectVolContrib; }, MixGroupVolumeForSound,
    [] { return GameEngine::mUserMuteVoices; }};

const bool kSoundEngineValuesInstalled = [] {
    SoundSystemInternal::AudioEngineValues::spValues = &kSoundEngineValues;
    return true;
}();

}  // namespace
