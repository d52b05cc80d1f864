#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "skeleton/SkeletonPose.h"
#include "skeleton/SkeletonPoseValue.h"

void SkeletonPose::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<SkeletonPose>(d, {}); }

void AnimationMixer<SkeletonPose>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimationMixer<SkeletonPose>>(
        d, {.mpTypedOps = MetaClassDescription_Typed<AnimationMixer<SkeletonPose>>::GetVirtualVTable()},
        META_BASE_CLASS(AnimationMixer<SkeletonPose>, AnimationValueInterfaceBase));
}

void SkeletonPoseValue::BoneEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<BoneEntry>(d, {}, META_MEMBER(BoneEntry, mName, 0), META_MEMBER(BoneEntry, mFlags, 0));
}

void SkeletonPoseValue::Sample::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Sample>(d, {}, META_MEMBER(Sample, mTime, 0), META_MEMBER(Sample, mRecipTimeToNextSample, 0),
                         META_MEMBER(Sample, mValues, 0), META_MEMBER(Sample, mTangents, 0));
}

void SkeletonPoseValue::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SkeletonPoseValue>(d, {.mpTypedOps = MetaClassDescription_Typed<SkeletonPoseValue>::GetVirtualVTable()},
                                    META_BASE_CLASS(SkeletonPoseValue, AnimationValueInterfaceBase),
                                    META_MEMBER(SkeletonPoseValue, mBones, 0), META_MEMBER(SkeletonPoseValue, mSamples, 0));
}

void SkeletonPoseCompoundValue::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SkeletonPoseCompoundValue>(
        d, {.mpTypedOps = MetaClassDescription_Typed<SkeletonPoseCompoundValue>::GetVirtualVTable()},
        META_BASE_CLASS(SkeletonPoseCompoundValue, AnimationValueInterfaceBase));
}
