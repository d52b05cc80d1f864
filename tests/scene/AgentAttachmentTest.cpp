#include "SceneTestSupport.h"

namespace {

class AgentAttachmentTest : public SceneFixture {
protected:
    Ptr<Agent> Make(const char* name, const Vector3& at, const Quaternion& rot = Quaternion::kIdentity) {
        return mRoom->CreateAgent(name, Handle<PropertySet>(), at, rot, false, false, {});
    }
    LocationInfo RuntimeRecord(Agent* agent) {
        LocationInfo info;
        agent->GetRuntimeProps()->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        return info;
    }
    void SetUp() override {
        SceneFixture::SetUp();
        mRoom = MakeScene("Room");
    }
    Scene* mRoom = nullptr;
};

TEST_F(AgentAttachmentTest, ARecordWithinTolerancesLeavesTheNodeUntouched) {
    Ptr<Agent> box = Make("Box", Vector3());
    struct Case {
        float mRotX;
        float mMoveX;
        bool mbReplaced;
    };
    const Case cases[] = {{0.001f, 0.0f, false}, {0.0011f, 0.0f, true}, {0.0f, 5e-7f, false}, {0.0f, 2e-6f, true}};
    for (const Case& c : cases) {
        box->GetNode()->mLocalXform = Transform();
        LocationInfo info;
        info.mInitialLocalTransform.mRot.x = c.mRotX;
        info.mInitialLocalTransform.mTrans.x = c.mMoveX;
        box->SceneLocationInfoChanged(info);
        const Transform& local = box->GetNode()->mLocalXform;
        EXPECT_EQ(local.mRot.x == c.mRotX && local.mTrans.x == c.mMoveX, c.mbReplaced) << c.mRotX << " " << c.mMoveX;
    }
}

TEST_F(AgentAttachmentTest, AttachingKeepingTheWorldTransformUsesTheConjugate) {
    const Quaternion quarterY(0.0f, 0.70710678f, 0.0f, 0.70710678f);
    Ptr<Agent> table = Make("Table", Vector3(1, 0, 0), quarterY);
    Ptr<Agent> cup = Make("Cup", Vector3(1, 0, 1));
    cup->AttachTo(table->GetNode(), true);

    const LocationInfo record = RuntimeRecord(cup.get());
    EXPECT_EQ(record.mAttachmentAgent, String("Table"));
    EXPECT_EQ(record.mAttachmentNode, Symbol("Table"));
    const Quaternion conj = quarterY.Conjugate();
    EXPECT_NEAR(record.mInitialLocalTransform.mRot.y, conj.y, 1e-6f);
    const Vector3 expected = Vector3(0, 0, 1) * conj;
    ExpectNear(record.mInitialLocalTransform.mTrans, expected.x, expected.y, expected.z);

    EXPECT_EQ(cup->GetNode()->mpParent, table->GetNode());  // the callback applied it
    ExpectNear(cup->GetWorldPosition(), 1, 0, 1);
    const Quaternion world = cup->GetWorldQuaternion();
    EXPECT_NEAR(std::fabs(world.w), 1.0f, 1e-5f);

    cup->UnAttach(true);
    const LocationInfo loose = RuntimeRecord(cup.get());
    EXPECT_TRUE(loose.mAttachmentAgent.empty());
    ExpectNear(loose.mInitialLocalTransform.mTrans, 1, 0, 1);
    EXPECT_EQ(cup->GetNode()->mpParent, nullptr);
    ExpectNear(cup->GetWorldPosition(), 1, 0, 1);
}

TEST_F(AgentAttachmentTest, RenamingUpdatesTheRecordsOfTheAgentsBelow) {
    Ptr<Agent> alpha = Make("Alpha", Vector3());
    Ptr<Agent> onNode = Make("OnNode", Vector3());
    Ptr<Agent> onHand = Make("OnHand", Vector3());
    for (auto [agent, node] : {std::pair{onNode, Symbol("Alpha")}, std::pair{onHand, Symbol("hand")}}) {
        LocationInfo info;
        info.mAttachmentAgent = "Alpha";
        info.mAttachmentNode = node;
        SetOf(agent->GetSceneProperties())->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
    }
    PropertySet::UpdatePropertyChanges();
    ASSERT_EQ(onHand->GetNode()->mpParent, alpha->GetNode());  // no skeleton: the agent's own node

    alpha->InternalRename("Beta");
    EXPECT_EQ(Agent::FindAgent(Symbol("Beta")).get(), alpha.get());
    EXPECT_FALSE(Agent::FindAgent(Symbol("Alpha")));
    EXPECT_EQ(alpha->GetNode()->mName, Symbol("Beta"));
    LocationInfo a, b;
    SetOf(onNode->GetSceneProperties())->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, a);
    SetOf(onHand->GetSceneProperties())->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, b);
    EXPECT_EQ(a.mAttachmentAgent, String("Beta"));
    EXPECT_EQ(a.mAttachmentNode, Symbol("Beta"));
    EXPECT_EQ(b.mAttachmentAgent, String("Beta"));
    EXPECT_EQ(b.mAttachmentNode, Symbol("hand"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(onNode->GetNode()->mpParent, alpha->GetNode());
}

TEST_F(AgentAttachmentTest, DetachingThroughPropertiesEndsWithEveryChildGone) {
    Ptr<Agent> shelf = Make("Shelf", Vector3(0, 1, 0));
    Ptr<Agent> book = Make("Book", Vector3(0, 2, 0));
    Ptr<Agent> wall = Make("Wall", Vector3(5, 0, 0));
    NodeAttachmentManager::AttachNode(shelf->GetNode(), wall->GetNode(), true);
    book->AttachTo(shelf->GetNode(), true);
    Ptr<Node> plain = Node::Allocate();  // a node without an agent
    NodeAttachmentManager::AttachNode(plain.get(), shelf->GetNode(), false);

    shelf->DetatchNode(true);
    EXPECT_EQ(shelf->GetNode()->mpFirstChild, nullptr);
    EXPECT_EQ(shelf->GetNode()->mpParent, nullptr);
    EXPECT_EQ(book->GetNode()->mpParent, wall->GetNode());
    ExpectNear(book->GetWorldPosition(), 0, 2, 0);
    EXPECT_EQ(plain->mpParent, nullptr);
    EXPECT_EQ(RuntimeRecord(book.get()).mAttachmentAgent, String("Wall"));
}

TEST_F(AgentAttachmentTest, HidingChildrenSkipsTheWriteForAChildAlreadyHiddenButWalksOn) {
    Ptr<Agent> parent = Make("Parent", Vector3());
    Ptr<Agent> child = Make("Child", Vector3());
    Ptr<Agent> grandchild = Make("Grandchild", Vector3());
    NodeAttachmentManager::AttachNode(child->GetNode(), parent->GetNode(), false);
    NodeAttachmentManager::AttachNode(grandchild->GetNode(), child->GetNode(), false);
    child->mbHidden = true;
    child->GetRuntimeProps()->RemoveKey(Agent::kRuntimeVisibilityKeySymbol);

    parent->HideChildren(true, nullptr);
    EXPECT_FALSE(parent->mbHidden);
    EXPECT_FALSE(child->GetRuntimeProps()->ExistKey(Agent::kRuntimeVisibilityKeySymbol, false));
    EXPECT_TRUE(grandchild->mbHidden);
    bool visible = true;
    EXPECT_TRUE(grandchild->GetRuntimeProps()->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible));
    EXPECT_FALSE(visible);
}

TEST_F(AgentAttachmentTest, HidingTheScenesOwnAgentHidesTheScene) {
    Ptr<Agent> own = Make("Room", Vector3());
    own->SetVisibile(false);
    EXPECT_TRUE(mRoom->mbHidden);
    EXPECT_FALSE(Scene::GetBottomScene());
}

}  // namespace
