#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "SkeletonAnimationFixture.h"
#include "foundation/text/TextBuffer.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "skeleton/SkeletonPose.h"
#include "skeleton/SkeletonPoseValue.h"

namespace {

using SkeletonPoseTest = SkeletonAnimationFixture;

TEST_F(SkeletonPoseTest, BonesLieInBlocksOfFour) {
    EXPECT_EQ(SkeletonPose::FloatIndex(5, 0), 29);  // tx
    EXPECT_EQ(SkeletonPose::FloatIndex(5, 6), 53);  // qw
    std::vector<float> floats(static_cast<size_t>(SkeletonPose::FloatCount(8)), 0.0f);
    SkeletonPose pose{floats.data()};
    pose.SetTransform(5, Transform(Quaternion(0.1f, 0.2f, 0.3f, 0.9f), Vector3(4, 5, 6)));
    EXPECT_EQ(floats[29], 4.0f);
    EXPECT_EQ(floats[33], 5.0f);
    EXPECT_EQ(floats[37], 6.0f);
    EXPECT_EQ(floats[53], 0.9f);
    Transform back;
    pose.GetTransform(back, 5);
    EXPECT_EQ(back.mRot.z, 0.3f);
    EXPECT_EQ(back.mTrans.y, 5.0f);

    Skeleton thirty;
    for (int i = 0; i < 30; ++i) AddBones(thirty, {{"b", i - 1, {}}});
    ComputedValue<SkeletonPose> record;
    record.Allocate(&thirty);
    EXPECT_EQ(record.mBoneCount, 32);
    EXPECT_EQ(record.EntryCount(), 30);
    EXPECT_EQ(record.mpInputBoneWeights[29], 1.0f);
    Transform rest;
    record.Pose().GetTransform(rest, 31);
    EXPECT_EQ(rest.mRot.w, 1.0f);
}

// Each array of the record starts on its own 64-byte line, copies included, and none runs into the next.
TEST_F(SkeletonPoseTest, RecordArraysStartOnWholeLinesAndDoNotOverlap) {
    for (int entries : {1, 12, 61}) {
        Skeleton skeleton;
        for (int i = 0; i < entries; ++i) AddBones(skeleton, {{"b", i - 1, {}}});
        ComputedValue<SkeletonPose> record;
        record.Allocate(&skeleton);
        const ComputedValue<SkeletonPose> copy = record;
        for (const ComputedValue<SkeletonPose>* r :
             std::initializer_list<const ComputedValue<SkeletonPose>*>{&record, &copy}) {
            const size_t pose = static_cast<size_t>(SkeletonPose::FloatCount(r->mBoneCount));
            const size_t bones = static_cast<size_t>(r->mBoneCount);
            const float* arrays[5] = {r->mpPoseBlocks, r->mpAdditivePoseBlocks, r->mpInputBoneWeights,
                                      r->mpOutputBoneContributions, r->mpAdditiveBoneContributions};
            const size_t sizes[5] = {pose, pose, bones, bones, bones};
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(arrays[i]) % 64, 0u)
                    << entries << " entries, array " << i;
                if (i > 0) {
                    EXPECT_GE(arrays[i], arrays[i - 1] + sizes[i - 1]) << entries << " entries, array " << i;
                }
            }
            EXPECT_EQ(r->mpInputBoneWeights[bones - 1], 1.0f);
            EXPECT_EQ(r->mpAdditiveBoneContributions[bones - 1], 0.0f);
        }
    }
}

struct ConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

TEST_F(SkeletonPoseTest, TheCompoundTakesHomogenousBonesOnceAndAboveTheSmallestWeight) {
    ConsoleBase console;
    ConsoleLines sink;
    console.mLineCallbacks.AddCallbackBase(
        new MethodOptimizedImpl<ConsoleLines, void(const TextBuffer::Line&)>(&sink, &ConsoleLines::OnLine));
    ConsoleBase* const previous = ConsoleBase::pgCon;
    ConsoleBase::pgCon = &console;

    FixedBoneValue arm("arm", Transform());
    FixedBoneValue again("arm", Transform());
    FixedBoneValue faint("hand", Transform());
    FixedBoneValue loose("spine", Transform());
    loose.mFlags &= ~AnimationValueInterfaceBase::eHomogenous;
    SkeletonPoseCompoundValue compound;
    compound.SetAnimationName(Symbol("wave.anm"));
    EXPECT_EQ(compound.GetType(), AnimationValueInterfaceBase::eTypeSkeletonPose);
    EXPECT_EQ(compound.mName, Symbol("SkeletonPose"));

    EXPECT_TRUE(compound.AddSkeletonValue(&arm, 1.0f));
    EXPECT_TRUE(compound.AddSkeletonValue(&again, 1.0f));
    EXPECT_TRUE(compound.AddSkeletonValue(&faint, 1e-5f));
    EXPECT_EQ(compound.GetNumValues(), 1);
    EXPECT_TRUE(sink.mLines.empty());
    EXPECT_FALSE(compound.AddSkeletonValue(&loose, 1.0f));
    ConsoleBase::pgCon = previous;
    EXPECT_EQ(compound.GetNumValues(), 1);
    ASSERT_EQ(sink.mLines.size(), 1u);
    EXPECT_NE(sink.mLines[0].find("Attempt to mix homogenous and non homogenous data in skeleton for bone"),
              std::string::npos);
    EXPECT_EQ(sink.mLines[0].rfind("Animation ", 0), 0u);

    EXPECT_EQ(compound.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
    FixedBoneValue lift("hand", Transform(), AnimationValueInterfaceBase::eAdditive);
    EXPECT_TRUE(compound.AddSkeletonValue(&lift, 0.5f));
    EXPECT_NE(compound.mFlags & AnimationValueInterfaceBase::eAdditive, 0);
}

TEST_F(SkeletonPoseTest, TheCompoundWritesEachBoneAtItsEntry) {
    Handle<Skeleton> handle = CachedArm();
    ComputedValue<SkeletonPose> record;
    record.Allocate(handle.GetObject());
    FixedBoneValue arm("arm", Transform(QuarterTurnY(), Vector3(0, 2, 0)));
    FixedBoneValue ghost("tail", Transform(QuarterTurnY(), Vector3(9, 9, 9)));
    FixedBoneValue slide("hand", Transform(QuarterTurnY(), Vector3(3, 0, 0)));
    slide.mbTranslationOnly = true;
    handle.GetObject()->mEntries[3].mLocalQuat = Quaternion(Vector3(1, 0, 0), 0.25f);
    SkeletonPoseCompoundValue compound;
    compound.AddSkeletonValue(&arm, 0.5f);
    compound.AddSkeletonValue(&ghost, 1.0f);
    compound.AddSkeletonValue(&slide, 1.0f);
    record.mpInputBoneWeights[1] = 0.0f;  // not wanted: untouched
    compound.ComputeValue(&record, nullptr, 0.0f, kDefaultContribution);
    Transform written;
    record.Pose().GetTransform(written, 2);
    EXPECT_EQ(written.mTrans.y, 2.0f);
    EXPECT_EQ(record.mpOutputBoneContributions[2], 0.5f);
    for (int i : {0, 1, 4}) EXPECT_EQ(record.mpOutputBoneContributions[i], 0.0f) << i;
    // A value driving only the translation keeps the bone's rest rotation.
    Transform hand;
    record.Pose().GetTransform(hand, 3);
    EXPECT_EQ(hand.mTrans.x, 3.0f);
    EXPECT_FLOAT_EQ(hand.mRot.x, handle.GetObject()->mEntries[3].mLocalQuat.x);
    EXPECT_EQ(record.mpOutputBoneContributions[3], 1.0f);
}

TEST_F(SkeletonPoseTest, NewPoseRecordsStartEmpty) {
    SkeletonPoseValue value;
    EXPECT_EQ(value.mpResolvedSkeleton, nullptr);
    EXPECT_FALSE(value.mResolvedMirrored);
    SkeletonPoseValue::BoneEntry* bone = value.mBones.Push_Back();
    EXPECT_EQ(bone->mSkeletonIndex, -1);
    EXPECT_EQ(bone->mFlags, 0u);
    SkeletonPoseValue::Sample* sample = value.mSamples.Push_Back();
    EXPECT_EQ(sample->mRecipTimeToNextSample, 0.0f);
    EXPECT_EQ(sample->mTime, 0.0f);
}

TEST_F(SkeletonPoseTest, AStoredPoseValueReadsBackItsBonesAndKeys) {
    SkeletonPoseValue value;
    value.mName = Symbol("SkeletonPose");
    SkeletonPoseValue::BoneEntry* bone = value.mBones.Push_Back();
    bone->mName = Symbol("arm");
    bone->mFlags = 6;
    bone->mSkeletonIndex = 4;  // not stored
    SkeletonPoseValue::Sample* sample = value.mSamples.Push_Back();
    sample->mTime = 0.5f;
    sample->mRecipTimeToNextSample = 4.0f;
    sample->mValues.Push_Back(Transform(QuarterTurnY(), Vector3(1, 2, 3)));
    sample->mTangents.Push_Back(1);

    SkeletonPoseValue read;
    ASSERT_EQ(Read(Write(value), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mBones.mSize, 1);
    EXPECT_EQ(read.mBones[0].mName, Symbol("arm"));
    EXPECT_EQ(read.mBones[0].mFlags, 6u);
    EXPECT_EQ(read.mBones[0].mSkeletonIndex, -1);
    ASSERT_EQ(read.mSamples.mSize, 1);
    EXPECT_EQ(read.mSamples[0].mRecipTimeToNextSample, 4.0f);
    ASSERT_EQ(read.mSamples[0].mValues.mSize, 1);
    EXPECT_EQ(read.mSamples[0].mValues[0].mTrans.z, 3.0f);
    EXPECT_EQ(read.mSamples[0].mTangents[0], 1);
    EXPECT_EQ(read.mName, Symbol("SkeletonPose"));
}

TEST_F(SkeletonPoseTest, CopiedSamplesOwnTheirLists) {
    DCArray<SkeletonPoseValue::Sample> samples;
    SkeletonPoseValue::Sample* sample = samples.Push_Back();
    sample->mValues.Push_Back(Transform(Quaternion(), Vector3(1, 0, 0)));
    sample->mTangents.Push_Back(1);
    DCArray<SkeletonPoseValue::Sample> copy(samples);
    copy[0].mValues[0].mTrans.x = 5.0f;
    copy[0].mTangents.Push_Back(3);
    EXPECT_EQ(samples[0].mValues[0].mTrans.x, 1.0f);
    EXPECT_EQ(samples[0].mTangents.mSize, 1);
}

// Two keys a second apart: halfway, translations are halfway and a stepped bone holds its first key; bones
// are matched by name, mirrored controllers drive the mirror bone.
TEST_F(SkeletonPoseTest, APoseValueInterpolatesItsKeysOnTheBonesItNames) {
    Handle<Skeleton> handle = CachedSkeleton("pair.skl", {{"root", -1, {}}, {"left", 0, {}}, {"right", 0, {}}});
    Skeleton* skeleton = handle.GetObject();
    skeleton->mEntries[1].mMirrorBoneIndex = 2;
    skeleton->mEntries[2].mMirrorBoneIndex = 1;

    SkeletonPoseValue value;
    value.SetType(AnimationValueInterfaceBase::eTypeSkeletonPose);
    value.mBones.Push_Back()->mName = Symbol("left");
    value.mBones.Push_Back()->mName = Symbol("root");
    value.mBones.Push_Back()->mName = Symbol("absent");
    for (int k = 0; k < 2; ++k) {
        SkeletonPoseValue::Sample* s = value.mSamples.Push_Back();
        s->mTime = static_cast<float>(k);
        s->mRecipTimeToNextSample = k == 0 ? 1.0f : 0.0f;
        for (int b = 0; b < 3; ++b) s->mValues.Push_Back(Transform(Quaternion(), Vector3(2.0f * k, 4.0f * k, 0)));
        for (int b = 0; b < 3; ++b) s->mTangents.Push_Back(b == 1 ? 1 : 3);
    }
    ComputedValue<SkeletonPose> record;
    record.Allocate(skeleton);
    value.ComputeValue(&record, nullptr, 0.5f, kDefaultContribution);
    EXPECT_EQ(value.mpResolvedSkeleton, skeleton);
    EXPECT_EQ(value.mBones[0].mSkeletonIndex, 1);
    EXPECT_EQ(value.mBones[2].mSkeletonIndex, -1);
    Transform left, root;
    record.Pose().GetTransform(left, 1);
    record.Pose().GetTransform(root, 0);
    EXPECT_FLOAT_EQ(left.mTrans.x, 1.0f);
    EXPECT_FLOAT_EQ(root.mTrans.x, 0.0f);  // stepped
    EXPECT_EQ(record.mpOutputBoneContributions[1], 1.0f);
    EXPECT_EQ(record.mpOutputBoneContributions[2], 0.0f);

    PlaybackController* mirrored = Playing(0);
    mirrored->mFlags.mFlags |= PlaybackController::eMirrored;
    record.Reset();
    value.ComputeValue(&record, mirrored, 1.0f, kDefaultContribution);
    EXPECT_TRUE(value.mResolvedMirrored);
    EXPECT_EQ(value.mBones[0].mSkeletonIndex, 2);
    Transform right;
    record.Pose().GetTransform(right, 2);
    EXPECT_FLOAT_EQ(right.mTrans.x, -2.0f);
    EXPECT_FLOAT_EQ(right.mTrans.y, 4.0f);
}

// The map's groups as the chores would report them: name, priority and a remapper (a scale here).
struct FakeGroup {
    const char* mpName;
    int32_t mPriority;
    float mScale;
};
std::vector<FakeGroup> gFakeGroups;

bool VisitFakeGroups(HandleBase&, SkeletonTransitionHooks::GroupVisitor visit, void* context) {
    for (FakeGroup& g : gFakeGroups) visit(context, String(g.mpName), g.mPriority, &g.mScale);
    return true;
}
float RemapFake(void* remapper, float x) { return x * *static_cast<float*>(remapper); }

TEST_F(SkeletonPoseTest, ABoneInSeveralGroupsTakesTheRemapperOfTheHighestItBelongsTo) {
    Handle<Skeleton> handle = CachedArm();
    Skeleton* skeleton = handle.GetObject();
    // spine: A 0.6, B 0.4 -> only A counts; arm: A 0.6, B 0.5 -> B (priority 5); hand: in no group.
    skeleton->mEntries[1].mResourceGroupMembership[String("A")] = 0.6f;
    skeleton->mEntries[1].mResourceGroupMembership[String("B")] = 0.4f;
    skeleton->mEntries[2].mResourceGroupMembership[String("A")] = 0.6f;
    skeleton->mEntries[2].mResourceGroupMembership[String("B")] = 0.5f;
    gFakeGroups = {{"A", 2, 0.5f}, {"B", 5, 0.25f}};
    const auto savedVisit = SkeletonTransitionHooks::spVisitGroups;
    const auto savedRemap = SkeletonTransitionHooks::spRemap;
    SkeletonTransitionHooks::spVisitGroups = &VisitFakeGroups;
    SkeletonTransitionHooks::spRemap = &RemapFake;

    float contributions[5] = {1, 1, 1, 1, 1};
    HandleBase map(handle);  // any loaded handle stands for the map
    AnimationMixer<SkeletonPose>::RemapBoneContribution(map, *skeleton, contributions);
    SkeletonTransitionHooks::spVisitGroups = savedVisit;
    SkeletonTransitionHooks::spRemap = savedRemap;
    EXPECT_EQ(contributions[0], 1.0f);
    EXPECT_EQ(contributions[1], 0.5f);
    EXPECT_EQ(contributions[2], 0.25f);
    EXPECT_EQ(contributions[3], 1.0f);
}

// Bone values of one controller share one compound entry; a second controller gets its own. Priorities cover
// lower ones by their contribution, additive bones go to the additive pose, and the controller carries
// eInPoseMixer only while its value computes.
class FlagProbe : public AnimatedValueInterface<SkeletonPose> {
public:
    FlagProbe() { SetType(eTypeSkeletonPose); }
    void ComputeValue(void*, PlaybackController* controller, float, const float*) override {
        mSeen = (controller->mFlags.mFlags & PlaybackController::eInPoseMixer) != 0;
    }
    bool mSeen = false;
};

TEST_F(SkeletonPoseTest, TheMixerGathersBonesPerControllerAndBlendsByPriority) {
    Handle<Skeleton> handle = CachedArm();
    auto* mixer = new AnimationMixer<SkeletonPose>();
    PlaybackController* low = Playing(1);
    PlaybackController* high = Playing(5, 0.5f);
    FixedBoneValue lowArm("arm", Transform(Quaternion(), Vector3(0, 0, 0)));
    FixedBoneValue lowHand("hand", Transform(Quaternion(), Vector3(2, 0, 0)));
    FixedBoneValue highArm("arm", Transform(Quaternion(), Vector3(10, 0, 0)));
    FixedBoneValue lift("spine", Transform(QuarterTurnY(), Vector3(0, 3, 0)), AnimationValueInterfaceBase::eAdditive);
    FlagProbe probe;
    const Handle<TransitionMap> noMap;
    mixer->AddValue(low, Ptr<AnimationValueInterfaceBase>(&lowArm), noMap, nullptr, 0);
    mixer->AddValue(low, Ptr<AnimationValueInterfaceBase>(&lowHand), noMap, nullptr, 0);
    mixer->AddValue(high, Ptr<AnimationValueInterfaceBase>(&highArm), noMap, nullptr, 0);
    mixer->AddValue(low, Ptr<AnimationValueInterfaceBase>(&lift), noMap, nullptr, 0);
    mixer->AddValue(high, Ptr<AnimationValueInterfaceBase>(&probe), noMap, nullptr, 0);
    EXPECT_EQ(mixer->mActiveCount + mixer->mInactiveCount, 4);  // low, low additive, high, probe

    ComputedValue<SkeletonPose> out;
    out.Allocate(handle.GetObject());
    mixer->ComputeValue(&out, nullptr, 0.0f, nullptr);
    EXPECT_TRUE(probe.mSeen);
    EXPECT_EQ(high->mFlags.mFlags & PlaybackController::eInPoseMixer, 0);
    Transform arm, hand, spine;
    out.Pose().GetTransform(arm, 2);
    out.Pose().GetTransform(hand, 3);
    out.AdditivePose().GetTransform(spine, 1);
    EXPECT_NEAR(arm.mTrans.x, 5.0f, 1e-5f);  // high covers half of low
    EXPECT_NEAR(hand.mTrans.x, 2.0f, 1e-5f);
    EXPECT_NEAR(out.mpOutputBoneContributions[2], 1.0f, 1e-6f);
    EXPECT_NEAR(spine.mTrans.y, 3.0f, 1e-5f);
    EXPECT_EQ(out.mpOutputBoneContributions[0], 0.0f);
    EXPECT_EQ(out.mContributionState, ComputedValue<SkeletonPose>::eContributesPartly);

    EXPECT_TRUE(mixer->RemoveValue(low));
    EXPECT_TRUE(mixer->RemoveValue(high));
    delete mixer;
}

// A pose mixer may hold another as a value: the inner one computes while the outer one is inside a priority
// group, and the outer group still averages both.
TEST_F(SkeletonPoseTest, AMixerNestedInAnotherLeavesTheOuterGroupIntact) {
    Handle<Skeleton> handle = CachedArm();
    auto* outer = new AnimationMixer<SkeletonPose>();
    auto* inner = new AnimationMixer<SkeletonPose>();
    PlaybackController* first = Playing(1);
    PlaybackController* nested = Playing(1);
    PlaybackController* innerController = Playing(1);
    FixedBoneValue outerArm("arm", Transform(Quaternion(), Vector3(0, 0, 0)));
    FixedBoneValue innerArm("arm", Transform(Quaternion(), Vector3(10, 0, 0)));
    const Handle<TransitionMap> noMap;
    inner->AddValue(innerController, Ptr<AnimationValueInterfaceBase>(&innerArm), noMap, nullptr, 0);
    outer->AddValue(first, Ptr<AnimationValueInterfaceBase>(&outerArm), noMap, nullptr, 0);
    outer->AddValue(nested, Ptr<AnimationValueInterfaceBase>(inner), noMap, nullptr, 0);

    ComputedValue<SkeletonPose> out;
    out.Allocate(handle.GetObject());
    outer->ComputeValue(&out, nullptr, 0.0f, nullptr);
    Transform arm;
    out.Pose().GetTransform(arm, 2);
    EXPECT_NEAR(arm.mTrans.x, 5.0f, 1e-5f);
    EXPECT_NEAR(out.mpOutputBoneContributions[2], 1.0f, 1e-6f);

    outer->RemoveValue(first);
    outer->RemoveValue(nested);
    inner->RemoveValue(innerController);
    delete outer;
    delete inner;
}

}  // namespace
