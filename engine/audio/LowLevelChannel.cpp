#include "audio/LowLevelChannel.h"

#include <cmath>
#include <cstdint>

#include "audio/LowLevelBus.h"
#include "audio/SoundSystemMessages.h"
#include "audio/SoundSystemUtil.h"

namespace SoundSystemInternal {
namespace AudioThread {

using namespace AudioRuntime;

namespace {

float FiniteOr(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

LowLevelChannel::LowLevelChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                                 const Symbol& soundName, const Symbol& locationName,
                                 bool releaseSoundWhenUnused, bool stream)
    : Channel(context, id, eLowLevel, data, soundName),
      mLocationName(locationName),
      mbReleaseSoundWhenUnused(releaseSoundWhenUnused),
      mbStream(stream) {
    mPass.mbWantsDoUpdate = true;  // a change of the buses' reverb levels reaches the send
    context.GetSoundCache().LoadSound(GetKey(), stream ? SoundCache::eLoadStream : SoundCache::eLoadSample,
                                      false, 0.0f, -1.0f, -1);
}

LowLevelChannel::~LowLevelChannel() {
    mpContext->GetSoundCache().ReleaseSound(GetKey(), mbReleaseSoundWhenUnused);
    mpContext->DestroyLegacySnapshot(mLegacySnapshotId);
}

// ---- start -----------------------------------------------------------------------------------------------

bool LowLevelChannel::StartPlayback(float startSeconds) {
    System* system = mpContext->GetLowLevelSystem();
    if (system == nullptr) return false;
    // The play starts in its bus's group, which every start (a restart too) looks up again.
    mpFmodChannel = nullptr;
    Symbol busKey;
    Bus* bus = FindBus(mData.mBus, &busKey);
    LowLevelBus* lowLevelBus = bus != nullptr ? bus->AsLowLevelBus() : nullptr;
    // A low-level bus's end point, or the group of an event-system bus when the master bank is loaded: a
    // sound file is heard under its bus's volume, mute and pause either way.
    ChannelGroup* group = bus != nullptr ? bus->GetEndPoint() : nullptr;
    // Mode, loop count, volume, pitch, pan and reverb send travel with the start itself. What the start
    // cannot carry (3D placement, a start position, DSPs) is set while the play waits paused, so that no
    // mixed block hears it half set up; the unpause then follows.
    PlaySettings settings;
    settings.mode = (mData.mbLooping ? kModeLoopNormal : kModeLoopOff) |
                    (mData.mb3d ? kMode3D | kMode3DLinearSquareRolloff : kMode2D);
    // A play out of the loop mode ignores its loop count: only a looping play needs the count set.
    settings.setLoopCount = mData.mbLooping;
    settings.loopCount = -1;
    // A value its setter would refuse leaves the play's default, as the setter would.
    settings.volume = FiniteOr(mData.mVolume * GetCombinedFaderVolumePercent(), 1.0f);
    settings.pitch = mData.mPitch >= 0.0f ? FiniteOr(mData.mPitch, 1.0f) : 1.0f;
    if (!mData.mb3d && !mData.mbSurroundPannerEnabled && (mData.mPan > 1e-6f || mData.mPan < -1e-6f))
        settings.pan = FiniteOr(mData.mPan, 0.0f);
    // A low-level bus is the bus map's entry under its own key: its wet level needs no look-up.
    settings.reverbWet = FiniteOr(lowLevelBus != nullptr && lowLevelBus->GetKey() == busKey
                                      ? mData.mWetMix * lowLevelBus->GetReverbWetLevel()
                                      : ReverbSendLevel(bus != nullptr ? busKey : mAssignedBus),
                                  0.0f);
    const bool setUpWhilePaused = mData.mb3d || startSeconds > 0.0f || mData.mbLowPassFilterEnabled ||
                                  mData.mbHighPassFilterEnabled || mData.mbSurroundPannerEnabled;
    settings.paused = setUpWhilePaused || mData.mbPaused;
    if (system->playSound(mpFmodSound, group, settings, &mpFmodChannel) == ErrNotReady) return false;
    if (mpFmodChannel == nullptr) return true;
    if (bus != nullptr) mAssignedBus = busKey;
    if (mData.mb3d) {
        mpFmodChannel->set3DMinMaxDistance(mData.m3dMinDistance, mData.m3dMaxDistance);
        const Vector3 p = mpContext->GetFmodPosition(mData.mPosition, IgnorePlayerOrigin());
        const AudioRuntime::Vector v{p.x, p.y, p.z};
        mpFmodChannel->set3DAttributes(&v, nullptr, nullptr);
    }
    if (startSeconds > 0.0f)
        mpFmodChannel->setPosition(static_cast<unsigned int>(startSeconds * 1000.0f), kTimeUnitMs);
    if (mData.mbLowPassFilterEnabled) mpLowPassDsp = CreateFilterDsp(kDspLowPass, mData.mLowPassFilterCutoff);
    if (mData.mbHighPassFilterEnabled)
        mpHighPassDsp = CreateFilterDsp(kDspHighPass, mData.mHighPassFilterCutoff);
    if (mData.mbSurroundPannerEnabled) mpPanDsp = CreatePanDsp();
    unsigned int length = 0, loopStart = 0;
    mpFmodSound->getLength(&length, kTimeUnitPcm);
    mpFmodSound->getLoopPoints(&loopStart, kTimeUnitPcm, &mLoopEndPcm, kTimeUnitPcm);
    if (loopStart != 0 || mLoopEndPcm != length - 1) {
        int points = 0;
        mpFmodSound->getNumSyncPoints(&points);
        if (points >= 1) mbHasLoopSyncPoints = true;
    }
    if (setUpWhilePaused && !mData.mbPaused) mpFmodChannel->setPaused(false);
    return true;
}

Dsp* LowLevelChannel::CreateFilterDsp(DspType type, float cutoff) {
    System* system = mpContext->GetLowLevelSystem();
    Dsp* dsp = nullptr;
    if (system == nullptr || system->createDSPByType(type, &dsp) != Ok || dsp == nullptr) return nullptr;
    dsp->setParameterFloat(kDspParamCutoff, cutoff);
    if (mpFmodChannel != nullptr) mpFmodChannel->addDSP(0, dsp);
    return dsp;
}

Dsp* LowLevelChannel::CreatePanDsp() {
    System* system = mpContext->GetLowLevelSystem();
    Dsp* dsp = nullptr;
    if (system == nullptr || system->createDSPByType(kDspPan, &dsp) != Ok || dsp == nullptr) return nullptr;
    dsp->setParameterInt(kDspPanParamSurroundFromStereo, 0);
    dsp->setParameterFloat(kDspPanParamSurroundDirection, mData.mSurroundDirection);
    dsp->setParameterFloat(kDspPanParamSurroundExtent, mData.mSurroundExtent);
    dsp->setParameterFloat(kDspPanParamSurroundLfeLevel, mData.mLfeSend);
    if (mpFmodChannel != nullptr) mpFmodChannel->addDSP(0, dsp);
    return dsp;
}

float LowLevelChannel::ReverbSendLevel(const Symbol& busKey) const {
    float level = mData.mWetMix;
    auto it = mpContext->mBuses.find(busKey);
    if (it != mpContext->mBuses.end()) level *= it->second->GetReverbWetLevel();  // 1 but for low-level buses
    return level;
}

void LowLevelChannel::ApplyReverbSend() {
    if (mpFmodChannel == nullptr) return;
    const float level = ReverbSendLevel(mAssignedBus);
    float current = 0.0f;
    if (mpFmodChannel->getReverbProperties(0, &current) != Ok || current != level)
        mpFmodChannel->setReverbProperties(0, level);
}

void LowLevelChannel::AssignToBus(const Symbol& bus) {
    mData.mBus = bus;
    Symbol key;
    Bus* target = FindBus(bus, &key);
    if (target == nullptr || key == mAssignedBus) return;
    mAssignedBus = key;
    ChannelGroup* endPoint = target->GetEndPoint();
    ChannelGroup* current = nullptr;
    if (mpFmodChannel != nullptr && endPoint != nullptr &&
        (mpFmodChannel->getChannelGroup(&current) != Ok || current != endPoint))
        mpFmodChannel->setChannelGroup(endPoint);
}

Bus* LowLevelChannel::FindBus(const Symbol& bus, Symbol* key) const {
    Bus* target = nullptr;
    if (bus != Symbol()) {
        *key = mpContext->mbEventSystemActive ? mpContext->GetMixerGuidSymbolFromDisplayName(bus) : bus;
        auto it = mpContext->mBuses.find(*key);
        if (it != mpContext->mBuses.end()) target = it->second.get();
    } else if (!mpContext->mbEventSystemActive) {
        if (!LowLevelBus::BusesAreDirty() && IsAssignedToBus()) return nullptr;
        if (sgpMasterBusData) {
            auto mapped = sgpMasterBusData->assetMap.find(mSoundName);
            if (mapped != sgpMasterBusData->assetMap.end()) {
                auto it = mpContext->mBuses.find(mapped->second);
                if (it != mpContext->mBuses.end())
                    if (LowLevelBus* found = it->second->AsLowLevelBus()) {
                        target = found;
                        *key = found->GetKey();
                    }
            }
        }
    }
    if (target == nullptr) {
        // The sound-effects bus; without one the channel stays where it is (the master group).
        target = mpContext->mUserControlBuses[eUserControl_Sfx].get();
        if (target == nullptr) return nullptr;
        *key = Symbol();
        if (LowLevelBus* lowLevel = target->AsLowLevelBus()) {
            *key = lowLevel->GetKey();
        } else {
            for (const auto& [name, candidate] : mpContext->mBuses)
                if (candidate.get() == target) *key = name;
        }
    }
    return target;
}

bool LowLevelChannel::IsAssignedToBus() const {
    if (mpFmodChannel == nullptr) return false;
    ChannelGroup* group = nullptr;
    ChannelGroup* master = nullptr;
    if (mpFmodChannel->getChannelGroup(&group) != Ok || group == nullptr) return false;
    System* system = mpContext->GetLowLevelSystem();
    if (system != nullptr) system->getMasterChannelGroup(&master);
    return group != master;
}

// ---- stop ------------------------------------------------------------------------------------------------

void LowLevelChannel::Stop(bool immediate) {
    if (mpFmodChannel == nullptr) return;
    if (immediate || !mbHasLoopSyncPoints) {
        mpFmodChannel->stop();
        return;
    }
    mpFmodChannel->setMode(kModeLoopOff);
    mpFmodChannel->setUserData(reinterpret_cast<void*>(static_cast<uintptr_t>(mLoopEndPcm) + 1));
    mpFmodChannel->setCallback(&sChannelTerminateNaturallyCallback);
}

Result LowLevelChannel::sChannelTerminateNaturallyCallback(ChannelControl* control,
                                                           ChannelControlType controlType,
                                                           ChannelCallbackType callbackType, void*, void*) {
    if (controlType != kControlChannel || callbackType != kChannelCallbackSyncPoint) return Ok;
    auto* channel = static_cast<AudioRuntime::Channel*>(control);
    void* userData = nullptr;
    channel->getUserData(&userData);
    const auto position = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(userData));
    if (position != 0)
        channel->setPosition(position, kTimeUnitPcm);
    else
        channel->stop();
    channel->setCallback(nullptr);
    return Ok;
}

// ---- queries ---------------------------------------------------------------------------------------------

float LowLevelChannel::GetTimelinePosition() {
    if (mpFmodChannel == nullptr) return 0.0f;
    unsigned int ms = 0;
    mpFmodChannel->getPosition(&ms, kTimeUnitMs);
    return static_cast<float>(ms) * 0.001f;
}

float LowLevelChannel::GetLengthSeconds() {
    Sound* sound = mpFmodSound;
    if (sound == nullptr && mpFmodChannel != nullptr) mpFmodChannel->getCurrentSound(&sound);
    if (sound == nullptr) return 0.0f;
    OpenState state = kOpenError;
    if (sound->getOpenState(&state, nullptr, nullptr, nullptr) != Ok || state == kOpenError) return 0.0f;
    unsigned int ms = 0;
    Result result = ErrNotReady;
    // Bounded: a sound that stays "not ready" answers 0 now and is asked again next time.
    for (int i = 0; i < SoundCache::kNotReadyRetries && result == ErrNotReady; ++i)
        result = sound->getLength(&ms, kTimeUnitMs);
    return result == Ok ? static_cast<float>(ms) * 0.001f : 0.0f;
}

float LowLevelChannel::GetAudibility() {
    float audibility = 0.0f;
    if (mpFmodChannel == nullptr || mpFmodChannel->getAudibility(&audibility) != Ok) return 0.0f;
    return audibility;
}

bool LowLevelChannel::DoIsPlaying() {
    bool playing = false;
    return mpFmodChannel != nullptr && mpFmodChannel->isPlaying(&playing) == Ok && playing;
}

Ptr<Channel> LowLevelChannel::Clone() {
    Messages::MainToAudio::PlaySoundData record{};
    record.mChannelId = GetMainThreadChannelId();
    record.mSoundName = mSoundName;
    record.mLocation = mLocationName;
    record.mbVoice = mbReleaseSoundWhenUnused;
    record.mbLoadAsStream = mbStream;
    record.mChannelData = SettledData();
    return mpContext->CreateLegacySoundData(&record, mpContext->GetNextChannelId());
}

// ---- loading ---------------------------------------------------------------------------------------------

void LowLevelChannel::UnloadTemporarily() {
    Cleanup();
    mpContext->GetSoundCache().ReleaseSound(GetKey(), mbReleaseSoundWhenUnused);
    mpFmodSound = nullptr;
    mpFmodChannel = nullptr;
    Channel::UnloadTemporarily();
}

void LowLevelChannel::ReloadFromTemporaryUnload() {
    mpContext->GetSoundCache().LoadSound(
        GetKey(), mbStream ? SoundCache::eLoadStream : SoundCache::eLoadSample, false, 0.0f, -1.0f, -1);
    Channel::ReloadFromTemporaryUnload();
}

bool LowLevelChannel::LoadFailed() {
    return mpContext->GetSoundCache().GetLoadFailed(GetKey());
}

void LowLevelChannel::PrepareToStartPlayback() {
    SoundCache& cache = mpContext->GetSoundCache();
    const SoundCache::Key key = GetKey();
    bool outOfMemory = false;
    mpFmodSound = cache.GetPlayableSound(key, &outOfMemory);
    if (!outOfMemory) return;
    cache.LoadSound(key, mbStream ? SoundCache::eLoadStream : SoundCache::eLoadSample, false, 0.0f, -1.0f, -1);
    mpFmodSound = cache.GetFmodSound(key, false);
}

bool LowLevelChannel::IsLoading() {
    if (mbTemporarilyUnloaded) return true;
    return mpContext->GetSoundCache().GetFmodSound(GetKey(), false) == nullptr;
}

void LowLevelChannel::Cleanup() {
    for (Dsp** dsp : {&mpPanDsp, &mpLowPassDsp, &mpHighPassDsp}) {
        if (*dsp != nullptr) (*dsp)->release();
        *dsp = nullptr;
    }
}

// ---- per update and parameters ---------------------------------------------------------------------------

void LowLevelChannel::DoUpdate(float) {
    if (mpContext->mbReverbLevelsChanged && mpFmodChannel != nullptr) ApplyReverbSend();
}

void LowLevelChannel::DoSet3dPosition(const AudioRuntime::Vector& position) {
    if (mData.mb3d && mpFmodChannel != nullptr) mpFmodChannel->set3DAttributes(&position, nullptr, nullptr);
}

void LowLevelChannel::DoSetVolume(float volume) {
    if (mpFmodChannel != nullptr) mpFmodChannel->setVolume(volume);
}

void LowLevelChannel::DoSetPaused(bool paused) {
    if (mpFmodChannel != nullptr) mpFmodChannel->setPaused(paused);
}

void LowLevelChannel::ForceSetTimelinePosition(float seconds) {
    if (mpFmodChannel != nullptr)
        mpFmodChannel->setPosition(static_cast<unsigned int>(seconds * 1000.0f), kTimeUnitMs);
}

void LowLevelChannel::SetPan(float pan) {
    mData.mPan = pan;
    if (mpFmodChannel != nullptr && !mData.mb3d) mpFmodChannel->setPan(pan);
}

void LowLevelChannel::SetPitch(float pitch) {
    mData.mPitch = pitch;
    if (mpFmodChannel != nullptr) mpFmodChannel->setPitch(pitch);
}

void LowLevelChannel::Set3dMinDistance(float distance) {
    mData.m3dMinDistance = distance;
    if (mpFmodChannel == nullptr || !mData.mb3d) return;
    float minimum = 0.0f, maximum = 0.0f;
    mpFmodChannel->get3DMinMaxDistance(&minimum, &maximum);
    mpFmodChannel->set3DMinMaxDistance(distance, maximum);
}

void LowLevelChannel::Set3dMaxDistance(float distance) {
    mData.m3dMaxDistance = distance;
    if (mpFmodChannel == nullptr || !mData.mb3d) return;
    float minimum = 0.0f, maximum = 0.0f;
    mpFmodChannel->get3DMinMaxDistance(&minimum, &maximum);
    mpFmodChannel->set3DMinMaxDistance(minimum, distance);
}

void LowLevelChannel::SetSurroundDirection(float value) {
    mData.mSurroundDirection = value;
    if (mpPanDsp != nullptr) mpPanDsp->setParameterFloat(kDspPanParamSurroundDirection, value);
}

void LowLevelChannel::SetSurroundExtent(float value) {
    mData.mSurroundExtent = value;
    if (mpPanDsp != nullptr) mpPanDsp->setParameterFloat(kDspPanParamSurroundExtent, value);
}

void LowLevelChannel::SetLfeSend(float value) {
    mData.mLfeSend = value;
    if (mpPanDsp != nullptr) mpPanDsp->setParameterFloat(kDspPanParamSurroundLfeLevel, value);
}

void LowLevelChannel::SetLowPassFilterCutoff(float hz) {
    mData.mLowPassFilterCutoff = hz;
    if (mpLowPassDsp != nullptr) mpLowPassDsp->setParameterFloat(kDspParamCutoff, hz);
}

void LowLevelChannel::SetHighPassFilterCutoff(float hz) {
    mData.mHighPassFilterCutoff = hz;
    if (mpHighPassDsp != nullptr) mpHighPassDsp->setParameterFloat(kDspParamCutoff, hz);
}

void LowLevelChannel::SetReverbWetMix(float mix) {
    mData.mWetMix = mix;
    ApplyReverbSend();
}

void LowLevelChannel::SetLooped(bool looped) {
    SettleEstimate(mLastUpdateTime);
    mData.mbLooping = looped;
    RestartEstimate();
    if (mpFmodChannel == nullptr) return;
    mpFmodChannel->setLoopCount(looped ? -1 : 0);
    mpFmodChannel->setMode(looped ? kModeLoopNormal : kModeLoopOff);
}

void LowLevelChannel::SetSurroundPannerEnabled(bool enabled) {
    mData.mbSurroundPannerEnabled = enabled;
    if (enabled) {
        if (mpFmodChannel != nullptr && mpPanDsp == nullptr) mpPanDsp = CreatePanDsp();
    } else if (mpPanDsp != nullptr) {
        mpPanDsp->release();
        mpPanDsp = nullptr;
    }
}

void LowLevelChannel::SetLowPassFilterEnabled(bool enabled) {
    mData.mbLowPassFilterEnabled = enabled;
    if (enabled) {
        if (mpFmodChannel != nullptr && mpLowPassDsp == nullptr)
            mpLowPassDsp = CreateFilterDsp(kDspLowPass, mData.mLowPassFilterCutoff);
    } else if (mpLowPassDsp != nullptr) {
        mpLowPassDsp->release();
        mpLowPassDsp = nullptr;
    }
}

void LowLevelChannel::SetHighPassFilterEnabled(bool enabled) {
    mData.mbHighPassFilterEnabled = enabled;
    if (enabled) {
        if (mpFmodChannel != nullptr && mpHighPassDsp == nullptr)
            mpHighPassDsp = CreateFilterDsp(kDspHighPass, mData.mHighPassFilterCutoff);
    } else if (mpHighPassDsp != nullptr) {
        mpHighPassDsp->release();
        mpHighPassDsp = nullptr;
    }
}

void LowLevelChannel::SetLegacyParameter(int32_t kind, float value) {
    switch (kind) {
        case eChannelParameter_Pitch:
            SetPitch(value);
            break;
        case eChannelParameter_Pan:
            SetPan(value);
            break;
        case eChannelParameter_SurroundDirection:
            SetSurroundDirection(value);
            break;
        case eChannelParameter_SurroundExtent:
            SetSurroundExtent(value);
            break;
        case eChannelParameter_LfeSend:
            SetLfeSend(value);
            break;
        case eChannelParameter_WetMix:
            SetReverbWetMix(value);
            break;
        case eChannelParameter_3dMinDistance:
            Set3dMinDistance(value);
            break;
        case eChannelParameter_3dMaxDistance:
            Set3dMaxDistance(value);
            break;
        case eChannelParameter_LowPassCutoff:
            SetLowPassFilterCutoff(value);
            break;
        case eChannelParameter_HighPassCutoff:
            SetHighPassFilterCutoff(value);
            break;
        case eChannelParameter_SnapshotIntensity:
            SetSnapshotIntensity(value);
            break;
        default:
            break;
    }
}

bool LowLevelChannel::SetSnapshot(SoundBusSnapshot::Snapshot* snapshot, float intensity) {
    mpContext->DestroyLegacySnapshot(mLegacySnapshotId);
    mLegacySnapshotId = -1;
    if (snapshot == nullptr) return false;
    mLegacySnapshotId = mpContext->CreateLegacySnapshot(Ptr<SoundBusSnapshot::Snapshot>(snapshot), intensity);
    return true;
}

void LowLevelChannel::SetSnapshotIntensity(float intensity) {
    if (mLegacySnapshotId >= 0) mpContext->SetLegacySnapshotIntensity(mLegacySnapshotId, intensity);
}

}  // namespace AudioThread
}  // namespace SoundSystemInternal
