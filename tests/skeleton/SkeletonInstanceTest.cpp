#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "SkeletonAnimationFixture.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "resource/HandleObjectInfo.h"
#include "skeleton/SkeletonInstance.h"
#include "skeleton/SkeletonPoseValue.h"

namespace {

class SkeletonInstanceTest : public SkeletonAnimationFixture {
protected:
    void SetUp() override {
        SkeletonAnimationFixture::SetUp();
        mAgentNode = Node::Allocate();
        mHandle = CachedArm();
        mInstance = new SkeletonInstance();
        mAgentNode->AddObjData(mInstance, Symbol());
        ASSERT_TRUE(mInstance->Initialize(nullptr, mAgentNode.get(), mHandle));
    }
    void TearDown() override {
        mAgentNode = Ptr<Node>();
        SkeletonAnimationFixture::TearDown();
    }
    static void NextFrame() { HandleObjectInfo::smCurrentFrame.fetch_add(1); }

    Ptr<Node> mAgentNode;
    Handle<Skeleton> mHandle;
    SkeletonInstance* mInstance = nullptr;
};

Vector3 Skin(const Matrix4& m, const Vector3& p) { return TransformPoint(p, m); }

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

TEST_F(SkeletonInstanceTest, NodesFollowTheEntriesUnderTheAgentsNode) {
    EXPECT_EQ(mAgentNode->GetObjData<SkeletonInstance>(Symbol(), false), mInstance);
    ASSERT_EQ(mInstance->mNodes.mSize, 5);
    SklNodeData* hand = mInstance->GetNode(Symbol("hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand, &mInstance->mNodes[3]);
    EXPECT_EQ(hand->mpParent, &mInstance->mNodes[2]);
    EXPECT_EQ(hand->mNode.mpParent, &mInstance->mNodes[2].mNode);
    EXPECT_EQ(mInstance->mNodes[4].mNode.mpParent, mAgentNode.get());
    EXPECT_EQ(mInstance->mNodes[0].mpParent, nullptr);
    EXPECT_EQ(mInstance->GetNodeIndex(Symbol("arm")), 2);
    EXPECT_EQ(mInstance->GetNumSkinningMatrices(), 5);

    mAgentNode->mLocalXform.mTrans = Vector3(10, 0, 0);
    mAgentNode->Invalidate();
    ExpectNear(hand->mNode.GetWorldTransform().mTrans, Vector3(11, 2, 0), "hand in the world");
}

TEST_F(SkeletonInstanceTest, LookupsOfUnknownNamesAddNothing) {
    EXPECT_EQ(mInstance->GetNode(Symbol("tail")), nullptr);
    EXPECT_EQ(mInstance->GetNodeIndex(Symbol("tail")), -1);
    EXPECT_EQ(mInstance->GetNodeOrAddAdditionalNode(Symbol("tail")), nullptr);
    EXPECT_EQ(mInstance->GetAddAdditionalNode(Symbol("tail"), false), nullptr);
    EXPECT_EQ(mInstance->GetNumAdditionalNodes(), 0);

    SklNodeAdditionalData* tail = mInstance->GetAddAdditionalNode(Symbol("tail"), true);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(mInstance->GetAddAdditionalNode(Symbol("tail"), true), tail);
    EXPECT_EQ(mInstance->GetNumAdditionalNodes(), 1);
    EXPECT_EQ(tail->mNode.mName, Symbol("tail"));
    EXPECT_EQ(tail->mNode.mpParent, mAgentNode.get());
    EXPECT_NE(tail->mFlags & SklNodeData::eAdditionalNode, 0u);
    EXPECT_EQ(mInstance->GetNodeOrAddAdditionalNode(Symbol("tail")), tail);
    // A bone wins over an additional node of its name.
    EXPECT_EQ(mInstance->GetNodeOrAddAdditionalNode(Symbol("arm")), &mInstance->mNodes[2]);
}

TEST_F(SkeletonInstanceTest, AtRestEveryMatrixIsTheIdentity) {
    mInstance->UpdateAnimation();
    for (int i = 0; i < mInstance->GetNumSkinningMatrices(); ++i)
        EXPECT_TRUE(mInstance->GetSkinningMatrices()[i].IsIdentity(1e-5f)) << i;
}

// The arm turns a quarter about y at its joint (0, 2, 0): a bind-space point on the hand, (1, 2, 0) with the
// hand's rest at (1, 2, 0), swings to (0, 2, -1); a point of the untouched spine stays.
TEST_F(SkeletonInstanceTest, ATurnedBoneMovesBindSpacePoints) {
    PlaybackController* controller = Playing(0);
    FixedBoneValue arm("arm", Transform(QuarterTurnY(), Vector3(0, 1, 0)));
    mInstance->AddAnimatedValue(controller, &arm);
    mInstance->UpdateAnimation();
    const Matrix4* m = mInstance->GetSkinningMatrices();
    ExpectNear(Skin(m[3], Vector3(1, 2, 0)), Vector3(0, 2, -1), "hand point");
    ExpectNear(Skin(m[2], Vector3(0, 2, 0)), Vector3(0, 2, 0), "arm joint");
    ExpectNear(Skin(m[1], Vector3(0.5f, 1, 0)), Vector3(0.5f, 1, 0), "spine point");
    ExpectNear(mInstance->mNodes[3].mNode.GetWorldTransform().mTrans, Vector3(0, 2, -1), "hand node");
    mInstance->RemoveAnimation(controller);
}

TEST_F(SkeletonInstanceTest, ThePoseIsComputedOncePerFrameUnlessForced) {
    PlaybackController* controller = Playing(0);
    FixedBoneValue arm("arm", Transform(QuarterTurnY(), Vector3(0, 1, 0)));
    mInstance->AddAnimatedValue(controller, &arm);
    NextFrame();
    mInstance->UpdateAnimation(true);  // root only: the arm is not wanted
    EXPECT_EQ(arm.mComputes, 0);
    mInstance->UpdateAnimation();  // a full pose after a root-only one still runs
    EXPECT_EQ(arm.mComputes, 1);
    mInstance->UpdateAnimation();
    mInstance->UpdateAnimation(true);
    EXPECT_EQ(arm.mComputes, 1);
    mInstance->UpdateAnimation(false, true);
    EXPECT_EQ(arm.mComputes, 2);
    NextFrame();
    mInstance->UpdateAnimation();
    EXPECT_EQ(arm.mComputes, 3);
    mInstance->RemoveAnimation(controller);
    NextFrame();
    mInstance->UpdateAnimation();
    EXPECT_EQ(arm.mComputes, 3);
    EXPECT_TRUE(mInstance->GetSkinningMatrices()[3].IsIdentity(1e-5f));
}

TEST_F(SkeletonInstanceTest, OnlyBoneAndPoseValuesJoinTheMixer) {
    PlaybackController* controller = Playing(0);
    FixedBoneValue moved("arm", Transform(QuarterTurnY(), Vector3(0, 1, 0)));
    moved.SetType(AnimationValueInterfaceBase::eTypeAbsoluteNode);
    mInstance->AddAnimatedValue(controller, &moved);
    mInstance->UpdateAnimation(false, true);
    EXPECT_EQ(moved.mComputes, 0);
}

TEST_F(SkeletonInstanceTest, ResetHomogenousInfoCopiesRestPlacementsByName) {
    SklNodeData* arm = mInstance->GetNode(Symbol("arm"));
    arm->mLocalTrans = Vector3(7, 7, 7);
    arm->SetHomogeneous(Vector3(2, 2, 2), QuarterTurnY());
    mInstance->ResetHomogenousInfo(mHandle);
    EXPECT_EQ(arm->mLocalTrans.y, 1.0f);
    EXPECT_EQ(arm->mScale.x, 1.0f);
    EXPECT_EQ(arm->mScaleRot.w, 1.0f);
}

// Copies of node records are fresh; assignment keeps the target's node. Copies of instances start without
// the source's mixer.
TEST_F(SkeletonInstanceTest, CopiesShareNoNodesAndNoMixers) {
    SklNodeData& arm = mInstance->mNodes[2];
    SklNodeData copy(arm);
    EXPECT_EQ(copy.mNode.mName, Symbol());
    EXPECT_EQ(copy.mpParent, nullptr);
    SklNodeData assigned;
    assigned = arm;
    EXPECT_EQ(assigned.mpParent, arm.mpParent);
    EXPECT_EQ(assigned.mNode.mName, Symbol());
    EXPECT_EQ(assigned.mNode.mpParent, nullptr);

    PlaybackController* controller = Playing(0);
    FixedBoneValue bone("arm", Transform(QuarterTurnY(), Vector3(0, 1, 0)));
    mInstance->AddAnimatedValue(controller, &bone);
    {
        SkeletonInstance twin(*mInstance);
        twin.UpdateAnimation(false, true);
        EXPECT_EQ(bone.mComputes, 0);
        EXPECT_EQ(twin.mNodes.mSize, 5);
    }
    mInstance->UpdateAnimation(false, true);
    EXPECT_EQ(bone.mComputes, 1);
}

// IK objects that record what the instance asks of them.
std::vector<std::string> gIKLog;

class RecordingIK : public SkeletonIKObject {
public:
    RecordingIK(const char* name, PlaybackController* controller) : mName(name), mpController(controller) {}
    PlaybackController* GetController() override { return mpController; }
    void MarkSkeletonNodes() override { gIKLog.push_back(mName + ".mark"); }
    void RemoveFromSkeleton() override { gIKLog.push_back(mName + ".remove"); }
    void BeginUpdate() override { gIKLog.push_back(mName + ".begin"); }
    void UpdateValues() override { gIKLog.push_back(mName + ".values"); }
    void EndUpdate() override { gIKLog.push_back(mName + ".end"); }
    std::string mName;
    PlaybackController* mpController;
};

class RecordingSolver : public IKSkeleton {
public:
    void Bind(SkeletonInstance*) override { gIKLog.push_back("bind"); }
    IKChain* CreateChain(const Symbol&, int, bool) override { return nullptr; }
    void Update(SkeletonInstance*) override { gIKLog.push_back("solve"); }
    bool GetBoneTransform(const Symbol&, Transform&) override { return false; }
    ~RecordingSolver() override { gIKLog.push_back("solver gone"); }
};
IKSkeleton* MakeRecordingSolver() { return new RecordingSolver(); }

TEST_F(SkeletonInstanceTest, IKObjectsRunInOrderAndLeaveWhenTheirControllerCompletes) {
    gIKLog.clear();
    const IKSkeleton::Factory saved = IKSkeleton::spFactory;
    IKSkeleton::spFactory = &MakeRecordingSolver;
    PlaybackController* first = Playing(0);
    PlaybackController* second = Playing(0);
    RecordingIK a("a", first), b("b", second);
    mInstance->AddInverseKinematics(&a);
    mInstance->AddInverseKinematics(&b);
    mInstance->mbIKRequested = true;
    mInstance->UpdateAnimation(false, true);
    EXPECT_FALSE(mInstance->mbIKRequested);
    const std::vector<std::string> run = {"a.mark", "b.mark", "bind",     "a.begin", "b.begin",
                                          "solve",  "a.values", "b.values", "a.end", "b.end"};
    EXPECT_EQ(gIKLog, run);

    // Not asked for: no solver step this time.
    gIKLog.clear();
    mInstance->UpdateAnimation(false, true);
    EXPECT_TRUE(gIKLog.empty());

    // Completing the first controller takes its object out from inside the callback.
    mInstance->mNodes[1].mFlags |= SklNodeData::eIKDriven;
    first->mCompletedCallbacks.Call(first, nullptr);
    EXPECT_EQ(mInstance->GetNumInverseKinematics(), 1);
    EXPECT_EQ(mInstance->mNodes[1].mFlags & SklNodeData::eIKDriven, 0u);
    const std::vector<std::string> removed = {"a.remove", "b.mark"};
    EXPECT_EQ(gIKLog, removed);
    gIKLog.clear();
    mInstance->RemoveInverseKinematics(second);
    const std::vector<std::string> last = {"b.remove", "solver gone"};
    EXPECT_EQ(gIKLog, last);
    IKSkeleton::spFactory = saved;
}

TEST_F(SkeletonInstanceTest, WithoutASolverFactoryThereIsNoIKPass) {
    ASSERT_EQ(IKSkeleton::spFactory, nullptr);
    gIKLog.clear();
    PlaybackController* controller = Playing(0);
    RecordingIK a("a", controller);
    mInstance->AddInverseKinematics(&a);
    mInstance->mbIKRequested = true;
    mInstance->UpdateAnimation(false, true);
    EXPECT_EQ(mInstance->GetIKSkeleton(), nullptr);
    const std::vector<std::string> marked = {"a.mark"};
    EXPECT_EQ(gIKLog, marked);
    mInstance->RemoveInverseKinematics(controller);
}

}  // namespace
