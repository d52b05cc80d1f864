#include <gtest/gtest.h>

#include "LayoutTable.h"
#include "reflection/MetaOperations.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"
#include "skeleton/SkeletonPoseValue.h"
#include "walking/WalkAnimator.h"

// The stored layouts of the skeleton types: what a skeleton file and an animation's pose values hold, and
// how an agent's skeleton instance and walk animator describe themselves.

namespace {

const LayoutRow kSkeletonRows[] = {
    {"Skeleton", &LayoutOf<Skeleton>, 0, "skl", {{"mEntries", "DCArray<Skeleton::Entry>"}},
     {eMetaOpSerializeAsync, eMetaOpSetObjectName}},
    {"Skeleton::Entry",
     &LayoutOf<Skeleton::Entry>,
     0,
     nullptr,
     {{"mJointName", "Symbol"},
      {"mParentName", "Symbol"},
      {"mParentIndex", "int32"},
      {"mMirrorBoneName", "Symbol"},
      {"mMirrorBoneIndex", "int32"},
      {"mBoneLength", "float"},
      {"mLocalPos", "Vector3"},
      {"mLocalQuat", "Quaternion"},
      {"mRestXform", "Transform"},
      {"mGlobalTranslationScale", "Vector3"},
      {"mLocalTranslationScale", "Vector3"},
      {"mAnimTranslationScale", "Vector3"},
      {"mResourceGroupMembership", "Map<String,float,std::less<String>>"},
      {"mConstraints", "BoneContraints"},
      {"mFlags", "Flags"}},
     {}},
    {"BoneContraints",
     &LayoutOf<BoneContraints>,
     0,
     nullptr,
     {{"mBoneType", "int32", eMemberFlagEnum, {{"eBoneType_Ball", 1}, {"eBoneType_Hinge", 0}}},
      {"mHingeAxis", "Vector3"},
      {"mAxisRange", "SArray<TRange<float>,3>"}},
     {}},
    {"TRange<float>", &LayoutOf<TRange<float>>, 0x6, nullptr, {{"min", "float"}, {"max", "float"}}, {}},
    {"SkeletonInstance",
     &LayoutOf<SkeletonInstance>,
     0,
     nullptr,
     {{"mpAgent", "Ptr<PtrBase>"}, {"mhSkeleton", "HandleLock<Skeleton>"}, {"mNodes", "DCArray<SklNodeData>"}},
     {eMetaOpPreloadDependantResources, eMetaOpGetDependentResourceHandles}},
    {"SklNodeData", &LayoutOf<SklNodeData>, 0, nullptr, {{"mNode", "Node"}}, {}},
    {"WalkAnimator",
     &LayoutOf<WalkAnimator>,
     0,
     nullptr,
     {{"mpAgent", "Ptr<PtrBase>"},
      {"mpIdleController", "Ptr<PtrBase>"},
      {"mpFaceIdleController", "Ptr<PtrBase>"},
      {"mpEyeController", "Ptr<PtrBase>"},
      {"mpTalkController", "Ptr<PtrBase>"},
      {"mpForwardController", "Ptr<PtrBase>"},
      {"mPrevPos", "Vector3"},
      {"mPrevQuat", "Quaternion"},
      {"mIdleScaleRange", "TRange<float>"},
      {"mIdleForceStart", "float"}},
     {eMetaOpPreloadDependantResources, eMetaOpGetDependentResourceHandles}},
    {"SkeletonPoseValue",
     &LayoutOf<SkeletonPoseValue>,
     0,
     nullptr,
     {{"Baseclass_AnimationValueInterfaceBase", "AnimationValueInterfaceBase", eMemberFlagBaseClass},
      {"mBones", "DCArray<SkeletonPoseValue::BoneEntry>"},
      {"mSamples", "DCArray<SkeletonPoseValue::Sample>"}},
     {}},
    {"SkeletonPoseValue::BoneEntry",
     &LayoutOf<SkeletonPoseValue::BoneEntry>,
     0,
     nullptr,
     {{"mName", "Symbol"}, {"mFlags", "uint32"}},
     {}},
    {"SkeletonPoseValue::Sample",
     &LayoutOf<SkeletonPoseValue::Sample>,
     0,
     nullptr,
     {{"mTime", "float"},
      {"mRecipTimeToNextSample", "float"},
      {"mValues", "DCArray<Transform>"},
      {"mTangents", "DCArray<int>"}},
     {}},
};

TEST(SkeletonLayout, SkeletonTypesKeepTheirStoredLayouts) {
    for (const LayoutRow& row : kSkeletonRows) EXPECT_TRUE(CheckLayout(row)) << row.mpTypeName;
}

}  // namespace
