#pragma once

#include <cstdint>

#include "acting/ActingEnum.h"
#include "acting/ActingOverridablePropOwner.h"
#include "animation/AnimOrChore.h"
#include "containers/DCArray.h"
#include "foundation/UID.h"
#include "foundation/text/String.h"

// Described by the style-guide merge; palette classes, palettes and resources only pass it on.
class MergeInGuideInfo;

// One animation or chore of a palette. Its acting values inherit from its palette's.
class ActingResource : public ActingOverridablePropOwner {
public:
    static constexpr char kMetaTypeName[] = "ActingResource";

    AnimOrChore mResource;
    // Bit 0: picked in the current shuffle cycle.
    int32_t mShuffleFlags = 0;

    ActingResource() = default;
    explicit ActingResource(Handle<PropertySet>& runtimeParent) : ActingOverridablePropOwner(runtimeParent) {}
    ActingResource(const ActingResource& other) = default;
    ~ActingResource() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // The values onto `target` under `newParent`, then a copy of the reference.
    void DuplicateSelf(ActingResource& target, Handle<PropertySet> newParent, const MergeInGuideInfo* mergeInfo) const;

    // Base part "Baseclass_ActingOverridablePropOwner", member mResource; the default serializer stores it.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A named pool of acting resources with its timing: when it is active, the time between actions, the
// delay before the first, spill-out buffers, the latest start offset and what these offsets are measured
// from, and whether actions may overrun. It belongs to a palette group of its class by the group's id,
// owns its resources, and picks them in shuffled order without repeats within a cycle.
class ActingPalette : public ActingOverridablePropOwner, public UID::Owner {
public:
    static constexpr char kMetaTypeName[] = "ActingPalette";

    using EnumActiveDuring = ActingEnum<ActingEnumTags::ActiveDuring>;
    using EnumEndRelativeTo = ActingEnum<ActingEnumTags::EndRelativeTo>;
    using EnumEndOffsetRelativeTo = ActingEnum<ActingEnumTags::EndOffsetRelativeTo>;
    using EnumOverrun = ActingEnum<ActingEnumTags::Overrun>;
    enum ActiveDuring : int32_t { always = 1, talking = 2, listening = 3 };
    enum EndRelativeTo : int32_t { beginning = 1, end = 2, transition = 3 };
    enum EndOffsetRelativeTo : int32_t { langres = 1, mood = 2, both = 3 };
    enum Overrun : int32_t { disallowed = 0, allowed = 1 };
    // Bit of mFlags, set whenever the palette is stored.
    static constexpr int32_t eStored = 1;

    TRange<float> mTimeBetweenActions{2.0f, 10.0f};
    String mName;
    TRange<float> mFirstActionDelayRange;
    TRange<float> mSpilloutBufPreRange;
    TRange<float> mSpilloutBufPostRange;
    TRange<float> mLatestStartOffsetRange;
    EnumEndRelativeTo mFirstActionEndRel{beginning};
    EnumEndOffsetRelativeTo mEndOffsetRel{langres};
    EnumEndOffsetRelativeTo mLatestStartOffsetRel{langres};
    int32_t mLastShuffleIndex = -1;
    EnumActiveDuring mActiveDuring{talking};
    DCArray<ActingResource*> mResourcePtrs;
    int32_t mGroupMembershipUID = UID::Generator::UninitUID();
    Flags mFlags;
    EnumOverrun mOverrunAllowed{disallowed};
    EnumOverrun mMoodOverrunAllowed{disallowed};
    bool mDisableAct = false;
    int32_t mJunket = 1;

    ActingPalette();
    explicit ActingPalette(int32_t groupMembershipUID);
    // Every field, the id included; the resources are copies of their own (parented to this palette's
    // values), so the two palettes never share one.
    ActingPalette(const ActingPalette& other);
    ActingPalette& operator=(const ActingPalette&) = delete;
    ~ActingPalette() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // The construction values (name, ranges, modes, mJunket) and the first-action delay from the talking
    // preferences when the master preferences are there.
    void Init();

    // A new resource parented to this palette's values, naming `name` of `type` (an empty reference for a
    // null type).
    ActingResource* AddResource(const Symbol& name, const MetaClassDescription* type);
    // Deletes every resource naming `name`; the others keep their order.
    void RemoveResource(const Symbol& name);
    bool HasResource(const Symbol& name) const;
    ActingResource* FindResource(const Symbol& name) const;
    // True when some resource names an animation or chore that loads.
    bool HasValidEntries() const;

    // A random index among the resources not picked in this cycle (a new cycle never starts with the last
    // pick); when all are picked the marks are cleared first. -1 for a palette without resources.
    int GetShuffledIndex();
    void MarkShuffleIndex(int index);
    void ShuffleReset();
    // The first-action delay from the preferences of `mode` (0..0 for another mode); nothing without the
    // master preferences.
    void ResetFirstActionDelay(EnumActiveDuring mode);

    // Copies this palette onto `target` with a fresh id from `ids`; the target keeps its mFlags,
    // mDisableAct and mJunket and gets copies of the resources parented to its values.
    void DuplicateSelf(ActingPalette& target, UID::Generator& ids, Handle<PropertySet> newParent,
                       const MergeInGuideInfo* mergeInfo) const;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The members the default way, then the resource count and the resources.
    META_DECLARE_OPERATION(SerializeAsync);
    // The values' main pass, then each resource's, re-parented to this palette.
    META_DECLARE_OPERATION(SerializeMain);
    // Every resource's reference asked; success when all succeed.
    META_DECLARE_OPERATION(LoadDependentResources);

    // The least bytes one stored resource takes, for the count check of a read.
    static constexpr uint32_t kMinStoredResourceBytes = 8;

private:
    void DeleteResources();
};

inline void PtrModifyRefCount(ActingPalette*, int) {}
