#include "skeleton/SkeletonPose.h"

#include <algorithm>
#include <cstring>

#include "animation/PlaybackController.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonPoseValue.h"

// SkeletonPose ------------------------------------------------------------------------------------------------

void SkeletonPose::GetTransform(Transform& out, int bone) const {
    const float* b = mpBlocks + bone / kBonesPerBlock * kFloatsPerBlock + bone % kBonesPerBlock;
    out.mTrans = Vector3(b[0], b[4], b[8]);
    out.mRot = Quaternion(b[12], b[16], b[20], b[24]);
}

void SkeletonPose::SetTransform(int bone, const Transform& transform) {
    float* b = mpBlocks + bone / kBonesPerBlock * kFloatsPerBlock + bone % kBonesPerBlock;
    b[0] = transform.mTrans.x;
    b[4] = transform.mTrans.y;
    b[8] = transform.mTrans.z;
    b[12] = transform.mRot.x;
    b[16] = transform.mRot.y;
    b[20] = transform.mRot.z;
    b[24] = transform.mRot.w;
}

// ComputedValue<SkeletonPose> ---------------------------------------------------------------------------------

namespace {

// Floats of one array of the record rounded up to whole 64-byte lines.
constexpr size_t SpLineFloats(size_t floats) {
    constexpr size_t line = ComputedValue<SkeletonPose>::kArrayAlignment / sizeof(float);
    return (floats + line - 1) / line * line;
}

void FillIdentity(float* blocks, int paddedBones) {
    std::fill(blocks, blocks + SkeletonPose::FloatCount(paddedBones), 0.0f);
    for (int block = 0; block < paddedBones / SkeletonPose::kBonesPerBlock; ++block)
        std::fill_n(blocks + block * SkeletonPose::kFloatsPerBlock + 24, 4, 1.0f);
}

}  // namespace

void ComputedValue<SkeletonPose>::Point() {
    float* at = mStorage.empty() ? nullptr : mStorage.data();
    const size_t pose = SpLineFloats(static_cast<size_t>(SkeletonPose::FloatCount(mBoneCount)));
    const size_t bones = SpLineFloats(static_cast<size_t>(mBoneCount));
    mpPoseBlocks = at;
    mpAdditivePoseBlocks = at != nullptr ? at + pose : nullptr;
    mpInputBoneWeights = at != nullptr ? at + 2 * pose : nullptr;
    mpOutputBoneContributions = at != nullptr ? mpInputBoneWeights + bones : nullptr;
    mpAdditiveBoneContributions = at != nullptr ? mpOutputBoneContributions + bones : nullptr;
}

ComputedValue<SkeletonPose>& ComputedValue<SkeletonPose>::operator=(const ComputedValue& other) {
    if (this == &other) return *this;
    mStorage = other.mStorage;
    mBoneCount = other.mBoneCount;
    mEntryCount = other.mEntryCount;
    mContributionState = other.mContributionState;
    mpSkeleton = other.mpSkeleton;
    Point();
    return *this;
}

void ComputedValue<SkeletonPose>::Allocate(Skeleton* skeleton) {
    mpSkeleton = skeleton;
    mEntryCount = skeleton != nullptr ? skeleton->GetNumEntries() : 0;
    mBoneCount = SkeletonPose::PaddedBoneCount(mEntryCount);
    mStorage.assign(2 * SpLineFloats(static_cast<size_t>(SkeletonPose::FloatCount(mBoneCount))) +
                        3 * SpLineFloats(static_cast<size_t>(mBoneCount)),
                    0.0f);
    Point();
    if (mpInputBoneWeights != nullptr) std::fill_n(mpInputBoneWeights, mBoneCount, 1.0f);
    Reset();
}

void ComputedValue<SkeletonPose>::Reset() {
    mContributionState = eContributesNothing;
    if (mBoneCount == 0) return;
    FillIdentity(mpPoseBlocks, mBoneCount);
    FillIdentity(mpAdditivePoseBlocks, mBoneCount);
    std::fill_n(mpOutputBoneContributions, mBoneCount, 0.0f);
    std::fill_n(mpAdditiveBoneContributions, mBoneCount, 0.0f);
}

void ComputedValue<SkeletonPose>::ResetContributions() {
    mContributionState = eContributesNothing;
    if (mBoneCount == 0) return;
    std::fill_n(mpOutputBoneContributions, mBoneCount, 0.0f);
    std::fill_n(mpAdditiveBoneContributions, mBoneCount, 0.0f);
}

// AnimationMixer<SkeletonPose> --------------------------------------------------------------------------------

namespace {

struct RemapChoice {
    const Map<String, float>* mpMembership;
    int32_t mBestPriority;
    void* mpBest;
};

void ConsiderGroup(void* context, const String& group, int32_t priority, void* remapper) {
    auto* choice = static_cast<RemapChoice*>(context);
    const auto it = choice->mpMembership->find(group);
    if (it == choice->mpMembership->end() || !(it->second >= 0.5f)) return;
    if (choice->mpBest == nullptr || priority > choice->mBestPriority) {
        choice->mBestPriority = priority;
        choice->mpBest = remapper;
    }
}

bool IsBoneValue(int type) {
    return type == AnimationValueInterfaceBase::eTypeSkeletonBone || type == AnimationValueInterfaceBase::eTypeRootBoneCopy;
}

// The scratch of one computation: a record per active entry, sized once per skeleton and kept.
struct PoseScratch {
    ComputedValue<SkeletonPose> mEntry;
    ComputedValue<SkeletonPose> mGroup;
    std::vector<float> mWeights;       // per bone: the caller's weight times the entry's remapped contribution
    std::vector<float> mGroupSum;      // per bone: sum of the open group's contributions
    std::vector<float> mGroupMax;      // per bone: largest contribution of the open group
    std::vector<float> mCovered;       // per bone: how much the groups above hold
    Skeleton* mpSkeleton = nullptr;
    int mBones = 0;

    void Size(Skeleton* skeleton, int bones) {
        if (skeleton == mpSkeleton && bones == mBones) return;
        mpSkeleton = skeleton;
        mBones = bones;
        mEntry.Allocate(skeleton);
        mGroup.Allocate(skeleton);
        mWeights.assign(static_cast<size_t>(bones), 0.0f);
        mGroupSum.assign(static_cast<size_t>(bones), 0.0f);
        mGroupMax.assign(static_cast<size_t>(bones), 0.0f);
        mCovered.assign(static_cast<size_t>(bones), 0.0f);
    }
};

// One scratch per nesting level: a pose mixer may hold another pose mixer as a value (a look-at's axis-chore
// mixer), whose computation runs while the outer one's record and weights are in use. Deeper nesting than this
// (a mixer that holds itself) computes nothing.
constexpr int kPoseMixerDepth = 8;
thread_local PoseScratch tScratch[kPoseMixerDepth];
thread_local int tScratchDepth = 0;

struct PoseScratchLevel {
    PoseScratch* mpScratch;
    PoseScratchLevel() : mpScratch(tScratchDepth < kPoseMixerDepth ? &tScratch[tScratchDepth] : nullptr) {
        ++tScratchDepth;
    }
    ~PoseScratchLevel() { --tScratchDepth; }
    PoseScratchLevel(const PoseScratchLevel&) = delete;
    PoseScratchLevel& operator=(const PoseScratchLevel&) = delete;
};

Quaternion Aligned(const Quaternion& q, const Quaternion& reference) { return q.Dot(reference) >= 0.0f ? q : q * -1.0f; }

}  // namespace

MetaClassDescription* AnimationMixer<SkeletonPose>::GetValueClassDescription() {
    return MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription();
}

MetaClassDescription* AnimationMixer<SkeletonPose>::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<AnimationMixer<SkeletonPose>>::GetMetaClassDescription();
}

void AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller, Ptr<AnimationValueInterfaceBase> value,
                                            const Handle<TransitionMap>& transitionMap, const float* contributions,
                                            int unused) {
    if (controller == nullptr || !value) return;
    if (!IsBoneValue(value->GetType())) {
        AddValueBase(controller, value, transitionMap, contributions, unused);
        return;
    }
    // Bone values of one controller and additive bit share one compound entry.
    const bool additive = (value->mFlags & eAdditive) != 0;
    AnimationMixerValueInfo* entry = _FindMixerInfo(controller, additive);
    if (entry != nullptr && entry->mpValue != nullptr &&
        entry->mpValue->GetMetaClassDescription() ==
            MetaClassDescription_Typed<SkeletonPoseCompoundValue>::GetMetaClassDescription()) {
        static_cast<SkeletonPoseCompoundValue*>(entry->mpValue)->AddSkeletonValue(value.get(), 1.0f);
        return;
    }
    auto* compound = new SkeletonPoseCompoundValue();
    if (compound == nullptr) return;
    compound->mFlags |= eOwnedByEntry;
    if (!compound->AddSkeletonValue(value.get(), 1.0f) || (additive && (compound->mFlags & eAdditive) == 0)) {
        delete compound;
        return;
    }
    AddValueBase(controller, Ptr<AnimationValueInterfaceBase>(compound), transitionMap, contributions, unused);
}

void AnimationMixer<SkeletonPose>::RemapBoneContribution(HandleBase& transitionMap, const Skeleton& skeleton,
                                                         float* contributions) {
    if (SkeletonTransitionHooks::spVisitGroups == nullptr || SkeletonTransitionHooks::spRemap == nullptr ||
        transitionMap.GetHandleObjectInfo() == nullptr)
        return;
    for (int bone = 0; bone < skeleton.mEntries.mSize; ++bone) {
        const Map<String, float>& membership = skeleton.mEntries[bone].mResourceGroupMembership;
        if (membership.empty()) continue;
        RemapChoice choice{&membership, 0, nullptr};
        if (!SkeletonTransitionHooks::spVisitGroups(transitionMap, &ConsiderGroup, &choice)) return;
        if (choice.mpBest != nullptr) contributions[bone] = SkeletonTransitionHooks::spRemap(choice.mpBest, contributions[bone]);
    }
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* outRecord, PlaybackController*, float,
                                                const float* contributions) {
    auto* out = static_cast<ComputedValue<SkeletonPose>*>(outRecord);
    if (out == nullptr) return;
    if (mFlags & eMixerDirty) SortValues();
    out->Reset();
    Skeleton* skeleton = out->mpSkeleton;
    const int bones = out->EntryCount();
    if (skeleton == nullptr || bones == 0 || mpActiveFirst == nullptr) return;

    const PoseScratchLevel level;
    if (level.mpScratch == nullptr) return;
    PoseScratch& s = *level.mpScratch;
    s.Size(skeleton, bones);
    std::fill(s.mCovered.begin(), s.mCovered.end(), 0.0f);
    std::fill(s.mGroupSum.begin(), s.mGroupSum.end(), 0.0f);
    std::fill(s.mGroupMax.begin(), s.mGroupMax.end(), 0.0f);
    SkeletonPose result = out->Pose();
    SkeletonPose group = s.mGroup.Pose();
    SkeletonPose additive = out->AdditivePose();
    bool groupOpen = false;
    int groupPriority = 0;

    // Folds the open group (a contribution-weighted sum) under what the groups above already hold.
    auto closeGroup = [&]() {
        if (!groupOpen) return;
        groupOpen = false;
        for (int b = 0; b < bones; ++b) {
            const float sum = s.mGroupSum[b];
            if (sum <= 1e-6f) continue;
            Transform g;
            group.GetTransform(g, b);
            g.mTrans = g.mTrans * (1.0f / sum);
            g.mRot = g.mRot.Normalized();
            const float take = s.mGroupMax[b] * (1.0f - s.mCovered[b]);
            const float held = s.mCovered[b];
            Transform r;
            result.GetTransform(r, b);
            if (held <= 0.0f) {
                r = g;
            } else if (take > 0.0f) {
                // What lies below fills in under the higher groups: the new value weighs take / (held + take).
                const float u = take / (held + take);
                r.mTrans = r.mTrans + (g.mTrans - r.mTrans) * u;
                const Quaternion p = Aligned(r.mRot, g.mRot);
                r.mRot = (p + (g.mRot - p) * u).Normalized();
            }
            result.SetTransform(b, r);
            s.mCovered[b] = held + take;
            s.mGroupSum[b] = 0.0f;
            s.mGroupMax[b] = 0.0f;
        }
    };

    for (AnimationMixerValueInfo* entry = mpActiveFirst; entry != nullptr; entry = entry->mpNext) {
        PlaybackController* controller = entry->mpController;
        AnimationValueInterfaceBase* value = entry->mpValue;
        if (controller == nullptr || value == nullptr) continue;
        const float own = controller->IsActive() ? controller->mContribution : 0.0f;
        const float factor = entry->mpContribution != nullptr ? entry->mpContribution[0] : 1.0f;
        const bool isAdditive = (value->mFlags & eAdditive) != 0;
        for (int b = 0; b < bones; ++b) {
            const float caller = contributions != nullptr ? contributions[b] : 1.0f;
            s.mWeights[b] = out->mpInputBoneWeights[b] > 0.0f ? caller * own * factor : 0.0f;
        }
        RemapBoneContribution(entry->mTransitionMap, *skeleton, s.mWeights.data());

        ComputedValue<SkeletonPose>& record = s.mEntry;
        record.ResetContributions();
        std::copy_n(out->mpInputBoneWeights, bones, record.mpInputBoneWeights);
        // The controller is marked as computing inside a pose mixer while its value runs.
        const int32_t saved = controller->mFlags.mFlags;
        if (own > 0.0f) controller->mFlags.mFlags |= PlaybackController::eInPoseMixer;
        value->ComputeValue(&record, controller, controller->mTime, s.mWeights.data());
        controller->mFlags.mFlags = (controller->mFlags.mFlags & ~PlaybackController::eInPoseMixer) |
                                    (saved & PlaybackController::eInPoseMixer);

        SkeletonPose computed = record.Pose();
        if (isAdditive) {
            SkeletonPose computedAdditive = record.AdditivePose();
            for (int b = 0; b < bones; ++b) {
                const float c = record.mpAdditiveBoneContributions[b];
                if (c <= 1e-5f) continue;
                Transform a, v;
                additive.GetTransform(a, b);
                computedAdditive.GetTransform(v, b);
                // Weakened by what the priorities above hold back.
                const float k = c * (1.0f - s.mCovered[b]);
                const Quaternion identity(0.0f, 0.0f, 0.0f, 1.0f);
                const Quaternion q = identity + (Aligned(v.mRot, identity) - identity) * k;
                a.mRot = (a.mRot * q.Normalized()).Normalized();
                a.mTrans = a.mTrans + v.mTrans * k;
                additive.SetTransform(b, a);
                out->mpAdditiveBoneContributions[b] = std::max(out->mpAdditiveBoneContributions[b], k);
            }
            continue;
        }
        if (groupOpen && controller->mPriority != groupPriority) closeGroup();
        if (!groupOpen) {
            groupOpen = true;
            groupPriority = controller->mPriority;
        }
        for (int b = 0; b < bones; ++b) {
            const float c = record.mpOutputBoneContributions[b];
            if (c <= 1e-5f) continue;
            Transform v;
            computed.GetTransform(v, b);
            const Quaternion r = v.mRot * c;
            if (s.mGroupSum[b] <= 0.0f) {
                // The first value of the group at this bone starts its weighted sum.
                group.SetTransform(b, Transform(r, v.mTrans * c));
            } else {
                Transform g;
                group.GetTransform(g, b);
                g.mTrans = g.mTrans + v.mTrans * c;
                g.mRot = g.mRot.Dot(r) >= 0.0f ? g.mRot + r : g.mRot - r;
                group.SetTransform(b, g);
            }
            s.mGroupSum[b] += c;
            s.mGroupMax[b] = std::max(s.mGroupMax[b], c);
        }
    }
    closeGroup();

    // The additive pose stays apart: whoever applies the pose puts it on top of the blended bones.
    bool any = false, all = true;
    for (int b = 0; b < bones; ++b) {
        const float c = s.mCovered[b];
        out->mpOutputBoneContributions[b] = c;
        if (c > 1e-5f || out->mpAdditiveBoneContributions[b] > 1e-5f) any = true;
        if (c < 0.99999f) all = false;
    }
    out->mContributionState = !any ? ComputedValue<SkeletonPose>::eContributesNothing
                              : all ? ComputedValue<SkeletonPose>::eContributesFully
                                    : ComputedValue<SkeletonPose>::eContributesPartly;
}
