#include "audio/AudioMainThreadLegacy.h"

#include <cmath>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "audio/AudioEngineValues.h"
#include "audio/SoundSystemUtil.h"
#include "chore/ChoreResource.h"
#include "resource/ResourceConcreteLocation.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundBusSnapshot.h"
#include "sound/SoundData.h"
#include "sound/SoundReverbPreset.h"

namespace SoundSystemInternal {
namespace MainThread {

using namespace Messages;

namespace {

// Playback property sets are loaded on access; null when they cannot be.
PropertySet* LegacyProps(const Handle<PropertySet>& handle) {
    return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
}

// The scene of the controller's top parent.
const Scene* LegacySceneOf(const PlaybackController* controller) {
    if (controller == nullptr) return nullptr;
    while (controller->mpParent) controller = controller->mpParent.get();
    WeakPointerID* weak = controller->mpOwnerScene.get();
    if (weak == nullptr || PlaybackController::smSceneHooks.mpFromWeak == nullptr) return nullptr;
    return PlaybackController::smSceneHooks.mpFromWeak(weak);
}

uint32_t LegacyControllerFlags(const Channel& channel) {
    const Ptr<PlaybackController>& controller = channel.mpContents->mParams.mpController;
    return controller ? static_cast<uint32_t>(controller->mFlags.mFlags) : 0u;
}

float LegacySetValue(const ChannelContents& contents, ChannelContents::ValueSet set, float fallback) {
    return contents.mValueSets[set].GetChoreAnimationValue(contents.mParams.mpTriggerController, fallback);
}

bool LegacyHasSamples(const ChoreValueAnimationSet& set) {
    return set.mpValueAnim != nullptr && set.mpValueAnim->GetSampleValues(nullptr, nullptr, nullptr) > 0;
}

// A counted copy of the named snapshot, or null when it does not load.
SoundBusSnapshot::Snapshot* LegacySnapshotCopy(const Symbol& name) {
    if (name == Symbol()) return nullptr;
    Handle<SoundBusSnapshot::Snapshot> handle;
    handle = name;
    const auto* snapshot = static_cast<const SoundBusSnapshot::Snapshot*>(handle.GetHandleObjectPointer());
    if (snapshot == nullptr) return nullptr;
    auto* copy = new SoundBusSnapshot::Snapshot();
    copy->mBusVolumes = snapshot->mBusVolumes;
    copy->mfFadeTime = snapshot->mfFadeTime;
    return copy;
}

// The keys UpdateSoundData reads from the playback properties every frame, in the slots of
// Channel::mpSoundDataKeys.
enum LegacyKey {
    eKey_PitchCents,
    eKey_Is3d,
    eKey_LowPass,
    eKey_HighPass,
    eKey_LowPassHz,
    eKey_HighPassHz,
    eKey_WetMixdB
};
constexpr const Symbol* kLegacyKeys[Channel::kSoundDataKeys] = {
    &SoundData::sPitchCents,
    &SoundData::sIs3d,
    &SoundData::sEnableLowPassFilter,
    &SoundData::sEnableHighPassFilter,
    &SoundData::sLowPassFilterCutoffFrequency,
    &SoundData::sHighPassFilterCutoffFrequency,
    &SoundData::sReverbWetMixdB,
};

// Where `props` holds each of those keys, searched again only when a key search may answer otherwise
// (PropertySet::KeyLookupStamp) or the set is another one.
void LegacyFindKeys(Channel& channel, PropertySet& props) {
    const uint64_t stamp = PropertySet::KeyLookupStamp();
    if (channel.mSoundDataKeysStamp == stamp && channel.mpSoundDataKeysSet == &props) return;
    for (int i = 0; i < Channel::kSoundDataKeys; ++i) {
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        props.GetKeyInfo(*kLegacyKeys[i], info, holder, PropertySet::eKeySearchParents);
        channel.mpSoundDataKeys[i] = info;
    }
    channel.mSoundDataKeysStamp = stamp;
    channel.mpSoundDataKeysSet = &props;
}

// The set's own typed read of the key in `slot` (out of line: it is the rare case).
template <class T>
[[gnu::noinline]] bool LegacyReadBySet(PropertySet& props, LegacyKey slot, T& out) {
    return props.GetKeyValue(*kLegacyKeys[slot], out);
}

// GetKeyValue of the key in `slot`, from the place LegacyFindKeys found: the first holder decides, and a
// value of exactly the type wanted is read there. An empty value or one of another type (which a typed read
// may still take) is left to the set's own typed read.
template <class T>
[[gnu::always_inline]] inline bool LegacyRead(const Channel& channel, PropertySet& props, LegacyKey slot, T& out) {
    const PropertySet::KeyInfo* info = channel.mpSoundDataKeys[slot];
    if (info == nullptr) return false;
    if (info->mValue.GetType() != MetaClassDescription_Typed<T>::GetMetaClassDescription())
        return LegacyReadBySet(props, slot, out);
    out = *static_cast<const T*>(info->mValue.GetDataPtr());
    return true;
}

bool LegacyBusKnown(const Context& context, const Symbol& bus) {
    return bus != Symbol() && context.mBuses.count(bus) != 0;
}

ContextStepHooks sInstalled;

}  // namespace

void UpdateSoundData(Channel& channel, Context& context, bool) {
    ChannelContents& contents = *channel.mpContents;
    const PlaybackParameters& params = contents.mParams;
    ChannelData& data = channel.mChannelData;
    float pitch = contents.mPitchScale;
    float minDistance = contents.mMinDistance, maxDistance = contents.mMaxDistance;
    bool is3d = params.mbIs3d, lowPass = false, highPass = false;
    float lowPassHz = 22000.0f, highPassHz = 0.0f, wetMixdB = 0.0f;
    if (PropertySet* props = LegacyProps(params.mhProperties)) {
        LegacyFindKeys(channel, *props);
        int32_t cents = 0;
        if (LegacyRead(channel, *props, eKey_PitchCents, cents)) {
            // The ratio is kept per channel: the cents rarely change, the power is dear.
            if (cents != channel.mPitchCents) {
                channel.mPitchCents = cents;
                channel.mfPitchCentsRatio = std::pow(10.0f, static_cast<float>(cents) * 0.00025085834f);
            }
            pitch *= channel.mfPitchCentsRatio;
        }
        if (!is3d) LegacyRead(channel, *props, eKey_Is3d, is3d);
        LegacyRead(channel, *props, eKey_LowPass, lowPass);
        LegacyRead(channel, *props, eKey_HighPass, highPass);
        LegacyRead(channel, *props, eKey_LowPassHz, lowPassHz);
        LegacyRead(channel, *props, eKey_HighPassHz, highPassHz);
        LegacyRead(channel, *props, eKey_WetMixdB, wetMixdB);
    }

    const ChoreValueAnimationSet& pitchSet = contents.mValueSets[ChannelContents::eSet_Pitch];
    const Ptr<PlaybackController>& trigger = params.mpTriggerController;
    if (pitchSet.mpValueAnim != nullptr && trigger) {
        ComputedValue<float> out;
        pitchSet.mpValueAnim->ComputeValue(&out, trigger.get(), trigger->mCachedTime, kDefaultContribution);
        const float ramp = channel.mfPitchRamp;
        channel.mfPitchRamp = ramp + out.mAdditiveValue + (out.mValue - ramp) * out.mContribution;
    }
    data.SetPitch(channel.mfPitchRamp * pitch *
                  pitchSet.GetChoreAnimationValue(Ptr<PlaybackController>(), 1.0f));

    if (HasSurroundPanInformation(channel)) {
        data.SetSurroundPannerEnabled(true);
        data.SetSurroundParameters(LegacySetValue(contents, ChannelContents::eSet_SurroundDirection, 1.0f),
                                   LegacySetValue(contents, ChannelContents::eSet_SurroundExtent, 1.0f));
        data.SetLfeSend(LegacySetValue(contents, ChannelContents::eSet_LfeSend, 1.0f));
    } else {
        data.SetSurroundPannerEnabled(false);
        data.SetPan(LegacySetValue(contents, ChannelContents::eSet_Pan, 0.0f));
    }

    float wet = 1.0f;
    if (context.mbHasMasterBusData)
    {
        if (!(wetMixdB == channel.mfWetMixdB)) {
            channel.mfWetMixdB = wetMixdB;
            channel.mfWetMixRatio = std::pow(10.0f, wetMixdB * 0.05f);
        }
        wet = LegacySetValue(contents, ChannelContents::eSet_ReverbWetLevel, 1.0f) * channel.mfWetMixRatio;
    }
    else
        wet = UpdateSoundDataLegacyReverb(channel, LegacySceneOf(params.mpController.get()));
    data.SetWetMix(wet);

    data.SetLowPassFilterEnabled(lowPass);
    data.SetHighPassFilterEnabled(highPass);
    const float lowPassAnim = LegacySetValue(contents, ChannelContents::eSet_LowPassCutoff, 1.0f);
    const float highPassAnim = LegacySetValue(contents, ChannelContents::eSet_HighPassCutoff, 1.0f);
    data.SetLowPassFilterCutoff((1.0f - lowPassAnim) * (22000.0f - lowPassHz) + lowPassHz);
    data.SetHighPassFilterCutoff(highPassAnim * highPassHz);

    Symbol bus;
    if (context.mbEventSystemActive)
        bus = params.mBus;
    else if (context.mbHasMasterBusData)
        bus = UpdateSoundDataBus(channel, context);
    else
        bus = UpdateSoundDataLegacyBus(channel);
    data.SetBus(bus);
    if (!context.mbEventSystemActive && context.mbHasMasterBusData)
        data.SetLegacySnapshotName(UpdateSoundDataLegacySnapshot(channel));
    data.SetLooping((LegacyControllerFlags(channel) & PlaybackController::eLoop) != 0);
    data.mb3d = is3d;
    if (is3d) {
        // The distances matter only in 3D. (The set is looked up again: the steps above may load resources.)
        if (PropertySet* props = LegacyProps(params.mhProperties)) {
            if (minDistance < 0.0f) props->GetKeyValue(SoundData::s3dMinDistance, minDistance);
            if (maxDistance < 0.0f) props->GetKeyValue(SoundData::s3dMaxDistance, maxDistance);
        }
        channel.Update3dPosition();
        data.Set3dMinMax(minDistance, maxDistance);
    }
}

bool HasSurroundPanInformation(const Channel& channel) {
    const ChannelContents& contents = *channel.mpContents;
    return LegacyHasSamples(contents.mValueSets[ChannelContents::eSet_SurroundDirection]) &&
           LegacyHasSamples(contents.mValueSets[ChannelContents::eSet_SurroundExtent]);
}

float GetSoundDataVolumeAdjustment(const Channel& channel) {
    if (!channel.mpContents) return 1.0f;
    PropertySet* props = LegacyProps(channel.mpContents->mParams.mhProperties);
    if (props == nullptr) return 1.0f;
    float dB = 0.0f;
    props->GetKeyValue(SoundData::sVolumedB, dB);
    return std::pow(10.0f, dB * 0.05f);
}

float UpdateSoundDataLegacyReverb(const Channel& channel, const Scene* scene) {
    const uint32_t flags = LegacyControllerFlags(channel);
    if ((flags & (PlaybackController::eMusic | PlaybackController::eAmbient)) != 0) return 0.0f;
    if (scene == nullptr) return (flags & PlaybackController::eVoice) != 0 ? 1.0f : 0.0f;
    Ptr<Agent> agent = scene->GetAgent();
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props == nullptr) return 1.0f;
    SoundReverbPreset preset(0);
    float scale = 1.0f;
    props->GetKeyValue(Symbol("Scene Audio Reverb"), preset);
    props->GetKeyValue(Symbol("Scene Audio Reverb Scale"), scale);
    return preset.mPreset == -1 ? 0.0f : scale;
}

Symbol UpdateSoundDataBus(const Channel& channel, const Context& context) {
    const PlaybackParameters& params = channel.mpContents->mParams;
    if (LegacyBusKnown(context, params.mBus)) return params.mBus;
    if (PropertySet* props = LegacyProps(params.mhProperties)) {
        Symbol bus;
        if (props->GetKeyValue(SoundData::sBus, bus) && LegacyBusKnown(context, bus)) return bus;
    }
    return Symbol();
}

Symbol UpdateSoundDataLegacySnapshot(const Channel& channel) {
    const PlaybackParameters& params = channel.mpContents->mParams;
    if (PropertySet* props = LegacyProps(params.mhProperties)) {
        Handle<SoundBusSnapshot::Snapshot> override;
        if (props->GetKeyValue(SoundData::sSnapshotOverride, override) &&
            override.GetHandleObjectPointer() != nullptr)
            return override.GetObjectName();
    }
    const Scene* scene = LegacySceneOf(params.mpController.get());
    if (scene == nullptr) return Symbol();
    HandleBase suiteHandle = scene->GetSceneSnapshotSuite();
    const auto* suite =
        static_cast<const SoundBusSnapshot::SnapshotSuite*>(suiteHandle.GetHandleObjectPointer());
    if (suite == nullptr) return Symbol();
    auto it = suite->mSnapshotMap.find(channel.mChannelData.mBus);
    if (it == suite->mSnapshotMap.end() || it->second.GetHandleObjectPointer() == nullptr) return Symbol();
    return it->second.GetObjectName();
}

Symbol UpdateSoundDataLegacyBus(const Channel& channel) {
    const uint32_t flags = LegacyControllerFlags(channel);
    if (flags & PlaybackController::eVoice) return kBusVox;
    if (flags & PlaybackController::eMusic) return kBusMusic;
    if (flags & PlaybackController::eAmbient) return kBusAmbient;
    return kBusSfx;
}

void UpdateReverbLegacy(Context& context, ContextUpdateContext& ctx) {
    bool changed = false;
    const SoundReverbDefinition previous = context.mLegacyReverb;
    const HandleBase previousHandle = context.mhLegacyReverbDefinition;
    if (context.mbHasMasterBusData) {
        if (!ctx.mpScene) return;
        HandleBase handle = ctx.mpScene->GetSceneReverbDefinition();
        if (handle.GetHandleObjectInfo() == context.mhLegacyReverbDefinition.GetHandleObjectInfo()) return;
        const auto* definition = static_cast<const SoundReverbDefinition*>(handle.GetHandleObjectPointer());
        context.mLegacyReverb = definition != nullptr ? *definition : SoundReverbDefinition(0);
        context.mhLegacyReverbDefinition = handle;
        changed = true;
    } else {
        const SoundReverbDefinition scene(AudioEngineValues::SceneReverbPreset());
        if (scene != context.mLegacyReverb) {
            context.mLegacyReverb = scene;
            changed = true;
        }
    }
    if (changed && !ctx.mpMessageQueue->Push(MainToAudio::ChangeReverb{context.mLegacyReverb})) {
        // Sent again next frame: the context forgets what it took.
        context.mLegacyReverb = previous;
        context.mhLegacyReverbDefinition = previousHandle;
        context.NoteStepPushRefused();
    }
}

void UpdateBuses(Context& context, ContextUpdateContext& ctx) {
    if (context.mbEventSystemActive) return;
    for (auto& [key, bus] : context.mBuses) {
        const std::pair<uint32_t, float> changes[] = {{Bus::eDirty_Volume, bus.mfVolume},
                                                      {Bus::eDirty_ReverbWetLevel, bus.mfReverbWetLevel},
                                                      {Bus::eDirty_LowPass, bus.mfLowPassCutoff},
                                                      {Bus::eDirty_HighPass, bus.mfHighPassCutoff}};
        // A change that does not fit keeps its flag for the next frame.
        uint32_t kept = 0;
        for (int kind = 0; kind < 4; ++kind) {
            if ((bus.mDirtyFlags & changes[kind].first) == 0) continue;
            if (!ctx.mpMessageQueue->Push(
                    MainToAudio::ChangeBusParameter{key, kind + 1, changes[kind].second})) {
                kept |= changes[kind].first;
                context.NoteStepPushRefused();
            }
        }
        bus.mDirtyFlags = kept;
    }
}

int MapDirtyFlagToLegacyParameterType(uint32_t flag) {
    switch (flag) {
        case ChannelData::eDirty_Pitch:
            return eChannelParameter_Pitch;
        case ChannelData::eDirty_Pan:
            return eChannelParameter_Pan;
        case ChannelData::eDirty_SurroundDirection:
            return eChannelParameter_SurroundDirection;
        case ChannelData::eDirty_SurroundExtent:
            return eChannelParameter_SurroundExtent;
        case ChannelData::eDirty_LfeSend:
            return eChannelParameter_LfeSend;
        case ChannelData::eDirty_WetMix:
            return eChannelParameter_WetMix;
        case ChannelData::eDirty_3dMinDistance:
            return eChannelParameter_3dMinDistance;
        case ChannelData::eDirty_3dMaxDistance:
            return eChannelParameter_3dMaxDistance;
        case ChannelData::eDirty_LowPassCutoff:
            return eChannelParameter_LowPassCutoff;
        case ChannelData::eDirty_HighPassCutoff:
            return eChannelParameter_HighPassCutoff;
        case ChannelData::eDirty_LegacySnapshotIntensity:
            return eChannelParameter_SnapshotIntensity;
        default:
            return 0;
    }
}

float GetParameterLegacyValue(const ChannelData& data, uint32_t flag) {
    switch (flag) {
        case ChannelData::eDirty_Pitch:
            return data.mPitch;
        case ChannelData::eDirty_Pan:
            return data.mPan;
        case ChannelData::eDirty_SurroundDirection:
            return data.mSurroundDirection;
        case ChannelData::eDirty_SurroundExtent:
            return data.mSurroundExtent;
        case ChannelData::eDirty_LfeSend:
            return data.mLfeSend;
        case ChannelData::eDirty_WetMix:
            return data.mWetMix;
        case ChannelData::eDirty_3dMinDistance:
            return data.m3dMinDistance;
        case ChannelData::eDirty_3dMaxDistance:
            return data.m3dMaxDistance;
        case ChannelData::eDirty_LowPassCutoff:
            return data.mLowPassFilterCutoff;
        case ChannelData::eDirty_HighPassCutoff:
            return data.mHighPassFilterCutoff;
        case ChannelData::eDirty_LegacySnapshotIntensity:
            return data.mLegacySnapshotIntensity;
        default:
            return 0.0f;
    }
}

bool UpdateDirtyChannelPlaySoundData(Context& context, ContextUpdateContext& ctx, MainThreadChannelId id,
                                     Channel& channel) {
    const PlaybackParameters& params = channel.mpContents->mParams;
    const HandleBase& handle = params.mHandle.mHandle;
    const auto* sound = static_cast<const SoundData*>(handle.GetHandleObjectPointer());
    if (sound == nullptr) return false;
    MainToAudio::PlaySoundData m{};
    m.mChannelId = id;
    m.mSoundName = handle.GetObjectName();
    Ptr<ResourceConcreteLocation> location = handle.GetLocation();
    m.mLocation = location ? location->GetName() : Symbol();
    m.mbVoice = (LegacyControllerFlags(channel) & PlaybackController::eVoice) != 0;
    m.mbLoadAsStream = sound->GetLoadAsStream();
    m.mChannelData = channel.mChannelData;
    if (!ctx.mpMessageQueue->Push(m)) {
        context.NotePlayPushRefused();
        return true;
    }
    PushPlaySnapshot(context, ctx, id, channel);
    return true;
}

void PushPlaySnapshot(Context& context, ContextUpdateContext& ctx, MainThreadChannelId id,
                      const Channel& channel) {
    SoundBusSnapshot::Snapshot* copy = LegacySnapshotCopy(channel.mChannelData.mLegacySnapshotName);
    if (copy == nullptr) return;
    if (!ctx.mpMessageQueue->Push(
            MainToAudio::ChangeChannelSnapshot{id, copy, channel.mChannelData.mLegacySnapshotIntensity})) {
        delete copy;
        context.NotePlayPushRefused();
    }
}

bool SendChangedParametersLegacy(Context&, ContextUpdateContext& ctx, MainThreadChannelId id,
                                 const ChannelData& data) {
    MessageQueue& q = *ctx.mpMessageQueue;
    bool ok = true;
    for (uint32_t flag : {ChannelData::eDirty_Pitch, ChannelData::eDirty_WetMix,
                          ChannelData::eDirty_3dMinDistance, ChannelData::eDirty_3dMaxDistance,
                          ChannelData::eDirty_LowPassCutoff, ChannelData::eDirty_HighPassCutoff})
        ok = ok && SendChangedParameter(q, id, data, flag);
    if (data.mbSurroundPannerEnabled) {
        for (uint32_t flag : {ChannelData::eDirty_SurroundDirection, ChannelData::eDirty_SurroundExtent,
                              ChannelData::eDirty_LfeSend})
            ok = ok && SendChangedParameter(q, id, data, flag);
    } else {
        ok = ok && SendChangedParameter(q, id, data, ChannelData::eDirty_Pan);
    }
    const uint32_t flags = data.mDirtyFlags;
    if (flags & ChannelData::eDirty_Bus) ok = ok && q.Push(MainToAudio::ChangeChannelBus{id, data.mBus});
    if (flags & ChannelData::eDirty_LegacySnapshotName) {
        SoundBusSnapshot::Snapshot* copy = LegacySnapshotCopy(data.mLegacySnapshotName);
        const bool pushed =
            ok && q.Push(MainToAudio::ChangeChannelSnapshot{id, copy, data.mLegacySnapshotIntensity});
        if (!pushed) delete copy;
        ok = pushed;
    }
    if (data.mLegacySnapshotName != Symbol())
        ok = ok && SendChangedParameter(q, id, data, ChannelData::eDirty_LegacySnapshotIntensity);
    if (flags & ChannelData::eDirty_SurroundPannerEnabled)
        ok = ok && q.Push(MainToAudio::ChangeChannelEffectEnabled{id, 0, data.mbSurroundPannerEnabled});
    if (flags & ChannelData::eDirty_LowPassEnabled)
        ok = ok && q.Push(MainToAudio::ChangeChannelEffectEnabled{id, 1, data.mbLowPassFilterEnabled});
    if (flags & ChannelData::eDirty_HighPassEnabled)
        ok = ok && q.Push(MainToAudio::ChangeChannelEffectEnabled{id, 2, data.mbHighPassFilterEnabled});
    return ok;
}

void ReadLoadAsStreamState(Context&, ChannelContents& contents) {
    if (contents.mParams.mHandle.mHandleType != PlayableHandle::eSoundData) return;
    PropertySet* props = LegacyProps(contents.mParams.mhProperties);
    auto* sound = static_cast<SoundData*>(contents.mParams.mHandle.mHandle.GetHandleObjectPointer());
    if (props == nullptr || sound == nullptr) return;
    bool stream = false;
    if (props->GetKeyValue(SoundData::sPlayAsStream, stream) && stream) sound->SetLoadAsStream(true);
}

void SetupPlaybackSchedulerLegacy(Context& context, PlaybackScheduler& scheduler) {
    ChannelContents& contents = *scheduler.mpContents;
    PlaybackParameters& params = contents.mParams;
    if (params.mHandle.mHandleType != PlayableHandle::eSoundData) return;
    const auto* sound = static_cast<const SoundData*>(params.mHandle.mHandle.GetHandleObjectPointer());
    if (sound == nullptr) return;
    if (LegacyProps(params.mhProperties) == nullptr)
        params.mhProperties = SoundData::GetPlaybackProperties(params.mHandle.mHandle.GetObjectName());
    ReadLoadAsStreamState(context, contents);
    if (params.mpChoreResource != nullptr)
        if (Animation* control = params.mpChoreResource->GetControlAnimation()) {
            const std::pair<ChannelContents::ValueSet, Symbol> named[] = {
                {ChannelContents::eSet_Pitch, SoundData::sPitch},
                {ChannelContents::eSet_LangResVolume, SoundData::sLangResVolume},
                {ChannelContents::eSet_Pan, SoundData::sPan},
                {ChannelContents::eSet_SurroundDirection, SoundData::sSurroundDirection},
                {ChannelContents::eSet_SurroundExtent, SoundData::sSurroundExtent},
                {ChannelContents::eSet_LfeSend, SoundData::sLfeSend},
                {ChannelContents::eSet_ReverbWetLevel, SoundData::sReverbWetLevel},
                {ChannelContents::eSet_LowPassCutoff, SoundData::sLowPassFilterCutoff},
                {ChannelContents::eSet_HighPassCutoff, SoundData::sHighPassFilterCutoff}};
            for (const auto& [set, name] : named)
                contents.mValueSets[set].SetValueAnim(control->FindAnimatedValue(name, nullptr, 0, 0).get());
        }
    const bool language = params.mbLanguageLine;
    AddSoundChoreAnimation(scheduler, params.mpController, language, ChoreResource::kValueChorePitch,
                           ChoreResource::kValueChoreLanguagePitch, ChoreResource::kValueChoreSfxPitch,
                           contents.mValueSets[ChannelContents::eSet_Pitch]);
    AddSoundChoreAnimation(scheduler, params.mpController, language, ChoreResource::kValueChoreReverbWetLevel,
                           ChoreResource::kValueChoreLanguageReverbWetLevel,
                           ChoreResource::kValueChoreSfxReverbWetLevel,
                           contents.mValueSets[ChannelContents::eSet_ReverbWetLevel]);
    AddSoundChoreAnimation(scheduler, params.mpController, language,
                           ChoreResource::kValueChoreLowpassFilterCutoff,
                           ChoreResource::kValueChoreLanguageLowpassFilterCutoff,
                           ChoreResource::kValueChoreSfxLowpassFilterCutoff,
                           contents.mValueSets[ChannelContents::eSet_LowPassCutoff]);
    AddSoundChoreAnimation(scheduler, params.mpController, language,
                           ChoreResource::kValueChoreHighpassFilterCutoff,
                           ChoreResource::kValueChoreLanguageHighpassFilterCutoff,
                           ChoreResource::kValueChoreSfxHighpassFilterCutoff,
                           contents.mValueSets[ChannelContents::eSet_HighPassCutoff]);
}

void InstallLegacySoundDataPath() {
    ContextStepHooks& hooks = Context::smHooks;
    sInstalled = ContextStepHooks{};
    sInstalled.mpUpdateReverbLegacy = &UpdateReverbLegacy;
    sInstalled.mpUpdateBuses = &UpdateBuses;
    sInstalled.mpUpdateDirtyChannelPlaySoundData = &UpdateDirtyChannelPlaySoundData;
    sInstalled.mpSendChangedParametersLegacy = &SendChangedParametersLegacy;
    sInstalled.mpUpdateSoundData = &UpdateSoundData;
    sInstalled.mpSetupPlaybackSchedulerLegacy = &SetupPlaybackSchedulerLegacy;
    sInstalled.mpReadLoadAsStreamState = &ReadLoadAsStreamState;
    sInstalled.mpGetSoundDataVolumeAdjustment = &GetSoundDataVolumeAdjustment;
    if (hooks.mpUpdateReverbLegacy == nullptr) hooks.mpUpdateReverbLegacy = sInstalled.mpUpdateReverbLegacy;
    if (hooks.mpUpdateBuses == nullptr) hooks.mpUpdateBuses = sInstalled.mpUpdateBuses;
    if (hooks.mpUpdateDirtyChannelPlaySoundData == nullptr)
        hooks.mpUpdateDirtyChannelPlaySoundData = sInstalled.mpUpdateDirtyChannelPlaySoundData;
    if (hooks.mpSendChangedParametersLegacy == nullptr)
        hooks.mpSendChangedParametersLegacy = sInstalled.mpSendChangedParametersLegacy;
    if (hooks.mpUpdateSoundData == nullptr) hooks.mpUpdateSoundData = sInstalled.mpUpdateSoundData;
    if (hooks.mpSetupPlaybackSchedulerLegacy == nullptr)
        hooks.mpSetupPlaybackSchedulerLegacy = sInstalled.mpSetupPlaybackSchedulerLegacy;
    if (hooks.mpReadLoadAsStreamState == nullptr)
        hooks.mpReadLoadAsStreamState = sInstalled.mpReadLoadAsStreamState;
    if (hooks.mpGetSoundDataVolumeAdjustment == nullptr)
        hooks.mpGetSoundDataVolumeAdjustment = sInstalled.mpGetSoundDataVolumeAdjustment;
}

void UninstallLegacySoundDataPath() {
    ContextStepHooks& hooks = Context::smHooks;
    auto drop = [](auto& slot, auto mine) {
        if (slot == mine) slot = nullptr;
    };
    drop(hooks.mpUpdateReverbLegacy, sInstalled.mpUpdateReverbLegacy);
    drop(hooks.mpUpdateBuses, sInstalled.mpUpdateBuses);
    drop(hooks.mpUpdateDirtyChannelPlaySoundData, sInstalled.mpUpdateDirtyChannelPlaySoundData);
    drop(hooks.mpSendChangedParametersLegacy, sInstalled.mpSendChangedParametersLegacy);
    drop(hooks.mpUpdateSoundData, sInstalled.mpUpdateSoundData);
    drop(hooks.mpSetupPlaybackSchedulerLegacy, sInstalled.mpSetupPlaybackSchedulerLegacy);
    drop(hooks.mpReadLoadAsStreamState, sInstalled.mpReadLoadAsStreamState);
    drop(hooks.mpGetSoundDataVolumeAdjustment, sInstalled.mpGetSoundDataVolumeAdjustment);
}

}  // namespace MainThread
}  // namespace SoundSystemInternal
