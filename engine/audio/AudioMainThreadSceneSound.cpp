#include "audio/AudioMainThreadSceneSound.h"

#include <algorithm>

#include "audio/AudioEngineValues.h"
#include "audio/AudioMainThread.h"
#include "audio/SoundSystemMessages.h"
#include "foundation/Metrics.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace SoundSystemInternal {
namespace MainThread {

namespace {

constinit const Symbol kListenerMaxMoveKey("Sound Listener - Max Move Distance Before Lerp");
constinit const Symbol kReverbIntensityKey("Sound Reverb - Intensity");

// The float of `key` in the properties of the agent named `agentName` (parents searched), else `fallback`.
float AgentFloat(const Symbol& agentName, const Symbol& key, float fallback) {
    if (agentName == Symbol()) return fallback;
    Ptr<Agent> agent = Agent::FindAgent(agentName);
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    float value = fallback;
    if (props == nullptr || !props->GetKeyValue<float>(key, value)) return fallback;
    return value;
}

bool Turned(const Quaternion& a, const Quaternion& b) {
    return std::abs(a.x - b.x) > kListenerTurnEpsilon || std::abs(a.y - b.y) > kListenerTurnEpsilon ||
           std::abs(a.z - b.z) > kListenerTurnEpsilon || std::abs(a.w - b.w) > kListenerTurnEpsilon;
}

}  // namespace

void UpdateListener(Context& context, ContextUpdateContext& ctx) {
    SceneSoundState& s = context.mSceneSound;
    bool send = false;
    if (ctx.mpScene) {
        Scene& scene = *ctx.mpScene;
        const float maxMove = AgentFloat(scene.mAudioListenerAgentName, kListenerMaxMoveKey, 0.0f);
        const float maxMoveSquared = maxMove * maxMove;
        bool changed = false, jump = false;

        Ptr<Agent> origin = scene.GetAudioPlayerOriginAgent();
        if (origin.get() != s.mpPlayerOriginAgent.get()) {
            s.mpPlayerOriginAgent = origin.get();
            changed = true;
        }
        if (static_cast<bool>(origin) != s.mListenerTarget.mbUsePlayerOrigin) {
            s.mListenerTarget.mbUsePlayerOrigin = s.mListenerCurrent.mbUsePlayerOrigin = static_cast<bool>(origin);
            changed = true;
        }
        if (origin) {
            const Vector3 p = origin->GetWorldPosition();
            const float d2 = (p - s.mListenerTarget.mPlayerOriginPosition).LengthSquared();
            if (d2 > kListenerMoveEpsilonSquared) {
                s.mListenerTarget.mPlayerOriginPosition = p;
                changed = true;
                if (maxMove > 0.0f && d2 > maxMoveSquared)
                    jump = true;
                else
                    s.mListenerFrom.mPlayerOriginPosition = s.mListenerCurrent.mPlayerOriginPosition = p;
            }
        }

        if (Ptr<Agent> listener = scene.GetAudioListenerAgent()) {
            const Vector3 p = listener->GetWorldPosition();
            const Quaternion q = listener->GetWorldQuaternion();
            const float d2 = (p - s.mListenerTarget.mPosition).LengthSquared();
            if (d2 > kListenerMoveEpsilonSquared || Turned(q, s.mListenerTarget.mOrientation)) {
                s.mListenerTarget.mPosition = p;
                s.mListenerTarget.mOrientation = q;
                changed = true;
                if (maxMove > 0.0f && d2 > maxMoveSquared) {
                    jump = true;
                } else {
                    s.mListenerFrom.mPosition = s.mListenerCurrent.mPosition = p;
                    s.mListenerFrom.mOrientation = s.mListenerCurrent.mOrientation = q;
                }
            }
        }

        if (jump) {
            s.mListenerFrom = s.mListenerCurrent;
            s.mListenerLerpTime = kListenerLerpSeconds;
        } else {
            send = changed && s.mListenerLerpTime <= 0.0f;
        }
    }

    if (s.mListenerLerpTime > 0.0f) {
        const uint64_t now = TimeStamp::GetCycles();
        const float dt = std::min(
            kListenerMaxStepSeconds,
            static_cast<float>(static_cast<double>(now - s.mLastListenerStepTime) * TimeStamp::SecondsPerCycle()));
        s.mLastListenerStepTime = now;
        s.mListenerLerpTime -= dt;
        // Steps that add up to the glide in float leave a crumb; it ends the glide all the same.
        if (s.mListenerLerpTime < 1e-5f) s.mListenerLerpTime = 0.0f;
        const float f = 1.0f - s.mListenerLerpTime / kListenerLerpSeconds;
        s.mListenerCurrent.mPosition =
            s.mListenerFrom.mPosition + (s.mListenerTarget.mPosition - s.mListenerFrom.mPosition) * f;
        s.mListenerCurrent.mPlayerOriginPosition =
            s.mListenerFrom.mPlayerOriginPosition +
            (s.mListenerTarget.mPlayerOriginPosition - s.mListenerFrom.mPlayerOriginPosition) * f;
        Quaternion_Slerp(s.mListenerCurrent.mOrientation, s.mListenerFrom.mOrientation, s.mListenerTarget.mOrientation,
                         f);
        send = true;
    }
    if (send && ctx.mpMessageQueue != nullptr) {
        const ListenerState& c = s.mListenerCurrent;
        if (!ctx.mpMessageQueue->Push(
                Messages::MainToAudio::UpdateListener{c.mPosition, c.mOrientation, c.mbUsePlayerOrigin, c.mPlayerOriginPosition}))
            context.mRefusedPushes++;
    }
}

void UpdateReverbEventSystem(Context& context, ContextUpdateContext& ctx) {
    SceneSoundState& s = context.mSceneSound;
    auto it = context.mPlaybackSchedulers.find(s.mReverbSchedulerId);
    PlaybackScheduler* current = it == context.mPlaybackSchedulers.end() ? nullptr : &it->second;
    float intensity = 1.0f;
    Symbol snapshot;
    if (ctx.mpScene) {
        intensity = AgentFloat(ctx.mpScene->mAudioReverbAgentName, kReverbIntensityKey, 1.0f);
        snapshot = ctx.mpScene->GetReverbEventSnapshot();
    }
    const bool same = current != nullptr && current->mpContents &&
                      current->mpContents->mParams.mHandle.mEventName.mEventGuid == snapshot;
    if (!same && !(current == nullptr && snapshot == Symbol())) {
        if (current != nullptr) {
            current->Stop();
            s.mReverbSchedulerId = -1;
            current = nullptr;
        }
        if (snapshot != Symbol()) {
            PlaybackParameters parameters;
            parameters.mHandle = PlayableHandle(SoundEventNameBase(snapshot, SoundEventNameBase::eSnapshot));
            parameters.mbDirect = true;
            parameters.mbSystemSound = true;
            parameters.mVolume = intensity;
            current = context.PlaySoundHandle(parameters);
            if (current != nullptr) s.mReverbSchedulerId = current->mId;
        }
    }
    if (current != nullptr && current->mpContents && current->mpContents->mParams.mVolume != intensity)
        current->mpContents->SetVolume(intensity);
}

void UpdateUserControlBuses(Context& context, ContextUpdateContext& ctx) {
    const bool eventOrBusData = context.mbHasMasterBusData || context.mbEventSystemActive;
    for (Bus* bus : context.mUserControlBuses) {
        if (bus == nullptr) continue;
        const int32_t t = bus->miUserControlIndex;
        float volume = 1.0f;
        if (eventOrBusData) {
            if (t == AudioEngineValues::eMaster || t == AudioEngineValues::eMusic)
                volume = AudioEngineValues::UserGroupVolume(t);
        } else if (t >= AudioEngineValues::eMaster && t <= AudioEngineValues::eSfx) {
            volume = AudioEngineValues::MixGroupVolume(t) * AudioEngineValues::UserGroupVolume(t) *
                     AudioEngineValues::SceneGroupVolume(t);
        }
        if (volume < bus->mfUserControlVolume - 1e-6f || volume > bus->mfUserControlVolume + 1e-6f) {
            bus->mfUserControlVolume = volume;
            if (ctx.mpMessageQueue == nullptr ||
                !ctx.mpMessageQueue->Push(
                    Messages::MainToAudio::AdjustUserControlVolume{static_cast<UserControlVolumeType>(t), volume}))
                context.mRefusedPushes++;
        }
    }
    Bus* voice = context.mUserControlBuses[eUserControl_Voice];
    const bool mute = AudioEngineValues::UserMuteVoices();
    if (voice != nullptr && mute != voice->mbUserMute) {
        voice->mbUserMute = mute;
        if (ctx.mpMessageQueue == nullptr ||
            !ctx.mpMessageQueue->Push(Messages::MainToAudio::OverrideMuteUserControlBus{eUserControl_Voice, mute}))
            context.mRefusedPushes++;
    }
}

}  // namespace MainThread
}  // namespace SoundSystemInternal
