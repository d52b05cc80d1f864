#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "foundation/math/Transform.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Skeleton;
class TransitionMap;

// The transforms of a whole skeleton, one per entry, laid out for four bones at a time: each block of four
// bones holds 28 floats, tx[4] ty[4] tz[4] qx[4] qy[4] qz[4] qw[4]; bone i sits in block i / 4, lane i % 4.
// The pose does not own its floats.
struct SkeletonPose {
    static constexpr char kMetaTypeName[] = "SkeletonPose";
    static constexpr int kBonesPerBlock = 4;
    static constexpr int kFloatsPerBlock = 28;

    float* mpBlocks = nullptr;

    // The bone count rounded up to whole blocks.
    static constexpr int PaddedBoneCount(int bones) { return (bones + 3) & ~3; }
    static constexpr int FloatCount(int bones) { return PaddedBoneCount(bones) / kBonesPerBlock * kFloatsPerBlock; }
    // The float of component c (0..6: tx ty tz qx qy qz qw) of bone `bone`.
    static constexpr int FloatIndex(int bone, int component) {
        return bone / kBonesPerBlock * kFloatsPerBlock + component * kBonesPerBlock + bone % kBonesPerBlock;
    }

    void GetTransform(Transform& out, int bone) const;
    void SetTransform(int bone, const Transform& transform);

    // No members; CreateAnimMixer (7) is installed at start-up.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// What a whole-pose computation writes: the pose and an additive pose over the skeleton's entries (padded to
// whole blocks), the weight the caller wants of each bone (0 or less: not wanted), the contribution the
// computation gave each bone and each bone's additive contribution, and a summary state. The record owns its
// floats; Allocate sizes them once per skeleton, after which computing into it allocates nothing.
template <>
struct ComputedValue<SkeletonPose> {
    enum ContributionState : int32_t { eContributesNothing = 0, eContributesFully = 1, eContributesPartly = 2 };

    float* mpPoseBlocks = nullptr;
    float* mpAdditivePoseBlocks = nullptr;
    float* mpInputBoneWeights = nullptr;
    float* mpOutputBoneContributions = nullptr;
    float* mpAdditiveBoneContributions = nullptr;
    int32_t mBoneCount = 0;  // the skeleton's entry count padded to a multiple of 4
    int32_t mContributionState = eContributesNothing;
    Skeleton* mpSkeleton = nullptr;

    ComputedValue() = default;
    ComputedValue(const ComputedValue& other) { *this = other; }
    ComputedValue& operator=(const ComputedValue& other);

    // Sizes the record for `skeleton` (null: no bones): identity poses, input weights 1, contributions 0.
    void Allocate(Skeleton* skeleton);
    // Identity poses, contributions 0, state 0; the input weights stay.
    void Reset();
    // Contributions 0 and state 0 only: what the poses hold for bones without contribution is not read.
    void ResetContributions();
    SkeletonPose Pose() const { return SkeletonPose{mpPoseBlocks}; }
    SkeletonPose AdditivePose() const { return SkeletonPose{mpAdditivePoseBlocks}; }
    // The number of skeleton entries (unpadded).
    int EntryCount() const { return mEntryCount; }

    // Each of the five arrays starts on a 64-byte line of the record's storage, so that whole-register loads
    // and stores of them never straddle two lines, wherever the heap placed the record.
    static constexpr size_t kArrayAlignment = 64;

private:
    // Floats of the storage handed out 64-byte aligned.
    struct StorageAllocator {
        using value_type = float;
        template <class U>
        struct rebind {
            using other = StorageAllocator;
        };
        static float* allocate(size_t n) {
            return static_cast<float*>(::operator new(n * sizeof(float), std::align_val_t(kArrayAlignment)));
        }
        static void deallocate(float* p, size_t) { ::operator delete(p, std::align_val_t(kArrayAlignment)); }
        bool operator==(const StorageAllocator&) const { return true; }
    };
    std::vector<float, StorageAllocator> mStorage;
    int32_t mEntryCount = 0;
    void Point();
};

// Mixes the whole-pose values of one skeleton. Bone values (type codes 3 and 9) of one controller are
// gathered into one SkeletonPoseCompoundValue per controller and additive bit, so that a pose is computed
// per controller, not per bone; whole-pose values (type code 8) are entries of their own.
//
// Computing blends the active entries by controller priority, per bone: the entries of one priority are
// averaged by their bone contributions, and each priority covers what lies below it by its largest
// contribution; additive entries are applied on top, weakened by what the priorities above them hold
// back. The bone contributions an entry computes with are the caller's, times the entry's controller
// contribution, remapped through the entry's transition map (RemapBoneContribution).
template <>
class AnimationMixer<SkeletonPose> : public AnimationMixerBase {
public:
    AnimationMixer() = default;
    AnimationMixer(const AnimationMixer&) = delete;
    AnimationMixer& operator=(const AnimationMixer&) = delete;
    ~AnimationMixer() override = default;

    MetaClassDescription* GetValueClassDescription() override;
    void AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                  const Handle<TransitionMap>& transitionMap, const float* contributions, int unused) override;
    // `out` is a ComputedValue<SkeletonPose> sized for its skeleton; `contributions` one per entry (null: 1).
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Scales `contributions` (one per skeleton entry) by the remapper the entry's transition map gives each
    // bone: of the map's groups the bone belongs to by at least 0.5 (its resource-group membership), the one
    // of highest priority. Bones in no such group keep their contribution. Nothing without a map.
    static void RemapBoneContribution(HandleBase& transitionMap, const Skeleton& skeleton, float* contributions);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// How the pose mixer reaches transition maps, whose type lives with the chores above this folder. The
// chores fill these when statically initialised; until then no map remaps anything.
struct SkeletonTransitionHooks {
    // Calls `visit` for each group of the map with its name, priority and remapper (opaque); false when
    // the map cannot be loaded.
    using GroupVisitor = void (*)(void* context, const String& group, int32_t priority, void* remapper);
    using VisitGroups = bool (*)(HandleBase& map, GroupVisitor visit, void* context);
    // The remapper's value at x.
    using Remap = float (*)(void* remapper, float x);
    static constinit inline VisitGroups spVisitGroups = nullptr;
    static constinit inline Remap spRemap = nullptr;
};
