// Attaching agents through scripts, and what scripts learn of the scene graph around an agent.
#include <gtest/gtest.h>

#include "BindingWorld.h"
#include "NeutralResults.h"
#include "scene/LocationInfo.h"
#include "skeleton/SkeletonInstance.h"

namespace {

class LuaAgentAttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        // Bob has a skeleton (root, spine, head); Hat and Pin are boxes; Rock has no module at all.
        mBob = mWorld.MakeAgent(mRoom, "Bob", Vector3(0, 0, 5), Quaternion::kIdentity, mWorld.BodyKind());
        mHat = mWorld.MakeAgent(mRoom, "Hat", Vector3(0, 2, 5));
        mPin = mWorld.MakeAgent(mRoom, "Pin", Vector3(0, 2.5f, 5));
        mRock = mWorld.MakeAgent(mRoom, "Rock", Vector3(3, 0, 0), Quaternion::kIdentity,
                                 BindingWorld::MakePropertySet("rock.prop"));
        for (const auto& [global, agent] : {std::pair{"bob", mBob}, {"hat", mHat}, {"pin", mPin}, {"rock", mRock}})
            mWorld.SetAgentGlobal(global, agent.get());
    }
    void TearDown() override { mWorld.Stop(); }

    std::string Eval(const std::string& chunk) { return mWorld.Eval(chunk); }
    static LocationInfo Record(const Ptr<Agent>& agent) {
        LocationInfo info;
        agent->GetRuntimeProps()->GetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, info);
        return info;
    }
    static std::string Where(const Ptr<Agent>& agent) {
        return BindingWorld::VectorText(agent->GetWorldPosition());
    }
    Node* Bone(const char* name) {
        SkeletonInstance* skeleton = SkeletonAgent::Find(mBob.get());
        SklNodeData* node = skeleton ? skeleton->GetNode(Symbol(name)) : nullptr;
        return node ? &node->mNode : nullptr;
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mBob, mHat, mPin, mRock;
};

TEST_F(LuaAgentAttachTest, AttachingKeepsTheWorldPlaceUnlessAskedNotTo) {
    EXPECT_EQ(Eval("AgentAttach(hat, bob)"), "");
    EXPECT_EQ(mHat->GetNode()->mpParent, mBob->GetNode());
    EXPECT_EQ(Record(mHat).mAttachmentAgent, String("Bob"));
    EXPECT_EQ(Where(mHat), "(0, 2, 5)");
    EXPECT_EQ(Eval("AgentDetach(hat)"), "");
    EXPECT_EQ(mHat->GetNode()->mpParent, nullptr);
    EXPECT_EQ(Where(mHat), "(0, 2, 5)");

    // Without keeping the world place, the local place stays what it was, now below Bob.
    EXPECT_EQ(Eval("AgentAttach('Pin', 'Rock', false)"), "");
    EXPECT_EQ(mPin->GetNode()->mpParent, mRock->GetNode());
    EXPECT_EQ(Where(mPin), "(3, 2.5, 5)");
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

TEST_F(LuaAgentAttachTest, AttachingToANodeTakesABoneOrANodeBelowAndMakesNone) {
    EXPECT_EQ(Eval("AgentAttachToNode(hat, bob, 'head')"), "");
    EXPECT_EQ(mHat->GetNode()->mpParent, Bone("head"));
    EXPECT_EQ(Record(mHat).mAttachmentNode, Symbol("head"));
    EXPECT_EQ(Where(mHat), "(0, 2, 5)");

    // A name neither the skeleton nor the nodes below have: nothing, and no node is made for it.
    EXPECT_EQ(Eval("AgentAttachToNode(pin, bob, 'tail')"), "");
    EXPECT_EQ(mPin->GetNode()->mpParent, nullptr);
    EXPECT_EQ(SkeletonAgent::Find(mBob.get())->GetNumAdditionalNodes(), 0);
    // Without a skeleton the agent's own nodes are searched: the hat's node is "Hat".
    EXPECT_EQ(Eval("AgentAttachToNode(pin, hat, 'Hat')"), "");
    EXPECT_EQ(mPin->GetNode()->mpParent, mHat->GetNode());
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

// Hanging an agent on itself, one of its own nodes or anything below it writes nothing and is reported.
TEST_F(LuaAgentAttachTest, AttachingThatWouldMakeALoopIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(Eval("AgentAttachToNode(hat, bob, 'head') AgentAttach(pin, hat)"), "");
    mWorld.TakeReports();
    const char* const refused[] = {
        "AgentAttach(bob, bob)",
        "AgentAttachToNode(bob, bob, 'spine')",
        "AgentAttach(bob, hat)",
        "AgentAttach(bob, 'Pin', false)",
        "AgentAttachToNode(hat, pin, 'Pin')",
    };
    for (const char* call : refused) {
        SCOPED_TRACE(call);
        const std::string before[] = {Where(mBob), Where(mHat), Where(mPin)};
        EXPECT_EQ(Eval(call), "");
        EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
        EXPECT_EQ(mBob->GetNode()->mpParent, nullptr);
        EXPECT_TRUE(Record(mBob).mAttachmentAgent.empty());
        EXPECT_EQ(mHat->GetNode()->mpParent, Bone("head"));
        EXPECT_EQ(Record(mHat).mAttachmentAgent, String("Bob"));
        EXPECT_EQ(mPin->GetNode()->mpParent, mHat->GetNode());
        EXPECT_EQ((std::vector<std::string>{Where(mBob), Where(mHat), Where(mPin)}),
                  (std::vector<std::string>(std::begin(before), std::end(before))));
    }
    // The other way round still works: the pin moves from the hat to the rock.
    EXPECT_EQ(Eval("AgentAttach(pin, rock)"), "");
    EXPECT_EQ(mPin->GetNode()->mpParent, mRock->GetNode());
}

TEST_F(LuaAgentAttachTest, TheGraphAroundAnAgentIsReadBackAsAgentsAndNodes) {
    ASSERT_EQ(Eval("AgentAttachToNode(hat, bob, 'head') AgentAttach(pin, hat) AgentAttach(rock, bob)"), "");
    const std::string head = BindingWorld::SymbolText(Symbol("head"));
    struct Case {
        const char* mpCall;
        std::string mExpected;
    };
    const Case cases[] = {
        // Everything hung anywhere on Bob, his bones included; not what hangs on those.
        {"AgentGetAttachments(bob)", "{agent Rock, agent Hat}"},
        {"AgentGetAttachments(hat)", "{agent Pin}"},
        {"AgentGetAttachments(pin)", "{}"},
        {"AgentIsAncestor(bob, bob)", "false"},
        {"AgentIsAncestor(pin, bob)", "true"},
        {"AgentIsAncestor(pin, hat)", "true"},
        {"AgentIsAncestor(bob, pin)", "false"},
        {"AgentIsAncestor(pin, 'Nobody')", "nil"},
        {"AgentGetParent(hat)", "agent Bob"},
        {"AgentGetParent(pin)", "agent Hat"},
        {"AgentGetParent(bob)", "nil"},
        {"AgentGetParentNode(hat)", head},
        {"AgentGetParentNode(bob)", "nil"},
        {"AgentHasChild(hat)", "true"},
        {"AgentHasChild(pin)", "false"},
        // A node attached last comes first among its siblings: the rock before Bob's own root bone.
        {"AgentGetChild(bob)", "agent Rock"},
        {"AgentGetChild(hat)", "agent Pin"},
        {"AgentGetChild(pin)", "nil"},
        {"AgentGetChildren(hat)", "{agent Pin}"},
        {"AgentGetChildren(pin)", "nil"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mExpected) << c.mpCall;
    // Bob's children in sibling order: the rock, then his root bone, which is his own.
    EXPECT_EQ(Eval("return AgentGetChildren(bob)"), "{agent Rock, agent Bob}");
    EXPECT_TRUE(mWorld.TakeReports().empty());
}

TEST_F(LuaAgentAttachTest, SelectionBoxesOverlapAndContainInTheirWorldPlaces) {
    Ptr<Agent> big = mWorld.MakeAgent(mRoom, "Big", Vector3(0, 2, 5), Quaternion::kIdentity,
                                      mWorld.BoxKind(mRoom, "Big", Vector3(-2, -2, -2), Vector3(2, 2, 2)));
    (void)big;
    struct Case {
        const char* mpCall;
        const char* mpExpected;
    };
    const Case cases[] = {
        {"AgentCollide(hat, pin)", "true"},   // boxes half a unit apart, each a unit wide
        {"AgentCollide(pin, hat)", "true"},
        {"AgentContaining(hat, pin)", "false"},
        {"AgentContaining('Big', hat)", "true"},
        {"AgentContaining(hat, 'Big')", "false"},
        {"AgentCollide(hat, 'Big')", "true"},
        {"AgentCollide(hat, rock)", "false"},  // no selectable module
        {"AgentCollide(bob, bob)", "false"},
        {"AgentCollide(hat, nil)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(std::string("return ") + c.mpCall), c.mpExpected) << c.mpCall;
    // Placed by their world transforms: moved apart, the pin no longer touches the hat.
    mPin->GetNode()->mLocalXform.mTrans = Vector3(0, 9, 5);
    mPin->GetNode()->Invalidate();
    EXPECT_EQ(Eval("return AgentCollide(hat, pin)"), "false");
}

// Nil, a number, a vector and a freed agent's table name no agent: each function gives its neutral result
// and nothing raises. The reader reports the vector (no kind of agent argument) and the freed agent's
// table (its record is gone), nothing else.
TEST_F(LuaAgentAttachTest, ArgumentsThatNameNoAgentGiveNeutralResults) {
    MakeFreedAgentGlobal(mWorld, mRoom, "ghost");
    const std::vector<NeutralCall> calls = {
        {"AgentAttach(X, bob)", ""},           {"AgentAttach(hat, X)", ""},
        {"AgentAttachToNode(X, bob, 'head')", ""}, {"AgentAttachToNode(hat, X, 'head')", ""},
        {"AgentDetach(X)", ""},                {"AgentCollide(X, hat)", "false"},
        {"AgentContaining(hat, X)", "false"},  {"AgentIsAncestor(X, bob)", "nil"},
        {"AgentIsAncestor(bob, X)", "nil"},    {"AgentGetParent(X)", "nil"},
        {"AgentGetParentNode(X)", "nil"},      {"AgentHasChild(X)", "nil"},
        {"AgentGetChild(X)", "nil"},           {"AgentGetChildren(X)", "nil"},
        {"AgentGetAttachments(X)", "nil"},
    };
    ASSERT_NE(Eval("return Vector(1, 2, 3)").find("("), std::string::npos);
    ExpectNeutralResults(mWorld, calls, 'X');
    EXPECT_EQ(mHat->GetNode()->mpParent, nullptr);
}

}  // namespace
