#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "containers/DCArrayNM.h"
#include "containers/Set.h"
#include "foundation/PlaybackStateSignal.h"
#include "foundation/math/ObjOwner.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/Symbol.h"
#include "reflection/Callbacks.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"

class AnimationMixerValueInfo;
class GPool;
class HandleObjectInfo;
class Scene;
class PlaybackController;

// The scene's reference counting (scene/Scene.h): a Ptr<Scene> handed out here counts like any other.
void PtrModifyRefCount(Scene* scene, int delta);
// Counted references to a controller: the count alone changes, atomically; releasing the last reference
// does not delete it (only GarbageCollect does).
void PtrModifyRefCount(PlaybackController* controller, int delta);

// The clock and the weight of everything that plays: a time inside a length, a contribution, a priority and
// an additive mix, passed down a tree of controllers. Mixer entries that play under a controller are
// linked to it so that it can tell their mixers when what they read of it changes.
//
// Every controller is linked into one engine-wide list and comes from the class pool; it lives until
// GarbageCollect finds no reference left to it. Main thread only, except the reference count.
class PlaybackController : public ObjOwner {
public:
    static constexpr auto kMetaTypeName = MetaName{"PlaybackController"};

    enum : int32_t {
        eNoPoseValues = 0x1,
        eExternalTime = 0x2,
        eJustStarted = 0x4,
        eEndPending = 0x8,
        eActivated = 0x10,
        ePaused = 0x20,
        eLoop = 0x40,
        eTimeFromParent = 0x80,
        eFadingIn = 0x100,
        eFadingOut = 0x200,
        eFading = 0x400,
        eScriptLocked = 0x800,
        eCompleted = 0x1000,
        eVoice = 0x2000,
        eNoTimeSync = 0x8000,
        eMusic = 0x10000,
        eEndPause = 0x20000,
        eDrift = 0x40000,
        eAmbient = 0x80000,
        eTimeJumped = 0x100000,
        eMuted = 0x200000,
        eDialogExchange = 0x400000,
        ePauseAtFadeEnd = 0x800000,
        eActive = 0x1000000,
        ePageAdvanced = 0x2000000,
        eInPoseMixer = 0x4000000,
        eMirrored = 0x8000000,
        eRelative = 0x10000000,
    };

    enum FadeStyleT : int32_t { eFadeLinear = 0, eFadeEased = 1 };

    // The engine-wide list, in construction order.
    struct ControllerList {
        int32_t mCount = 0;
        PlaybackController* mpHead = nullptr;
        PlaybackController* mpTail = nullptr;
    };
    static ControllerList msPlaybackControllerList;
    static GPool* const smMyGPool;

    // How the scene code lets a controller reach a scene it cannot name (scene/Scene.cpp fills these when it
    // is statically initialised): the weak-pointer base of a scene, the scene of such a base, and the scene's
    // time scale.
    struct SceneHooks {
        WeakPointerID* (*mpAsWeak)(Scene* scene);
        Scene* (*mpFromWeak)(WeakPointerID* object);
        float (*mpTimeScale)(const Scene* scene);
    };
    static constinit inline SceneHooks smSceneHooks{nullptr, nullptr, nullptr};

    // Laid out for the frame step: what it reads of every controller (the list link, flags, count,
    // timeline and the links it follows to find the scene's time scale and to pass the time on) sits
    // together in the 56 bytes after these 32, so that the step touches one or two cache lines per
    // controller.
    PlaybackController* mpPrevInList = nullptr;
    float mCachedContribution = 1.0f;
    float mCachedMixerContribution = 0.0f;
    float mCachedSoundVolume = 1.0f;
    int32_t mPriority = 0;
    Symbol mName;

    PlaybackController* mpNextInList = nullptr;
    Flags mFlags;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mTimeScale = 1.0f;
    float mCachedTime = 0.0f;
    Ptr<PlaybackController> mpParent;
    WeakPtr<WeakPointerID> mpOwnerScene;
    Ptr<PlaybackController> mpFirstChild;

    float mContribution = 1.0f;
    float mAdditiveMix = 1.0f;
    float mSoundVolume = 1.0f;
    int32_t mLoops = 0;
    float mFadeStartTime = 0.0f;
    float mFadeDuration = 0.0f;
    float mFadeFrom = 0.0f;
    float mFadeTo = 0.0f;
    int32_t mFadeStyle = eFadeLinear;
    DCArrayNM<Ptr<HandleObjectInfo>> mLockedResources;
    Ptr<PlaybackController> mpNextSibling;
    CallbacksBase mEndCallbacks;
    CallbacksBase mCompletedCallbacks;
    CallbacksBase mActivatedCallbacks;
    CallbacksBase mFadeCompleteCallbacks;
    // The mixer entries playing under this controller, linked through their controller links.
    int32_t mMixedValueCount = 0;
    AnimationMixerValueInfo* mpFirstMixedValue = nullptr;
    AnimationMixerValueInfo* mpLastMixedValue = nullptr;
    // The controller's place in the frame step's array of the list (see UpdatePlaybackControllers).
    int32_t mStepSlot = -1;

    // Sets the defaults and appends the controller to the engine-wide list.
    PlaybackController();
    PlaybackController(const PlaybackController&) = delete;
    PlaybackController& operator=(const PlaybackController&) = delete;
    // Leaves the parent, unlinks from the list, unlocks the locked resources, frees the object data.
    ~PlaybackController() override;

    // From the class pool; a block that cannot be had gives null.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    bool IsActive() const { return (mFlags.mFlags & eActive) != 0; }
    // Flag and time-scale writes from outside go through these, so that readers of controller state that
    // skip unchanged frames (PlaybackStateSignal) see them.
    void SetFlagBits(int32_t bits) {
        mFlags.mFlags |= bits;
        PlaybackStateSignal::Raise();
    }
    void ClearFlagBits(int32_t bits) {
        mFlags.mFlags &= ~bits;
        PlaybackStateSignal::Raise();
    }
    void AssignFlags(int32_t flags) {
        mFlags.mFlags = flags;
        PlaybackStateSignal::Raise();
    }
    void SetTimeScale(float scale) {
        mTimeScale = scale;
        PlaybackStateSignal::Raise();
    }

    // Deletes every controller that nothing references any more, repeating while a pass deleted one (a
    // deletion releases the references the controller held). Advances nothing. Asked for while a frame step,
    // a sweep or TerminateAll runs (from a callback), it is left to that outermost call, which sweeps when
    // it ends.
    static void GarbageCollect();
    // The frame step: each controller of the list, in order, is started, ended and completed or advanced
    // (by dtReal under eNoTimeSync, else by dt; nothing with a delta of 0 or less); then the sweeps. A
    // controller is held counted while its callbacks run, so it is never deleted under them.
    static void UpdatePlaybackControllers(float dt, float dtReal);
    // Ends and completes every controller that exists when it begins (list order), then sweeps. Controllers
    // made by the callbacks meanwhile are left alone.
    static void TerminateAll();
    // Fades `from` out and `to` towards `target`; a target of -1 means the effective contribution of
    // `from` (1 without it). Does not play `to`.
    static void Crossfade(Ptr<PlaybackController> from, Ptr<PlaybackController> to, float duration, float target,
                          FadeStyleT style);

    // The script side's unbinding of the script object bound to a controller (it runs the script unlock on
    // the controller). The script runtime fills it; without it a dying script-locked controller only drops
    // the flag.
    using ScriptUnbind = void (*)(PlaybackController* controller);
    static constinit inline ScriptUnbind spUnbindScriptObject = nullptr;

    // Mixer entries (called by the mixers).
    void AddMixedValue(AnimationMixerValueInfo* entry);
    // Unlinks the entry and clears its controller links; an entry not linked here is left alone.
    void RemoveMixedValue(AnimationMixerValueInfo* entry);

    // Activates unless active, then clears ePaused and sets eJustStarted.
    void Play();
    // Activates unless active, then sets ePaused and eJustStarted.
    void Pause();
    // Clears ePaused and eJustStarted, then deactivates when active. Neither ends nor completes.
    void Stop();
    // DoActivated(on) when `on` differs from the cached activation.
    void Activated(bool on);
    // One step of the timeline (and of the running fade) for a playing controller: activated, neither
    // paused nor externally timed.
    void Advance(float dt, float dtReal);
    // Sets or clears eActivated; a root passes the activation down the tree; calls the activated callbacks.
    void DoActivated(bool on);
    // The end callbacks, with the controller.
    void DoPlaybackEnd();
    // Deactivates when active, calls the completed callbacks with the controller, sets eCompleted.
    void DoPlaybackCompleted();
    void DoPlaybackEndAndComplete();

    void SetLength(float length) {
        mLength = length;
        PlaybackStateSignal::Raise();
    }
    // Sets the own time: a controller of length 0 takes the time as its length; a time above the length of
    // a non-looping controller is clamped; other times outside [0, length] wrap. NaN and infinities give 0.
    // A finite time within a positive length, the usual case, is stored inline (searches set it per sample).
    void SetTime(float time) {
        if (mLength > 0.0f && time >= 0.0f && time <= mLength && time <= kLargestTime) {
            PlaybackStateSignal::Raise();
            mTime = time;
            if ((mFlags.mFlags & eTimeFromParent) == 0) _SetCachedTime(time);
            return;
        }
        SetTimeOutOfRange(time);
    }
    void SetTimePercent(float fraction) { SetTime(mLength * fraction); }
    // Follows the parent's effective time from now on; needs a parent.
    void SetTimeParent();
    // The own time scale times the scale of the scene this controller itself holds (not its top-most one).
    float GetTimeScale() const;

    // The own weights; each passes the effective value down the tree and to the mixer entries.
    void SetContribution(float contribution);
    void SetMuted(bool muted);
    void SetSoundVolume(float volume);

    // Fades. FadeIn plays like Play; FadeOut ends the playback when it reaches 0 (at once, without the end
    // callbacks, with no duration or nothing to fade); FadeTo runs from `from` to `to`, pausing at the end
    // when asked.
    void FadeIn(float duration, FadeStyleT style);
    void FadeOut(float duration, FadeStyleT style);
    void FadeTo(float duration, float from, float to, bool pauseAtEnd, FadeStyleT style);
    // The fade step of Advance, with the new effective time and the frame time.
    void ProcessFades(float time, float dt);
    void SetName(const Symbol& name) { mName = name; }
    // Tells every mixer entry when the value changes.
    void SetPriority(int priority);
    void SetAdditiveMix(float mix);

    // The effective-value propagation: each returns at once on an equal value.
    void _SetCachedTime(float time) {
        PlaybackStateSignal::Raise();
        if (time == mCachedTime) return;
        mCachedTime = time;
        if (mpFirstChild) PassCachedTimeToChildren(time);
    }
    void _SetCachedContribution(float contribution, bool toMixers);
    void _SetCachedSoundVolume(float volume);
    void _SetCachedMixerContribution(float contribution);
    void _SetCachedActive(bool on, bool force);

    // Raises the handle's lock count and keeps the reference until the controller dies; `info` must not be
    // null (a null one is ignored).
    void LockResource(Ptr<HandleObjectInfo> info);
    // Lowers every lock this controller took, then drops the references (the capacity stays).
    void UnlockLockedResources();

    // The tree. SetParent leaves the old parent, then joins `parent` in front of its children and adopts its
    // effective values and activation; the parent's completion detaches the child (RemoveParent). A parent
    // that is this controller or one of its descendants is refused (nothing changes).
    void SetParent(Ptr<PlaybackController> parent);
    void RemoveParent(PlaybackController* parent);
    void ParentActivate(PlaybackController* parent);
    void ParentPlaybackComplete(PlaybackController* parent);
    // Adds ParentPlaybackComplete (holding this controller counted) and ParentActivate to the parent's
    // completed and activated callbacks, so that this controller completes and activates with it. Nothing
    // without a parent.
    void FollowParent();
    // Every controller of the list whose parent is `parent`; with a null parent every root.
    static void GetChildren(const PlaybackController* parent, Set<Ptr<PlaybackController>>& out);
    void GetChildren(Set<Ptr<PlaybackController>>& out) const { GetChildren(this, out); }

    // The chore played under the controller: object data of the chore instance's type under the empty name.
    // The chore code, which this floor cannot name, fills spChoreInstType (the description of that type)
    // while it is statically initialised; without it no chore is ever found.
    using TypeQuery = const MetaClassDescription* (*)();
    static constinit inline TypeQuery spChoreInstType = nullptr;
    bool HasChoreInstObjDataAssigned() const;
    // Detaches and deletes the chore instance, when one is attached.
    void DestroyChoreInstObjData();

    // What the script unlock operation does: clears eScriptLocked and completes a controller that would
    // otherwise play on with nobody left to stop it (activated, uncompleted, neither fading out nor
    // drifting, and looping or paused); then drops the script table's count.
    void ScriptUnlock();
    // What the script lock operation does: sets eScriptLocked and, unless the controller has completed,
    // takes the count its script table holds: the table keeps the controller until the script drops the
    // table or the controller completes.
    void ScriptLock();

    // The top-most controller of the tree (this one when it has no parent).
    Ptr<PlaybackController> GetTopParent() const;
    // Stores a weak reference to the scene in the top-most controller.
    void SetScene(const Ptr<Scene>& scene);
    // The scene of the top-most controller; null when none was set or it no longer exists.
    Ptr<Scene> GetScene() const;

    // Members mName, mLength, mTime, mTimeScale, mContribution, mSoundVolume, mAdditiveMix, mFlags, mLoops,
    // mPriority; the script lock and unlock and get-name operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(ScriptLock);
    META_DECLARE_OPERATION(ScriptUnlock);
    META_DECLARE_OPERATION(GetObjectName);

private:
    static constexpr float kLargestTime = std::numeric_limits<float>::max();
    // SetTime for every time the inline case does not take.
    void SetTimeOutOfRange(float time);
    // The children that follow this controller's time take `time` as theirs.
    void PassCachedTimeToChildren(float time);
    void NotifyContribution(float old, float now);
    // The effective contribution of the parent (1 at the root).
    float ParentContribution() const { return mpParent ? mpParent->mCachedContribution : 1.0f; }
    // A fade's contribution c as the own contribution that gives c as the effective one (see ApplyFade).
    void ApplyFade(float contribution);
    void PauseAtEnd();
    // Deletes the controller when its count is 0, after letting the script side let go of it; true when
    // it did.
    // The frame step's advance of a playing controller in the usual case; false (nothing changed) when
    // Advance must do it.
    bool StepPlaying(float dt);
    static bool CollectIfUnreferenced(PlaybackController* controller);
    static void Sweep();
    // Drops the script table's count, when it holds one.
    void ReleaseScriptHold();

    // Whether the bound script table holds a count (see ScriptLock).
    bool mbScriptHeld = false;
};
