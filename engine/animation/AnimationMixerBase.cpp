#include "animation/AnimationMixerBase.h"

#include <cstdlib>

#include "animation/PlaybackController.h"
#include "animation/ResourceGroupInfo.h"
#include "foundation/memory/GPool.h"
#include "foundation/memory/Memory.h"
#include "foundation/memory/MemoryPools.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"

GPool* const AnimationMixerValueInfo::smMyGPool =
    &MemoryPools::GetClassPool(MemoryPools::eAnimationMixerValueInfo);
GPool* const AnimationMixerBase::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eAnimationMixerBase);

static_assert(sizeof(AnimationMixerValueInfo) <= MemoryPools::kAnimationMixerValueInfoBlockSize,
              "an entry fits one block of its class pool");
static_assert(sizeof(AnimationMixerBase) <= MemoryPools::kAnimationMixerBaseBlockSize,
              "the mixer base fits one block of the mixer pool");

namespace {

constexpr float kActiveContribution = 1e-5f;

// The entry's value when it is a mixer (null otherwise).
AnimationMixerBase* NestedMixer(const AnimationMixerValueInfo* entry) {
    return entry->mpValue != nullptr ? entry->mpValue->CastToMixer() : nullptr;
}

}  // namespace

// Entries -------------------------------------------------------------------------------------------------

AnimationMixerValueInfo::~AnimationMixerValueInfo() {
    if (mpValue != nullptr) {
        if (AnimationMixerBase* nested = mpValue->CastToMixer()) nested->mpParent = nullptr;
        if (mpValue->mFlags & AnimationValueInterfaceBase::eOwnedByEntry) delete mpValue;
        mpValue = nullptr;
    }
    mTransitionMap.Clear();
    if (mpController != nullptr) {
        PtrModifyRefCount(mpController, -1);
        mpController = nullptr;
    }
}

void* AnimationMixerValueInfo::operator new(std::size_t size) noexcept {
    if (size > static_cast<std::size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "AnimationMixerValueInfo");
}

void AnimationMixerValueInfo::operator delete(void* block) noexcept {
    if (block != nullptr) smMyGPool->Free(block);
}

void AnimationMixerValueInfo::UpdateContribution(float old, float now) {
    if ((old < kActiveContribution) != (now < kActiveContribution) && mpMixer != nullptr) mpMixer->SetDirty();
}

void AnimationMixerValueInfo::UpdatePriority(int, int) {
    if (mpMixer != nullptr) mpMixer->SetDirty();
}

void AnimationMixerValueInfo::UpdateAdditiveMix(float old, float now) {
    if ((old < 1.0f) != (now < 1.0f) && mpMixer != nullptr) mpMixer->SetDirty();
}

// Mixer life cycle ----------------------------------------------------------------------------------------

AnimationMixerBase::~AnimationMixerBase() {
    AnimationMixerValueInfo* active = mpActiveFirst;
    AnimationMixerValueInfo* inactive = mpInactiveFirst;
    mpActiveFirst = mpActiveLast = mpInactiveFirst = mpInactiveLast = nullptr;
    mActiveCount = mInactiveCount = 0;
    FreeEntries(active);
    FreeEntries(inactive);
    mpParent = nullptr;
}

void AnimationMixerBase::FreeEntries(AnimationMixerValueInfo* first) {
    while (first != nullptr) {
        AnimationMixerValueInfo* next = first->mpNext;
        first->mpPrev = first->mpNext = nullptr;
        if (first->mpController != nullptr) first->mpController->RemoveMixedValue(first);
        delete first;
        first = next;
    }
}

void* AnimationMixerBase::operator new(std::size_t size) noexcept {
    if (size <= static_cast<std::size_t>(smMyGPool->GetBlockSize()))
        return smMyGPool->Alloc(static_cast<unsigned long>(size), "AnimationMixer");
    return std::malloc(size);
}

void AnimationMixerBase::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    if (!smMyGPool->Free(block)) std::free(block);
}

// Adding and removing -------------------------------------------------------------------------------------

void AnimationMixerBase::AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                                  const Handle<TransitionMap>& transitionMap, const float* contributions,
                                  int unused) {
    AddValueBase(controller, value, transitionMap, contributions, unused);
}

void AnimationMixerBase::AddValueBase(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                                      const Handle<TransitionMap>& transitionMap, const float* contributions,
                                      int) {
    if (controller == nullptr || !value) return;
    auto* entry = new AnimationMixerValueInfo();
    if (entry == nullptr) return;
    entry->mpMixer = this;
    PtrModifyRefCount(controller, 1);
    entry->mpController = controller;
    entry->mpValue = value.get();
    entry->mpContribution = contributions;
    entry->mTransitionMap = transitionMap;
    InitTransitionMap(entry->mTransitionMap);
    entry->mpPrev = nullptr;
    entry->mpNext = mpInactiveFirst;
    if (mpInactiveFirst != nullptr)
        mpInactiveFirst->mpPrev = entry;
    else
        mpInactiveLast = entry;
    mpInactiveFirst = entry;
    ++mInactiveCount;
    SetDirty();
    controller->AddMixedValue(entry);
    if (AnimationMixerBase* nested = value->CastToMixer()) nested->mpParent = this;
}

void AnimationMixerBase::UnlinkEntry(AnimationMixerValueInfo* entry, bool active) {
    AnimationMixerValueInfo*& first = active ? mpActiveFirst : mpInactiveFirst;
    AnimationMixerValueInfo*& last = active ? mpActiveLast : mpInactiveLast;
    if (entry->mpPrev != nullptr)
        entry->mpPrev->mpNext = entry->mpNext;
    else
        first = entry->mpNext;
    if (entry->mpNext != nullptr)
        entry->mpNext->mpPrev = entry->mpPrev;
    else
        last = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    --(active ? mActiveCount : mInactiveCount);
}

bool AnimationMixerBase::RemoveValue(PlaybackController* controller) {
    bool removedActive = false;
    bool removed = false;
    for (int list = 0; list < 2; ++list) {
        const bool active = list == 0;
        AnimationMixerValueInfo* entry = active ? mpActiveFirst : mpInactiveFirst;
        while (entry != nullptr) {
            AnimationMixerValueInfo* next = entry->mpNext;
            if (entry->mpController == controller) {
                UnlinkEntry(entry, active);
                if (controller != nullptr) controller->RemoveMixedValue(entry);
                delete entry;
                removed = true;
                removedActive = removedActive || active;
            }
            entry = next;
        }
    }
    if (removedActive) SetDirty();
    return removed;
}

AnimationMixerValueInfo* AnimationMixerBase::_FindMixerInfo(PlaybackController* controller, bool additive) {
    for (int list = 0; list < 2; ++list) {
        for (AnimationMixerValueInfo* entry = list == 0 ? mpActiveFirst : mpInactiveFirst; entry != nullptr;
             entry = entry->mpNext) {
            if (entry->mpController != controller) continue;
            const bool isAdditive = (entry->mpValue->GetFlags() & eAdditive) != 0;
            if (isAdditive == additive) return entry;
        }
    }
    return nullptr;
}

// Order ---------------------------------------------------------------------------------------------------

void AnimationMixerBase::SetDirty() {
    for (AnimationMixerBase* mixer = this; mixer != nullptr; mixer = mixer->mpParent) mixer->mFlags |= eMixerDirty;
}

void AnimationMixerBase::InsertActiveValue(AnimationMixerValueInfo* entry) {
    const int priority = entry->mpController->mPriority;
    AnimationMixerValueInfo* before = mpActiveFirst;
    while (before != nullptr && before->mpController->mPriority >= priority) before = before->mpNext;
    entry->mpNext = before;
    entry->mpPrev = before != nullptr ? before->mpPrev : mpActiveLast;
    if (entry->mpPrev != nullptr)
        entry->mpPrev->mpNext = entry;
    else
        mpActiveFirst = entry;
    if (before != nullptr)
        before->mpPrev = entry;
    else
        mpActiveLast = entry;
    ++mActiveCount;
}

void AnimationMixerBase::SortValues() {
    mFlags &= ~eMixerDirty;
    // One chain: the active list, then the inactive one.
    AnimationMixerValueInfo* chain = mpActiveFirst;
    if (mpActiveLast != nullptr)
        mpActiveLast->mpNext = mpInactiveFirst;
    else
        chain = mpInactiveFirst;
    mpActiveFirst = mpActiveLast = mpInactiveFirst = mpInactiveLast = nullptr;
    mActiveCount = mInactiveCount = 0;

    int32_t lowestAdditive = kNoAdditivePriority;
    bool sawAdditive = false;
    while (chain != nullptr) {
        AnimationMixerValueInfo* entry = chain;
        chain = chain->mpNext;
        entry->mpPrev = entry->mpNext = nullptr;
        if (AnimationMixerBase* nested = NestedMixer(entry)) {
            if (nested->mFlags & eMixerDirty) nested->SortValues();
        }
        PlaybackController* controller = entry->mpController;
        if ((entry->mpValue->mFlags & eInactive) != 0 || controller->mCachedMixerContribution < kActiveContribution) {
            entry->mpNext = mpInactiveFirst;
            if (mpInactiveFirst != nullptr)
                mpInactiveFirst->mpPrev = entry;
            else
                mpInactiveLast = entry;
            mpInactiveFirst = entry;
            ++mInactiveCount;
            continue;
        }
        InsertActiveValue(entry);
        if ((entry->mpValue->mFlags & eAdditive) != 0 || controller->mAdditiveMix < 1.0f) {
            if (controller->mPriority < lowestAdditive) lowestAdditive = controller->mPriority;
            sawAdditive = true;
        }
    }
    mLowestAdditivePriority = lowestAdditive;
    if (sawAdditive)
        mFlags |= eAdditive;
    else
        mFlags &= ~eAdditive;
    if (mActiveCount == 0)
        mFlags |= eInactive;
    else
        mFlags &= ~eInactive;
}

void AnimationMixerBase::SetAdditive(bool additive) {
    if (mFlags & eMixerDirty) SortValues();
    const int32_t before = mFlags;
    if (additive)
        mFlags |= eAdditive;
    else
        mFlags &= ~eAdditive;
    if (mFlags != before && mpParent != nullptr) mpParent->SetDirty();
}

void AnimationMixerBase::SetActive(bool active) {
    if (mFlags & eMixerDirty) SortValues();
    const int32_t before = mFlags;
    if (active)
        mFlags &= ~eInactive;
    else
        mFlags |= eInactive;
    if (mFlags != before && mpParent != nullptr) mpParent->SetDirty();
}

// Transition maps -----------------------------------------------------------------------------------------

namespace {

struct GroupPriorityLookup {
    PropertySet* mpGroups;
};

void SetGroupPriority(void* context, const String& group, int32_t* priority) {
    auto* lookup = static_cast<GroupPriorityLookup*>(context);
    const ResourceGroupInfo* info = lookup->mpGroups->GetKeyValuePtr<ResourceGroupInfo>(Symbol(group));
    *priority = info != nullptr ? info->mPriority : 0;
}

}  // namespace

void AnimationMixerBase::InitTransitionMap(HandleLock<TransitionMap>& map) {
    if (map.GetHandleObjectInfo() == nullptr || spVisitTransitionGroups == nullptr) return;
    Handle<PropertySet> groups;
    groups = ResourceAddress(String("anim_group_properties.prop"));
    PropertySet* set = groups.GetObject();
    if (set == nullptr) return;
    ApplyGroupPriorities(map, set);
}

void AnimationMixerBase::ApplyGroupPriorities(HandleBase& map, PropertySet* groups) {
    if (groups == nullptr || spVisitTransitionGroups == nullptr) return;
    GroupPriorityLookup lookup{groups};
    spVisitTransitionGroups(map, &SetGroupPriority, &lookup);
}

// Reflection ----------------------------------------------------------------------------------------------

void AnimationMixerBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimationMixerBase>(d,
                                     {.mpTypedOps = MetaClassDescription_Typed<AnimationMixerBase>::GetVirtualVTable()},
                                     META_BASE_CLASS(AnimationMixerBase, AnimationValueInterfaceBase));
}

MetaClassDescription* AnimationMixerBase::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<AnimationMixerBase>::GetMetaClassDescription();
}

// Free functions ------------------------------------------------------------------------------------------

void AnimationMixer_ClearOwnedValue(Ptr<AnimationValueInterfaceBase>& value) {
    AnimationValueInterfaceBase* object = value.get();
    if (object == nullptr) return;
    if (AnimationMixerBase* mixer = object->CastToMixer()) mixer->mpParent = nullptr;
    if (object->mFlags & AnimationValueInterfaceBase::eOwnedByEntry) {
        value = nullptr;
        delete object;
    }
}

int GameEngine_GetFastBufferMarker() { return Memory::GetTempBufferMarker(); }

void GameEngine_SetFastBufferMarker(int marker) { Memory::SetTempBufferMarker(marker); }
