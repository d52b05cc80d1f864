#include "skeleton/SkeletonPoseValue.h"

#include <algorithm>
#include <cmath>

#include "animation/PlaybackController.h"
#include "foundation/memory/GPool.h"
#include "reflection/Console.h"
#include "skeleton/Skeleton.h"

namespace {

constexpr float kIgnoredWeight = 1e-5f;
constexpr int kTangentStepped = 1;

bool Mirrored(const PlaybackController* controller) {
    return controller != nullptr && (controller->mFlags.mFlags & PlaybackController::eMirrored) != 0;
}

void MirrorTransform(Transform& transform) {
    transform.mTrans.x = -transform.mTrans.x;
    transform.mRot.y = -transform.mRot.y;
    transform.mRot.z = -transform.mRot.z;
}

// Writes one bone's value into the record: the pose and its contribution, or the additive pose.
void WriteBone(ComputedValue<SkeletonPose>& out, int index, const Transform& value, float contribution, bool additive) {
    if (additive) {
        out.AdditivePose().SetTransform(index, value);
        out.mpAdditiveBoneContributions[index] = contribution;
    } else {
        out.Pose().SetTransform(index, value);
        out.mpOutputBoneContributions[index] = contribution;
    }
}

}  // namespace

// SkeletonPoseValue ------------------------------------------------------------------------------------------

MetaClassDescription* SkeletonPoseValue::GetValueClassDescription() {
    return MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription();
}

MetaClassDescription* SkeletonPoseValue::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<SkeletonPoseValue>::GetMetaClassDescription();
}

float SkeletonPoseValue::GetMinTime() { return mSamples.mSize > 0 ? mSamples[0].mTime : 10000.0f; }

float SkeletonPoseValue::GetMaxTime() { return mSamples.mSize > 0 ? mSamples[mSamples.mSize - 1].mTime : 0.0f; }

void SkeletonPoseValue::ResolveBones(Skeleton* skeleton, bool mirrored) {
    if (skeleton == mpResolvedSkeleton && mirrored == mResolvedMirrored) return;
    mpResolvedSkeleton = skeleton;
    mResolvedMirrored = mirrored;
    for (int i = 0; i < mBones.mSize; ++i) {
        int index = skeleton != nullptr ? skeleton->FindEntryIndex(mBones[i].mName) : -1;
        if (mirrored && index >= 0 && skeleton->mEntries[index].mMirrorBoneIndex >= 0)
            index = skeleton->mEntries[index].mMirrorBoneIndex;
        mBones[i].mSkeletonIndex = index;
    }
}

void SkeletonPoseValue::ComputeValue(void* outRecord, PlaybackController* controller, float time,
                                     const float* contributions) {
    auto* out = static_cast<ComputedValue<SkeletonPose>*>(outRecord);
    if (out == nullptr || out->mpSkeleton == nullptr || mSamples.mSize == 0) return;
    const bool mirrored = Mirrored(controller);
    ResolveBones(out->mpSkeleton, mirrored);
    const bool additive = (mFlags & eAdditive) != 0;

    // The key at or before `time` and the one after it.
    int k = 0;
    while (k + 1 < mSamples.mSize && mSamples[k + 1].mTime <= time) ++k;
    const Sample& a = mSamples[k];
    const Sample* b = k + 1 < mSamples.mSize ? &mSamples[k + 1] : nullptr;
    float u = b != nullptr ? (time - a.mTime) * a.mRecipTimeToNextSample : 0.0f;
    if (!(u > 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;

    const int entries = out->EntryCount();
    for (int i = 0; i < mBones.mSize; ++i) {
        const int index = mBones[i].mSkeletonIndex;
        if (index < 0 || index >= entries || out->mpInputBoneWeights[index] <= 0.0f) continue;
        if (i >= a.mValues.mSize) continue;
        Transform value = a.mValues[i];
        const bool stepped = i < a.mTangents.mSize && a.mTangents[i] == kTangentStepped;
        if (b != nullptr && !stepped && u > 0.0f && i < b->mValues.mSize) {
            const Transform& next = b->mValues[i];
            value.mTrans = value.mTrans + (next.mTrans - value.mTrans) * u;
            const Quaternion p = value.mRot.Dot(next.mRot) >= 0.0f ? value.mRot : -value.mRot;
            value.mRot = (p + (next.mRot - p) * u).Normalized();
        }
        if (mirrored) MirrorTransform(value);
        WriteBone(*out, index, value, contributions != nullptr ? contributions[index] : 1.0f, additive);
    }
}

// SkeletonPoseCompoundValue ----------------------------------------------------------------------------------

SkeletonPoseCompoundValue::SkeletonPoseCompoundValue() {
    mName = Symbol("SkeletonPose");
    SetType(eTypeSkeletonPose);
}

void* SkeletonPoseCompoundValue::operator new(std::size_t size) noexcept {
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(size));
    if (pool != nullptr) return pool->Alloc(size, "SkeletonPoseCompoundValue");
    return ::operator new(size, std::nothrow);
}

void SkeletonPoseCompoundValue::operator delete(void* block) noexcept {
    if (block == nullptr) return;
    GPool* pool = GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(SkeletonPoseCompoundValue)));
    if (pool != nullptr && pool->Free(block)) return;
    ::operator delete(block);
}

bool SkeletonPoseCompoundValue::AddSkeletonValue(AnimationValueInterfaceBase* value, float weight) {
    if (value == nullptr) return false;
    if ((value->mFlags & eHomogenous) == 0) {
        Console_Printf("Animation %s: Attempt to mix homogenous and non homogenous data in skeleton for bone %s\n",
                       mAnimationName.CRCAsCstr(), value->mName.CRCAsCstr());
        return false;
    }
    if (!(weight > kIgnoredWeight)) return true;
    for (const BoneValue& held : mValues)
        if (held.mpValue->mName == value->mName) return true;
    const bool additive = (value->mFlags & eAdditive) != 0;
    mValues.push_back(BoneValue{value, weight, -1, additive});
    mpSkeleton = nullptr;  // match the new bone at the next computation
    if (additive) mFlags |= eAdditive;
    return true;
}

MetaClassDescription* SkeletonPoseCompoundValue::GetValueClassDescription() {
    return MetaClassDescription_Typed<SkeletonPose>::GetMetaClassDescription();
}

MetaClassDescription* SkeletonPoseCompoundValue::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<SkeletonPoseCompoundValue>::GetMetaClassDescription();
}

float SkeletonPoseCompoundValue::GetMinTime() {
    float t = 10000.0f;
    for (const BoneValue& v : mValues) t = std::min(t, v.mpValue->GetMinTime());
    return t;
}

float SkeletonPoseCompoundValue::GetMaxTime() {
    float t = 0.0f;
    for (const BoneValue& v : mValues) t = std::max(t, v.mpValue->GetMaxTime());
    return t;
}

void SkeletonPoseCompoundValue::ComputeValue(void* outRecord, PlaybackController* controller, float time,
                                             const float* contributions) {
    auto* out = static_cast<ComputedValue<SkeletonPose>*>(outRecord);
    if (out == nullptr || out->mpSkeleton == nullptr) return;
    if (out->mpSkeleton != mpSkeleton) {
        mpSkeleton = out->mpSkeleton;
        for (BoneValue& v : mValues) v.mIndex = mpSkeleton->FindEntryIndex(v.mpValue->mName);
    }
    const int entries = out->EntryCount();
    for (const BoneValue& v : mValues) {
        const int index = v.mIndex;
        if (index < 0 || index >= entries || out->mpInputBoneWeights[index] <= 0.0f) continue;
        const float contribution = (contributions != nullptr ? contributions[index] : 1.0f) * v.mWeight;
        ComputedValue<Transform> bone;
        v.mpValue->ComputeValue(&bone, controller, time, &contribution);
        if (v.mAdditive) {
            WriteBone(*out, index, bone.mAdditiveValue, contribution, true);
        } else {
            // A bone value may drive only its translation or only its rotation: the rest fills in the other.
            const Skeleton::Entry& entry = mpSkeleton->mEntries[index];
            Transform value = bone.mValue;
            if (bone.mRotationContribution <= 0.0f || value.mRot.LengthSquared() <= 1e-12f) value.mRot = entry.mLocalQuat;
            if (bone.mContribution <= 0.0f) value.mTrans = entry.mLocalPos;
            WriteBone(*out, index, value, std::max(bone.mContribution, bone.mRotationContribution), false);
        }
    }
}
