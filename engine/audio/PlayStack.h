#pragma once
// The scenes' background sound: one stack for ambience and one for music, an entry per scene that played
// something. Only the bottom scene's entries run; the others are paused. Music may drift: when its scene
// goes it plays on without one until other music starts, or a scene asking for the same music adopts the
// playing channel. Game thread only.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "audio/AudioMainThread.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "sound/PlayableHandle.h"

class PlaybackController;
class PropertySet;
class Scene;

namespace SoundSystemInternal {
namespace MainThread {

// What the music agent's module says, read every frame.
struct PlayStackMusicSettings {
    float mVolume = 1.0f;
    float mFadeTime = 0.0f;
    bool mbLoop = false;
    bool mbDontDrift = false;
};

// The scene interface objects live above this folder; the module folder fills these.
struct PlayStackHooks {
    // The playable handle of the interface in the scene's music (ambience) slot; kind 0 without one.
    PlayableHandle (*mpMusicHandle)(const Scene&) = nullptr;
    PlayableHandle (*mpAmbienceHandle)(const Scene&) = nullptr;
    // The settings of the interface in the scene's music slot; false without one.
    bool (*mpMusicSettings)(const Scene&, PlayStackMusicSettings*) = nullptr;
    // The volume of the interface in the scene's ambience slot; false without one.
    bool (*mpAmbienceVolume)(const Scene&, float*) = nullptr;
    // The float keys the music agent sees (own and inherited) that no scene interface knows.
    void (*mpMusicParameters)(const PropertySet&, std::vector<std::pair<Symbol, float>>&) = nullptr;
    // An event's length in seconds; negative when unknown.
    float (*mpEventLength)(const PlayableHandle&) = nullptr;
    void (*mpAddChannelHolder)(const Ptr<PlaybackController>&, MainThreadChannelId) = nullptr;
};

struct PlayStackEntry {
    Symbol mSceneName;  // empty while drifting
    int32_t mPriority = -1;
    MainThreadChannelId mChannelId = -1;
    PlayableHandle mHandle;
    Ptr<PlaybackController> mpController;  // music only
    bool mbDriftRequested = false;
    bool mbDrifting = false;
};

struct PlayingAmbience : PlayStackEntry {
    static constexpr bool kIsMusic = false;
    static PlayableHandle GetPlayableHandle(const Scene& scene);
    void SetParameters(Context& context, const Scene& scene, Channel* channel);
    void Stop(Context& context);
};

struct PlayingMusic : PlayStackEntry {
    static constexpr bool kIsMusic = true;
    static PlayableHandle GetPlayableHandle(const Scene& scene);
    void SetParameters(Context& context, const Scene& scene, Channel* channel);
    // Makes the controller "<scene> - Music" and starts it (fading in over the fade time when above 0).
    void Play(Context& context, const Scene& scene, Channel& channel);
    // Fades the controller out over the fade time when there is one, else stops the channel.
    void Stop(Context& context);

    float mFadeTime = 0.0f;
    bool mbDontDrift = false;
};

template <class T>
class PlayStack {
public:
    struct PlayRequest {
        Symbol mSceneName;
        PlayableHandle mHandle;
    };

    // One request per scene a frame: a second one replaces the handle.
    void Play(const Scene& scene, const PlayableHandle& handle);
    void Update(Context& context);
    bool DoPlay(Context& context, const Scene& scene, const PlayableHandle& handle);

    std::vector<T> mEntries;  // ascending priority
    std::vector<PlayRequest> mRequests;
};

struct ContextPlayStacks {
    PlayStack<PlayingAmbience> mAmbience;
    PlayStack<PlayingMusic> mMusic;
    // Nothing playing and nothing asked for.
    bool IsEmpty() const {
        return mAmbience.mEntries.empty() && mAmbience.mRequests.empty() && mMusic.mEntries.empty() &&
               mMusic.mRequests.empty();
    }
};

inline constinit PlayStackHooks gPlayStackHooks{};

// The stacks of a context, made on first use.
ContextPlayStacks& GetPlayStacks(Context& context);

// Entry points of the front end.
void PlayAmbienceForScene(Context& context, const Ptr<Scene>& scene, const PlayableHandle& handle, float);
void PlayMusicForScene(Context& context, const Ptr<Scene>& scene, const PlayableHandle& handle, float);
void MusicDriftForScene(Context& context, const Ptr<Scene>& scene);

// The context's update step (ambience, then music) and its two answers to the audio thread's reports.
void UpdatePlayStacks(Context& context, ContextUpdateContext& ctx);
void RemovePlayingMusic(Context& context, MainThreadChannelId id);
void MusicChannelFailed(Context& context, MainThreadChannelId id);

}  // namespace MainThread
}  // namespace SoundSystemInternal
