#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "containers/DCArrayNM.h"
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

    // Global list links (first, as the list node base would be).
    PlaybackController* mpPrevInList = nullptr;
    PlaybackController* mpNextInList = nullptr;

    float mCachedTime = 0.0f;
    float mCachedContribution = 1.0f;
    float mCachedMixerContribution = 0.0f;
    float mCachedSoundVolume = 1.0f;
    int32_t mPriority = 0;
    Flags mFlags;
    Symbol mName;
    std::atomic<int32_t> mRefCount{0};
    float mLength = 0.0f;
    float mTime = 0.0f;
    float mTimeScale = 1.0f;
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
    WeakPtr<WeakPointerID> mpOwnerScene;
    Ptr<PlaybackController> mpParent;
    Ptr<PlaybackController> mpFirstChild;
    Ptr<PlaybackController> mpNextSibling;
    CallbacksBase mEndCallbacks;
    CallbacksBase mCompletedCallbacks;
    CallbacksBase mActivatedCallbacks;
    CallbacksBase mFadeCompleteCallbacks;
    // The mixer entries playing under this controller, linked through their controller links.
    int32_t mMixedValueCount = 0;
    AnimationMixerValueInfo* mpFirstMixedValue = nullptr;
    AnimationMixerValueInfo* mpLastMixedValue = nullptr;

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

    // Deletes every controller that nothing references any more, repeating while a pass deleted one (a
    // deletion releases the references the controller held). Advances nothing.
    static void GarbageCollect();

    // Mixer entries (called by the mixers).
    void AddMixedValue(AnimationMixerValueInfo* entry);
    // Unlinks the entry and clears its controller links; an entry not linked here is left alone.
    void RemoveMixedValue(AnimationMixerValueInfo* entry);

    // Activates unless active, then clears ePaused and sets eJustStarted.
    void Play();
    // Clears ePaused and eJustStarted, then deactivates when active. Neither ends nor completes.
    void Stop();
    // Sets or clears eActivated; a root passes the activation down the tree; calls the activated callbacks.
    void DoActivated(bool on);
    // The end callbacks, with the controller.
    void DoPlaybackEnd();
    // Deactivates when active, calls the completed callbacks with the controller, sets eCompleted.
    void DoPlaybackCompleted();
    void DoPlaybackEndAndComplete();

    void SetLength(float length) { mLength = length; }
    void SetName(const Symbol& name) { mName = name; }
    // Tells every mixer entry when the value changes.
    void SetPriority(int priority);
    void SetAdditiveMix(float mix);

    // The effective-value propagation: each returns at once on an equal value.
    void _SetCachedContribution(float contribution, bool toMixers);
    void _SetCachedMixerContribution(float contribution);
    void _SetCachedActive(bool on, bool force);

    // Raises the handle's lock count and keeps the reference until the controller dies; `info` must not be
    // null (a null one is ignored).
    void LockResource(Ptr<HandleObjectInfo> info);
    // Lowers every lock this controller took, then drops the references (the capacity stays).
    void UnlockLockedResources();

    // The top-most controller of the tree (this one when it has no parent).
    Ptr<PlaybackController> GetTopParent() const;
    // Stores a weak reference to the scene in the top-most controller.
    void SetScene(const Ptr<Scene>& scene);
    // The scene of the top-most controller; null when none was set or it no longer exists.
    Ptr<Scene> GetScene() const;

    // Members mName, mLength, mTime, mTimeScale, mContribution, mSoundVolume, mAdditiveMix, mFlags, mLoops,
    // mPriority; the get-name operation.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    META_DECLARE_OPERATION(GetObjectName);

private:
    void NotifyContribution(float old, float now);
};
