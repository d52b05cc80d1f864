#include "audio/AudioThreadChannel.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioThreadContext.h"
#include "foundation/Metrics.h"
#include "foundation/memory/GPool.h"

namespace SoundSystemInternal::AudioThread {

bool Channel::msGlobalPause = false;
int32_t Channel::nNextFaderId = 0;

Channel::Channel(Context& context, AudioThreadChannelId id, ChannelType type, const ChannelData& data,
                 const Symbol& name)
    : mChannelId(id),
      mChannelType(type),
      mpContext(&context),
      mData(data),
      mSoundName(name) {}

void* Channel::operator new(std::size_t size) {
    if (GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size)))
        if (void* block = pool->Alloc(static_cast<unsigned long>(size), "AudioThread::Channel")) return block;
    return ::operator new(size);
}

void Channel::operator delete(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size));
    if (pool == nullptr || !pool->Free(block)) ::operator delete(block);
}

Channel::~Channel() {
    if (mIndexedMainThreadId >= 0 && mpContext != nullptr) mpContext->ForgetMainThreadChannel(this);
}

void Channel::SetState(State requested) {
    bool allowed = false;
    switch (mPass.mState) {
        case eCreated: allowed = requested == eStarting; break;
        case eStarting:
            allowed = requested == eLoading || requested == ePlaying || requested == eStopping || requested == eVirtual;
            break;
        case eLoading: allowed = requested == eStarting || requested == eStopping; break;
        case ePlaying: allowed = requested == eStopping; break;
        case eStopping: allowed = requested == eStopped; break;
        case eStopped: allowed = false; break;
        case eVirtual: allowed = requested == eStarting || requested == eStopping; break;
        default: allowed = true; break;
    }
    if (!allowed) return;
    if (mPass.mState == ePlaying) StopEstimate();
    mPass.mState = requested;
}

uint64_t Channel::Now(double* secondsPerCycle) const {
    uint64_t pass = 0;
    double seconds = 0.0;
    if (mpContext != nullptr && mpContext->GetChannelPassClock(&pass, &seconds)) {
        if (secondsPerCycle != nullptr) *secondsPerCycle = seconds;
        return pass;
    }
    if (secondsPerCycle != nullptr) *secondsPerCycle = TimeStamp::SecondsPerCycle();
    return TimeStamp::GetCycles();
}

float Channel::MeasureTimeStep() {
    double secondsPerCycle = 0.0;
    const uint64_t now = Now(&secondsPerCycle);
    const uint64_t last = mLastUpdateTime;
    mLastUpdateTime = now;
    if (last == 0) return 0.0f;
    return static_cast<float>(static_cast<double>(now - last) * secondsPerCycle);
}

void Channel::SetVolume(float volume) {
    mData.mVolume = volume;
    DoSetVolume(volume * GetCombinedFaderVolumePercent());
}

float Channel::GetCombinedFaderVolumePercent() const {
    if (!mPass.mbHasFaders) return 1.0f;
    float sum = 0.0f;
    for (const auto& [id, fader] : mFaders) sum += fader.GetCurrentValue();
    return std::pow(10.0f, sum * 0.05f);
}

int32_t Channel::StartFade(int32_t faderId, float targetdB, float fadeTime) {
    auto it = mFaders.find(faderId);
    if (it == mFaders.end()) it = mFaders.emplace(nNextFaderId++, AudioFader{}).first;
    mPass.mbHasFaders = true;
    AudioFader& fader = it->second;
    fader.mfStartVolumedB = fader.GetCurrentValue();
    fader.mfTargetVolumedB = targetdB;
    fader.mfFadeTime = fadeTime <= 0.001f ? 0.001f : fadeTime;
    fader.mfElapsedTime = 0.0f;
    return it->first;
}

bool Channel::UpdateFaders(float dt) {
    bool moved = false;
    for (auto& [id, fader] : mFaders) {
        if (fader.mfElapsedTime < fader.mfFadeTime) {
            fader.mfElapsedTime = std::min(std::max(fader.mfElapsedTime + dt, 0.0f), fader.mfFadeTime);
            moved = true;
        }
    }
    return moved;
}

void Channel::SetPaused(bool paused) {
    SettleEstimate(mLastUpdateTime);
    mData.mbPaused = paused;
    mLastPositionTime = mLastUpdateTime = Now();
    RestartEstimate();
    DoSetPaused(paused || (msGlobalPause && !IsLooped()));
}

void Channel::Set3dPosition(const Vector3& position) {
    mData.mPosition = position;
    const Vector3 placed = mpContext->GetFmodPosition(position, IgnorePlayerOrigin());
    DoSet3dPosition(AudioRuntime::Vector{placed.x, placed.y, placed.z});
}

bool Channel::ShouldBeVirtual() const {
    return (mpContext->IsTemporarilyUnloaded() && mData.mbLooping) || mbTemporarilyUnloaded;
}

void Channel::UnloadTemporarily() {
    if (mPass.mState == ePlaying) StopEstimate();
    if (InRange() && mPass.mState != eStopping && mPass.mState != eStopped) mPass.mState = eVirtual;
    mData.mTime = GetTimelinePosition();
    mbTemporarilyUnloaded = true;
}

void Channel::UpdateStarting() {
    if (mPass.mbStopRequested || (mpContext->IsTemporarilyUnloaded() && !mData.mbLooping)) {
        mPass.mState = eStopping;
        return;
    }
    if (LoadFailed()) {
        if (IsMusic()) mpContext->SendChannelPlayed(GetMainThreadChannelId(), false);
        SetState(eStopping);
        return;
    }
    if (ShouldBeVirtual()) {
        SetState(eVirtual);
        return;
    }
    PrepareToStartPlayback();
    if (!IsPreparedToStart()) {
        SetState(eLoading);
        return;
    }
    float start = -1.0f;
    if (SupportsSeeking() && mData.mTime > 0.0f) {
        start = mData.mTime > mData.mSyncWindow ? mData.mTime : -1.0f;
        const float length = GetLengthSeconds();
        if (length > 0.0f && start > length) {
            SetState(eStopping);
            return;
        }
    }
    if (mData.mTime <= 0.1f || !(GetLengthSeconds() > mData.mSyncWindow)) {
        mData.mTime = 0.0f;
        start = 0.0f;
    }
    if (!StartPlayback(start)) return;
    if (IsMusic()) mpContext->SendChannelPlayed(GetMainThreadChannelId(), true);
    mLastPositionTime = mLastUpdateTime = Now();
    SetState(ePlaying);
    RestartEstimate();
}

void Channel::StepPlaying(float dt) {
    if (mPass.mbHasFaders && UpdateFaders(dt)) PushFaderVolume();
    if (mPass.mbWantsDoUpdate) DoUpdate(dt);
}

void Channel::Update() {
    switch (mPass.mState) {
        case eCreated:
            mPass.mState = eStarting;
            UpdateStarting();
            break;
        case eStarting: UpdateStarting(); break;
        case eLoading:
            if (LoadFailed()) {
                SetState(eStopping);
                break;
            }
            UpdateLoadState();
            if (!IsLoading()) SetState(eStarting);
            break;
        case ePlaying: {
            double secondsPerCycle = 0.0;
            const uint64_t now = Now(&secondsPerCycle);
            UpdatePlaying(now, secondsPerCycle);
            break;
        }
        case eStopping: {
            const float dt = MeasureTimeStep();
            if (UpdateFaders(dt)) PushFaderVolume();
            if (mPass.mbWantsDoUpdate) DoUpdate(dt);
            if (DoIsPlaying()) break;
            Cleanup();
            SetState(eStopped);
            break;
        }
        case eStopped: break;
        case eVirtual: {
            const float dt = MeasureTimeStep();
            UpdateFaders(dt);
            if (mPass.mbWantsDoUpdate) DoUpdate(dt);
            if (mPass.mbStopRequested)
                SetState(eStopping);
            else if (!ShouldBeVirtual())
                SetState(eStarting);
            break;
        }
        default:
            Stop(true);
            mPass.mState = eStopping;
            break;
    }
}

}  // namespace SoundSystemInternal::AudioThread
