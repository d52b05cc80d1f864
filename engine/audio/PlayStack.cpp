#include "audio/PlayStack.h"

#include <algorithm>
#include <new>

#include "animation/PlaybackController.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "sound/SoundData.h"

namespace SoundSystemInternal {
namespace MainThread {

namespace {

const Symbol& AmbienceBusName() {
    static const Symbol name("/Ambience");
    return name;
}

const Symbol& MusicBusName() {
    static const Symbol name("/Music");
    return name;
}

bool IsPlayable(const PlayableHandle& handle) {
    return handle.mHandleType != PlayableHandle::eNothing && (handle.HasHandleValue() || handle.HasEventName());
}

Symbol SceneSymbol(const Scene& scene) { return Symbol(scene.GetName()); }

void SetChannelVolume(Channel& channel, float volume) {
    channel.mChannelData.SetVolume(volume);
    if (channel.mpContents) channel.mpContents->SetVolume(volume);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Entries

PlayableHandle PlayingAmbience::GetPlayableHandle(const Scene& scene) {
    return gPlayStackHooks.mpAmbienceHandle != nullptr ? gPlayStackHooks.mpAmbienceHandle(scene) : PlayableHandle();
}

void PlayingAmbience::SetParameters(Context&, const Scene& scene, Channel* channel) {
    if (channel == nullptr || !channel->mpContents) return;
    channel->mpContents->mParams.mBus = AmbienceBusName();
    float volume = 1.0f;
    if (gPlayStackHooks.mpAmbienceVolume != nullptr && gPlayStackHooks.mpAmbienceVolume(scene, &volume))
        SetChannelVolume(*channel, volume);
}

void PlayingAmbience::Stop(Context& context) {
    context.StopChannel(mChannelId);
    mChannelId = -1;
}

PlayableHandle PlayingMusic::GetPlayableHandle(const Scene& scene) {
    return gPlayStackHooks.mpMusicHandle != nullptr ? gPlayStackHooks.mpMusicHandle(scene) : PlayableHandle();
}

void PlayingMusic::SetParameters(Context&, const Scene& scene, Channel* channel) {
    if (channel != nullptr && channel->mpContents) channel->mpContents->mParams.mBus = MusicBusName();
    const Symbol agentName = scene.mAudioMusicAgentName;
    if (agentName == Symbol()) return;
    Ptr<Agent> agent = Agent::FindAgent(agentName);
    if (!agent) return;
    if (channel != nullptr && gPlayStackHooks.mpMusicParameters != nullptr) {
        if (const PropertySet* props = agent->GetAgentProps()) {
            std::vector<std::pair<Symbol, float>> parameters;
            gPlayStackHooks.mpMusicParameters(*props, parameters);
            for (const auto& [name, value] : parameters) channel->mEventParameters.SetParameter(name, value);
        }
    }
    PlayStackMusicSettings settings;
    if (gPlayStackHooks.mpMusicSettings == nullptr || !gPlayStackHooks.mpMusicSettings(scene, &settings)) return;
    if (channel != nullptr) {
        SetChannelVolume(*channel, settings.mVolume);
        channel->mChannelData.SetLooping(settings.mbLoop);
    }
    mFadeTime = settings.mFadeTime;
    mbDontDrift = settings.mbDontDrift;
    if (!mpController) return;
    if (settings.mbLoop) {
        mpController->SetFlagBits(PlaybackController::eLoop | PlaybackController::eNoTimeSync);
    } else {
        mpController->ClearFlagBits(PlaybackController::eLoop);
        if (!mbDrifting) mpController->ClearFlagBits(PlaybackController::eNoTimeSync);
    }
}

void PlayingMusic::Play(Context& context, const Scene& scene, Channel& channel) {
    Ptr<PlaybackController> controller(new (std::nothrow) PlaybackController());
    mpController = controller;
    if (!controller) return;
    if (mHandle.mHandleType == PlayableHandle::eSoundData) {
        // A sound file plays as a stream for as long as the file lasts (a controller of length 0 would end
        // at the next frame). The flag is set first, so that a length still to be measured opens a stream.
        if (auto* sound = static_cast<SoundData*>(mHandle.mHandle.GetHandleObjectPointer())) {
            sound->SetLoadAsStream(true);
            const float length = sound->GetLength(false);
            if (length > 0.0f) controller->SetLength(length);
        }
    } else if (gPlayStackHooks.mpEventLength != nullptr) {
        const float length = gPlayStackHooks.mpEventLength(mHandle);
        if (length > 0.0f) controller->SetLength(length);
    }
    controller->SetName(Symbol(scene.GetName() + " - Music"));
    controller->SetFlagBits(PlaybackController::eDrift);
    channel.mChannelData.mbMusic = true;
    if (channel.mpContents) channel.mpContents->mParams.mpController = controller;
    if (mFadeTime <= 0.0f)
        controller->Play();
    else
        controller->FadeIn(mFadeTime, PlaybackController::eFadeLinear);
    if (gPlayStackHooks.mpAddChannelHolder != nullptr) gPlayStackHooks.mpAddChannelHolder(controller, mChannelId);
    (void)context;
}

void PlayingMusic::Stop(Context& context) {
    if (mFadeTime > 0.0f && mpController)
        mpController->FadeOut(mFadeTime, PlaybackController::eFadeLinear);
    else
        context.StopChannel(mChannelId);
    mChannelId = -1;
}

// ---------------------------------------------------------------------------------------------------------
// The stack

template <class T>
void PlayStack<T>::Play(const Scene& scene, const PlayableHandle& handle) {
    const Symbol name = SceneSymbol(scene);
    for (PlayRequest& request : mRequests) {
        if (request.mSceneName == name) {
            request.mHandle = handle;
            return;
        }
    }
    mRequests.push_back(PlayRequest{name, handle});
}

template <class T>
bool PlayStack<T>::DoPlay(Context& context, const Scene& scene, const PlayableHandle& handle) {
    const Symbol name = SceneSymbol(scene);
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const T& e) { return e.mSceneName == name; });
    if (it == mEntries.end()) {
        T fresh;
        fresh.mSceneName = name;
        fresh.mPriority = scene.GetPriority();
        auto at = std::find_if(mEntries.begin(), mEntries.end(),
                               [&](const T& e) { return e.mPriority >= fresh.mPriority; });
        it = mEntries.insert(at, std::move(fresh));
    }
    const bool oldValid = IsPlayable(it->mHandle);
    const bool newValid = IsPlayable(handle);
    const bool same = it->mHandle == handle;
    if ((!newValid || !same) && it->mChannelId != -1) {
        if constexpr (T::kIsMusic) it->SetParameters(context, scene, nullptr);
        it->Stop(context);
    }
    it->mHandle = handle;
    if ((oldValid && same) || !newValid) return false;

    // A drifting entry playing the same thing is taken over without a restart.
    if constexpr (T::kIsMusic) {
        auto drifting = std::find_if(mEntries.begin(), mEntries.end(), [&](const T& e) {
            return e.mSceneName == Symbol() && e.mpController && e.mHandle == handle;
        });
        if (drifting != mEntries.end()) {
            T& entry = *it;
            entry.mPriority = drifting->mPriority;
            entry.mChannelId = drifting->mChannelId;
            entry.mpController = drifting->mpController;
            entry.mFadeTime = drifting->mFadeTime;
            entry.mbDontDrift = drifting->mbDontDrift;
            // Bound to its scene again: a later start of other music no longer ends it.
            entry.mbDrifting = false;
            entry.mSceneName = name;
            entry.mPriority = scene.GetPriority();
            entry.mbDriftRequested = false;
            drifting->mHandle = PlayableHandle();
            drifting->mChannelId = -1;
            if (Channel* channel = context.GetChannel(entry.mChannelId)) {
                entry.SetParameters(context, scene, channel);
                return true;
            }
            entry.mChannelId = -1;
        }
    }

    const MainThreadChannelId id = context.GetNextChannelId();
    Channel& channel = context.AddChannel(id);
    PlaybackStateSignal::Raise();
    channel.mChannelData.mMainThreadChannelId = id;
    Ptr<ChannelContents> contents(new ChannelContents());
    contents->mParams.mHandle = handle;
    contents->mParams.mbSystemSound = true;
    channel.mpContents = contents;
    it->mChannelId = id;
    if constexpr (T::kIsMusic) {
        it->SetParameters(context, scene, nullptr);
        it->Play(context, scene, channel);
        it->SetParameters(context, scene, &channel);
    } else {
        contents->mParams.mbDirect = true;
        channel.mChannelData.SetLooping(true);
        it->SetParameters(context, scene, &channel);
    }
    channel.Update(context, false);
    channel.mChannelData.mDirtyFlags |= ChannelData::eDirty_Play;
    it->mbDrifting = false;

    // Whatever drifted ends now that other music starts.
    for (T& entry : mEntries) {
        if (&entry == &*it || !entry.mbDrifting || entry.mChannelId == -1) continue;
        entry.Stop(context);
    }
    return true;
}

template <class T>
void PlayStack<T>::Update(Context& context) {
    const Ptr<Scene> bottomScene = Scene::GetBottomScene();
    const Symbol bottom = bottomScene ? SceneSymbol(*bottomScene) : Symbol();

    for (Scene* s = Scene::msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s)) {
        const Symbol name = SceneSymbol(*s);
        const bool asked = std::any_of(mRequests.begin(), mRequests.end(),
                                       [&](const PlayRequest& r) { return r.mSceneName == name; });
        const bool held =
            std::any_of(mEntries.begin(), mEntries.end(), [&](const T& e) { return e.mSceneName == name; });
        if (asked || held) continue;
        PlayableHandle handle = T::GetPlayableHandle(*s);
        if (IsPlayable(handle)) mRequests.push_back(PlayRequest{name, handle});
    }

    std::vector<PlayRequest> requests;
    requests.swap(mRequests);
    for (const PlayRequest& request : requests)
        if (Ptr<Scene> scene = Scene::FindScene(request.mSceneName)) DoPlay(context, *scene, request.mHandle);

    for (T& entry : mEntries) {
        Ptr<Scene> scene = entry.mSceneName == Symbol() ? Ptr<Scene>() : Scene::FindScene(entry.mSceneName);
        if (!scene) {
            if (entry.mSceneName == Symbol() && entry.mbDrifting) continue;
            bool drift = false;
            if constexpr (T::kIsMusic) drift = !entry.mbDontDrift;
            if (drift) {
                entry.mSceneName = Symbol();
                entry.mPriority = -1;
                entry.mbDrifting = true;
            } else if (entry.mChannelId != -1) {
                entry.Stop(context);
                entry.mHandle = PlayableHandle();
            }
            continue;
        }
        Channel* channel = context.GetChannel(entry.mChannelId);
        if (channel == nullptr) continue;
        const float timeScale = scene->mTimeScale;
        const bool isBottom = entry.mSceneName == bottom;
        if (PlaybackController* controller = channel->mpContents ? channel->mpContents->mParams.mpController.get()
                                                                 : nullptr) {
            if (!isBottom) {
                if (entry.mbDriftRequested) {
                    controller->SetFlagBits(PlaybackController::eNoTimeSync);
                    entry.mSceneName = Symbol();
                    entry.mPriority = -1;
                    entry.mbDrifting = true;
                } else {
                    controller->Pause();
                }
            } else if (timeScale == 0.0f) {
                controller->Pause();
            } else if ((controller->mFlags.mFlags & PlaybackController::ePaused) != 0) {
                controller->Play();
            }
        } else {
            channel->mChannelData.SetPaused(timeScale == 0.0f || !isBottom);
        }
        entry.SetParameters(context, *scene, channel);
    }

    mEntries.erase(std::remove_if(mEntries.begin(), mEntries.end(),
                                  [&](const T& e) {
                                      return !context.IsValidChannel(e.mChannelId) &&
                                             (e.mSceneName == Symbol() || !Scene::FindScene(e.mSceneName));
                                  }),
                   mEntries.end());
}

template class PlayStack<PlayingAmbience>;
template class PlayStack<PlayingMusic>;

// ---------------------------------------------------------------------------------------------------------
// The context's side

ContextPlayStacks& GetPlayStacks(Context& context) {
    if (!context.mpPlayStacks) context.mpPlayStacks = std::make_shared<ContextPlayStacks>();
    return *context.mpPlayStacks;
}

void PlayAmbienceForScene(Context& context, const Ptr<Scene>& scene, const PlayableHandle& handle, float) {
    if (scene) GetPlayStacks(context).mAmbience.Play(*scene, handle);
}

void PlayMusicForScene(Context& context, const Ptr<Scene>& scene, const PlayableHandle& handle, float) {
    if (scene) GetPlayStacks(context).mMusic.Play(*scene, handle);
}

void MusicDriftForScene(Context& context, const Ptr<Scene>& scene) {
    if (!scene) return;
    const Symbol name = SceneSymbol(*scene);
    for (PlayingMusic& entry : GetPlayStacks(context).mMusic.mEntries)
        if (entry.mSceneName == name) entry.mbDriftRequested = true;
}

void UpdatePlayStacks(Context& context, ContextUpdateContext&) {
    ContextPlayStacks& stacks = GetPlayStacks(context);
    stacks.mAmbience.Update(context);
    stacks.mMusic.Update(context);
}

void RemovePlayingMusic(Context& context, MainThreadChannelId id) {
    if (!context.mpPlayStacks) return;
    auto& entries = context.mpPlayStacks->mMusic.mEntries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [id](const PlayingMusic& e) { return e.mChannelId == id; }),
                  entries.end());
}

void MusicChannelFailed(Context& context, MainThreadChannelId id) {
    if (!context.mpPlayStacks) return;
    for (PlayingMusic& entry : context.mpPlayStacks->mMusic.mEntries) {
        if (entry.mChannelId != id) continue;
        // Faded out over its fade time when it has a controller, else stopped; then the entry leaves its
        // scene and holds nothing, and the stack's next update drops it.
        entry.Stop(context);
        entry.mpController = nullptr;
        entry.mSceneName = Symbol();
        entry.mHandle = PlayableHandle();
    }
}

}  // namespace MainThread
}  // namespace SoundSystemInternal
