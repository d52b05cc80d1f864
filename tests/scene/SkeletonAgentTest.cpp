#include <cmath>

#include "SkeletonKindSupport.h"
#include "reflection/ObjData.h"
#include "scene/AnimationManager.h"
#include "scene/LocationInfo.h"
#include "scene/PlacementHooks.h"
#include "scene/SkeletonAgent.h"
#include "skeleton/SkeletonInstance.h"

namespace {

// Agents whose properties take the skeleton module and name "body.skl": root, then spine above it, then head.
class SkeletonAgentTest : public SkeletonKindFixture {
protected:
    void SetUp() override {
        SkeletonKindFixture::SetUp();
        CacheBodyKind();
        mRoom = MakeScene("Room");
    }
    Ptr<Agent> Make(const char* name, const Handle<PropertySet>& props, const Vector3& at = Vector3()) {
        return mRoom->CreateAgent(name, props, at, Quaternion::kIdentity, false, false, {});
    }
    Scene* mRoom = nullptr;
};

TEST_F(SkeletonAgentTest, TheModuleGivesAgentsNamingASkeletonAnInstance) {
    Ptr<Agent> bob = Make("Bob", mKind);
    Ptr<Agent> shell = Make("Shell", mModule);  // the module, but no skeleton named
    Ptr<Agent> plain = Make("Plain", Handle<PropertySet>());
    SkeletonInstance* instance = SkeletonAgent::Find(bob.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->mNodes.mSize, 3);
    EXPECT_EQ(instance->mNodes[0].mNode.mpAgent, bob.get());
    EXPECT_EQ(instance->mNodes[0].mNode.mpParent, bob->GetNode());
    EXPECT_EQ(SkeletonAgent::Find(shell.get()), nullptr);
    EXPECT_EQ(SkeletonAgent::Find(plain.get()), nullptr);

    EXPECT_TRUE(PlacementHooks::spSkeleton->HasSkeletonInstance(bob.get()));
    EXPECT_FALSE(PlacementHooks::spSkeleton->HasSkeletonInstance(plain.get()));
    EXPECT_NE(AnimationManager::sTargets.mpSkeleton(bob.get()), nullptr);
    EXPECT_EQ(AnimationManager::sTargets.mpSkeleton(plain.get()), nullptr);
    EXPECT_EQ(Scene::spGetHeadNode(bob.get()), &instance->mNodes[2].mNode);
    EXPECT_EQ(Scene::spGetHeadNode(plain.get()), nullptr);
}

TEST_F(SkeletonAgentTest, ChildNodesAreBonesOrAdditionalNodesMadeOnce) {
    Ptr<Agent> bob = Make("Bob", mKind);
    SkeletonInstance* instance = SkeletonAgent::Find(bob.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(bob->GetChildNode(Symbol("spine")).get(), &instance->mNodes[1].mNode);
    Ptr<Node> hat = bob->GetChildNode(Symbol("hat"));
    ASSERT_TRUE(hat);
    EXPECT_EQ(hat->mName, Symbol("hat"));
    EXPECT_EQ(bob->GetChildNode(Symbol("hat")), hat);
    EXPECT_EQ(instance->GetNumAdditionalNodes(), 1);
    hat = Ptr<Node>();  // the record keeps its node
    EXPECT_EQ(instance->GetAdditionalNode(0)->mNode.mName, Symbol("hat"));
}

TEST_F(SkeletonAgentTest, TheRootWorldTransformIsWhereTheRootBonesParentWouldBe) {
    Ptr<Agent> bob = Make("Bob", mKind, Vector3(5, 0, 0));
    SkeletonInstance* instance = SkeletonAgent::Find(bob.get());
    ASSERT_NE(instance, nullptr);
    Node& root = instance->mNodes[0].mNode;
    root.mLocalXform = Transform(Quaternion(Vector3(0, 1, 0), 0.7f), Vector3(0, 2, 3));
    root.Invalidate();
    const Transform expected = bob->GetWorldTransform();
    const Transform got = bob->GetRootWorldTransform();
    EXPECT_NEAR(got.mTrans.x, expected.mTrans.x, 1e-5f);
    EXPECT_NEAR(got.mTrans.y, expected.mTrans.y, 1e-5f);
    EXPECT_NEAR(got.mTrans.z, expected.mTrans.z, 1e-5f);
    EXPECT_NEAR(std::fabs(got.mRot.Dot(expected.mRot)), 1.0f, 1e-5f);
}

TEST_F(SkeletonAgentTest, LocationRecordsResolveJointsOfTheSkeleton) {
    Ptr<Agent> bob = Make("Bob", mKind);
    Ptr<Agent> cup = Make("Cup", Handle<PropertySet>());
    SkeletonInstance* instance = SkeletonAgent::Find(bob.get());
    ASSERT_NE(instance, nullptr);
    LocationInfo info;
    info.mAttachmentAgent = String("Bob");
    info.mAttachmentNode = Symbol("head");
    EXPECT_EQ(info.GetAttachNode(), &instance->mNodes[2].mNode);
    info.mAttachmentNode = Symbol("tail");
    EXPECT_EQ(info.GetAttachNode(), bob->GetNode());
    info.mAttachmentNode = Symbol();
    EXPECT_EQ(info.GetAttachNode(), bob->GetNode());

    cup->AttachTo(&instance->mNodes[2].mNode, false);
    EXPECT_EQ(cup->GetNode()->mpParent, &instance->mNodes[2].mNode);
    bob->GetNode()->mLocalXform.mTrans = Vector3(0, 0, 4);
    bob->GetNode()->Invalidate();
    const Vector3 at = cup->GetNode()->GetWorldTransform().mTrans;
    EXPECT_NEAR(at.y, 2.0f, 1e-5f);
    EXPECT_NEAR(at.z, 4.0f, 1e-5f);
}

}  // namespace
