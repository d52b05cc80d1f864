// Channels, channel contents and playback schedulers of the game-thread sound context.

#include <cmath>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "audio/SoundSystemUtil.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/Metrics.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"

namespace SoundSystemInternal {

SoundPlaybackSchedulerData::SoundPlaybackSchedulerData(ChoreResource* resource, const Ptr<Agent>& agent,
                                                       const Ptr<PlaybackController>& controller,
                                                       const Ptr<HandleObjectInfo>& object) {
    if (resource != nullptr) mhProperties = resource->mResourceProperties.GetHandle();
    mHandle = PlayableHandle(object);
    mpAgent = agent.get();
    mpController = controller;
    if (controller) mpTriggerController = controller->mpParent;
    mpChoreResource = resource;
    if (resource != nullptr)
        for (int i = 0; i < resource->mBlocks.GetSize(); ++i)
            mTriggers.push_back({resource->mBlocks[i].mStartTime, resource->mBlocks[i].mEndTime});
    mbPlayImmediately = false;
    mbStopAtBlockEnd = false;
}

namespace MainThread {

namespace {

// A float value at `time` for `controller`: the value plus its additive part.
float ComputeFloat(AnimationValueInterfaceBase* value, PlaybackController* controller, float time) {
    ComputedValue<float> out;
    value->ComputeValue(&out, controller, time, kDefaultContribution);
    return out.mValue + out.mAdditiveValue;
}

float EffectiveTime(const PlaybackController* controller) { return controller->mCachedTime; }

// The top of the controller's parent chain, without taking references (read every frame per channel).
const PlaybackController* TopControllerOf(const PlaybackController* controller) {
    while (controller->mpParent) controller = controller->mpParent.get();
    return controller;
}

// The scene of the controller's top parent, or null; only read at once.
// The scene that owns a top controller (TopControllerOf).
const Scene* SceneOfTopController(const PlaybackController* top) {
    WeakPointerID* weak = top->mpOwnerScene.get();
    if (weak == nullptr || PlaybackController::smSceneHooks.mpFromWeak == nullptr) return nullptr;
    return PlaybackController::smSceneHooks.mpFromWeak(weak);
}

const Scene* SceneOfController(const PlaybackController* controller) {
    return SceneOfTopController(TopControllerOf(controller));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Value sets and contents

float ChoreValueAnimationSet::ChoreAnimation::GetValue(float time) const {
    return mpAnim == nullptr ? 1.0f : ComputeFloat(mpAnim, mpController.get(), time);
}

float ChoreValueAnimationSet::ChoreAnimation::GetValue() const {
    if (mpAnim == nullptr) return 1.0f;
    return GetValue(mpController ? EffectiveTime(mpController.get()) : 0.0f);
}

void ChoreValueAnimationSet::AddChoreValueAnim(AnimationValueInterfaceBase* value,
                                               const Ptr<PlaybackController>& controller) {
    if (value == nullptr || !controller) return;
    mChoreAnimations.push_back({value, controller});
}

float ChoreValueAnimationSet::ComputeChoreAnimationValue(const Ptr<PlaybackController>& controller,
                                                          float fallback) const {
    float v = fallback;
    if (controller && mpValueAnim != nullptr && !mpValueAnim->IsEmptyValue())
        v = ComputeFloat(mpValueAnim, controller.get(), EffectiveTime(controller.get()));
    for (const ChoreAnimation& animation : mChoreAnimations) v *= animation.GetValue();
    return v;
}

void ChoreValueAnimationSet::ClearAnimation(AnimationValueInterfaceBase* value) {
    if (mpValueAnim == value) mpValueAnim = nullptr;
    std::erase_if(mChoreAnimations, [value](const ChoreAnimation& a) { return a.mpAnim == value; });
}

void ChoreValueAnimationSet::ClearChoreAnimationList() {
    mpValueAnim = nullptr;
    mChoreAnimations.clear();
}

constinit const Symbol ChannelContents::kValueSetNames[eSet_Count] = {
    Symbol("volume"),          Symbol("LangRes Volume"),  Symbol("Pan"),
    Symbol("Surround Direction"), Symbol("Surround Extent"), Symbol("LFE Send"),
    Symbol("Pitch"),           Symbol("Reverb Wet Level"), Symbol("Low Pass Filter Cutoff"),
    Symbol("High Pass Filter Cutoff"),
};

ChannelContents::ChannelContents() {
    for (int i = 0; i < eSet_Count; ++i) mValueSets[i].mName = kValueSetNames[i];
}

void ChannelContents::Clear() {
    mParams.mpController = nullptr;
    mParams.mpTriggerController = nullptr;
    mpContributionValue = nullptr;
    for (ChoreValueAnimationSet& set : mValueSets) set.ClearChoreAnimationList();
    mEventParameterSets.clear();
}

void ChannelContents::ClearAnimation(AnimationValueInterfaceBase* value) {
    for (ChoreValueAnimationSet& set : mValueSets) set.ClearAnimation(value);
    for (ChoreValueAnimationSet& set : mEventParameterSets) set.ClearAnimation(value);
}

void PtrModifyRefCount(ChannelContents* contents, int delta) {
    if (contents->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) delete contents;
}

void AddSoundChoreAnimation(PlaybackScheduler&, const Ptr<PlaybackController>& controller, bool language,
                            const Symbol& choreKey, const Symbol& languageKey, const Symbol& sfxKey,
                            ChoreValueAnimationSet& set) {
    for (Ptr<PlaybackController> c = controller; c; c = c->mpParent) {
        ChoreInst* inst = c->GetObjData<ChoreInst>(Symbol(), false);
        if (inst == nullptr) continue;
        Chore* chore = inst->GetChore();
        if (chore == nullptr) continue;
        const int agentIndex = chore->FindThisChoreAgent();
        if (agentIndex < 0) continue;
        Ptr<ChoreAgent> agent = chore->GetAgent(agentIndex);
        ChoreResource* track = agent ? agent->GetAgentPropertiesResource() : nullptr;
        if (track == nullptr) continue;
        Animation* control = track->GetControlAnimation();
        set.AddChoreValueAnim(control->FindAnimatedValue(choreKey, nullptr, 0, 0).get(), c);
        set.AddChoreValueAnim(control->FindAnimatedValue(language ? languageKey : sfxKey, nullptr, 0, 0).get(), c);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Schedulers

PlaybackScheduler::PlaybackScheduler(Context* context, MainThreadChannelId id, const SoundPlaybackSchedulerData& data)
    : mpContext(context),
      mId(id),
      mpContents(new ChannelContents()),
      mbPlayImmediately(data.mbPlayImmediately),
      mbStopAtBlockEnd(data.mbStopAtBlockEnd),
      mTriggers(data.mTriggers) {
    mpContents->mParams = data;
}

PlaybackScheduler::~PlaybackScheduler() {
    if (mpContents && mpContents->mParams.mpController)
        ControllerCallback<PlaybackScheduler>::RemoveCompleted(mpContents->mParams.mpController.get(), this,
                                                               &PlaybackScheduler::PlaybackComplete);
    if (mpStoppedController) {
        Ptr<PlaybackController> stopped = std::move(mpStoppedController);
        stopped->DoPlaybackEndAndComplete();
    }
}

void PlaybackScheduler::Update(Context& context) {
    // A scheduler that plays at once has nothing more to do once its channel started (looked at first: it
    // needs neither the contents nor the controller).
    if (mbPlayImmediately && !mPlayingChannels.empty()) return;
    if (!mpContents) return;
    const PlaybackParameters& params = mpContents->mParams;
    if (params.mpController && !params.mpController->IsActive()) return;
    if (mbPlayImmediately) {
        if (mPlayingChannels.empty()) mPlayingChannels[0] = context.PlaySoundHandle(*this).first;
        return;
    }
    const bool paused =
        params.mpController &&
        (TopControllerOf(params.mpController.get())->mFlags.mFlags & PlaybackController::ePaused) != 0;
    const Ptr<PlaybackController>& trigger = params.mpTriggerController;
    if (!trigger) return;
    if (const Scene* scene = SceneOfController(trigger.get()); scene != nullptr && scene->mTimeScale <= 0.01f) return;
    const float t = trigger->mCachedTime;
    const float c = trigger->mCachedContribution;
    for (size_t i = 0; i < mTriggers.size(); ++i) {
        const SoundPlaybackSchedulerData::TriggerEntry& block = mTriggers[i];
        const int index = static_cast<int>(i);
        const bool active = t >= block.mStart && c > 0.0f && block.mEnd > t;
        auto recorded = mPlayingChannels.find(index);
        if (active) {
            if (recorded == mPlayingChannels.end()) mPlayingChannels[index] = context.PlaySoundHandle(*this).first;
            continue;
        }
        if (recorded == mPlayingChannels.end()) continue;
        Channel* channel = context.GetChannel(recorded->second);
        if (channel == nullptr) {
            mPlayingChannels.erase(recorded);
        } else if (paused || t < block.mStart || (mbStopAtBlockEnd && t > block.mEnd)) {
            channel->mChannelData.SetStopped();
            mPlayingChannels.erase(recorded);
        }
    }
}

void PlaybackScheduler::Stop() {
    if (!mpContents) return;
    mpStoppedController = mpContents->mParams.mpController;
    PlaybackComplete(mpContents->mParams.mpController.get());
}

void PlaybackScheduler::PlaybackComplete(PlaybackController* controller) {
    for (const auto& [index, id] : mPlayingChannels)
        if (Channel* channel = mpContext->GetChannel(id)) channel->PlaybackComplete(controller);
    Shutdown();
    if (controller != nullptr)
        ControllerCallback<PlaybackScheduler>::RemoveCompleted(controller, this, &PlaybackScheduler::PlaybackComplete);
}

void PlaybackScheduler::Shutdown() {
    mTriggers.clear();
    for (const auto& [index, id] : mPlayingChannels) mpContext->StopChannel(id);
    if (!mpStoppedController) mPlayingChannels.clear();
    mpContents = nullptr;
    if (mpContext != nullptr) mpContext->mbSchedulersEnded = true;
}

// ---------------------------------------------------------------------------------------------------------
// Context: play requests

PlaybackScheduler* Context::PlaySoundHandle(const PlaybackParameters& parameters) {
    return PlaySoundHandle(SoundPlaybackSchedulerData(parameters));
}

PlaybackScheduler* Context::PlaySoundHandle(const SoundPlaybackSchedulerData& data) {
    const MainThreadChannelId id = GetNextChannelId();
    PlaybackStateSignal::Raise();
    PlaybackScheduler& s = mPlaybackSchedulers.try_emplace(id, this, id, data).first->second;
    mbSchedulerPassDirty = true;
    ChannelContents& contents = *s.mpContents;
    if (!contents.mParams.mpTriggerController) contents.mParams.mpTriggerController = contents.mParams.mpController;
    if (contents.mParams.mpController)
        ControllerCallback<PlaybackScheduler>::AddCompleted(contents.mParams.mpController.get(), &s,
                                                            &PlaybackScheduler::PlaybackComplete);
    Animation* control = data.mpChoreResource != nullptr ? data.mpChoreResource->GetControlAnimation() : nullptr;
    if (control != nullptr)
        contents.mpContributionValue = control->FindAnimatedValue(ChoreResource::kValueContribution, nullptr, 0, 0).get();
    AddSoundChoreAnimation(s, data.mpController, data.mbLanguageLine, ChoreResource::kValueChoreVolume,
                           ChoreResource::kValueChoreLanguageVolume, ChoreResource::kValueChoreSfxVolume,
                           contents.mValueSets[ChannelContents::eSet_Volume]);
    const int32_t kind = data.mHandle.mHandleType;
    if (kind == PlayableHandle::eSoundEventData || kind == PlayableHandle::eSoundEventSnapshotData ||
        kind == PlayableHandle::eEventName) {
        if (control != nullptr) {
            for (int i = 0; i < control->mValues.GetSize(); ++i) {
                const Ptr<AnimationValueInterfaceBase>& value = control->mValues[i];
                if (!value || IsKnownParameterName(value->mName)) continue;
                ChoreValueAnimationSet set(value->mName);
                set.SetValueAnim(value.get());
                contents.mEventParameterSets.push_back(std::move(set));
            }
            contents.mValueSets[ChannelContents::eSet_LangResVolume].SetValueAnim(
                control->FindAnimatedValue(ChannelContents::kValueSetNames[ChannelContents::eSet_LangResVolume],
                                           nullptr, 0, 0)
                    .get());
        }
        // The chore keys are the parameter's name followed by a suffix: symbols keep no text, but a symbol
        // continued by the suffix is the symbol of the whole key ("Intensity - Chore").
        for (ChoreValueAnimationSet& set : contents.mEventParameterSets)
            AddSoundChoreAnimation(s, data.mpController, data.mbLanguageLine, set.mName.AsConcat(" - Chore"),
                                   set.mName.AsConcat(" - Chore Language"), set.mName.AsConcat(" - Chore Sfx"), set);
    } else if (smHooks.mpSetupPlaybackSchedulerLegacy != nullptr) {
        smHooks.mpSetupPlaybackSchedulerLegacy(*this, s);
    }
    s.Update(*this);
    return &s;
}

std::pair<MainThreadChannelId, Channel*> Context::PlaySoundHandle(PlaybackScheduler& scheduler) {
    const MainThreadChannelId id = GetNextChannelId();
    PlaybackStateSignal::Raise();
    Channel& channel = AddChannel(id);
    channel.mChannelData.mMainThreadChannelId = id;
    channel.mpContents = scheduler.mpContents;
    if (smHooks.mpReadLoadAsStreamState != nullptr) smHooks.mpReadLoadAsStreamState(*this, *channel.mpContents);
    const Ptr<PlaybackController>& controller = channel.mpContents->mParams.mpController;
    channel.mChannelData.mbLooping = controller && (controller->mFlags.mFlags & PlaybackController::eLoop) != 0;
    channel.Update(*this, true);
    channel.mChannelData.mDirtyFlags |= ChannelData::eDirty_Play;
    return {id, &channel};
}

// ---------------------------------------------------------------------------------------------------------
// Channels

Channel::~Channel() {
    mChannelData.SetStopped();
    mpContents = nullptr;
}

void Channel::Shutdown() {
    mChannelData.SetStopped();
    mpContents = nullptr;
}

void Channel::PlaybackComplete(PlaybackController*) {
    if (mpContents) mpContents->Clear();
    mChannelData.SetStopped();
    mpContents = nullptr;
}

void Channel::Update3dPosition() {
    const PlaybackParameters& params = mpContents->mParams;
    if (params.mbUsePosition)
        mChannelData.SetPosition(params.mPosition);
    else if (Agent* agent = params.mpAgent.get())
        mChannelData.SetPosition(agent->GetWorldPosition());
}

namespace {

// A controller at contribution 0 at the very start of its block may be about to fade in: the chore's
// contribution curve a frame and two frames ahead decides when both agree.
float ContributionAhead(const ChannelContents& contents, float contribution) {
    const PlaybackParameters& params = contents.mParams;
    const Ptr<PlaybackController>& trigger = params.mpTriggerController;
    if (trigger && trigger != params.mpController && params.mpController->mCachedTime < 0.06666667f) {
        const float first = ComputeFloat(contents.mpContributionValue, trigger.get(), trigger->mCachedTime + 0.033333335f);
        const float second = ComputeFloat(contents.mpContributionValue, trigger.get(), trigger->mCachedTime + 0.06666667f);
        if (std::fabs(first - second) <= 1e-6f) return first;
    }
    return contribution;
}

inline float ContributionOf(const ChannelContents& contents, const PlaybackController& controller) {
    const float contribution = controller.mCachedContribution;
    if (contribution != 0.0f || contents.mpContributionValue == nullptr) return contribution;
    return ContributionAhead(contents, contribution);
}

}  // namespace

float Channel::GetControllerContribution() const {
    const PlaybackParameters& params = mpContents->mParams;
    if (!params.mpController) return 1.0f;
    return ContributionOf(*mpContents, *params.mpController);
}

void Channel::Update(Context& context, bool initial) {
    const TimeSync lastSync = mTimeSync;
    mTimeSync = eTime_None;
    mbVolumeOnly = mbVolumeOnlyCandidate = false;
    mTimeDeadline = 0;
    if (!mpContents) {
        mChannelData.SetStopped();
        return;
    }
    ChannelContents& contents = *mpContents;
    const PlaybackParameters& params = contents.mParams;
    if (params.mbDirect) {
        mChannelData.SetVolume(params.mVolume);
        mChannelData.SetBus(params.mBus);
        return;
    }
    const PlaybackController* controller = params.mpController.get();
    const int32_t kind = params.mHandle.mHandleType;
    if (controller == nullptr || kind == PlayableHandle::eNothing ||
        (!params.mHandle.HasHandleValue() && !params.mHandle.HasEventName())) {
        mChannelData.SetStopped();
        return;
    }
    const PlaybackController* top = TopControllerOf(controller);
    const Scene* scene = SceneOfTopController(top);
    const uint32_t flags = static_cast<uint32_t>(controller->mFlags.mFlags);
    const bool topPaused = (top->mFlags.mFlags & PlaybackController::ePaused) != 0;
    const float timeScale = Metrics::mScale * (scene ? scene->mTimeScale : 1.0f);
    const float contribution = ContributionOf(contents, *controller);
    const float volumeAnim =
        contents.mValueSets[ChannelContents::eSet_Volume].GetChoreAnimationValue(params.mpTriggerController, 1.0f);
    const float langResAnim = contents.mValueSets[ChannelContents::eSet_LangResVolume].GetChoreAnimationValue(
        params.mpTriggerController, 1.0f);
    const float adjustment = Context::smHooks.mpGetSoundDataVolumeAdjustment != nullptr
                                 ? Context::smHooks.mpGetSoundDataVolumeAdjustment(*this)
                                 : 1.0f;

    mChannelData.SetSyncWindow(timeScale >= 0.9f && timeScale < 1.0f ? 0.625f / timeScale : 0.5f);
    const float factor = controller->mCachedSoundVolume * contribution * volumeAnim * langResAnim;
    const float intensity = factor * params.mVolume;
    const float volume = adjustment * intensity;
    mChannelData.SetVolume(volume < 0.01f ? 0.0f : volume);
    mChannelData.SetLegacySnapshotIntensity(intensity);
    const bool paused = timeScale < 0.01f || topPaused;

    // A hook may drop the channel's contents while it runs: a reference is taken for it.
    Ptr<ChannelContents> hold;
    if (kind == PlayableHandle::eSoundData) {
        if (Context::smHooks.mpUpdateSoundData != nullptr) {
            hold = mpContents;
            Context::smHooks.mpUpdateSoundData(*this, context, initial);
        }
    } else if (kind != PlayableHandle::eAmbienceDefinition) {
        // An event that follows no place and no properties and animates no parameter changes nothing here.
        if (params.mbUsePosition || params.mpChoreResource != nullptr || !contents.mEventParameterSets.empty() ||
            !contents.mOverrideParameters.empty() || params.mpAgent.get() != nullptr)
            UpdateSoundEvent(context);
    }

    if (contents.mStartTime >= 0.0f) {
        mChannelData.SetTime(contents.mStartTime, true, context.GetFrameClock(), context.GetFrameSecondsPerCycle());
        contents.mStartTime = -1.0f;
        mTimeSync = eTime_Forced;
    } else if ((flags & PlaybackController::eNoTimeSync) == 0) {
        const bool force = paused || (flags & PlaybackController::eTimeJumped) != 0;
        // Frames skipped as idle since a forced set each reset the estimate; the last of them is replayed so
        // that the estimate starts from there.
        if (lastSync == eTime_Forced && context.GetLastIdleFrameClock() != 0) {
            mChannelData.mEstimatedTime = mChannelData.mTime;
            mChannelData.mTimeStamp = context.GetLastIdleFrameClock();
        }
        mChannelData.SetTime(controller->mTime, force, context.GetFrameClock(), context.GetFrameSecondsPerCycle());
        mTimeSync = force ? eTime_Forced : eTime_Estimated;
    }
    mChannelData.SetPaused(paused);
    if ((flags & PlaybackController::eActive) == 0) mChannelData.SetStopped();

    // What a frame in which only contents volumes changed needs (UpdateVolumeOnly).
    mfVolumeFactor = factor;
    mfControllerTime = controller->mTime;
    mbTimeSynced = (flags & PlaybackController::eNoTimeSync) == 0;
    mbTimeForced = paused || (flags & PlaybackController::eTimeJumped) != 0;
    mbVolumeOnlyCandidate = !mChannelData.mbStopped && mpContents.get() == &contents;
}

bool Channel::ReadsUntrackedState() const {
    if (!mpContents) return false;
    const PlaybackParameters& params = mpContents->mParams;
    if (params.mbDirect) return false;
    // The volume adjustment reads the contents' property set, and answers 1 without one.
    if (Context::smHooks.mpGetSoundDataVolumeAdjustment != nullptr && !params.mhProperties.IsEmpty()) return true;
    switch (params.mHandle.mHandleType) {
        case PlayableHandle::eSoundData: return Context::smHooks.mpUpdateSoundData != nullptr;
        case PlayableHandle::eAmbienceDefinition: return false;
        default: break;
    }
    if (!params.mbUsePosition && params.mpAgent.get() != nullptr) return true;
    if (ChoreResource* track = params.mpChoreResource)
        return track->mResourceProperties.FindKeyValue<Set<Symbol>>(kAudioLogicProperties) != nullptr ||
               track->mResourceProperties.FindKeyValue<Set<Symbol>>(kAudioAgentProperties) != nullptr;
    return false;
}

void Channel::UpdateSoundEvent(Context&) {
    Update3dPosition();
    ChannelContents& contents = *mpContents;
    if (ChoreResource* track = contents.mParams.mpChoreResource) {
        if (const auto* names = track->mResourceProperties.FindKeyValue<Set<Symbol>>(kAudioLogicProperties))
            CopyOverrideParametersFromAgent(Agent::FindAgent(Symbol("logic_game")), *names);
        if (const auto* names = track->mResourceProperties.FindKeyValue<Set<Symbol>>(kAudioAgentProperties))
            CopyOverrideParametersFromAgent(Ptr<Agent>(contents.mParams.mpAgent.get()), *names);
    }
    for (const ChoreValueAnimationSet& set : contents.mEventParameterSets)
        mEventParameters.SetParameter(set.mName, set.GetChoreAnimationValue(contents.mParams.mpTriggerController, 1.0f));
    for (const auto& [name, value] : contents.mOverrideParameters) mEventParameters.SetParameter(name, value);
}

void Channel::CopyOverrideParametersFromAgent(const Ptr<Agent>& agent, const Set<Symbol>& names) {
    if (!agent || !mpContents) return;
    PropertySet* props = agent->mhAgentProps.GetHandleObjectPointer() != nullptr
                             ? static_cast<PropertySet*>(agent->mhAgentProps.GetHandleObjectPointer())
                             : nullptr;
    if (props == nullptr) return;
    for (const Symbol& name : names) {
        float value = 0.0f;
        if (props->GetKeyValue<float>(name, value)) mpContents->mOverrideParameters[name] = value;
    }
}

}  // namespace MainThread
}  // namespace SoundSystemInternal
