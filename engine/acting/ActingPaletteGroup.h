#pragma once

#include <cstdint>

#include "acting/ActingEnum.h"
#include "animation/AnimOrChore.h"
#include "containers/List.h"
#include "foundation/UID.h"
#include "foundation/text/String.h"

class MergeInGuideInfo;

// One mood of a palette class: its idle, talking idle and mumble-mouth animations, the transitions into and
// out of it, named transitions, its weight in the class's random choice and its idle-transition settings.
// Palettes belong to a group by its id (UID::Owner).
class ActingPaletteGroup : public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "ActingPaletteGroup";

    using EnumIdleTransition = ActingEnum<ActingEnumTags::IdleTransition>;
    enum IdleTransition : int32_t { transitionLinear = 1, transitionEaseInOut = 2, transitionUnused = 3 };
    // An override between these bounds (inclusive) counts as -1, no override.
    static constexpr float kUnsetLow = -1.000001f;
    static constexpr float kUnsetHigh = -0.999999f;
    // The idle transition time without an override or a preference.
    static constexpr float kDefaultIdleTransitionTime = 0.5f;

    // A named transition of the group, performed by an animation or chore.
    class ActingPaletteTransition {
    public:
        static constexpr char kMetaTypeName[] = "ActingPaletteGroup::ActingPaletteTransition";

        AnimOrChore mTransitionIn;
        String mTransition;
        float mCenterOffset = 0.0f;
        float mPreDelay = 0.2f;
        float mPostDelay = 0.2f;
        float mFadeTime = 0.4f;

        ActingPaletteTransition() = default;
        ActingPaletteTransition(const ActingPaletteTransition& other) = default;
        // Copies; the source is left as it was.
        ActingPaletteTransition(ActingPaletteTransition&& other) : ActingPaletteTransition(other) {}
        ActingPaletteTransition& operator=(const ActingPaletteTransition& other) = default;

        // Members mTransition, mTransitionIn, mCenterOffset, mPreDelay, mPostDelay, mFadeTime.
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    String mName{"New Palette Group"};
    AnimOrChore mIdle;
    AnimOrChore mTalkingIdle;
    AnimOrChore mMumbleMouth;
    float mWeight = 1.0f;
    float mIdleTransitionTimeOverride = -1.0f;
    EnumIdleTransition mIdleTransitionKind{transitionLinear};
    List<ActingPaletteTransition> mTransitions;
    AnimOrChore mTransitionIn;
    AnimOrChore mTransitionOut;
    float mRandomAutoMin = 0.0f;
    float mRandomAutoMax = 0.0f;

    ActingPaletteGroup() = default;
    // Every member, the id included; the transitions in nodes of the copy's own.
    ActingPaletteGroup(const ActingPaletteGroup& other);
    ActingPaletteGroup& operator=(const ActingPaletteGroup& other);
    ~ActingPaletteGroup() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // target = this (the merge information is not used).
    void DuplicateSelf(ActingPaletteGroup& target, const MergeInGuideInfo* mergeInfo) const;
    // The override when it is set and not negative (usedDefault false); otherwise the preference "Style Idle
    // Transition Time", else 0.5 (usedDefault true).
    float GetIdleTransitionTime(bool& usedDefault) const;

    // Stored by the default serializer in the order: base, mName, mIdle, mTalkingIdle, mMumbleMouth, mWeight,
    // mTransitionIn, mTransitionOut, mTransitions, mIdleTransitionTimeOverride, mIdleTransitionKind,
    // mRandomAutoMin, mRandomAutoMax.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // The least bytes one stored group takes, for the count check of a read.
    static constexpr uint32_t kMinStoredGroupBytes = 16;
};

inline void PtrModifyRefCount(ActingPaletteGroup*, int) {}
