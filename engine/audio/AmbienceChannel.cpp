#include "audio/AmbienceChannel.h"

#include <algorithm>

#include "audio/AudioThreadContext.h"
#include "audio/EventChannel.h"
#include "audio/SoundSystemUtil.h"

namespace SoundSystemInternal::AudioThread {

AmbienceChannel::AmbienceChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                                 SoundAmbience::AmbienceDefinition* definition, const Symbol& name)
    : Channel(context, id, eAmbience, data, name), mpAmbienceDefinition(definition) {
    if (!mpAmbienceDefinition) mpAmbienceDefinition = Ptr<SoundAmbience::AmbienceDefinition>(new SoundAmbience::AmbienceDefinition);
    // An ambience loops, and so do its children, whose data is copied from it.
    mData.mbLooping = true;
    mPass.mbWantsDoUpdate = true;
}

AmbienceChannel::~AmbienceChannel() {
    if (!IsContextShuttingDown())
        for (const ChannelPlayer& player : mPlayers)
            if (Channel* child = FindChild(player)) StopChild(child, false);
}

bool AmbienceChannel::IsContextShuttingDown() const { return mpContext->IsShuttingDown(); }

void AmbienceChannel::StopChild(Channel* child, bool immediate) {
    // Asked to stop as well: a child that has not started yet would otherwise start after its stop and play
    // on with no player to end it.
    child->RequestStop();
    child->Stop(immediate);
}

Channel* AmbienceChannel::FindChild(const ChannelPlayer& player) const {
    return player.mPlayingChannelId < 0 ? nullptr : mpContext->GetChannelByAudioThreadId(player.mPlayingChannelId);
}

void AmbienceChannel::Stop(bool immediate) {
    for (const ChannelPlayer& player : mPlayers)
        if (Channel* child = FindChild(player)) StopChild(child, immediate);
}

Ptr<Channel> AmbienceChannel::Clone() {
    auto* copy = new SoundAmbience::AmbienceDefinition();
    copy->mEvents = mpAmbienceDefinition->mEvents;
    return Ptr<Channel>(new AmbienceChannel(*mpContext, mpContext->GetNextChannelId(), SettledData(), copy, mSoundName));
}

void AmbienceChannel::AddMissingPlayers() {
    const DCArray<SoundAmbience::EventContext>& events = mpAmbienceDefinition->mEvents;
    for (int i = 0; i < events.GetSize(); ++i) {
        const SoundAmbience::EventContext* context = &events[i];
        if (std::find(mPlayers.begin(), mPlayers.end(), context) != mPlayers.end()) continue;
        ChannelPlayer player;
        player.mpEventContext = context;
        mPlayers.push_back(player);
    }
}

bool AmbienceChannel::StartPlayback(float) {
    AddMissingPlayers();
    return true;
}

void AmbienceChannel::Cleanup() {
    if (IsContextShuttingDown()) return;
    for (const ChannelPlayer& player : mPlayers)
        if (Channel* child = FindChild(player)) StopChild(child, false);
}

void AmbienceChannel::DoSetVolume(float volume) {
    for (const ChannelPlayer& player : mPlayers)
        if (Channel* child = FindChild(player)) child->SetVolume(volume);
}

void AmbienceChannel::DoSetPaused(bool paused) {
    for (const ChannelPlayer& player : mPlayers)
        if (Channel* child = FindChild(player)) child->SetPaused(paused);
}

bool AmbienceChannel::DoIsPlaying() {
    if (GetState() != eStopping && GetState() != eStopped) return true;
    for (const ChannelPlayer& player : mPlayers)
        if (Channel* child = FindChild(player); child != nullptr && child->IsPlaying()) return true;
    return false;
}

void AmbienceChannel::DoUpdate(float dt) {
    if (mData.mbPaused) return;
    for (ChannelPlayer& player : mPlayers) {
        if (player.mpEventContext == nullptr) continue;
        player.mfTimer -= dt;
        if (player.mfTimer > 0.0f) continue;
        Decide(player);
    }
}

void AmbienceChannel::Decide(ChannelPlayer& player) {
    const SoundAmbience::EventContext& context = *player.mpEventContext;
    Random::RandomNumberGenerator& random = mpContext->GetRandom();

    Channel* child = FindChild(player);
    if (child != nullptr && child->GetChannelType() != eEvent) {
        StopChild(child, false);
        child = nullptr;
    }
    if (child != nullptr && !child->StateIsPlaying()) child = nullptr;

    const float roll = static_cast<float>(random.Xor128()) * 100.0f * 0x1p-32f;
    if (roll > context.mPlayChance) {
        if (child != nullptr) StopChild(child, false);
        player.mPlayingChannelId = -1;
        player.mfTimer = context.mSilentTimeRange.Random(random);
        return;
    }

    player.mfVolumedB = context.mVolumeRangedB.Random(random);
    if (child != nullptr) {
        player.mFaderId = child->StartFade(player.mFaderId, player.mfVolumedB, context.mVolumeFadeTimeRange.Random(random));
    } else if (!IsStopRequested()) {
        Messages::MainToAudio::PlaySoundEventData play{};
        play.mChannelId = -1;
        play.mEvent = context.mEventname.mEventGuid;
        play.mChannelData = mData;
        play.mChannelData.mMainThreadChannelId = -1;
        play.mEventKind = 0;
        const AudioThreadChannelId id = mpContext->PlaySoundEvent(&play);
        Channel* made = mpContext->GetChannelByAudioThreadId(id);
        if (made != nullptr && made->GetChannelType() == eEvent) {
            child = made;
            player.mPlayingChannelId = id;
            player.mFaderId = child->StartFade(-1, player.mfVolumedB, 0.0f);
            // The new event has not sounded yet: it starts at its drawn level, not at 0 dB for a round.
            child->UpdateFaders(1.0f);
        } else if (made != nullptr) {
            StopChild(made, false);
        }
    }

    if (child != nullptr) {
        if (auto* event = dynamic_cast<EventChannel*>(child)) {
            AudioRuntime::Events::EventDescription* description = event->GetEventDescription();
            int count = 0;
            if (description != nullptr && description->getParameterCount(&count) == AudioRuntime::Ok) {
                for (int i = 0; i < count; ++i) {
                    AudioRuntime::Events::ParameterDescription parameter;
                    if (description->getParameterByIndex(i, &parameter) != AudioRuntime::Ok ||
                        parameter.name == nullptr || !IsValidParameterDescription(parameter))
                        continue;
                    const float r = static_cast<float>(random.Xor128());
                    const float value = parameter.minimum + (parameter.maximum - parameter.minimum) * 0x1p-32f * r;
                    child->SetEventParameter(Symbol(parameter.name), value);
                }
            }
        }
    }
    player.mfTimer = context.mPlayTimeRange.Random(random);
}

void AmbienceChannel::UpdateAmbienceDefinition(SoundAmbience::AmbienceDefinition* definition) {
    Ptr<SoundAmbience::AmbienceDefinition> next(definition);
    if (!next) next = Ptr<SoundAmbience::AmbienceDefinition>(new SoundAmbience::AmbienceDefinition);
    const DCArray<SoundAmbience::EventContext>& events = next->mEvents;
    for (ChannelPlayer& player : mPlayers) {
        player.mfTimer = 0.0f;
        const SoundAmbience::EventContext* match = nullptr;
        if (player.mpEventContext != nullptr)
            for (int i = 0; i < events.GetSize() && match == nullptr; ++i)
                if (events[i] == player.mpEventContext->mEventname) match = &events[i];
        if (match == nullptr) {
            if (Channel* child = FindChild(player)) StopChild(child, true);
            player.mPlayingChannelId = -1;
        }
        player.mpEventContext = match;
    }
    for (int i = 0; i < events.GetSize(); ++i) {
        const SoundAmbience::EventContext* context = &events[i];
        if (std::find(mPlayers.begin(), mPlayers.end(), context) != mPlayers.end()) continue;
        ChannelPlayer player;
        player.mpEventContext = context;
        mPlayers.push_back(player);
    }
    mPlayers.erase(std::remove_if(mPlayers.begin(), mPlayers.end(),
                                  [](const ChannelPlayer& p) { return p.mpEventContext == nullptr; }),
                   mPlayers.end());
    mpAmbienceDefinition = next;
}

}  // namespace SoundSystemInternal::AudioThread
