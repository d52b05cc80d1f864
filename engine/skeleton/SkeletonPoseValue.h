#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "containers/DCArray.h"
#include "foundation/math/Transform.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"
#include "skeleton/SkeletonPose.h"

class Skeleton;

// The animated pose of a whole skeleton: named bones and keys holding one transform per bone. Its bones are
// matched against the skeleton of the record it computes into when that skeleton (or the controller's
// mirroring) differs from the last match, so one value serves every skeleton naming the same bones.
class SkeletonPoseValue : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "SkeletonPoseValue";

    struct BoneEntry {
        static constexpr char kMetaTypeName[] = "SkeletonPoseValue::BoneEntry";
        Symbol mName;
        uint32_t mFlags = 0;
        int32_t mSkeletonIndex = -1;  // in the skeleton last matched against; -1 when not found
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    struct Sample {
        static constexpr char kMetaTypeName[] = "SkeletonPoseValue::Sample";
        float mTime = 0.0f;
        float mRecipTimeToNextSample = 0.0f;
        DCArray<Transform> mValues;  // one per bone entry
        DCArray<int> mTangents;      // one tangent mode per bone entry (1: stepped)
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    DCArray<BoneEntry> mBones;
    DCArray<Sample> mSamples;
    Skeleton* mpResolvedSkeleton = nullptr;
    bool mResolvedMirrored = false;

    SkeletonPoseValue() = default;
    SkeletonPoseValue(const SkeletonPoseValue&) = default;
    SkeletonPoseValue& operator=(const SkeletonPoseValue&) = default;
    ~SkeletonPoseValue() override = default;

    MetaClassDescription* GetValueClassDescription() override;
    // Writes the pose at `time` into the bones of the ComputedValue<SkeletonPose> `out` that the value animates
    // and the caller wants (input weight above 0): between two keys translations move linearly and rotations
    // by normalised interpolation, a stepped bone holds its key. Each written bone's contribution is its entry
    // of `contributions` (null: 1); additive values go to the additive pose.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    bool IsPoseValue() override { return true; }
    float GetMinTime() override;
    float GetMaxTime() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Matches the bone entries against `skeleton` (mirrored: each bone drives its mirror bone when it has
    // one) unless they were last matched against the same skeleton and mode.
    void ResolveBones(Skeleton* skeleton, bool mirrored);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Gathers bone values (homogenous ones, flag 0x200) into one whole-pose value (type code 8, "SkeletonPose").
// Additive bone values are kept in their own part, and the compound then counts as additive itself. The bone
// values are not owned: the animation listing them outlives the compound.
class SkeletonPoseCompoundValue : public AnimationValueInterfaceBase {
public:
    static constexpr char kMetaTypeName[] = "SkeletonPoseCompoundValue";

    SkeletonPoseCompoundValue();
    ~SkeletonPoseCompoundValue() override = default;

    // From the shared pool of blocks of its size ("SkeletonPoseCompoundValue"), the general heap beyond it.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // Adds a bone value with a weight. False, with a message, for a value that is not homogenous; true but
    // nothing kept for a weight of 1e-5 or less or a bone name already held.
    bool AddSkeletonValue(AnimationValueInterfaceBase* value, float weight);
    int GetNumValues() const { return static_cast<int>(mValues.size()); }
    // The animation the bone values come from, named in the message about values that are not homogenous.
    void SetAnimationName(const Symbol& name) { mAnimationName = name; }

    MetaClassDescription* GetValueClassDescription() override;
    // Computes each bone value at its skeleton entry of `out` (a ComputedValue<SkeletonPose>), scaled by its
    // weight and the bone's entry of `contributions` (null: 1); bones the caller does not want are skipped.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    bool IsPoseValue() override { return true; }
    float GetMinTime() override;
    float GetMaxTime() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    struct BoneValue {
        AnimationValueInterfaceBase* mpValue;
        float mWeight;
        int32_t mIndex;  // in mpSkeleton; -1 when the bone is not there
        bool mAdditive;
    };
    std::vector<BoneValue> mValues;
    Skeleton* mpSkeleton = nullptr;  // what mIndex was matched against
    Symbol mAnimationName;
};
