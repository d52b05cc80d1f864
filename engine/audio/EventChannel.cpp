#include "audio/EventChannel.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/AudioThreadContext.h"
#include "audio/SoundSystemSharedData.h"

namespace SoundSystemInternal {
namespace AudioThread {

using AudioRuntime::ChannelGroup;
using AudioRuntime::ErrNotReady;
using AudioRuntime::Guid;
using AudioRuntime::kOpenError;
using AudioRuntime::kOpenLoading;
using AudioRuntime::kTimeUnitMs;
using AudioRuntime::Ok;
using AudioRuntime::OpenState;
using AudioRuntime::Result;
using AudioRuntime::Sound;
namespace Events = AudioRuntime::Events;

char EventDialogChannel::sgDialogSoundTag = 0;

namespace {

Events::Attributes3D PlacedAt(const AudioRuntime::Vector& position) {
    Events::Attributes3D attributes;
    attributes.position = position;
    attributes.forward = AudioRuntime::Vector{0, 0, 0};
    attributes.up = AudioRuntime::Vector{0, 0, 0};
    return attributes;
}

bool DescriptionIs3D(Events::EventDescription* description) {
    bool is3D = false;
    return description != nullptr && description->is3D(&is3D) == Ok && is3D;
}

// The runtime's open state of `sound`; an unreadable one counts as an error.
OpenState SoundOpenState(Sound* sound) {
    OpenState state = kOpenError;
    if (sound == nullptr || sound->getOpenState(&state, nullptr, nullptr, nullptr) != Ok) return kOpenError;
    return state;
}

bool IsDialogTagged(AudioRuntime::Channel* channel) {
    Sound* sound = nullptr;
    void* user = nullptr;
    return channel != nullptr && channel->getCurrentSound(&sound) == Ok && sound != nullptr &&
           sound->getUserData(&user) == Ok && user == &EventDialogChannel::sgDialogSoundTag;
}

// The position of the first tagged voice under `group`, sub-groups first, depth first.
bool DialogGetTimelinePosition(ChannelGroup* group, float& seconds) {
    if (group == nullptr) return false;
    int groups = 0;
    group->getNumGroups(&groups);
    for (int i = 0; i < groups; ++i) {
        ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == Ok && DialogGetTimelinePosition(child, seconds)) return true;
    }
    int channels = 0;
    group->getNumChannels(&channels);
    for (int i = 0; i < channels; ++i) {
        AudioRuntime::Channel* channel = nullptr;
        if (group->getChannel(i, &channel) != Ok || !IsDialogTagged(channel)) continue;
        unsigned int ms = 0;
        channel->getPosition(&ms, kTimeUnitMs);
        seconds = static_cast<float>(ms) * 0.001f;
        return true;
    }
    return false;
}

void DialogForceSetTimelinePosition(ChannelGroup* group, float seconds) {
    if (group == nullptr) return;
    int groups = 0;
    group->getNumGroups(&groups);
    for (int i = 0; i < groups; ++i) {
        ChannelGroup* child = nullptr;
        if (group->getGroup(i, &child) == Ok) DialogForceSetTimelinePosition(child, seconds);
    }
    int channels = 0;
    group->getNumChannels(&channels);
    for (int i = 0; i < channels; ++i) {
        AudioRuntime::Channel* channel = nullptr;
        if (group->getChannel(i, &channel) == Ok && IsDialogTagged(channel))
            channel->setPosition(static_cast<unsigned int>(seconds * 1000.0f), kTimeUnitMs);
    }
}

ChannelGroup* InstanceGroup(Events::EventInstance* instance) {
    ChannelGroup* group = nullptr;
    if (instance == nullptr || instance->getChannelGroup(&group) != Ok) return nullptr;
    return group;
}

}  // namespace

// ---- event channel -------------------------------------------------------------------------------------

EventChannel::EventChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                           const Symbol& eventGuidName)
    : Channel(context, id, eEvent, data, eventGuidName) {
    ResetEventDescription();
}

EventChannel::~EventChannel() { Cleanup(); }

// ---- the table of owners ---------------------------------------------------------------------------------

EventCallbackOwners::EventCallbackOwners() { InitializeCriticalSectionAndSpinCount(&mLock, 4000); }

EventCallbackOwners::~EventCallbackOwners() { DeleteCriticalSection(&mLock); }

void EventCallbackOwners::Add(const Events::EventInstance* instance, EventChannel* owner) {
    CriticalSectionGuard guard(&mLock);
    mOwners[instance] = owner;
}

void EventCallbackOwners::Remove(const Events::EventInstance* instance) {
    CriticalSectionGuard guard(&mLock);
    mOwners.erase(instance);
}

size_t EventCallbackOwners::GetCount() {
    CriticalSectionGuard guard(&mLock);
    return mOwners.size();
}

void EventChannel::ResetEventDescription() {
    mpEventDescription = nullptr;
    const Guid* guid = mpContext->GetGuid(mSoundName);
    Events::System* studio = mpContext->GetStudioSystem();
    if (guid == nullptr || studio == nullptr) {
        mbLoadFailed = true;
        return;
    }
    studio->getEventByID(guid, &mpEventDescription);
    if (mpEventDescription == nullptr || !mpEventDescription->isValid()) {
        mpEventDescription = nullptr;
        mbLoadFailed = true;
        return;
    }
    mpContext->GetSoundCache().EventPlayed(SoundCache::Key{mSoundName, Symbol(), true});
}

void EventChannel::Stop(bool immediate) {
    if (!HasValidInstance()) return;
    const bool paused = IsPaused();
    if (!immediate && !paused) {
        Events::CueInstance* cue = nullptr;
        Events::ParameterInstance* trigger = nullptr;
        mpEventInstance->getCueByIndex(0, &cue);
        mpEventInstance->getParameter("Stop Trigger", &trigger);
        if (trigger != nullptr) {
            trigger->setValue(1.0f);
            return;
        }
        if (cue != nullptr) {
            cue->trigger();
            return;
        }
    }
    mpEventInstance->stop(immediate || paused ? Events::kStopImmediate : Events::kStopAllowFadeOut);
}

float EventChannel::GetTimelinePosition() {
    int ms = 0;
    if (!HasValidInstance() || mpEventInstance->getTimelinePosition(&ms) != Ok) return 0.0f;
    return static_cast<float>(ms) * 0.001f;
}

float EventChannel::GetLengthSeconds() {
    int ms = 0;
    if (mpEventDescription == nullptr || mpEventDescription->getLength(&ms) != Ok) return 0.0f;
    return static_cast<float>(ms) * 0.001f;
}

float EventChannel::GetAudibility() {
    float audibility = 0.0f;
    ChannelGroup* group = HasValidInstance() ? InstanceGroup(mpEventInstance) : nullptr;
    if (group == nullptr || group->getAudibility(&audibility) != Ok) return 0.0f;
    return audibility;
}

bool EventChannel::IsLooped() {
    bool oneshot = true;
    if (mpEventDescription != nullptr) mpEventDescription->isOneshot(&oneshot);
    return !oneshot;
}

Ptr<Channel> EventChannel::Clone() {
    return Ptr<Channel>(new EventChannel(*mpContext, mpContext->GetNextChannelId(), SettledData(), mSoundName));
}

void EventChannel::ReleaseInstance() {
    if (mpEventInstance != nullptr && mpEventInstance->isValid()) mpEventInstance->release();
    mpEventInstance = nullptr;
}

void EventChannel::UnloadTemporarily() {
    Cleanup();
    mpEventDescription = nullptr;
    Channel::UnloadTemporarily();
}

void EventChannel::ReloadFromTemporaryUnload() {
    mbLoadFailed = false;
    ResetEventDescription();
    Channel::ReloadFromTemporaryUnload();
}

bool EventChannel::StartPlayback(float startSeconds) {
    if (!HasValidInstance()) {
        mpEventInstance = nullptr;
        if (mpEventDescription != nullptr) mpEventDescription->createInstance(&mpEventInstance);
    }
    if (mpEventInstance == nullptr) return true;
    if (startSeconds > 0.0f) mpEventInstance->setTimelinePosition(static_cast<int>(startSeconds * 1000.0f));
    if (DescriptionIs3D(mpEventDescription)) {
        const Vector3 placed = mpContext->GetFmodPosition(mData.mPosition, IgnorePlayerOrigin());
        const Events::Attributes3D attributes = PlacedAt(AudioRuntime::Vector{placed.x, placed.y, placed.z});
        mpEventInstance->set3DAttributes(&attributes);
    }
    const std::map<Symbol, float> stored = mEventParameters.mParameterValues;
    for (const auto& [name, value] : stored) DoSetEventParameter(name, value);
    DoSetVolume(mData.mVolume * GetCombinedFaderVolumePercent());
    EventCallbackOwners& owners = mpContext->GetEventCallbackOwners();
    if (mpListedInstance != nullptr && mpListedInstance != mpEventInstance) owners.Remove(mpListedInstance);
    owners.Add(mpEventInstance, this);
    mpListedInstance = mpEventInstance;
    mpEventInstance->setUserData(&owners);
    mpEventInstance->setCallback(&EventChannel::sEventCallback, 0xFFFFFFFFu);
    mpEventInstance->setPaused(mData.mbPaused);
    mpEventInstance->start();
    return true;
}

void EventChannel::Cleanup() {
    if (mpListedInstance != nullptr) {
        // A callback that read the table before this finds the channel gone once it has the lock.
        if (HasValidInstance()) mpEventInstance->setUserData(nullptr);
        mpContext->GetEventCallbackOwners().Remove(mpListedInstance);
        mpListedInstance = nullptr;
    }
    ReleaseInstance();
}

bool EventChannel::IgnorePlayerOrigin() {
    if (mpEventDescription == nullptr) return false;
    Events::UserProperty property;
    if (mpEventDescription->getUserProperty("IgnorePlayerOrigin", &property) != Ok) return false;
    static const Symbol sTrueSymbol("true");
    switch (property.type) {
        case Events::kPropertyInteger: return property.intValue != 0;
        case Events::kPropertyBoolean: return property.boolValue;
        case Events::kPropertyFloat: return !std::isnan(property.floatValue) && property.floatValue != 0.0f;
        case Events::kPropertyString:
            return property.stringValue != nullptr && Symbol(property.stringValue) == sTrueSymbol;
        default: return false;
    }
}

void EventChannel::DoSet3dPosition(const AudioRuntime::Vector& position) {
    if (!HasValidInstance() || !DescriptionIs3D(mpEventDescription)) return;
    const Events::Attributes3D attributes = PlacedAt(position);
    mpEventInstance->set3DAttributes(&attributes);
}

void EventChannel::DoSetVolume(float volume) {
    if (HasValidInstance()) mpEventInstance->setVolume(volume);
}

void EventChannel::DoSetPaused(bool paused) {
    if (HasValidInstance()) mpEventInstance->setPaused(paused);
}

void EventChannel::DoSetEventParameter(const Symbol& name, float value) {
    mEventParameters.SetParameter(name, value);
    if (!HasValidInstance()) return;
    int count = 0;
    mpEventInstance->getParameterCount(&count);
    for (int i = 0; i < count; ++i) {
        Events::ParameterInstance* parameter = nullptr;
        Events::ParameterDescription description;
        if (mpEventInstance->getParameterByIndex(i, &parameter) != Ok || parameter == nullptr ||
            parameter->getDescription(&description) != Ok)
            continue;
        if (description.type == Events::kParameterGameControlled && description.name != nullptr &&
            Symbol(description.name) == name) {
            parameter->setValue(value);
            return;
        }
    }
}

void EventChannel::ForceSetTimelinePosition(float seconds) {
    if (!HasValidInstance()) return;
    int ms = 0;
    mpEventInstance->getTimelinePosition(&ms);
    const int wanted = static_cast<int>(seconds * 1000.0f);
    if (ms != wanted) mpEventInstance->setTimelinePosition(wanted);
}

bool EventChannel::DoIsPlaying() {
    if (!HasValidInstance()) return false;
    Events::PlaybackState state = Events::kStopped;
    return mpEventInstance->getPlaybackState(&state) == Ok && state != Events::kStopped;
}

bool EventChannel::IsFromBank(Events::Bank* bank) const {
    Guid own;
    if (bank == nullptr || mpEventDescription == nullptr || mpEventDescription->getID(&own) != Ok) return false;
    int count = 0;
    if (bank->getEventCount(&count) != Ok || count <= 0) return false;
    std::vector<Events::EventDescription*> events(static_cast<size_t>(count));
    if (bank->getEventList(events.data(), count, &count) != Ok) return false;
    for (int i = 0; i < count; ++i) {
        Guid id;
        if (events[i] != nullptr && events[i]->getID(&id) == Ok && std::memcmp(&id, &own, sizeof id) == 0)
            return true;
    }
    return false;
}

Result EventChannel::sEventCallback(uint32_t type, Events::EventInstance* instance, void* parameters) {
    if (type != Events::kCallbackCreateProgrammerSound && type != Events::kCallbackDestroyProgrammerSound) return Ok;
    if (instance == nullptr) return Ok;
    void* user = nullptr;
    instance->getUserData(&user);
    auto* owners = static_cast<EventCallbackOwners*>(user);
    if (owners == nullptr) return Ok;
    owners->WithOwner(instance, [&](EventChannel* owner) {
        if (owner == nullptr || type != Events::kCallbackCreateProgrammerSound || owner->GetChannelType() != eEventDialog)
            return;
        Sound* sound = static_cast<EventDialogChannel*>(owner)->GetSubSound();
        if (sound != nullptr) sound->setUserData(&EventDialogChannel::sgDialogSoundTag);
        if (parameters != nullptr) static_cast<Events::ProgrammerSoundProperties*>(parameters)->sound = sound;
    });
    return Ok;
}

// ---- snapshot channel ----------------------------------------------------------------------------------

EventSnapshotChannel::EventSnapshotChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                                           const Symbol& eventGuidName)
    : EventChannel(context, id, data, eventGuidName) {
    mChannelType = eEventSnapshot;
}

void EventSnapshotChannel::SetIntensity(float value) {
    if (!HasValidInstance()) return;
    Events::ParameterInstance* intensity = nullptr;
    Events::ParameterDescription description;
    if (mpEventInstance->getParameter("Intensity", &intensity) != Ok || intensity == nullptr ||
        intensity->getDescription(&description) != Ok)
        return;
    intensity->setValue(description.minimum + (description.maximum - description.minimum) * value);
}

bool EventSnapshotChannel::StartPlayback(float) {
    if (!HasValidInstance()) {
        mpEventInstance = nullptr;
        if (mpEventDescription != nullptr) mpEventDescription->createInstance(&mpEventInstance);
    }
    if (mpEventInstance == nullptr) return true;
    SetIntensity(mData.mVolume);
    mpEventInstance->start();
    return true;
}

void EventSnapshotChannel::DoSetVolume(float volume) { SetIntensity(volume); }

Ptr<Channel> EventSnapshotChannel::Clone() {
    return Ptr<Channel>(new EventSnapshotChannel(*mpContext, mpContext->GetNextChannelId(), SettledData(), mSoundName));
}

// ---- dialog channel ------------------------------------------------------------------------------------

EventDialogChannel::EventDialogChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                                       const Symbol& eventGuidName, const SoundCache::Key& key,
                                       const Symbol& bankName, const Symbol& waveName, float lengthSeconds)
    : EventChannel(context, id, data, eventGuidName),
      mSoundKey(key),
      mBankName(bankName),
      mWaveName(waveName),
      mfLengthSeconds(lengthSeconds) {
    mChannelType = eEventDialog;
    if (Shared::Context* shared = context.GetSharedContext())
        if (const SoundBankWaveMapEntry* entry = shared->FindSoundBankEntry(bankName, waveName))
            mAudioTableKey = entry->strFileName;
    ResetSoundData();
}

EventDialogChannel::~EventDialogChannel() {
    // The instance goes first: it may still hold the sound.
    Cleanup();
    ReleaseDialogSound();
}

void EventDialogChannel::ResetSoundData() {
    if (!mAudioTableKey.empty()) {
        Events::SoundInfo info;
        Events::System* studio = mpContext->GetStudioSystem();
        AudioRuntime::System* core = mpContext->GetLowLevelSystem();
        if (studio == nullptr || core == nullptr || studio->getSoundInfo(mAudioTableKey.c_str(), &info) != Ok) {
            mbLoadFailed = true;
            return;
        }
        mpDialogSound = nullptr;
        core->createSound(info.nameOrData, info.mode | AudioRuntime::kModeNonBlocking | AudioRuntime::kModeCreateCompressedSample, &info.exInfo,
                          &mpDialogSound);
        if (mpDialogSound == nullptr) mbLoadFailed = true;
        miSubSoundIndex = info.subsoundIndex;
    } else if (KeyIsUsable()) {
        SoundCache& cache = mpContext->GetSoundCache();
        cache.LoadSound(mSoundKey, 0, false, 0.0f, -1.0f, -1);
        mpDialogSound = cache.GetFmodSound(mSoundKey, false);
    } else {
        mbLoadFailed = true;
    }
}

void EventDialogChannel::ReleaseDialogSound() {
    if (KeyIsUsable() && mAudioTableKey.empty()) {
        mpContext->GetSoundCache().ReleaseSound(mSoundKey, true);
    } else if (mpDialogSound != nullptr) {
        mpDialogSound->release();
    }
    mpDialogSound = nullptr;
}

Sound* EventDialogChannel::GetSubSound() const {
    if (miSubSoundIndex < 0) return mpDialogSound;
    const OpenState state = SoundOpenState(mpDialogSound);
    if (mpDialogSound == nullptr || state == kOpenError) return nullptr;
    // A block still opening answers "not ready"; it is asked a few times only, so that the callback never
    // holds its locks for long, and nothing is handed over this time when it stays so.
    Sound* sub = nullptr;
    for (int attempt = 0; attempt < kSubSoundRetries; ++attempt) {
        if (mpDialogSound->getSubSound(miSubSoundIndex, &sub) != ErrNotReady) break;
        sub = nullptr;
    }
    return sub;
}

float EventDialogChannel::GetTimelinePosition() {
    float seconds = 0.0f;
    if (DialogGetTimelinePosition(InstanceGroup(mpEventInstance), seconds)) return seconds;
    return EventChannel::GetTimelinePosition();
}

void EventDialogChannel::ForceSetTimelinePosition(float seconds) {
    EventChannel::ForceSetTimelinePosition(seconds);
    DialogForceSetTimelinePosition(InstanceGroup(mpEventInstance), seconds);
}

void EventDialogChannel::UnloadTemporarily() {
    EventChannel::UnloadTemporarily();
    ReleaseDialogSound();
}

void EventDialogChannel::ReloadFromTemporaryUnload() {
    ResetSoundData();
    EventChannel::ReloadFromTemporaryUnload();
}

void EventDialogChannel::PrepareToStartPlayback() {
    if (!KeyIsUsable() || !mAudioTableKey.empty()) return;
    mpDialogSound = mpContext->GetSoundCache().GetFmodSound(mSoundKey, false);
    unsigned int ms = 0;
    if (mpDialogSound != nullptr && mpDialogSound->getLength(&ms, kTimeUnitMs) == Ok)
        mfLengthSeconds = static_cast<float>(ms) * 0.001f;
}

bool EventDialogChannel::IsPreparedToStart() { return mpDialogSound != nullptr && !IsLoading(); }

void EventDialogChannel::UpdateLoadState() {
    if (KeyIsUsable() && mAudioTableKey.empty()) return;
    if (SoundOpenState(mpDialogSound) == kOpenError) mbLoadFailed = true;
}

bool EventDialogChannel::IsLoading() {
    if (mbTemporarilyUnloaded) return true;
    if (KeyIsUsable() && mAudioTableKey.empty())
        return mpContext->GetSoundCache().GetFmodSound(mSoundKey, false) == nullptr;
    return SoundOpenState(mpDialogSound) == kOpenLoading;
}

bool EventDialogChannel::DoIsPlaying() {
    Events::PlaybackState state = Events::kStopped;
    return mpEventInstance != nullptr && mpEventInstance->getPlaybackState(&state) == Ok && state != Events::kStopped;
}

Ptr<Channel> EventDialogChannel::Clone() {
    return Ptr<Channel>(new EventDialogChannel(*mpContext, mpContext->GetNextChannelId(), SettledData(), mSoundName, mSoundKey,
                                               mBankName, mWaveName, mfLengthSeconds));
}

}  // namespace AudioThread
}  // namespace SoundSystemInternal
