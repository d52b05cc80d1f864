#pragma once
// The channel kind that plays an ambience: a list of event contexts, each run by a player that starts, re-levels
// and stops at most one child event channel at random times, with random volumes and random event parameters.
// The ambience itself makes no sound; its children are ordinary event channels of the context without a
// game-thread counterpart, found only through the players.
//
// Threads: the audio thread's, like every channel.

#include <cstdint>
#include <vector>

#include "audio/AudioThreadChannel.h"
#include "foundation/memory/Ptr.h"
#include "sound/SoundAmbience.h"

namespace SoundSystemInternal {
namespace AudioThread {

class AmbienceChannel : public Channel {
public:
    struct ChannelPlayer {
        const SoundAmbience::EventContext* mpEventContext = nullptr;  // null: to be removed
        AudioThreadChannelId mPlayingChannelId = -1;
        float mfTimer = 0.0f;     // seconds until the next decision
        float mfVolumedB = 0.0f;  // the last volume drawn
        int32_t mFaderId = -1;    // the child's fader carrying mfVolumedB

        bool operator==(const SoundAmbience::EventContext* context) const { return mpEventContext == context; }
    };

    // Takes its own count of `definition`; a null definition plays as one without event contexts.
    AmbienceChannel(Context& context, AudioThreadChannelId id, const ChannelData& data,
                    SoundAmbience::AmbienceDefinition* definition, const Symbol& name);
    ~AmbienceChannel() override;

    void Stop(bool immediate) override;
    float GetAudibility() override { return mData.mVolume; }
    bool IsLooped() override { return true; }
    bool SupportsSeeking() override { return false; }
    Ptr<Channel> Clone() override;
    bool LoadFailed() override { return false; }
    bool StartPlayback(float startSeconds) override;
    void Cleanup() override;
    void DoUpdate(float dt) override;
    void DoSetVolume(float volume) override;
    void DoSetPaused(bool paused) override;
    bool DoIsPlaying() override;

    // Switches to another definition: players whose event the new one lists keep their child and fader and
    // decide again at the next update; the others stop their child at once and go.
    void UpdateAmbienceDefinition(SoundAmbience::AmbienceDefinition* definition);

    const std::vector<ChannelPlayer>& GetPlayers() const { return mPlayers; }
    const Ptr<SoundAmbience::AmbienceDefinition>& GetDefinition() const { return mpAmbienceDefinition; }

private:
    // The child of a player, when the context still has it.
    Channel* FindChild(const ChannelPlayer& player) const;
    void AddMissingPlayers();
    void Decide(ChannelPlayer& player);
    bool IsContextShuttingDown() const;
    static void StopChild(Channel* child, bool immediate);

    Ptr<SoundAmbience::AmbienceDefinition> mpAmbienceDefinition;
    std::vector<ChannelPlayer> mPlayers;
};

}  // namespace AudioThread
}  // namespace SoundSystemInternal
