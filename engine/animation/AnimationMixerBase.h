#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "resource/HandleBase.h"

class AnimationMixerBase;
class GPool;
class PlaybackController;
class PropertySet;
class TransitionMap;

// One entry of a mixer: a value played under a controller. Entries come from their own class pool and
// live in two intrusive lists at once: the mixer's active or inactive list and the controller's list of
// the entries it feeds.
class AnimationMixerValueInfo {
public:
    AnimationMixerValueInfo* mpPrev = nullptr;
    AnimationMixerValueInfo* mpNext = nullptr;
    AnimationMixerValueInfo* mpPrevForController = nullptr;
    AnimationMixerValueInfo* mpNextForController = nullptr;
    AnimationMixerBase* mpMixer = nullptr;
    PlaybackController* mpController = nullptr;  // counted
    AnimationValueInterfaceBase* mpValue = nullptr;
    HandleLock<TransitionMap> mTransitionMap;
    const float* mpContribution = nullptr;

    static GPool* const smMyGPool;

    AnimationMixerValueInfo() = default;
    AnimationMixerValueInfo(const AnimationMixerValueInfo&) = delete;
    AnimationMixerValueInfo& operator=(const AnimationMixerValueInfo&) = delete;
    // Clears the parent of a nested mixer, deletes a value it owns (0x4000), unlocks the transition map and
    // releases the controller.
    ~AnimationMixerValueInfo();

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // The controller's reports. Each marks the mixer and its ancestors dirty when the change can move the
    // entry between the lists or change its additive state: a contribution on one side of 1e-5 only, any
    // priority change, an additive mix on one side of 1 only.
    void UpdateContribution(float old, float now);
    void UpdatePriority(int old, int now);
    void UpdateAdditiveMix(float old, float now);
};

// What the mixers of every value type share: the entries, their order and the dirty mark. The active list
// runs from the highest controller priority down; entries of equal priority keep the order in which the
// sort met them. Mixers are sorted lazily, when a computation finds them dirty.
class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"AnimationMixerBase"};
    static constexpr int32_t kNoAdditivePriority = 9999999;
    static GPool* const smMyGPool;

    int32_t mInactiveCount = 0;
    AnimationMixerValueInfo* mpInactiveFirst = nullptr;
    AnimationMixerValueInfo* mpInactiveLast = nullptr;
    int32_t mActiveCount = 0;
    AnimationMixerValueInfo* mpActiveFirst = nullptr;
    AnimationMixerValueInfo* mpActiveLast = nullptr;
    AnimationMixerBase* mpParent = nullptr;
    int32_t mLowestAdditivePriority = kNoAdditivePriority;

    AnimationMixerBase() = default;
    AnimationMixerBase(const AnimationMixerBase&) = delete;
    AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
    // Detaches every entry from its controller and frees it, then clears the parent link.
    ~AnimationMixerBase() override;

    // Every mixer comes from the mixer pool when it fits a block (the general heap otherwise).
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    AnimationMixerBase* CastToMixer() override { return this; }
    void AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                  const Handle<TransitionMap>& transitionMap, const float* contributions, int unused) override;
    // Removes every entry the controller feeds; true when there was one. Only the loss of an active entry
    // makes the mixer dirty.
    bool RemoveValue(PlaybackController* controller) override;

    // A new entry, inactive until the next sort. A null value or controller adds nothing.
    void AddValueBase(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                      const Handle<TransitionMap>& transitionMap, const float* contributions, int unused);
    // The first entry (active list first) of the controller whose value's additive bit equals `additive`.
    AnimationMixerValueInfo* _FindMixerInfo(PlaybackController* controller, bool additive);
    // Marks this mixer and every mixer above it dirty.
    void SetDirty();
    // Re-files every entry (see the class comment) and recomputes 0x1, 0x10000 and the lowest additive
    // priority.
    void SortValues();
    // Inserts an unlinked entry before the first active entry of lower controller priority.
    void InsertActiveValue(AnimationMixerValueInfo* entry);
    // Set 0x10000 / clear 0x1 (true) or the opposite; only a change marks the ancestors dirty.
    void SetAdditive(bool additive);
    void SetActive(bool active);

    // Fills the unstored priorities of a transition map's groups from "anim_group_properties.prop". The
    // map's type belongs to the chores: until its code installs spVisitTransitionGroups this does nothing.
    static void InitTransitionMap(HandleLock<TransitionMap>& map);
    // The priority of each group of the map: its ResourceGroupInfo's in `groups` (parents searched), 0 for
    // a group the set lacks.
    static void ApplyGroupPriorities(HandleBase& map, PropertySet* groups);
    // Calls `visit` with the group name and the priority slot of each entry of the map, in key order;
    // false when the map cannot be loaded.
    using TransitionGroupVisitor = void (*)(void* context, const String& group, int32_t* priority);
    using TransitionGroupWalk = bool (*)(HandleBase& map, TransitionGroupVisitor visit, void* context);
    static constinit inline TransitionGroupWalk spVisitTransitionGroups = nullptr;

    // The preference that mirrors the values of mirrored controllers outside skeletons (the engine's
    // preferences, core/GameEnginePrefs.cpp, point it at theirs when statically initialised); null reads as
    // off.
    static constinit inline const bool* spMirrorNonSkeletalAnimations = nullptr;

    // Members "Baseclass_AnimationValueInterfaceBase"; the six-slot table.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

private:
    void UnlinkEntry(AnimationMixerValueInfo* entry, bool active);
    void FreeEntries(AnimationMixerValueInfo* first);
};

// A Ptr to a mixer does not own it.
inline void PtrModifyRefCount(AnimationMixerBase*, int) {}

// Clears the parent of a mixer value, then deletes a value its holder owns (0x4000), nulling the pointer.
void AnimationMixer_ClearOwnedValue(Ptr<AnimationValueInterfaceBase>& value);

// The calling thread's temporary-buffer marker, read and restored around scratch use.
int GameEngine_GetFastBufferMarker();
void GameEngine_SetFastBufferMarker(int marker);
