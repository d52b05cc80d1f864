#include "SceneTestSupport.h"

#include <cmath>

#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "foundation/Metrics.h"
#include "reflection/properties/EngineProperties.h"
#include "scene/ProceduralLookAt.h"

namespace procedural_look_at_test {

using Constraint = Procedural_LookAt::Constraint;

PropertySet* sPrefs = nullptr;
PropertySet* TestPrefs() { return sPrefs; }

// The skeleton side: no skeleton instance (the look-at measures on the agent's node), a pose output whose host
// bone is entry 3 of 8.
class PoseDouble : public PlacementSkeletonHooks {
public:
    bool HasSkeletonInstance(Agent*) override { return false; }
    PlacementBone* GetNode(Agent*, const Symbol&) override { return nullptr; }
    PlacementBone* GetAddAdditionalNode(Agent*, const Symbol&, bool) override { return nullptr; }
    Node* GetSceneNode(PlacementBone*) override { return nullptr; }
    PlacementBone* GetParentBone(PlacementBone*) override { return nullptr; }
    PlacementBoneData GetBoneData(PlacementBone*) override { return {}; }
    int FindEntryIndex(Agent*, const Symbol&) override { return -1; }
    int FindParentEntryIndex(Agent*, int) override { return -1; }
    void ClearAdditionalFlag(PlacementBone*) override {}
    void AdoptEntry(Agent*, PlacementBone*, int) override {}
    bool HasWalkAnimator(Agent*) override { return false; }
    bool GetIdleLookatTransform(Agent*, int, Transform&) override { return false; }
    void SetIdleLookatValue(Agent*, void*) override {}
    void ClearIdleLookatValue(Agent*) override {}
    MetaClassDescription* GetSkeletonPoseDescription() override { return nullptr; }
    int FindPoseEntry(void*, const Symbol& bone, void*&, int32_t&) override { return bone == Symbol("head") ? 3 : -1; }
    int GetPoseEntryCount(void*) override { return 8; }
    void SetPoseEntry(void*, int entry, const Transform&, float contribution) override {
        mEntry = entry;
        mContribution = contribution;
    }
    void SetPoseState(void*, int state) override { mState = state; }

    int mEntry = -1;
    float mContribution = -1.0f;
    int mState = -1;
};

class ProceduralLookAtTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 0.1f;
        sPrefs = &mPrefs;
        EngineProperties::InstallPreferencesGetter(&TestPrefs);
        mRoom = MakeScene("Room");
        mHost = mRoom->CreateAgent("Host", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, false, {});
        mTarget = mRoom->CreateAgent("Target", Handle<PropertySet>(), Vector3(0, 0, 5), Quaternion::kIdentity, false,
                                     false, {});
        mController = Ptr<PlaybackController>(new PlaybackController());
    }
    void TearDown() override {
        PlacementHooks::spSkeleton = mSavedSkeletonHooks;
        mLookAt.reset();
        mController->FreeOwnedObjects();
        mController = nullptr;
        PlaybackController::GarbageCollect();
        EngineProperties::InstallPreferencesGetter(nullptr);
        sPrefs = nullptr;
        Metrics::mFrameTime = mSavedFrameTime;
        SceneFixture::TearDown();
    }
    void SetCurrentMeasure(bool current) { mPrefs.SetKeyValue<bool>(Symbol("Animated Lookats Active"), current); }
    void Bind() {
        PlacementLookAtBinding binding;
        binding.mpAgent = mHost.get();
        binding.mpResourceProperties = &mResource;
        binding.mpController = mController.get();
        binding.mpAddValue = [](void* self, AnimationValueInterfaceBase* value) {
            static_cast<ProceduralLookAtTest*>(self)->mAdded = value;
        };
        binding.mpAddValueContext = this;
        mLookAt->Bind(binding);
    }
    Procedural_LookAt_InstanceData* Instance() {
        return mController->GetObjData<Procedural_LookAt_InstanceData>(Symbol(), false);
    }
    void Window(float maxLR, float minLR, float maxUp, float minUp, float lrOff = 0, float udOff = 0) {
        Constraint& c = *mLookAt->mConstraints.Push_Back();
        c = Constraint{maxLR, minLR, maxUp, minUp, lrOff, udOff};
    }
    void Place(Agent* agent, const Vector3& position) {
        agent->GetNode()->mLocalXform.mTrans = position;
        agent->GetNode()->Invalidate();
    }
    // Target direction by angles (degrees) at distance 10.
    void Aim(float lr, float ud) {
        const float a = lr * 0.017453292f, b = ud * 0.017453292f;
        Place(mTarget.get(), Vector3(std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)) * 10.0f);
    }
    struct Angles {
        bool mOk = false;
        float mLR = -7, mUD = -7, mLRW = -7, mUDW = -7;
    };
    Angles Measure() {
        Angles a;
        a.mOk = mLookAt->GetLookAtAngles(Instance(), a.mLR, a.mUD, a.mLRW, a.mUDW);
        return a;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mHost, mTarget;
    Ptr<PlaybackController> mController;
    PlacementSkeletonHooks* mSavedSkeletonHooks = PlacementHooks::spSkeleton;
    PropertySet mPrefs;
    PropertySet mResource;
    std::unique_ptr<Procedural_LookAt> mLookAt = std::make_unique<Procedural_LookAt>();
    AnimationValueInterfaceBase* mAdded = nullptr;
    float mSavedFrameTime = 0.0f;
};

TEST_F(ProceduralLookAtTest, BindingReadsTheResourceKeysAndHandsOverOneValue) {
    mResource.SetKeyValue<String>(Symbol("Target Agent"), String("Target"));
    mResource.SetKeyValue<String>(Symbol("Host Agent Node"), String("head"));
    DCArray<Constraint> constraints;
    *constraints.Push_Back() = Constraint{30, -30, 35, -20, 0, 0};
    mResource.SetKeyValue<DCArray<Constraint>>(Symbol("Constraints"), constraints);
    Bind();
    EXPECT_EQ(mLookAt->mTargetAgent, String("Target"));
    EXPECT_EQ(mLookAt->mConstraints.mSize, 1);
    EXPECT_EQ(mLookAt->mValueName, Symbol("head:procedural look"));
    ASSERT_NE(mAdded, nullptr);
    EXPECT_EQ(mAdded, mLookAt->mpLookAtValue.get());
    EXPECT_EQ(mAdded->mName, Symbol("head:procedural look"));
    EXPECT_EQ(mAdded->GetType(), AnimationValueInterfaceBase::eTypeSkeletonBone);
    EXPECT_EQ(mAdded->mFlags & AnimationValueInterfaceBase::eHomogenous, 0);
    ASSERT_NE(Instance(), nullptr);
    EXPECT_EQ(Instance()->mpHostAgent.get(), mHost.get());

    // A change of a key applies at once; the whole-pose kind when the private node is off.
    mResource.SetKeyValue<bool>(Symbol("Use Private Node"), false);
    PropertySet::UpdatePropertyChanges();
    mLookAt->SetHostNode(String("head"));
    EXPECT_EQ(mAdded->mName, Symbol("SkeletonPose"));
    EXPECT_EQ(mAdded->GetType(), AnimationValueInterfaceBase::eTypeSkeletonPose);

    // Bound again to the same set: one callback per key, as before.
    Bind();
    EXPECT_EQ(mAdded, mLookAt->mpLookAtValue.get());
    MethodOptimizedImpl<Procedural_LookAt, void(const String&)> probe(mLookAt.get(), &Procedural_LookAt::SetTargetAgent);
    EXPECT_TRUE(mResource.RemoveCallbackBase(Symbol("Target Agent"), &probe));
    EXPECT_FALSE(mResource.RemoveCallbackBase(Symbol("Target Agent"), &probe));
}

TEST_F(ProceduralLookAtTest, AnglesAreMeasuredInTheHostsFrame) {
    mLookAt->mTargetAgent = "Target";
    Bind();
    Window(180, -180, 90, -90);
    struct Case {
        Vector3 mTarget;
        float mLR, mUD;
    } cases[] = {{{0, 0, 5}, 0, 0}, {{5, 0, 0}, 90, 0}, {{-5, 0, 0}, -90, 0}, {{0, 5, 0}, 0, 90}, {{0, -5, 0}, 0, -90},
                 {{0, 0, -5}, 0, 0}};  // straight behind has no side: 0
    for (bool current : {false, true}) {
        SetCurrentMeasure(current);
        for (const Case& c : cases) {
            Place(mTarget.get(), c.mTarget);
            const Angles a = Measure();
            ASSERT_TRUE(a.mOk);
            EXPECT_NEAR(a.mLR, c.mLR, 1e-3f) << c.mTarget.x << c.mTarget.y << c.mTarget.z;
            EXPECT_NEAR(a.mUD, c.mUD, 1e-3f);
            EXPECT_FALSE(std::isnan(a.mLRW) || std::isnan(a.mUDW));
        }
    }
    // The host's own rotation does not count when it rotates its node: its parent's frame does.
    mHost->GetNode()->mLocalXform.mRot = Quaternion(Vector3(0, 1, 0), 1.0f);
    mHost->GetNode()->Invalidate();
    Place(mTarget.get(), Vector3(5, 0, 0));
    EXPECT_NEAR(Measure().mLR, 90.0f, 1e-3f);
    // Without rotating its node, the host's turn of one radian counts.
    mLookAt->SetRotateHostNode(false);
    EXPECT_NEAR(std::fabs(Measure().mLR - 90.0f), 57.29578f, 1e-2f);
    mLookAt->SetRotateHostNode(true);
    // The target's offset moves the point looked at: ahead and as far to the side is half a right angle.
    mLookAt->mTargetOffset = Vector3(5, 0, 0);
    Place(mTarget.get(), Vector3(0, 0, 5));
    EXPECT_NEAR(Measure().mLR, 45.0f, 1e-3f);
}

TEST_F(ProceduralLookAtTest, ConstraintsLimitTheAnglesAndGiveTheWeights) {
    mLookAt->mTargetAgent = "Target";
    Bind();
    Angles none = (Aim(45, 10), Measure());
    EXPECT_TRUE(none.mOk);
    EXPECT_EQ(none.mLR, 0.0f);
    EXPECT_EQ(none.mUD, 0.0f);
    EXPECT_EQ(none.mLRW, 0.0f);
    EXPECT_EQ(none.mUDW, 0.0f);

    Window(30, -30, 35, -20);
    Aim(45, 10);
    Angles a = Measure();
    EXPECT_NEAR(a.mLR, 30.0f, 1e-3f);
    EXPECT_NEAR(a.mUD, 10.0f, 1e-3f);
    EXPECT_NEAR(a.mLRW, 1.0f, 1e-5f);
    EXPECT_NEAR(a.mUDW, 10.0f / 35.0f, 1e-4f);
    Aim(-45, 0);
    a = Measure();
    EXPECT_NEAR(a.mLR, -30.0f, 1e-3f);
    EXPECT_NEAR(a.mLRW, -1.0f, 1e-5f);
    EXPECT_EQ(mLookAt->mLastLRAngle, a.mLR);

    // A second constraint that only improves the up/down angle lends both axes its window and offsets.
    mLookAt->mConstraints.Clear(0);
    Window(30, -30, 5, -5);
    Window(90, -90, 60, 40, 2, 1);
    Aim(10, 50);
    a = Measure();
    EXPECT_NEAR(a.mLR, 12.0f, 1e-3f);
    EXPECT_NEAR(a.mUD, 51.0f, 1e-3f);
    EXPECT_NEAR(a.mLRW, 12.0f / 90.0f, 1e-4f);
}

TEST_F(ProceduralLookAtTest, AForcedConstraintIsTheOnlyOneWeighed) {
    mLookAt->mTargetAgent = "Target";
    Bind();
    Window(30, -30, 5, -5);
    Window(90, -90, 60, 40, 2, 1);
    Aim(10, 50);
    // Forced to the first window: the second, which fits the up/down angle better, lends nothing.
    mLookAt->mForcedConstraintIndex = 0;
    Angles a = Measure();
    EXPECT_NEAR(a.mLR, 10.0f, 1e-3f);
    EXPECT_NEAR(a.mUD, 5.0f, 1e-3f);
    // An index past the windows leaves none: no limits, no offsets.
    mLookAt->mForcedConstraintIndex = 5;
    a = Measure();
    EXPECT_EQ(a.mLR, 0.0f);
    EXPECT_EQ(a.mUD, 0.0f);
    mLookAt->mForcedConstraintIndex = -1;
    a = Measure();
    EXPECT_NEAR(a.mUD, 51.0f, 1e-3f);
}

TEST_F(ProceduralLookAtTest, TheCurrentMeasureLimitsTheRateOfChange) {
    mLookAt->mTargetAgent = "Target";
    Bind();
    Window(180, -180, 90, -90);
    Instance()->mBufferAngle = 90.0f;
    SetCurrentMeasure(true);
    Aim(60, 0);
    for (float expected : {9.0f, 18.0f, 27.0f}) EXPECT_NEAR(Measure().mLR, expected, 1e-3f);
    SetCurrentMeasure(false);
    EXPECT_NEAR(Measure().mLR, 60.0f, 1e-3f);
}

TEST_F(ProceduralLookAtTest, TargetsAreFoundByExactNameAndMissingOnesLeaveTheLastAngles) {
    Ptr<Agent> cam = mRoom->CreateAgent("Cam", Handle<PropertySet>(), Vector3(5, 0, 0), Quaternion::kIdentity, false,
                                        false, {});
    Window(180, -180, 90, -90);
    mLookAt->mTargetAgent = "Cam";
    Bind();
    EXPECT_NEAR(Measure().mLR, 90.0f, 1e-3f);
    mLookAt->mTargetAgent = "cam";  // the view camera's agent: there is no view camera
    Angles a = Measure();
    EXPECT_FALSE(a.mOk);
    EXPECT_EQ(a.mLR, -7.0f);
    EXPECT_NEAR(mLookAt->mLastLRAngle, 90.0f, 1e-3f);
    const Transform t = mLookAt->GetLookAtTransform(Instance());
    EXPECT_EQ(t.mRot, Quaternion::kIdentity);
    mLookAt->mTargetAgent = "Nobody";
    EXPECT_FALSE(Measure().mOk);
}

TEST_F(ProceduralLookAtTest, TheHostNodeValueFadesWithTheAgentsLookAtKey) {
    mLookAt->mTargetAgent = "Target";
    Bind();
    Window(180, -180, 90, -90);
    Aim(90, 0);
    auto* value = static_cast<Procedural_LookAt_Value*>(mAdded);
    PropertySet* agentProps = mHost->GetAgentProps();
    ASSERT_NE(agentProps, nullptr);
    agentProps->SetKeyValue<float>(Symbol("Look-at Fade Time"), 1.0f);
    agentProps->SetKeyValue<bool>(Symbol("Look-at Active"), false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(Instance()->mbLookAtsActive);
    Metrics::mFrameTime = 0.25f;
    const float c = 0.8f;
    for (float f : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) {
        ComputedValue<Transform> out;
        out.mContribution = 9.0f;
        value->ComputeValue(&out, mController.get(), 0.0f, &c);
        EXPECT_NEAR(out.mRotationContribution, f * c, 1e-5f);
        EXPECT_EQ(out.mContribution, 0.0f);  // the translation never applies
        if (f > 0.0f) {
            EXPECT_NEAR(out.mValue.mRot.y, std::sqrt(0.5f), 1e-4f);  // 90 degrees about y
        }
    }
    // Switched on again: the weight rises.
    agentProps->SetKeyValue<bool>(Symbol("Look-at Active"), true);
    PropertySet::UpdatePropertyChanges();
    ComputedValue<Transform> out;
    value->ComputeValue(&out, mController.get(), 0.0f, &c);
    EXPECT_NEAR(out.mRotationContribution, 0.0f, 1e-5f);
    value->ComputeValue(&out, mController.get(), 0.0f, &c);
    EXPECT_NEAR(out.mRotationContribution, 0.25f * c, 1e-5f);

    // The instance data takes its callbacks off the agent's set when it goes, even after the agent.
    MethodOptimizedImpl<Procedural_LookAt_InstanceData, void(bool)> probe(Instance(),
                                                                          &Procedural_LookAt_InstanceData::SetLookAtsActive);
    EXPECT_TRUE(agentProps->HasCallback(Symbol("Look-at Active"), &probe));
    mController->FreeOwnedObjects();
    EXPECT_FALSE(agentProps->HasCallback(Symbol("Look-at Active"), &probe));
}

TEST_F(ProceduralLookAtTest, TheWholePoseKindWritesItsBoneByTheFadedContribution) {
    PoseDouble pose;
    PlacementHooks::spSkeleton = &pose;
    mLookAt->mTargetAgent = "Target";
    mLookAt->mbUsePrivateNode = false;
    mLookAt->mHostNode = "head";
    Bind();
    auto* value = static_cast<Procedural_LookAt_Value*>(mAdded);
    ASSERT_EQ(value->mBoneName, Symbol("head"));
    float contributions[8] = {1, 1, 1, 0.5f, 1, 1, 1, 1};
    struct Case {
        float mF;
        float mContribution;
        int mState;
    } cases[] = {{0.001f, 0.0005f, 2}, {0.000001f, 0.0000005f, 0}};
    for (const Case& c : cases) {
        Instance()->mFadeTime = 1.0f;
        Instance()->mFadeTimer = 1.0f - c.mF;  // fading in
        char out[64] = {};
        value->ComputeValue(out, mController.get(), 0.0f, contributions);
        EXPECT_EQ(pose.mEntry, 3);
        EXPECT_NEAR(pose.mContribution, c.mContribution, c.mContribution * 0.02f);
        EXPECT_EQ(pose.mState, c.mState);
    }
    // A bone whose incoming contribution does not count is not written.
    contributions[3] = 0.00001f;
    pose.mEntry = -1;
    char out[64] = {};
    value->ComputeValue(out, mController.get(), 0.0f, contributions);
    EXPECT_EQ(pose.mEntry, -1);
    EXPECT_EQ(pose.mState, 0);
}

TEST_F(ProceduralLookAtTest, ModuleDefaults) {
    mPrefs.SetKeyValue<String>(Symbol("Default LookAt Host Node"), String("neck"));
    PropertySet props;
    Procedural_LookAt::FillModuleProps(props);
    String text;
    EXPECT_TRUE(props.GetKeyValue<String>(Symbol("Target Agent Node"), text));
    EXPECT_EQ(text, String("LookHere"));
    EXPECT_TRUE(props.GetKeyValue<String>(Symbol("Host Agent Node"), text));
    EXPECT_EQ(text, String("neck"));
    float increment = 0.0f;
    EXPECT_TRUE(props.GetKeyValue<float>(Symbol("Maximum Per Second Angle Increment"), increment));
    EXPECT_EQ(increment, 300.0f);
    DCArray<Constraint> constraints;
    ASSERT_TRUE(props.GetKeyValue<DCArray<Constraint>>(Symbol("Constraints"), constraints));
    ASSERT_EQ(constraints.mSize, 1);
    EXPECT_EQ(constraints[0].mMaxUp, 35.0f);
    EXPECT_EQ(constraints[0].mMinUp, -20.0f);
    Procedural_LookAt::EnumLookAtComputeStage stage;
    stage.mVal = -1;
    EXPECT_TRUE(props.GetKeyValue<Procedural_LookAt::EnumLookAtComputeStage>(Symbol("Compute Stage"), stage));
    EXPECT_EQ(stage.mVal, 1);
}

// A constraint made through its type (a stored list grows by default elements before reading them) starts
// with the default window, as a plain one does.
TEST(ProceduralLookAtConstraint, ANewConstraintHasTheDefaultWindow) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Constraint>::GetMetaClassDescription();
    ASSERT_NE(type, nullptr);
    auto* made = static_cast<Constraint*>(type->New());
    ASSERT_NE(made, nullptr);
    for (const Constraint& c : {*made, Constraint()}) {
        EXPECT_EQ(c.mMaxLeftRight, 30.0f);
        EXPECT_EQ(c.mMinLeftRight, -30.0f);
        EXPECT_EQ(c.mMaxUp, 35.0f);
        EXPECT_EQ(c.mMinUp, -20.0f);
        EXPECT_EQ(c.mLeftRightFixedOffsset, 0.0f);
        EXPECT_EQ(c.mUpDownFixedOffsset, 0.0f);
    }
    type->Delete(made);
}

// A skeleton of three bones (root, neck, head) below the agent's node, with one additional node list.
class SkeletonDouble : public PoseDouble {
public:
    struct Bone {
        Symbol mName;
        int mEntry = -1;  // -1: additional node
        Bone* mpParent = nullptr;
        Ptr<Node> mNode = Node::Allocate();
        bool mbFlagCleared = false;
        int mAdopted = -1;
    };
    explicit SkeletonDouble(Node* agentNode) {
        const char* names[] = {"root", "neck", "head"};
        for (int i = 0; i < 3; ++i) {
            mBones[i].mName = Symbol(names[i]);
            mBones[i].mEntry = i;
            mBones[i].mpParent = i > 0 ? &mBones[i - 1] : nullptr;
            mBones[i].mNode->mName = mBones[i].mName;
            mBones[i].mNode->mLocalXform = Transform(Quaternion(Vector3(0, 1, 0), 0.3f), Vector3(0, 1, 0));
            NodeAttachmentManager::AttachNode(mBones[i].mNode.get(), i > 0 ? mBones[i - 1].mNode.get() : agentNode,
                                              false);
        }
    }
    ~SkeletonDouble() override {
        for (Bone* b : {&mPrivate, &mBones[2], &mBones[1], &mBones[0]}) b->mNode->UnAttach(false);
    }
    bool HasSkeletonInstance(Agent*) override { return true; }
    PlacementBone* GetNode(Agent*, const Symbol& name) override {
        for (Bone& b : mBones)
            if (b.mName == name) return reinterpret_cast<PlacementBone*>(&b);
        return nullptr;
    }
    PlacementBone* GetAddAdditionalNode(Agent*, const Symbol& name, bool create) override {
        if (mPrivate.mName == name) return reinterpret_cast<PlacementBone*>(&mPrivate);
        if (!create) return nullptr;
        mPrivate.mName = name;
        return reinterpret_cast<PlacementBone*>(&mPrivate);
    }
    Node* GetSceneNode(PlacementBone* bone) override { return B(bone)->mNode.get(); }
    PlacementBone* GetParentBone(PlacementBone* bone) override {
        return reinterpret_cast<PlacementBone*>(B(bone)->mpParent);
    }
    PlacementBoneData GetBoneData(PlacementBone* bone) override {
        PlacementBoneData data;
        data.mLocalRot = B(bone)->mNode->mLocalXform.mRot;
        data.mLocalTrans = B(bone)->mNode->mLocalXform.mTrans;
        return data;
    }
    int FindEntryIndex(Agent*, const Symbol& name) override {
        for (Bone& b : mBones)
            if (b.mName == name) return b.mEntry;
        return -1;
    }
    int FindParentEntryIndex(Agent*, int entry) override { return entry - 1; }
    void ClearAdditionalFlag(PlacementBone* bone) override { B(bone)->mbFlagCleared = true; }
    void AdoptEntry(Agent*, PlacementBone* bone, int entry) override { B(bone)->mAdopted = entry; }
    static Bone* B(PlacementBone* bone) { return reinterpret_cast<Bone*>(bone); }

    Bone mBones[3];
    Bone mPrivate;
};

TEST_F(ProceduralLookAtTest, APrivateNodeGoesAboveTheHostBoneAndPredictionsFollowTheChain) {
    SkeletonDouble skeleton(mHost->GetNode());
    PlacementHooks::spSkeleton = &skeleton;
    mLookAt->mTargetAgent = "Target";
    mLookAt->mHostNode = "head";
    mLookAt->mHostNodeSymbol = Symbol("head");
    mLookAt->mValueName = Symbol("head:procedural look");
    Bind();
    Node* head = skeleton.mBones[2].mNode.get();
    Node* privateNode = skeleton.mPrivate.mNode.get();
    EXPECT_EQ(head->mpParent, privateNode);
    EXPECT_EQ(privateNode->mpParent, skeleton.mBones[1].mNode.get());
    EXPECT_TRUE(skeleton.mPrivate.mbFlagCleared);
    EXPECT_EQ(skeleton.mPrivate.mAdopted, 2);
    ASSERT_EQ(Instance()->mHostBoneChain.mSize, 3);
    EXPECT_EQ(Instance()->mHostBoneChain[0], 2);
    EXPECT_EQ(Instance()->mHostBoneChain[2], 0);
    EXPECT_EQ(mLookAt->GetHostSkeletonNode(Instance()), reinterpret_cast<PlacementBone*>(&skeleton.mPrivate));
    Bind();  // bound again: the private node stays where it is
    EXPECT_EQ(head->mpParent, privateNode);

    // The idle prediction composes the bones' local transforms below the agent's node: the head's world.
    mHost->GetNode()->mLocalXform.mTrans = Vector3(2, 0, 0);
    mHost->GetNode()->Invalidate();
    Transform predicted;
    ASSERT_TRUE(mLookAt->ConstructIdleLookatNodeTransform(Instance(), predicted));
    const Transform actual = head->GetWorldTransform();
    ExpectNear(predicted.mTrans, actual.mTrans.x, actual.mTrans.y, actual.mTrans.z);
    EXPECT_NEAR(std::fabs(predicted.mRot.Dot(actual.mRot)), 1.0f, 1e-5f);
    // No walk animator: the dialog prediction fails.
    EXPECT_FALSE(mLookAt->ConstructDialogLookatNodeTransform(Instance(), predicted));

    // The measure follows the private node's frame: a target along the parent's +z reads 0.
    Window(180, -180, 90, -90);
    const Transform frame = privateNode->mpParent->GetWorldTransform();
    Place(mTarget.get(), privateNode->GetWorldTransform().mTrans + Vector3(0, 0, 10) * frame.mRot);
    EXPECT_NEAR(Measure().mLR, 0.0f, 1e-3f);
    PlacementHooks::spSkeleton = mSavedSkeletonHooks;
    mController->FreeOwnedObjects();
}

}  // namespace procedural_look_at_test
