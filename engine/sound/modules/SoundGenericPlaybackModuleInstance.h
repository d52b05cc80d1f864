#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/ControllerCallback.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "foundation/memory/Ptr.h"
#include "reflection/properties/PropertySet.h"
#include "scene/Agent.h"
#include "scene/LinkedList.h"
#include "sound/PlayableHandle.h"
#include "sound/system/SoundSystem.h"

// The shared base of the agent modules that play sounds on their own agent (3D sounds, snapshots, event
// emitters). T derives from SoundGenericPlaybackModuleInstance<T> and provides three hooks, called without
// virtual dispatch:
//     PlayableHandle GetPlayableHandle() const;                          // what to start (kind 0: nothing)
//     void FixupPlayParameters(SoundSystem::PlayParameters&) const;     // adjusts a start
//     void UpdateParameters(PlayingSound&);                             // pushes settings to a playing sound
//
// Setters only store and raise the dirty level; nothing is played from a property callback. Once per frame
// the sound system's game-thread update walks each T's dirty list from its tail (oldest first) and brings
// each instance up to date (UpdateDirty). Idle instances are never visited.
//
// Levels: 0 clean, 1 parameters changed (update the playing sounds), 2 play or looping changed (stop and/or
// start), 3 fully dirty (stop every sound, then as 2). Only UpdateDirty lowers the level. Main thread only.
template <class T>
class SoundGenericPlaybackModuleInstance : public ListNode<T, 0>, public ListNode<T, 1> {
public:
    using FullList = LinkedList<T, 0>;
    using DirtyList = LinkedList<T, 1>;

    // One started sound: its controller (counted) and its channel id.
    struct PlayingSound {
        Ptr<PlaybackController> mpController;
        SoundSystem::ChannelId mChannelId = SoundSystem::kNoChannel;
    };

    // Every live instance, and the instances whose level is above 0; both newest at the head.
    static inline FullList msFullList;
    static inline DirtyList msDirtyList;

    // Controller flags every start carries (the sound ignores the game's time sync).
    static constexpr uint32_t kStartControllerFlags = PlaybackController::eNoTimeSync;

    explicit SoundGenericPlaybackModuleInstance(const Ptr<Agent>& agent) : mpAgent(agent) {
        msFullList.PushFront(Self());
        msDirtyList.PushFront(Self());
    }
    SoundGenericPlaybackModuleInstance(const SoundGenericPlaybackModuleInstance&) = delete;
    SoundGenericPlaybackModuleInstance& operator=(const SoundGenericPlaybackModuleInstance&) = delete;
    ~SoundGenericPlaybackModuleInstance() {
        if (mpAgent) {
            if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(Self(), Symbol());
        }
        for (PlayingSound& sound : mPlayingSounds) {
            if (!sound.mpController) continue;
            sound.mpController->mCompletedCallbacks.RemoveCallbacks(this);
            sound.mpController->SetFlagBits(PlaybackController::eEndPending);
        }
        mPlayingSounds.clear();
        mDirtyLevel = 0;
        msDirtyList.RemoveIfLinked(Self());
        msFullList.RemoveIfLinked(Self());
        mpAgent = nullptr;
    }

    // --- Setters of the shared settings ---
    void SetVolume(float volume) {
        if (volume == mfVolume || std::isnan(volume) || std::isnan(mfVolume)) return;
        mfVolume = volume;
        RaiseDirtyLevel(1);
    }
    void SetLooped(bool looped) {
        if (looped == mbLooped) return;
        mbLooped = looped;
        RaiseDirtyLevel(2);
    }
    void SetPlay(bool play) {
        if (play == mbPlay) return;
        mbPlay = play;
        RaiseDirtyLevel(2);
    }
    // Only a debug display reads it: no level.
    void SetDraw3dSpheres(bool draw) { mbDraw3dSpheres = draw; }

    // Raises the level (never lowers it); a clean instance joins the dirty list at its head.
    void RaiseDirtyLevel(int32_t level) {
        if (level <= mDirtyLevel) return;
        if (mDirtyLevel == 0) msDirtyList.PushFront(Self());
        mDirtyLevel = level;
    }

    // Brings the sounds up to date with the settings; nothing while the sound system is not ready.
    void UpdateDirty() {
        SoundSystem* system = SoundSystem::Get();
        if (system == nullptr || !system->IsReady()) return;
        if (mDirtyLevel >= 3) {
            StopAllSounds();
            mDirtyLevel = 2;
        }
        if (mDirtyLevel >= 2) {
            if (mbLooped || !mbPlay) StopAllSounds();
            if (mbPlay) StartSound(*system);
            mDirtyLevel = 1;
        }
        if (mDirtyLevel >= 1) {
            for (PlayingSound& sound : mPlayingSounds) {
                Self()->UpdateParameters(sound);
                if (!sound.mpController) continue;
                sound.mpController->SetContribution(mfVolume);
                if (mbLooped)
                    sound.mpController->SetFlagBits(PlaybackController::eLoop);
                else
                    sound.mpController->ClearFlagBits(PlaybackController::eLoop);
            }
        }
        mDirtyLevel = 0;
        msDirtyList.RemoveIfLinked(Self());
    }

    // Completion callback of every started sound: drops the entries of that controller and every entry
    // whose controller is gone, keeping the order of the others.
    void PlaybackComplete(PlaybackController* controller) {
        std::erase_if(mPlayingSounds, [controller](const PlayingSound& sound) {
            return !sound.mpController || sound.mpController.get() == controller;
        });
    }

    // The update of the sound system's step: every dirty instance of T, oldest first. While the sound system
    // is not ready nothing is visited (the instances wait with their levels).
    static void UpdateAllDirty(SoundSystemInternal::MainThread::Context&,
                               SoundSystemInternal::MainThread::Context::UpdateContext&) {
        SoundSystem* system = SoundSystem::Get();
        if (system == nullptr || !system->IsReady()) return;
        for (T* instance = msDirtyList.GetTail(); instance != nullptr;) {
            T* newer = DirtyList::Prev(instance);
            instance->UpdateDirty();
            instance = newer;
        }
    }

    int32_t GetDirtyLevel() const { return mDirtyLevel; }
    const std::vector<PlayingSound>& GetPlayingSounds() const { return mPlayingSounds; }
    std::vector<PlayingSound>& GetPlayingSounds() { return mPlayingSounds; }
    float GetVolume() const { return mfVolume; }
    bool IsLooped() const { return mbLooped; }
    bool IsPlay() const { return mbPlay; }
    bool IsDraw3dSpheres() const { return mbDraw3dSpheres; }
    const Ptr<Agent>& GetAgent() const { return mpAgent; }

protected:
    using Callback = ControllerCallback<SoundGenericPlaybackModuleInstance>;

    T* Self() { return static_cast<T*>(this); }
    const T* Self() const { return static_cast<const T*>(this); }

    // Ends every playing sound: the end flag set, this instance's callbacks off the controller, then the list
    // emptied from the back.
    void StopAllSounds() {
        for (PlayingSound& sound : mPlayingSounds) {
            if (!sound.mpController) continue;
            sound.mpController->SetFlagBits(PlaybackController::eEndPending);
            sound.mpController->mCompletedCallbacks.RemoveCallbacks(this);
        }
        while (!mPlayingSounds.empty()) mPlayingSounds.pop_back();
    }

    void StartSound(SoundSystem& system) {
        const PlayableHandle handle = Self()->GetPlayableHandle();
        if (handle.mHandleType == PlayableHandle::eNothing) return;
        if (!handle.HasHandleValue() && !handle.HasEventName()) return;
        SoundSystem::PlayParameters parameters;
        parameters.mpAgent = mpAgent;
        if (mpAgent) parameters.mpScene = Ptr<Scene>(mpAgent->GetScene());
        parameters.mfContribution = mfVolume;
        parameters.mControllerFlags = kStartControllerFlags;
        parameters.mbLoop = mbLooped;
        Self()->FixupPlayParameters(parameters);
        SoundSystem::PlayResult result = system.PlaySoundHandle(handle, parameters);
        if (result.mpController)
            Callback::AddCompleted(result.mpController.get(), this,
                                   &SoundGenericPlaybackModuleInstance::PlaybackComplete);
        mPlayingSounds.push_back({std::move(result.mpController), result.mChannelId});
    }

    int32_t mDirtyLevel = 3;
    Ptr<Agent> mpAgent;
    std::vector<PlayingSound> mPlayingSounds;
    float mfVolume = 1.0f;
    bool mbLooped = false;
    bool mbDraw3dSpheres = false;
    bool mbPlay = false;
};
