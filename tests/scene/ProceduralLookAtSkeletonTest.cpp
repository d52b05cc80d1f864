// The look-at, its values and the eyes on an agent with a real skeleton instance: the private node in the bone
// chain, the whole-pose kind and the axis-chore mixer computed inside a pose mixer, the eyes on their bone.
#include "SkeletonKindSupport.h"

#include <cmath>

#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/ProceduralEyes.h"
#include "scene/ProceduralLookAt.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonInstance.h"
#include "skeleton/SkeletonPose.h"

namespace procedural_look_at_skeleton_test {

constexpr float kDeg = 0.017453292f;
constexpr int kHead = 2;

PropertySet* sPrefs = nullptr;
PropertySet* TestPrefs() { return sPrefs; }

// A bone value whose translation is the time it is computed at, so that a pose shows its controller's time.
class TimeBone : public AnimatedValueInterface<Transform> {
public:
    explicit TimeBone(const char* bone) {
        mName = Symbol(bone);
        SetType(eTypeSkeletonBone);
        mFlags |= eHomogenous;
    }
    void ComputeValue(void* out, PlaybackController*, float time, const float* contributions) override {
        auto& record = *static_cast<ComputedValue<Transform>*>(out);
        record.mValue = Transform(Quaternion::kIdentity, Vector3(time, 0.0f, 0.0f));
        record.mContribution = contributions[0];
        record.mRotationContribution = contributions[0];
    }
};

// "Host" carries the skeleton root, spine (+1 up), head (+1 up); "Target" stands ten units from the head.
class ProceduralLookAtSkeletonTest : public SkeletonKindFixture {
protected:
    void SetUp() override {
        SkeletonKindFixture::SetUp();
        Animation::Initialize();
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 0.1f;
        sPrefs = &mPrefs;
        EngineProperties::InstallPreferencesGetter(&TestPrefs);
        CacheBodyKind();
        mRoom = MakeScene("Room");
        mHost = mRoom->CreateAgent("Host", mKind, Vector3(), Quaternion::kIdentity, false, false, {});
        mTarget = mRoom->CreateAgent("Target", Handle<PropertySet>(), Vector3(0, 2, 10), Quaternion::kIdentity, false,
                                     false, {});
        mController = Ptr<PlaybackController>(new PlaybackController());
        mController->Play();
        mLookAt->mTargetAgent = "Target";
        Procedural_LookAt::Constraint& window = *mLookAt->mConstraints.Push_Back();
        window = Procedural_LookAt::Constraint{30, -30, 35, -20, 0, 0};
    }
    void TearDown() override {
        mController->FreeOwnedObjects();
        mLookAt.reset();
        mController = nullptr;
        PlaybackController::TerminateAll();
        PlaybackController::GarbageCollect();
        EngineProperties::InstallPreferencesGetter(nullptr);
        sPrefs = nullptr;
        Metrics::mFrameTime = mSavedFrameTime;
        SceneFixture::TearDown();
    }
    SkeletonInstance* Instance() { return SkeletonAgent::Find(mHost.get()); }
    Procedural_LookAt_InstanceData* Data() {
        return mController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    }
    void Bind() {
        PlacementLookAtBinding binding;
        binding.mpAgent = mHost.get();
        binding.mpResourceProperties = &mResource;
        binding.mpController = mController.get();
        binding.mpAddValue = [](void* self, AnimationValueInterfaceBase* value) {
            static_cast<ProceduralLookAtSkeletonTest*>(self)->mAdded.push_back(value);
        };
        binding.mpAddValueContext = this;
        mLookAt->Bind(binding);
    }
    // The target at these angles (degrees) from the head bone.
    void Aim(float lr, float ud, float distance = 10.0f) {
        const float a = lr * kDeg, b = ud * kDeg;
        Node* node = mTarget->GetNode();
        node->mLocalXform.mTrans =
            Vector3(0, 2, 0) + Vector3(std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)) * distance;
        node->Invalidate();
    }
    // An animation of length 2 in the cache holding the given values.
    Handle<Animation> CachedAnimation(const char* name, std::initializer_list<AnimationValueInterfaceBase*> values) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        auto* animation = static_cast<Animation*>(type->New());
        animation->mName = Symbol(name);
        animation->mLength = 2.0f;
        for (AnimationValueInterfaceBase* value : values) animation->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(value));
        return Handle<Animation>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), animation, type));
    }
    // A pose record sized for the skeleton.
    ComputedValue<SkeletonPose> Pose() {
        ComputedValue<SkeletonPose> pose;
        pose.Allocate(mSkeleton.GetObject());
        return pose;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mHost, mTarget;
    Ptr<PlaybackController> mController;
    PropertySet mPrefs;
    PropertySet mResource;
    std::unique_ptr<Procedural_LookAt> mLookAt = std::make_unique<Procedural_LookAt>();
    std::vector<AnimationValueInterfaceBase*> mAdded;
    float mSavedFrameTime = 0.0f;
};

TEST_F(ProceduralLookAtSkeletonTest, ThePrivateNodeJoinsTheRealBoneChain) {
    mLookAt->SetHostNode("head");
    Bind();
    SkeletonInstance* instance = Instance();
    ASSERT_NE(instance, nullptr);
    Node& spine = instance->mNodes[1].mNode;
    Node& head = instance->mNodes[kHead].mNode;
    ASSERT_EQ(instance->GetNumAdditionalNodes(), 1);
    SklNodeAdditionalData* privateNode = instance->GetAdditionalNode(0);
    EXPECT_EQ(privateNode->mNode.mName, Symbol("head:procedural look"));
    EXPECT_EQ(head.mpParent, &privateNode->mNode);
    EXPECT_EQ(privateNode->mNode.mpParent, &spine);
    EXPECT_EQ(privateNode->mFlags & SklNodeData::eAdditionalNode, 0);
    ASSERT_EQ(Data()->mHostBoneChain.mSize, 3);
    EXPECT_EQ(Data()->mHostBoneChain[0], kHead);
    EXPECT_EQ(Data()->mHostBoneChain[2], 0);

    // Measured in the private node's parent frame (the target far enough for the node's offset from the head
    // not to count); the head's value rotates the private node.
    Aim(20, 10, 100000.0f);
    ASSERT_EQ(mAdded.size(), 1u);
    auto* value = static_cast<Procedural_LookAt_Value*>(mAdded[0]);
    ComputedValue<Transform> out;
    const float c = 1.0f;
    value->ComputeValue(&out, mController.get(), 0.0f, &c);
    EXPECT_NEAR(mLookAt->mLastLRAngle, 20.0f, 1e-2f);
    EXPECT_NEAR(mLookAt->mLastUDAngle, 10.0f, 1e-2f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_NEAR(out.mRotationContribution, 1.0f, 1e-6f);
    Quaternion expected;
    expected.SetEuler(-10.0f * kDeg, 20.0f * kDeg, 0.0f);
    EXPECT_NEAR(std::fabs(out.mValue.mRot.Dot(expected)), 1.0f, 1e-4f);
}

TEST_F(ProceduralLookAtSkeletonTest, TheWholePoseKindWritesTheHeadEntryOfARealPose) {
    mLookAt->mbUsePrivateNode = false;
    mLookAt->SetHostNode("head");
    Bind();
    ASSERT_EQ(mAdded.size(), 1u);
    auto* value = static_cast<Procedural_LookAt_Value*>(mAdded[0]);
    EXPECT_EQ(value->GetType(), AnimationValueInterfaceBase::eTypeSkeletonPose);
    EXPECT_EQ(Instance()->GetNumAdditionalNodes(), 0);
    float contributions[3] = {1, 1, 0.5f};
    struct Case {
        float mF;
        float mContribution;
        int mState;
    } cases[] = {{1.0f, 0.5f, 2}, {0.001f, 0.0005f, 2}, {0.000001f, 0.0000005f, 0}};
    Aim(45, 0);
    for (const Case& c : cases) {
        Data()->mFadeTime = 1.0f;
        Data()->mFadeTimer = c.mF < 1.0f ? 1.0f - c.mF : 0.0f;  // fading in
        ComputedValue<SkeletonPose> pose = Pose();
        value->ComputeValue(&pose, mController.get(), 0.0f, contributions);
        EXPECT_NEAR(pose.mpOutputBoneContributions[kHead], c.mContribution, c.mContribution * 0.02f) << c.mF;
        EXPECT_EQ(pose.mpOutputBoneContributions[1], 0.0f);
        EXPECT_EQ(pose.mContributionState, c.mState) << c.mF;
        Transform head;
        pose.Pose().GetTransform(head, kHead);
        Quaternion expected;
        expected.SetEuler(0.0f, 30.0f * kDeg, 0.0f);
        EXPECT_NEAR(std::fabs(head.mRot.Dot(expected)), 1.0f, 1e-4f);
    }
}

TEST_F(ProceduralLookAtSkeletonTest, TheAxisAnimationPlaysAtTheTimeTheWeightGives) {
    auto* head = new TimeBone("head");
    auto* spine = new TimeBone("spine");
    mLookAt->mhXAxisChore.SetAnimation(CachedAnimation("lr.anm", {head, spine}));
    mLookAt->mhYAxisChore.SetAnimation(CachedAnimation("ud.anm", {new TimeBone("root")}));
    mLookAt->SetHostNode("head");
    Bind();
    ASSERT_EQ(mAdded.size(), 2u);
    auto* axis = static_cast<Procedural_AnimatedLookAt_Value*>(mAdded[1]);
    ASSERT_EQ(axis, Data()->mpAnimatedValue.get());
    EXPECT_EQ(axis->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(axis->GetType(), AnimationValueInterfaceBase::eTypeSkeletonPose);
    EXPECT_EQ(axis->mFlags & (AnimationValueInterfaceBase::eHomogenous | AnimationValueInterfaceBase::eOwnedByEntry),
              AnimationValueInterfaceBase::eHomogenous);
    ASSERT_TRUE(axis->mpXAxisController);
    ASSERT_TRUE(axis->mpYAxisController);
    PlaybackController* x = axis->mpXAxisController.get();
    PlaybackController* y = axis->mpYAxisController.get();
    EXPECT_EQ(x->mpParent.get(), mController.get());
    EXPECT_EQ(x->mLength, 2.0f);
    EXPECT_EQ(x->mName, Symbol("lr.anm"));
    EXPECT_NE(x->mFlags.mFlags & PlaybackController::eExternalTime, 0);
    // The two bone values of the left/right animation in one compound entry, the up/down one in another.
    EXPECT_EQ(axis->mActiveCount + axis->mInactiveCount, 2);
    const MetaClassDescription* type = axis->GetMetaClassDescription();
    ASSERT_NE(type, nullptr);
    EXPECT_NE(type->GetMemberDescription("Baseclass_AnimationValueInterfaceBase"), nullptr);
    EXPECT_EQ(axis->GetMetaClassObjPointer(), axis);

    // Computed as the host's pose mixer would: the axis mixer nested in another.
    AnimationMixer<SkeletonPose> outer;
    outer.AddValue(mController.get(), Ptr<AnimationValueInterfaceBase>(axis), Handle<TransitionMap>(),
                   kDefaultContribution, kDefaultContributionCount);
    struct Case {
        float mLR, mUD;      // aimed at, degrees
        float mX, mY;        // length x 0.5 x (weight + 1)
    } cases[] = {{-45, 0, 0.0f, 1.0f}, {0, 35, 1.0f, 2.0f}, {0, -30, 1.0f, 0.0f}, {45, 0, 2.0f, 1.0f},
                 {15, 0, 1.5f, 1.0f}};
    for (const Case& c : cases) {
        Aim(c.mLR, c.mUD, 100000.0f);  // far: the private node's offset from the head does not count
        ComputedValue<SkeletonPose> pose = Pose();
        outer.ComputeValue(&pose, nullptr, 0.0f, nullptr);
        EXPECT_NEAR(x->mTime, c.mX, 1e-4f) << c.mLR << " " << c.mUD;
        EXPECT_NEAR(y->mTime, c.mY, 1e-4f) << c.mLR << " " << c.mUD;
        Transform bone;
        pose.Pose().GetTransform(bone, kHead);
        EXPECT_NEAR(bone.mTrans.x, c.mX, 1e-4f) << c.mLR << " " << c.mUD;
        pose.Pose().GetTransform(bone, 1);
        EXPECT_NEAR(bone.mTrans.x, c.mX, 1e-4f) << c.mLR << " " << c.mUD;
        pose.Pose().GetTransform(bone, 0);
        EXPECT_NEAR(bone.mTrans.x, c.mY, 1e-4f) << c.mLR << " " << c.mUD;
        EXPECT_NEAR(pose.mpOutputBoneContributions[kHead], 1.0f, 1e-5f);
    }
    // Nothing to look at: the axis keeps its time.
    mLookAt->mTargetAgent = "Nobody";
    ComputedValue<SkeletonPose> pose = Pose();
    outer.ComputeValue(&pose, nullptr, 0.0f, nullptr);
    EXPECT_NEAR(x->mTime, 1.5f, 1e-4f);
    mLookAt->mTargetAgent = "Target";

    // An axis controller's completion takes its values out; the other axis plays on.
    Ptr<PlaybackController> hold(x);
    x->DoPlaybackEndAndComplete();
    EXPECT_FALSE(axis->mpXAxisController);
    EXPECT_EQ(axis->mActiveCount + axis->mInactiveCount, 1);
    Aim(0, 35, 100000.0f);
    outer.ComputeValue(&pose, nullptr, 0.0f, nullptr);
    EXPECT_NEAR(y->mTime, 2.0f, 1e-4f);
    EXPECT_NEAR(x->mTime, 1.5f, 1e-4f);
    outer.RemoveValue(mController.get());
    // The instance data deletes the axis mixer.
    WeakPtr<Procedural_AnimatedLookAt_Value> watch(axis);
    mController->FreeOwnedObjects();
    EXPECT_EQ(watch.get(), nullptr);
}

TEST_F(ProceduralLookAtSkeletonTest, TheAxisMixFadesWithTheAgentsLookAtKey) {
    mLookAt->mhXAxisChore.SetAnimation(CachedAnimation("lr.anm", {new TimeBone("head")}));
    mLookAt->SetHostNode("head");
    Bind();
    ASSERT_EQ(mAdded.size(), 2u);
    auto* axis = static_cast<Procedural_AnimatedLookAt_Value*>(mAdded[1]);
    PropertySet* agentProps = mHost->GetAgentProps();
    ASSERT_NE(agentProps, nullptr);
    agentProps->SetKeyValue<float>(Symbol("Look-at Fade Time"), 1.0f);
    agentProps->SetKeyValue<bool>(Symbol("Look-at Active"), false);
    PropertySet::UpdatePropertyChanges();
    Metrics::mFrameTime = 0.25f;
    const float contributions[3] = {0.8f, 0.8f, 0.8f};
    Aim(45, 0);
    for (float f : {1.0f, 0.75f, 0.5f, 0.25f}) {
        ComputedValue<SkeletonPose> pose = Pose();
        axis->ComputeValue(&pose, mController.get(), 0.0f, contributions);
        EXPECT_NEAR(pose.mpOutputBoneContributions[kHead], 0.8f * f, 1e-5f);
        EXPECT_EQ(pose.mContributionState, ComputedValue<SkeletonPose>::eContributesPartly);
    }
    // The fade is over: the value writes nothing.
    ComputedValue<SkeletonPose> pose = Pose();
    pose.mpOutputBoneContributions[0] = 0.7f;
    pose.mContributionState = ComputedValue<SkeletonPose>::eContributesPartly;
    axis->ComputeValue(&pose, mController.get(), 0.0f, contributions);
    EXPECT_EQ(pose.mpOutputBoneContributions[0], 0.0f);
    EXPECT_EQ(pose.mpOutputBoneContributions[kHead], 0.0f);
    EXPECT_EQ(pose.mContributionState, ComputedValue<SkeletonPose>::eContributesNothing);

    // Switched on again: the weight rises as (1 - remaining) / 1.
    agentProps->SetKeyValue<bool>(Symbol("Look-at Active"), true);
    PropertySet::UpdatePropertyChanges();
    for (float f : {0.0f, 0.25f, 0.5f}) {
        ComputedValue<SkeletonPose> rising = Pose();
        axis->ComputeValue(&rising, mController.get(), 0.0f, contributions);
        EXPECT_NEAR(rising.mpOutputBoneContributions[kHead], 0.8f * f, 1e-5f);
    }
}

TEST_F(ProceduralLookAtSkeletonTest, TheEyesMeasureFromTheirBone) {
    ProceduralEyes eyes;
    eyes.mpEyeValue2->mName = Symbol("head");
    eyes.Bind(mHost.get(), nullptr, nullptr);
    // No view camera: the eyes look at the origin, two units below the head bone and ahead of it.
    mHost->GetNode()->mLocalXform.mTrans = Vector3(0, 0, -2);
    mHost->GetNode()->Invalidate();
    Quaternion q = eyes.GetLookAtQuat();
    Quaternion expected;
    expected.SetEuler(20.0f * kDeg, 0.0f, 0.0f);  // 45 degrees down, held at the 20 degree limit
    EXPECT_NEAR(std::fabs(q.Dot(expected)), 1.0f, 1e-5f);
    // An eye bone the skeleton lacks: measured from the agent's node, level with the origin.
    eyes.mpEyeValue2->mName = Symbol("eye_L");
    q = eyes.GetLookAtQuat();
    EXPECT_NEAR(std::fabs(q.Dot(Quaternion::kIdentity)), 1.0f, 1e-5f);
}

}  // namespace procedural_look_at_skeleton_test
