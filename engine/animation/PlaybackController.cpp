#include "animation/PlaybackController.h"

#include <algorithm>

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

PlaybackController::PlaybackController() {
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
    // Leaving the parent: unlink from its children (from the head, or after the sibling pointing here).
    if (PlaybackController* parent = mpParent.get()) {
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
        mpNextSibling = nullptr;
        mpParent = nullptr;
    }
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

void PlaybackController::GarbageCollect() {
    for (;;) {
        int deleted = 0;
        PlaybackController* controller = msPlaybackControllerList.mpHead;
        while (controller != nullptr) {
            PlaybackController* next = controller->mpNextInList;
            if (controller->mRefCount.load(std::memory_order_acquire) == 0) {
                delete controller;
                ++deleted;
                // A deletion may have unlinked the controller read as next (it released references that the
                // deleted one held, but only a sweep deletes): the list stays valid, `next` is still linked.
            }
            controller = next;
        }
        if (deleted == 0) break;
    }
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
    if (!IsActive()) DoActivated(true);
    mFlags.mFlags = (mFlags.mFlags & ~ePaused) | eJustStarted;
}

void PlaybackController::Stop() {
    mFlags.mFlags &= ~(ePaused | eJustStarted);
    if (IsActive()) DoActivated(false);
}

void PlaybackController::DoActivated(bool on) {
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
    // Callbacks may drop every other reference: this one keeps the controller's count up meanwhile (only the
    // sweep deletes, so the object itself stays valid either way).
    if (IsActive()) DoActivated(false);
    mCompletedCallbacks.Call(this, MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription());
    mFlags.mFlags |= eCompleted;
}

void PlaybackController::DoPlaybackEndAndComplete() {
    DoPlaybackEnd();
    DoPlaybackCompleted();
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
    if (priority == mPriority) return;
    const int old = mPriority;
    mPriority = priority;
    for (AnimationMixerValueInfo* entry = mpFirstMixedValue; entry != nullptr; entry = entry->mpNextForController)
        entry->UpdatePriority(old, priority);
}

void PlaybackController::SetAdditiveMix(float mix) {
    if (mix == mAdditiveMix) return;
    const float old = mAdditiveMix;
    mAdditiveMix = mix;
    for (AnimationMixerValueInfo* entry = mpFirstMixedValue; entry != nullptr; entry = entry->mpNextForController)
        entry->UpdateAdditiveMix(old, mix);
}

void PlaybackController::_SetCachedContribution(float contribution, bool toMixers) {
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
    if (contribution == mCachedMixerContribution) return;
    const float old = mCachedMixerContribution;
    mCachedMixerContribution = contribution;
    NotifyContribution(old, contribution);
}

void PlaybackController::_SetCachedActive(bool on, bool force) {
    if (!force && on == IsActive()) return;
    if (on)
        mFlags.mFlags |= eActive;
    else
        mFlags.mFlags &= ~eActive;
    for (PlaybackController* child = mpFirstChild.get(); child != nullptr; child = child->mpNextSibling.get())
        child->_SetCachedActive(on, force);
    _SetCachedMixerContribution(on ? mCachedContribution : 0.0f);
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
        MetaOp{eMetaOpGetObjectName, &PlaybackController::MetaOperation_GetObjectName});
}

MetaOpResult PlaybackController::MetaOperation_GetObjectName(void*, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<String*>(userData) = "Controller";
    return eMetaOpResultSuccess;
}
