#include "animation/PlaybackController.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "animation/AnimationMixerBase.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/text/String.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"

constinit PlaybackController::ControllerList PlaybackController::msPlaybackControllerList;
GPool* const PlaybackController::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::ePlaybackController);

static_assert(sizeof(PlaybackController) <= MemoryPools::kPlaybackControllerBlockSize,
              "a controller fits one block of its class pool");

void PtrModifyRefCount(PlaybackController* controller, int delta) {
    controller->mRefCount.fetch_add(delta, std::memory_order_acq_rel);
}

// Life cycle ----------------------------------------------------------------------------------------------

namespace {

// The list in its order as an array, which the frame step walks: the controllers' addresses are all known
// up front, so their memory is fetched side by side instead of one link after the other. A controller
// that goes leaves an empty slot; the slots are closed up outside any pass once enough are empty. Main
// thread only, like the list.
struct StepOrder {
    std::vector<PlaybackController*> mSlots;
    size_t mEmpty = 0;
};
StepOrder& TheStepOrder() {
    static StepOrder* order = new StepOrder();  // outlives every controller, even those freed at exit
    return *order;
}

void CloseUpStepOrder(StepOrder& order) {
    size_t kept = 0;
    for (PlaybackController* controller : order.mSlots) {
        if (controller == nullptr) continue;
        controller->mStepSlot = static_cast<int32_t>(kept);
        order.mSlots[kept++] = controller;
    }
    order.mSlots.resize(kept);
    order.mEmpty = 0;
}

}  // namespace

PlaybackController::PlaybackController() {
    StepOrder& order = TheStepOrder();
    mStepSlot = static_cast<int32_t>(order.mSlots.size());
    order.mSlots.push_back(this);
    ControllerList& list = msPlaybackControllerList;
    mpPrevInList = list.mpTail;
    mpNextInList = nullptr;
    if (list.mpTail != nullptr)
        list.mpTail->mpNextInList = this;
    else
        list.mpHead = this;
    list.mpTail = this;
    ++list.mCount;
}

PlaybackController::~PlaybackController() {
    // Leaving the parent takes this controller's closures out of the parent's lists.
    if (mpParent) RemoveParent(mpParent.get());
    StepOrder& order = TheStepOrder();
    order.mSlots[static_cast<size_t>(mStepSlot)] = nullptr;
    ++order.mEmpty;
    ControllerList& list = msPlaybackControllerList;
    if (mpPrevInList != nullptr)
        mpPrevInList->mpNextInList = mpNextInList;
    else if (list.mpHead == this)
        list.mpHead = mpNextInList;
    if (mpNextInList != nullptr)
        mpNextInList->mpPrevInList = mpPrevInList;
    else if (list.mpTail == this)
        list.mpTail = mpPrevInList;
    mpPrevInList = mpNextInList = nullptr;
    --list.mCount;
    // The sweep let the script side unbind before deleting; a controller still locked here (no script
    // runtime) only drops the flag: a destructor calls no callbacks.
    mFlags.mFlags &= ~eScriptLocked;
    // Entries still linked here lose their link to a controller that no longer exists.
    while (mpFirstMixedValue != nullptr) RemoveMixedValue(mpFirstMixedValue);
    UnlockLockedResources();
    FreeOwnedObjects();
    mEndCallbacks.Clear();
    mCompletedCallbacks.Clear();
    mActivatedCallbacks.Clear();
    mFadeCompleteCallbacks.Clear();
    mpFirstChild = nullptr;
}

void* PlaybackController::operator new(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "PlaybackController");
}

void PlaybackController::operator delete(void* block) noexcept {
    if (block != nullptr) smMyGPool->Free(block);
}

namespace {

// Frame steps, sweeps and TerminateAll running (nested through callbacks), and whether a sweep was asked for
// meanwhile: the outermost call runs it when it ends, never one nested inside a callback.
int sControllerPassDepth = 0;
bool sSweepRequested = false;

struct PassScope {
    PassScope() { ++sControllerPassDepth; }
    ~PassScope() { --sControllerPassDepth; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
};

constexpr float kShortestLength = 0.0001f;
// The flags of a controller that simply plays on: activated, neither starting nor ending, not paused,
// timed by itself, not fading, synchronised with game time.
constexpr int32_t kPlainPlayingMask = PlaybackController::eJustStarted | PlaybackController::eEndPending |
                                      PlaybackController::eActivated | PlaybackController::ePaused |
                                      PlaybackController::eExternalTime | PlaybackController::eFading |
                                      PlaybackController::eNoTimeSync;

// A looping time brought back inside its length, and how many whole lengths that took.
struct LoopWrap {
    float mTime;
    double mLengths;
};

// A finite time past the end of a length (t > length > 0) taken back by whole lengths until it is no more
// than the length: the remainder of the division, or the length itself where the time is a multiple of it.
// The remainder of two floats is exact and a float, so any time costs the same and loses nothing.
LoopWrap WrapPastEnd(float t, float length) {
    const double rest = std::fmod(static_cast<double>(t), static_cast<double>(length));
    const double time = rest > 0.0 ? rest : static_cast<double>(length);
    return {static_cast<float>(time), std::round((static_cast<double>(t) - time) / length)};
}

// A finite time below 0 (t < 0 < length) moved up by whole lengths until it is no longer below 0.
LoopWrap WrapBelowStart(float t, float length) {
    const double rest = std::fmod(static_cast<double>(t), static_cast<double>(length));
    const float time = rest < 0.0 ? static_cast<float>(rest + length) : 0.0f;
    return {time, std::round((static_cast<double>(time) - t) / length)};
}
// How far ahead in the step's array a controller's step fields are asked for.
constexpr size_t kStepPrefetch = 8;

}  // namespace

bool PlaybackController::CollectIfUnreferenced(PlaybackController* controller) {
    if (controller->mRefCount.load(std::memory_order_acquire) != 0) return false;
    if ((controller->mFlags.mFlags & eScriptLocked) != 0 && spUnbindScriptObject != nullptr) {
        // The unbind runs the script unlock, which may complete the controller and so call its callbacks:
        // all of that before deletion, with the controller held, then the count is read again.
        Ptr<PlaybackController> hold(controller);
        spUnbindScriptObject(controller);
        controller->ClearFlagBits(eScriptLocked);
        hold = nullptr;
        if (controller->mRefCount.load(std::memory_order_acquire) != 0) return false;
    }
    delete controller;
    return true;
}

void PlaybackController::Sweep() {
    PassScope scope;
    for (;;) {
        sSweepRequested = false;
        int deleted = 0;
        PlaybackController* controller = msPlaybackControllerList.mpHead;
        while (controller != nullptr) {
            PlaybackController* next = controller->mpNextInList;
            if (CollectIfUnreferenced(controller)) ++deleted;
            controller = next;
        }
        if (deleted == 0 && !sSweepRequested) break;
    }
}

void PlaybackController::GarbageCollect() {
    if (sControllerPassDepth > 0) {
        sSweepRequested = true;
        return;
    }
    Sweep();
}

inline bool PlaybackController::StepPlaying(float dt) {
    // Advance's own path for a playing, unfaded, time-synchronised controller whose new time stays inside
    // its length; anything else (ends, loops, short lengths, odd times) is left to Advance.
    const float length = mLength;
    if (!(length >= kShortestLength)) return false;
    float sceneScale = 1.0f;
    const PlaybackController* top = this;
    while (top->mpParent) top = top->mpParent.get();
    if (WeakPointerID* weak = top->mpOwnerScene.get(); weak != nullptr) {
        if (smSceneHooks.mpFromWeak == nullptr || smSceneHooks.mpTimeScale == nullptr) {
            // no scene code: the scale stays 1, as in Advance
        } else if (const Scene* scene = smSceneHooks.mpFromWeak(weak)) {
            sceneScale = smSceneHooks.mpTimeScale(scene);
        }
    }
    const float t = mCachedTime + sceneScale * (mTimeScale * dt);
    if (!(t >= 0.0f && t <= length)) return false;
    mTime = t;
    if ((mFlags.mFlags & eTimeFromParent) == 0 && t != mCachedTime) {
        if (mpFirstChild)
            _SetCachedTime(t);
        else
            mCachedTime = t;
    }
    return true;
}

namespace {

// The frame step of a controller that is not simply playing on, with the flags read at its start:
// starting, ending and completing, or Advance (held counted where Advance may call callbacks).
void PcStepOther(PlaybackController* controller, int32_t flags, float dt, float dtReal) {
    const float delta = (flags & PlaybackController::eNoTimeSync) != 0 ? dtReal : dt;
    if (!(delta > 0.0f)) return;
    int32_t& now = controller->mFlags.mFlags;
    if ((flags & PlaybackController::eJustStarted) != 0) {
        now &= ~PlaybackController::eJustStarted;
    } else if ((flags & PlaybackController::eEndPending) != 0) {
        Ptr<PlaybackController> hold(controller);
        controller->DoPlaybackEnd();
        now &= ~PlaybackController::eEndPending;
        if ((now & PlaybackController::ePaused) != 0)
            now |= PlaybackController::eCompleted;
        else
            controller->DoPlaybackCompleted();
    } else if ((flags & (PlaybackController::eActivated | PlaybackController::ePaused |
                         PlaybackController::eExternalTime)) == PlaybackController::eActivated) {
        if ((flags & PlaybackController::eFading) != 0 || controller->mLength < kShortestLength) {
            Ptr<PlaybackController> hold(controller);
            controller->Advance(dt, dtReal);
        } else {
            controller->Advance(dt, dtReal);
        }
    }
}

}  // namespace

void PlaybackController::UpdatePlaybackControllers(float dt, float dtReal) {
    // Times, fades, starts and ends change here with no setter called: readers of controller state are
    // told once per step.
    if (!TheStepOrder().mSlots.empty()) PlaybackStateSignal::Raise();
    if (sControllerPassDepth > 0) {
        // Only a sweep can be honoured from inside a pass: stepping again would advance twice.
        sSweepRequested = true;
        return;
    }
    int deleted = 0;
    StepOrder& order = TheStepOrder();
    if (order.mEmpty > 0 && order.mEmpty * 4 >= order.mSlots.size()) CloseUpStepOrder(order);
    {
        PassScope scope;
        sSweepRequested = false;
        // Controllers made by callbacks during the walk join the end of the array, and are stepped too, as
        // they would be in the list; none is deleted during a pass but the one being stepped. The array's
        // place and length are read again after anything but the plain step, which calls nothing.
        PlaybackController* const* slots = order.mSlots.data();
        size_t count = order.mSlots.size();
        const bool forward = dt > 0.0f;
        size_t i = 0;
        while (i < count) {
            // The plain steps, for as long as they last: a root without a scene, children or a parent's
            // time, playing on inside its length, has its time moved by the scaled delta (a scene scale of
            // 1 multiplies nothing) and that is all. Nothing is called, so the array stays where it is.
            bool stepped = false;
            for (; i < count; ++i) {
                if (i + kStepPrefetch < count)
                    if (const PlaybackController* ahead = slots[i + kStepPrefetch]) __builtin_prefetch(&ahead->mFlags);
                PlaybackController* controller = slots[i];
                if (controller == nullptr) continue;
                const int32_t flags = controller->mFlags.mFlags;
                if (!forward || (flags & (kPlainPlayingMask | eTimeFromParent)) != eActivated) break;
                const float length = controller->mLength;
                const float cached = controller->mCachedTime;
                const float t = cached + controller->mTimeScale * dt;
                if (controller->mpParent || controller->mpOwnerScene.GetSlot() != nullptr || controller->mpFirstChild ||
                    !(length >= kShortestLength && t >= 0.0f && t <= length))
                    break;
                controller->mTime = t;
                controller->mCachedTime = t != cached ? t : cached;
                if (controller->mRefCount.load(std::memory_order_acquire) == 0) {
                    stepped = true;
                    break;
                }
            }
            if (i >= count) break;
            // Anything else: starting, ending and completing, Advance; then the collection of a controller
            // nothing references. Callbacks may add controllers, so the array is read again after it.
            PlaybackController* controller = slots[i];
            if (!stepped) {
                const int32_t flags = controller->mFlags.mFlags;
                if (!((flags & kPlainPlayingMask) == eActivated && forward && controller->StepPlaying(dt)))
                    PcStepOther(controller, flags, dt, dtReal);
            }
            if (controller->mRefCount.load(std::memory_order_acquire) == 0 && CollectIfUnreferenced(controller))
                ++deleted;
            ++i;
            slots = order.mSlots.data();
            count = order.mSlots.size();
        }
    }
    if (deleted > 0 || sSweepRequested) Sweep();
}

void PlaybackController::TerminateAll() {
    PlaybackStateSignal::Raise();
    if (sControllerPassDepth > 0) return;  // a callback of a running pass: it would end the controllers twice
    {
        PassScope scope;
        PlaybackController* last = msPlaybackControllerList.mpTail;
        PlaybackController* controller = msPlaybackControllerList.mpHead;
        while (controller != nullptr) {
            Ptr<PlaybackController> hold(controller);
            controller->DoPlaybackEnd();
            controller->DoPlaybackCompleted();
            if (controller == last) break;
            controller = controller->mpNextInList;
        }
    }
    Sweep();
}

// Mixer entries -------------------------------------------------------------------------------------------

void PlaybackController::AddMixedValue(AnimationMixerValueInfo* entry) {
    entry->mpPrevForController = mpLastMixedValue;
    entry->mpNextForController = nullptr;
    if (mpLastMixedValue != nullptr)
        mpLastMixedValue->mpNextForController = entry;
    else
        mpFirstMixedValue = entry;
    mpLastMixedValue = entry;
    ++mMixedValueCount;
}

void PlaybackController::RemoveMixedValue(AnimationMixerValueInfo* entry) {
    if (entry == nullptr) return;
    const bool head = mpFirstMixedValue == entry;
    const bool tail = mpLastMixedValue == entry;
    const bool between = entry->mpPrevForController != nullptr && entry->mpNextForController != nullptr &&
                         entry->mpPrevForController->mpNextForController == entry &&
                         entry->mpNextForController->mpPrevForController == entry;
    if (!head && !tail && !between) return;
    if (entry->mpPrevForController != nullptr)
        entry->mpPrevForController->mpNextForController = entry->mpNextForController;
    else
        mpFirstMixedValue = entry->mpNextForController;
    if (entry->mpNextForController != nullptr)
        entry->mpNextForController->mpPrevForController = entry->mpPrevForController;
    else
        mpLastMixedValue = entry->mpPrevForController;
    entry->mpPrevForController = entry->mpNextForController = nullptr;
    --mMixedValueCount;
}

// Playback ------------------------------------------------------------------------------------------------

void PlaybackController::Play() {
    PlaybackStateSignal::Raise();
    if (!IsActive()) DoActivated(true);
    mFlags.mFlags = (mFlags.mFlags & ~ePaused) | eJustStarted;
}

void PlaybackController::Pause() {
    PlaybackStateSignal::Raise();
    if (!IsActive()) DoActivated(true);
    mFlags.mFlags |= ePaused | eJustStarted;
}

void PlaybackController::Activated(bool on) {
    if (on != IsActive()) DoActivated(on);
}

void PlaybackController::Stop() {
    PlaybackStateSignal::Raise();
    mFlags.mFlags &= ~(ePaused | eJustStarted);
    if (IsActive()) DoActivated(false);
}

void PlaybackController::DoActivated(bool on) {
    PlaybackStateSignal::Raise();
    if (on)
        mFlags.mFlags |= eActivated;
    else
        mFlags.mFlags &= ~eActivated;
    if (!mpParent) _SetCachedActive(on, false);
    mActivatedCallbacks.Call(this, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
}

void PlaybackController::DoPlaybackEnd() {
    mEndCallbacks.Call(this, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
}

void PlaybackController::DoPlaybackCompleted() {
    PlaybackStateSignal::Raise();
    // Callbacks may drop every other reference: this one keeps the controller's count up meanwhile (only the
    // sweep deletes, so the object itself stays valid either way).
    if (IsActive()) DoActivated(false);
    mCompletedCallbacks.Call(this, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
    mFlags.mFlags |= eCompleted;
    // Ended: a script table still bound keeps no count (the sweep unbinds it when nothing else holds one).
    ReleaseScriptHold();
}

void PlaybackController::DoPlaybackEndAndComplete() {
    DoPlaybackEnd();
    DoPlaybackCompleted();
}

// Time -----------------------------------------------------------------------------------------------------

void PlaybackController::Advance(float dt, float dtReal) {
    PlaybackStateSignal::Raise();
    if ((mFlags.mFlags & (eActivated | ePaused | eExternalTime)) != eActivated) return;
    if (mLength < kShortestLength) {
        DoPlaybackEnd();
        DoPlaybackCompleted();
        return;
    }
    float sceneScale = 1.0f;
    const PlaybackController* top = this;
    while (top->mpParent) top = top->mpParent.get();
    if (WeakPointerID* weak = top->mpOwnerScene.get();
        weak != nullptr && smSceneHooks.mpFromWeak != nullptr && smSceneHooks.mpTimeScale != nullptr) {
        if (const Scene* scene = smSceneHooks.mpFromWeak(weak)) sceneScale = smSceneHooks.mpTimeScale(scene);
    }
    const bool noTimeSync = (mFlags.mFlags & eNoTimeSync) != 0;
    const float delta = noTimeSync ? dtReal : dt;
    const float newTime = mCachedTime + sceneScale * (mTimeScale * delta);
    ProcessFades(newTime, dt);

    float t = noTimeSync ? 0.0f : newTime;
    const int32_t flags = mFlags.mFlags;
    const float length = mLength;
    if (t >= 0.0f && t <= length) {
        SetTime(t);
        return;
    }
    if ((flags & eLoop) != 0) {
        // Counts the wraps (the count stops at the largest int32) and moves the fade's start with the time.
        const auto countLoops = [this, length](double lengths, double direction) {
            const int64_t loops =
                static_cast<int64_t>(mLoops) + static_cast<int64_t>(std::min(lengths, 2147483647.0));
            mLoops = static_cast<int32_t>(std::min<int64_t>(loops, std::numeric_limits<int32_t>::max()));
            const double fadeStart = static_cast<double>(mFadeStartTime) + direction * lengths * length;
            constexpr double kFloatMax = std::numeric_limits<float>::max();
            mFadeStartTime = static_cast<float>(std::clamp(fadeStart, -kFloatMax, kFloatMax));
        };
        // A time that is not finite cannot be wrapped: SetTime turns it into 0.
        if (std::isfinite(t)) {
            if (mTimeScale > 0.0f && t > length) {
                const LoopWrap wrap = WrapPastEnd(t, length);
                t = wrap.mTime;
                countLoops(wrap.mLengths, -1.0);
            } else if (mTimeScale <= 0.0f && t < 0.0f) {
                const LoopWrap wrap = WrapBelowStart(t, length);
                t = wrap.mTime;
                countLoops(wrap.mLengths, 1.0);
            }
        }
        SetTime(t);
        return;
    }
    if (t > length) {
        SetTime(length);
        mFlags.mFlags |= eEndPending;
        if ((flags & eEndPause) != 0) mFlags.mFlags |= ePaused;
    } else {
        SetTime(0.0f);
        mFlags.mFlags |= eEndPending;
    }
}

void PlaybackController::SetTimeOutOfRange(float time) {
    PlaybackStateSignal::Raise();
    float length = mLength;
    if (length == 0.0f) {
        mLength = length = time;
    } else if (time > length && (mFlags.mFlags & eLoop) == 0) {
        time = length;
    }
    if (time < 0.0f || time > length) {
        time = std::fmod(time, length);
        if (time < 0.0f) time += length;
    }
    if (length > 0.0f) time = std::clamp(time, 0.0f, length);
    mTime = std::isfinite(time) ? time : 0.0f;
    if ((mFlags.mFlags & eTimeFromParent) == 0) _SetCachedTime(mTime);
}

void PlaybackController::SetTimeParent() {
    PlaybackStateSignal::Raise();
    mFlags.mFlags |= eTimeFromParent;
    if (mpParent) _SetCachedTime(mpParent->mCachedTime);
}

float PlaybackController::GetTimeScale() const {
    WeakPointerID* weak = mpOwnerScene.get();
    if (weak == nullptr || smSceneHooks.mpFromWeak == nullptr || smSceneHooks.mpTimeScale == nullptr)
        return mTimeScale;
    const Scene* scene = smSceneHooks.mpFromWeak(weak);
    return scene != nullptr ? mTimeScale * smSceneHooks.mpTimeScale(scene) : mTimeScale;
}

void PlaybackController::PassCachedTimeToChildren(float time) {
    for (PlaybackController* child = mpFirstChild.get(); child != nullptr; child = child->mpNextSibling.get()) {
        if ((child->mFlags.mFlags & eTimeFromParent) != 0) child->_SetCachedTime(time);
    }
}

// Weights and their propagation ---------------------------------------------------------------------------

void PlaybackController::NotifyContribution(float old, float now) {
    for (AnimationMixerValueInfo* entry = mpFirstMixedValue; entry != nullptr;) {
        AnimationMixerValueInfo* next = entry->mpNextForController;
        entry->UpdateContribution(old, now);
        entry = next;
    }
}

void PlaybackController::SetPriority(int priority) {
    PlaybackStateSignal::Raise();
    if (priority == mPriority) return;
    const int old = mPriority;
    mPriority = priority;
    for (AnimationMixerValueInfo* entry = mpFirstMixedValue; entry != nullptr; entry = entry->mpNextForController)
        entry->UpdatePriority(old, priority);
}

void PlaybackController::SetAdditiveMix(float mix) {
    PlaybackStateSignal::Raise();
    if (mix == mAdditiveMix) return;
    const float old = mAdditiveMix;
    mAdditiveMix = mix;
    for (AnimationMixerValueInfo* entry = mpFirstMixedValue; entry != nullptr; entry = entry->mpNextForController)
        entry->UpdateAdditiveMix(old, mix);
}

void PlaybackController::SetContribution(float contribution) {
    PlaybackStateSignal::Raise();
    mContribution = contribution;
    if ((mFlags.mFlags & eMuted) == 0) _SetCachedContribution(contribution * ParentContribution(), true);
}

void PlaybackController::SetMuted(bool muted) {
    PlaybackStateSignal::Raise();
    if (muted == ((mFlags.mFlags & eMuted) != 0)) return;
    if (muted) {
        mFlags.mFlags |= eMuted;
        _SetCachedContribution(0.0f, true);
    } else {
        mFlags.mFlags &= ~eMuted;
        _SetCachedContribution(mContribution * ParentContribution(), true);
    }
}

void PlaybackController::SetSoundVolume(float volume) {
    PlaybackStateSignal::Raise();
    mSoundVolume = volume;
    _SetCachedSoundVolume(volume * (mpParent ? mpParent->mCachedSoundVolume : 1.0f));
}

void PlaybackController::_SetCachedSoundVolume(float volume) {
    PlaybackStateSignal::Raise();
    if (volume == mCachedSoundVolume) return;
    mCachedSoundVolume = volume;
    for (PlaybackController* child = mpFirstChild.get(); child != nullptr; child = child->mpNextSibling.get())
        child->_SetCachedSoundVolume(child->mSoundVolume * volume);
}

void PlaybackController::_SetCachedContribution(float contribution, bool toMixers) {
    PlaybackStateSignal::Raise();
    if (contribution == mCachedContribution) return;
    mCachedContribution = contribution;
    for (PlaybackController* child = mpFirstChild.get(); child != nullptr; child = child->mpNextSibling.get()) {
        if ((child->mFlags.mFlags & eMuted) == 0)
            child->_SetCachedContribution(child->mContribution * contribution, toMixers);
    }
    if (toMixers && IsActive() && contribution != mCachedMixerContribution) {
        const float old = mCachedMixerContribution;
        mCachedMixerContribution = contribution;
        NotifyContribution(old, contribution);
    }
}

void PlaybackController::_SetCachedMixerContribution(float contribution) {
    PlaybackStateSignal::Raise();
    if (contribution == mCachedMixerContribution) return;
    const float old = mCachedMixerContribution;
    mCachedMixerContribution = contribution;
    NotifyContribution(old, contribution);
}

void PlaybackController::_SetCachedActive(bool on, bool force) {
    PlaybackStateSignal::Raise();
    if (!force && on == IsActive()) return;
    if (on)
        mFlags.mFlags |= eActive;
    else
        mFlags.mFlags &= ~eActive;
    for (PlaybackController* child = mpFirstChild.get(); child != nullptr; child = child->mpNextSibling.get())
        child->_SetCachedActive(on, force);
    _SetCachedMixerContribution(on ? mCachedContribution : 0.0f);
}

// Fades -----------------------------------------------------------------------------------------------------

namespace {
constexpr int32_t kFadeBits = PlaybackController::eFadingIn | PlaybackController::eFadingOut |
                              PlaybackController::eFading | PlaybackController::ePauseAtFadeEnd;
constexpr float kSmallestParentContribution = 0.000001f;
}  // namespace

void PlaybackController::ApplyFade(float contribution) {
    PlaybackStateSignal::Raise();
    // A fade speaks of the effective contribution: under a parent the own contribution is what gives that,
    // so a child's fade reaches its target (when the parent allows it).
    const float parent = ParentContribution();
    float own = contribution;
    if (mpParent && parent > kSmallestParentContribution) own = std::clamp(contribution / parent, 0.0f, 1.0f);
    mContribution = own;
    if ((mFlags.mFlags & eMuted) == 0) _SetCachedContribution(own * parent, true);
}

void PlaybackController::PauseAtEnd() {
    PlaybackStateSignal::Raise();
    if (!IsActive()) DoActivated(true);
    mFlags.mFlags |= ePaused | eJustStarted;
}

void PlaybackController::FadeIn(float duration, FadeStyleT style) {
    PlaybackStateSignal::Raise();
    if (duration > 0.0f) {
        mFlags.mFlags = (mFlags.mFlags & ~kFadeBits) | eFadingIn;
        const float c = mCachedContribution;
        if (c != 0.0f) {
            mFadeStartTime = mCachedTime;
            mFadeDuration = duration;
            mFadeFrom = 0.0f;
            mFadeTo = c;
            mFadeStyle = style;
            mContribution = 0.0f;
            if ((mFlags.mFlags & eMuted) == 0) _SetCachedContribution(0.0f, true);
            mFlags.mFlags |= eFading;
        } else {
            ApplyFade(0.0f);
            mFlags.mFlags &= ~kFadeBits;
        }
    }
    Play();
}

void PlaybackController::FadeOut(float duration, FadeStyleT style) {
    PlaybackStateSignal::Raise();
    if (!(duration > 0.0f) || !(mCachedContribution > 0.0f)) {
        mFlags.mFlags &= ~(ePaused | eJustStarted);
        if (IsActive()) DoActivated(false);
        DoPlaybackCompleted();
        return;
    }
    mFlags.mFlags = (mFlags.mFlags & ~kFadeBits) | eFadingOut;
    const float c = mCachedContribution;
    mFadeStartTime = mCachedTime;
    mFadeDuration = duration;
    mFadeFrom = c;
    mFadeTo = 0.0f;
    mFadeStyle = style;
    ApplyFade(c);
    mFlags.mFlags |= eFading;
}

void PlaybackController::FadeTo(float duration, float from, float to, bool pauseAtEnd, FadeStyleT style) {
    PlaybackStateSignal::Raise();
    if (!(duration > 0.0f) || from == to) {
        ApplyFade(to);
        mFlags.mFlags &= ~kFadeBits;
        if (pauseAtEnd) PauseAtEnd();
        return;
    }
    mFadeStartTime = mCachedTime;
    mFadeDuration = duration;
    mFadeFrom = from;
    mFadeTo = to;
    mFadeStyle = style;
    ApplyFade(from);
    mFlags.mFlags |= eFading;
    if (pauseAtEnd) mFlags.mFlags |= ePauseAtFadeEnd;
}

void PlaybackController::Crossfade(Ptr<PlaybackController> from, Ptr<PlaybackController> to, float duration,
                                   float target, FadeStyleT style) {
    PlaybackStateSignal::Raise();
    if (target >= -1.000001f && target <= -0.999999f) target = from ? from->mCachedContribution : 1.0f;
    if (from) from->FadeOut(duration, style);
    if (to) to->FadeTo(duration, to->mCachedContribution, target, false, style);
}

void PlaybackController::ProcessFades(float time, float dt) {
    PlaybackStateSignal::Raise();
    if ((mFlags.mFlags & eFading) == 0) return;
    float c = 0.0f;
    if (mFadeStyle == eFadeLinear) {
        c = mCachedContribution + (mFadeTo - mFadeFrom) / mFadeDuration * dt;
    } else if (mFadeStyle == eFadeEased) {
        float u = (time - mFadeStartTime) / mFadeDuration;
        u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
        c = mFadeFrom + (mFadeTo - mFadeFrom) * (u * ((1.5f - u) * u + 0.5f));
    }
    c = c < 0.0f ? 0.0f : (c >= 1.0f ? 1.0f : c);
    ApplyFade(c);
    const float e = mCachedContribution;
    if (mFadeTo > mFadeFrom) {
        if (!(e >= mFadeTo)) return;
        mFlags.mFlags &= ~(eFadingIn | eFadingOut | eFading);
        ApplyFade(mFadeTo);
        if ((mFlags.mFlags & ePauseAtFadeEnd) != 0) {
            mFlags.mFlags &= ~ePauseAtFadeEnd;
            PauseAtEnd();
        }
    } else {
        if (e > mFadeTo) return;
        ApplyFade(mFadeTo);
        mFlags.mFlags &= ~eFading;
        if ((mFlags.mFlags & eFadingOut) != 0) {
            mFlags.mFlags = (mFlags.mFlags & ~eFadingOut) | eEndPending;
        } else if ((mFlags.mFlags & ePauseAtFadeEnd) != 0) {
            PauseAtEnd();
        }
        mFlags.mFlags &= ~ePauseAtFadeEnd;
    }
    mFadeCompleteCallbacks.Call(this, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
    mFadeDuration = 0.0f;
    mFadeStartTime = 0.0f;
    mFadeTo = 0.0f;
    mFadeFrom = 0.0f;
}

// The tree --------------------------------------------------------------------------------------------------

namespace {

// A controller's method bound to it, called with the controller whose list calls it (the list passes the
// controller itself as the value). A closure kept in a list holds a counted reference to its own
// controller; one made only to find its equal in a list (same object and method) holds none.
using ControllerMethod = void (PlaybackController::*)(PlaybackController*);

class ControllerMethodClosure : public MethodImplBase<void(PlaybackController*)> {
public:
    ControllerMethodClosure(PlaybackController* object, ControllerMethod method, bool counted)
        : MethodImplBase<void(PlaybackController*)>(object, method), mMethod(method) {
        if (counted) mpHold = object;
    }
    void Call(void* value, const MetaClassDescription*) override {
        PlaybackController* object = static_cast<PlaybackController*>(mpObject);
        (object->*mMethod)(static_cast<PlaybackController*>(value));
    }
    using MethodImplBase<void(PlaybackController*)>::Call;

private:
    ControllerMethod mMethod;
    Ptr<PlaybackController> mpHold;
};

}  // namespace

void PlaybackController::SetParent(Ptr<PlaybackController> parent) {
    PlaybackStateSignal::Raise();
    for (const PlaybackController* up = parent.get(); up != nullptr; up = up->mpParent.get()) {
        if (up == this) return;  // a cycle would never end the walks down the tree
    }
    if (mpParent) RemoveParent(mpParent.get());
    mpParent = parent;
    PlaybackController* p = parent.get();
    if (p == nullptr) return;
    p->mCompletedCallbacks.AddCallbackBase(new ControllerMethodClosure(this, &PlaybackController::RemoveParent, true));
    mpNextSibling = p->mpFirstChild;
    p->mpFirstChild = this;
    if ((mFlags.mFlags & eTimeFromParent) != 0) _SetCachedTime(p->mCachedTime);
    if ((mFlags.mFlags & eMuted) == 0) _SetCachedContribution(mContribution * p->mCachedContribution, false);
    _SetCachedSoundVolume(mSoundVolume * p->mCachedSoundVolume);
    _SetCachedActive(p->IsActive(), true);
}

void PlaybackController::RemoveParent(PlaybackController* parent) {
    PlaybackStateSignal::Raise();
    if (parent == nullptr || mpParent.get() != parent) return;
    // Held: removing the closures may release the last references to this controller and to the parent.
    Ptr<PlaybackController> holdSelf(this);
    Ptr<PlaybackController> holdParent(parent);
    ControllerMethodClosure removeParent(this, &PlaybackController::RemoveParent, false);
    ControllerMethodClosure parentActivate(this, &PlaybackController::ParentActivate, false);
    parent->mCompletedCallbacks.RemoveCallbackBase(&removeParent);
    parent->mActivatedCallbacks.RemoveCallbackBase(&parentActivate);
    if (parent->mpFirstChild.get() == this) {
        parent->mpFirstChild = mpNextSibling;
    } else {
        for (PlaybackController* child = parent->mpFirstChild.get(); child != nullptr;
             child = child->mpNextSibling.get()) {
            if (child->mpNextSibling.get() == this) {
                child->mpNextSibling = mpNextSibling;
                break;
            }
        }
    }
    mpParent = nullptr;
    mpNextSibling = nullptr;
    if ((mFlags.mFlags & eTimeFromParent) != 0) _SetCachedTime(mTime);
    if ((mFlags.mFlags & eMuted) == 0) _SetCachedContribution(mContribution, false);
    _SetCachedSoundVolume(mSoundVolume);
    _SetCachedActive((mFlags.mFlags & eActivated) != 0, true);
}

void PlaybackController::ParentActivate(PlaybackController* parent) {
    PlaybackStateSignal::Raise();
    if (parent != nullptr) DoActivated(parent->IsActive());
}

void PlaybackController::ParentPlaybackComplete(PlaybackController* parent) {
    PlaybackStateSignal::Raise();
    if (parent != nullptr) {
        ControllerMethodClosure probe(this, &PlaybackController::ParentPlaybackComplete, false);
        parent->mCompletedCallbacks.RemoveCallbackBase(&probe);
    }
    DoPlaybackCompleted();
}

void PlaybackController::FollowParent() {
    PlaybackStateSignal::Raise();
    PlaybackController* parent = mpParent.get();
    if (parent == nullptr) return;
    parent->mCompletedCallbacks.AddCallbackBase(
        new ControllerMethodClosure(this, &PlaybackController::ParentPlaybackComplete, true));
    parent->mActivatedCallbacks.AddCallbackBase(
        new ControllerMethodClosure(this, &PlaybackController::ParentActivate, false));
}

bool PlaybackController::HasChoreInstObjDataAssigned() const {
    return spChoreInstType != nullptr && FindObjDataBlind(Symbol(), spChoreInstType()) != nullptr;
}

void PlaybackController::DestroyChoreInstObjData() {
    if (spChoreInstType == nullptr) return;
    const MetaClassDescription* type = spChoreInstType();
    void* inst = RemoveObjDataBlind(Symbol(), type);
    if (inst != nullptr && ObjOwner::spDeleteObject != nullptr) ObjOwner::spDeleteObject(type, inst);
}

void PlaybackController::GetChildren(const PlaybackController* parent, Set<Ptr<PlaybackController>>& out) {
    for (PlaybackController* c = msPlaybackControllerList.mpHead; c != nullptr; c = c->mpNextInList) {
        if (c->mpParent.get() == parent) out.insert(Ptr<PlaybackController>(c));
    }
}

// Script binding ----------------------------------------------------------------------------------------------

void PlaybackController::ScriptUnlock() {
    PlaybackStateSignal::Raise();
    mFlags.mFlags &= ~eScriptLocked;
    const int32_t flags = mFlags.mFlags;
    if ((flags & (eActivated | eFadingOut | eCompleted | eDrift)) == eActivated && (flags & (eLoop | ePaused)) != 0) {
        mFlags.mFlags &= ~(ePaused | eJustStarted);
        if (IsActive()) DoActivated(false);
        DoPlaybackCompleted();
    }
    ReleaseScriptHold();
}

void PlaybackController::ScriptLock() {
    mFlags.mFlags |= eScriptLocked;
    if (mbScriptHeld || (mFlags.mFlags & eCompleted) != 0) return;
    mbScriptHeld = true;
    PtrModifyRefCount(this, 1);
}

void PlaybackController::ReleaseScriptHold() {
    if (!mbScriptHeld) return;
    mbScriptHeld = false;
    // Only the sweep deletes: the controller stays valid here at any count.
    PtrModifyRefCount(this, -1);
}

// Resources and scene -------------------------------------------------------------------------------------

void PlaybackController::LockResource(Ptr<HandleObjectInfo> info) {
    if (!info) return;
    if (mLockedResources.GetSize() == mLockedResources.GetCapacity() &&
        !mLockedResources.Reserve(mLockedResources.GetSize() + std::max(mLockedResources.GetSize(), 10)))
        return;
    info->ModifyLockCount(1);
    mLockedResources.Push_Back(info);
}

void PlaybackController::UnlockLockedResources() {
    for (Ptr<HandleObjectInfo>& info : mLockedResources) {
        if (info) info->ModifyLockCount(-1);
    }
    mLockedResources.Clear();
}

Ptr<PlaybackController> PlaybackController::GetTopParent() const {
    const PlaybackController* top = this;
    while (top->mpParent) top = top->mpParent.get();
    return Ptr<PlaybackController>(const_cast<PlaybackController*>(top));
}

void PlaybackController::SetScene(const Ptr<Scene>& scene) {
    PlaybackStateSignal::Raise();
    Ptr<PlaybackController> top = GetTopParent();
    WeakPointerID* weak = nullptr;
    if (scene && smSceneHooks.mpAsWeak != nullptr) weak = smSceneHooks.mpAsWeak(scene.get());
    top->mpOwnerScene = weak;
}

Ptr<Scene> PlaybackController::GetScene() const {
    Ptr<PlaybackController> top = GetTopParent();
    WeakPointerID* weak = top->mpOwnerScene.get();
    if (weak == nullptr || smSceneHooks.mpFromWeak == nullptr) return nullptr;
    return Ptr<Scene>(smSceneHooks.mpFromWeak(weak));
}

// Reflection ----------------------------------------------------------------------------------------------

void PlaybackController::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PlaybackController>(
        d, {}, META_MEMBER(PlaybackController, mName, 0), META_MEMBER(PlaybackController, mLength, 0),
        META_MEMBER(PlaybackController, mTime, 0), META_MEMBER(PlaybackController, mTimeScale, 0),
        META_MEMBER(PlaybackController, mContribution, 0), META_MEMBER(PlaybackController, mSoundVolume, 0),
        META_MEMBER(PlaybackController, mAdditiveMix, 0), META_MEMBER(PlaybackController, mFlags, 0),
        META_MEMBER(PlaybackController, mLoops, 0), META_MEMBER(PlaybackController, mPriority, 0),
        MetaOp{eMetaOpScriptLock, &PlaybackController::MetaOperation_ScriptLock},
        MetaOp{eMetaOpScriptUnlock, &PlaybackController::MetaOperation_ScriptUnlock},
        MetaOp{eMetaOpGetObjectName, &PlaybackController::MetaOperation_GetObjectName});
}

MetaOpResult PlaybackController::MetaOperation_ScriptLock(void* object, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void*) {
    if (object != nullptr) static_cast<PlaybackController*>(object)->ScriptLock();
    return eMetaOpResultSuccess;
}

MetaOpResult PlaybackController::MetaOperation_ScriptUnlock(void* object, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void*) {
    if (object != nullptr) static_cast<PlaybackController*>(object)->ScriptUnlock();
    return eMetaOpResultSuccess;
}

MetaOpResult PlaybackController::MetaOperation_GetObjectName(void*, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<String*>(userData) = "Controller";
    return eMetaOpResultSuccess;
}
