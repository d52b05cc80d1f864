#include <cstdio>
#include <string>

#include "SceneTestSupport.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/EngineProperties.h"

namespace {

class AgentTest : public SceneFixture {};

String ObjectName(Agent* agent) {
    String name;
    const MetaClassDescription* type = MetaClassDescription_Typed<Agent>::GetMetaClassDescription();
    MetaOperation op = type->GetOperationSpecialization(eMetaOpGetObjectName);
    EXPECT_NE(op, nullptr);
    if (op) op(agent, type, nullptr, &name);
    return name;
}

TEST_F(AgentTest, ANewAgentStandsInTheRegistriesWithItsChainOfSets) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> chair = room->CreateAgent("Chair", Handle<PropertySet>());
    ASSERT_TRUE(chair);
    EXPECT_TRUE(Agent::msAgentList.Contains(chair.get()));
    EXPECT_FALSE(Agent::msNewAgentList.Contains(chair.get()));  // set up: its scene is active
    EXPECT_EQ(Agent::FindAgent(Symbol("CHAIR")).get(), chair.get());
    EXPECT_EQ(ObjectName(chair.get()), String("Agent: Chair"));
    EXPECT_EQ(chair->mpNode->mpAgent, chair.get());
    EXPECT_EQ(chair->mpNode->mName, Symbol("Chair"));

    PropertySet* props = chair->GetAgentProps();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(chair->mhAgentProps.GetObjectName(), Symbol("\"Chair:Chair\" Agent Properties"));
    EXPECT_EQ(props->mPropertyFlags.mFlags & 0x28280, 0x28280);
    EXPECT_EQ(chair->mAgentTransientProps.mPropertyFlags.mFlags & 0x80000, 0x80000);

    // A key written through the agent set lands in the runtime set, which saves keep.
    props->SetKeyValue<float>(Symbol("Weight"), 3.5f);
    PropertySet* runtime = chair->GetRuntimeProps();
    ASSERT_NE(runtime, nullptr);
    EXPECT_TRUE(runtime->ExistKey(Symbol("Weight"), false));
    EXPECT_FALSE(props->ExistKey(Symbol("Weight"), false));
    float weight = 0.0f;
    EXPECT_TRUE(props->GetKeyValue<float>(Symbol("Weight"), weight));
    EXPECT_EQ(weight, 3.5f);
    // The scene's record set is reached through the chain.
    EXPECT_TRUE(props->ExistKey(Scene::kSceneTransientKey, true));
}

// A second live agent of a name gets a property set of its own at a numbered address; the first keeps its own.
TEST_F(AgentTest, TwoLiveAgentsOfOneNameHoldSeparateSets) {
    Scene* room = MakeScene("Room");
    Scene* hall = MakeScene("Hall");
    Ptr<Agent> first = room->CreateAgent("Chair", Handle<PropertySet>());
    Ptr<Agent> second = hall->CreateAgent("Chair", Handle<PropertySet>());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(first->mhAgentProps.GetObjectName(), Symbol("\"Chair:Chair\" Agent Properties"));
    EXPECT_EQ(second->mhAgentProps.GetObjectName(), Symbol("\"Chair:Chair\" Agent Properties #2"));
    EXPECT_NE(first->GetAgentProps(), second->GetAgentProps());

    // Names short and long (past any buffer a name is built in) give the sets the names of their texts.
    for (const size_t length : {1u, 120u, 300u}) {
        const std::string name(length, 'n');
        Ptr<Agent> agent = room->CreateAgent(String(name.c_str()), Handle<PropertySet>());
        ASSERT_TRUE(agent);
        const std::string expected = "\"" + name + ":" + name + "\" Agent Properties";
        EXPECT_EQ(agent->mhAgentProps.GetObjectName(), Symbol(expected.c_str())) << length;
        const std::string runtime = "\"" + name + ":Room\" Runtime Properties";
        EXPECT_EQ(agent->mhRuntimeProps.GetObjectName(), Symbol(runtime.c_str())) << length;
    }
}

// Lookups by name follow every link and unlink of the name map: after freeing every third of 3,000 agents
// and renaming every seventh, each name finds exactly the agent the map holds.
String Numbered(const char* prefix, int i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, i);
    return String(text);
}

// Names a stored scene may hold with a zero byte in them: their sets' addresses are hashed up to that byte,
// so such agents meet at one address, and each later one still gets a numbered set of its own at once.
TEST_F(AgentTest, AgentsWhoseNamesHashAlikeGetNumberedSetsOfTheirOwn) {
    std::vector<Ptr<Agent>> agents;
    std::vector<PropertySet*> sets;
    for (const char* tail : {"a", "b", "c", "d"}) {
        std::string text(1, '\0');
        text += tail;
        const String name(text.data(), String::size_type(text.size()));
        agents.push_back(Agent::AllocateAgent(name, nullptr));
        mLooseAgents.push_back(agents.back());
        Handle<PropertySet> props = Agent::RetrieveAgentProperties(name);
        ASSERT_NE(props.GetObject(), nullptr) << tail;
        // Held as an agent holds its set: its new keys go to its runtime set.
        agents.back()->SetAgentProps(props, EngineProperties::GetRuntimeProperties(Symbol(Numbered("runtime", int(sets.size())))));
        for (PropertySet* earlier : sets) EXPECT_NE(props.GetObject(), earlier) << tail;
        sets.push_back(props.GetObject());
    }
}

TEST_F(AgentTest, FindingByNameFollowsFreesAndRenames) {
    std::vector<Ptr<Agent>> agents;
    for (int i = 0; i < 3000; ++i)
        agents.push_back(Agent::AllocateAgent(Numbered("a", i), nullptr));
    for (int i = 0; i < 3000; i += 3) Agent::FreeAgent(agents[i]);
    for (int i = 1; i < 3000; i += 7)
        if (agents[i]) agents[i]->InternalRename(Numbered("r", i));
    for (int i = 0; i < 3000; ++i) {
        const Symbol original(Numbered("a", i));
        Agent* expected = Agent::msAgentMap.Find(original.mCrc64);
        ASSERT_EQ(Agent::FindAgent(original).get(), expected) << i;
        if (i % 3 == 0 || i % 7 == 1) {
            EXPECT_EQ(expected, nullptr) << i;
        }
        if (i % 7 == 1 && agents[i]) {
            EXPECT_EQ(Agent::FindAgent(Symbol(Numbered("R", i))), agents[i]);
        }
    }
    for (Ptr<Agent>& agent : agents) Agent::FreeAgent(agent);
    EXPECT_FALSE(Agent::FindAgent(Symbol("a1")));
}

TEST_F(AgentTest, AnEmptyNameGivesTheBarePrefix) {
    mLooseAgents.push_back(Agent::AllocateAgent(String(), nullptr));
    EXPECT_EQ(ObjectName(mLooseAgents.back().get()), String("Agent: "));
}

TEST_F(AgentTest, TwoLiveAgentsOfOneNameNeverShareASet) {
    Scene* room = MakeScene("Room");
    Scene* hall = MakeScene("Hall");
    Ptr<Agent> first = room->CreateAgent("Lamp", Handle<PropertySet>());
    first->GetAgentProps()->SetKeyValue<int>(Symbol("Lit"), 1);
    Ptr<Agent> second = hall->CreateAgent("Lamp", Handle<PropertySet>());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetAgentProps(), second->GetAgentProps());
    int lit = 0;
    EXPECT_TRUE(first->GetAgentProps()->GetKeyValue<int>(Symbol("Lit"), lit));  // not cleared by the second
    EXPECT_EQ(Agent::FindAgent(Symbol("Lamp")).get(), first.get());

    Scene::AgentInfo* info = room->FindAgentInfo(Symbol("Lamp"));
    Ptr<Agent> gone = info->mpAgent;
    info->mpAgent = nullptr;
    Agent::FreeAgent(gone);
    EXPECT_FALSE(gone);
    EXPECT_FALSE(Agent::FindAgent(Symbol("Lamp")));  // the name left the map with the first agent
    EXPECT_TRUE(Agent::msAgentList.Contains(second.get()));
}

TEST_F(AgentTest, StartVisibilityDecidesUnlessRuntimeVisibilityExists) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> hidden =
        room->CreateAgent("Ghost", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false, true, {});
    EXPECT_TRUE(hidden->mbHidden);
    bool visible = true;
    EXPECT_TRUE(hidden->GetRuntimeProps()->GetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, visible,
                                                             PropertySet::eSearchOwn));
    EXPECT_FALSE(visible);

    // A runtime set that already says visible (a restored game) wins over the start value.
    Scene::AgentInfo* info = room->AddAgent("Shade", Handle<PropertySet>(), Vector3(), Quaternion::kIdentity, false,
                                            true, {});
    info->mhAgentRuntimeProps = SaveLoadManager::GetRuntimeProperties(Symbol(room->GetRuntimePropertiesName(info)));
    SetOf(info->mhAgentRuntimeProps)->SetKeyValue<bool>(Agent::kRuntimeVisibilityKeySymbol, true);
    room->CreateAgentFromAgentInfo(info);
    Agent::SetupNewAgents();
    EXPECT_FALSE(info->mpAgent->mbHidden);
}

TEST_F(AgentTest, AgentsOfInactiveScenesWaitUntilTheirSceneIsActive) {
    Scene* later = MakeScene("Later", 0, false);
    Ptr<Agent> waiting = later->CreateAgent("Crate", Handle<PropertySet>());
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(Agent::msNewAgentList.Contains(waiting.get()));
    EXPECT_TRUE(waiting->GetRuntimeProps()->ExistKey(Agent::kRuntimeVisibilityKeySymbol, false));
    Activate(later);
    Agent::SetupNewAgents();
    EXPECT_FALSE(Agent::msNewAgentList.Contains(waiting.get()));
}

// Module stand-ins for the hooks tests: each runs from the set-up of an agent.
Scene* gScene = nullptr;
int gNestedCreated = 0;
void CreatesAnAgent(Ptr<Agent>& agent, Handle<PropertySet>&) {
    if (agent->mName != String("Maker")) return;
    Ptr<Agent> made = gScene->CreateAgent("Made", Handle<PropertySet>());  // its SetupNewAgents returns at once
    if (made) ++gNestedCreated;
}
void FreesTheNextAgent(Ptr<Agent>& agent, Handle<PropertySet>&) {
    if (agent->mName != String("Killer")) return;
    Scene::AgentInfo* info = gScene->FindAgentInfo(Symbol("Victim"));
    if (!info || !info->mpAgent) return;
    Ptr<Agent> victim = info->mpAgent;
    info->mpAgent = nullptr;
    Agent::FreeAgent(victim);
}

TEST_F(AgentTest, ANestedSetUpReturnsAndItsAgentsWaitForTheNextCall) {
    gScene = MakeScene("Room");
    gNestedCreated = 0;
    AgentModules::SetSetupFunction(2, &CreatesAnAgent);
    gScene->CreateAgent("Maker", Handle<PropertySet>());
    EXPECT_EQ(gNestedCreated, 1);
    Ptr<Agent> made = Agent::FindAgent(Symbol("Made"));
    ASSERT_TRUE(made);
    EXPECT_TRUE(Agent::msNewAgentList.Contains(made.get()));
    Agent::SetupNewAgents();
    EXPECT_FALSE(Agent::msNewAgentList.Contains(made.get()));
}

TEST_F(AgentTest, AHookThatFreesTheNextWaitingAgentEndsTheWalkCleanly) {
    gScene = MakeScene("Room");
    AgentModules::SetSetupFunction(2, &FreesTheNextAgent);
    for (const char* name : {"Killer", "Victim", "Bystander"})
        gScene->CreateAgentFromAgentInfo(gScene->AddAgent(name, Handle<PropertySet>()));
    Agent::SetupNewAgents();
    EXPECT_FALSE(Agent::FindAgent(Symbol("Victim")));
    EXPECT_TRUE(Agent::msNewAgentList.IsEmpty());
    EXPECT_EQ(Agent::msAgentList.GetCount(), 2);
}

TEST_F(AgentTest, FreeingAnAgentKeepsItsChildrensWorldTransforms) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> base = room->CreateAgent("Base", Handle<PropertySet>(), Vector3(0, 0, 5), Quaternion::kIdentity, false,
                                        false, {});
    Ptr<Agent> arm = room->CreateAgent("Arm", Handle<PropertySet>(), Vector3(1, 0, 0),
                                       Quaternion(0.0f, 0.70710678f, 0.0f, 0.70710678f), false, false, {});
    Ptr<Agent> hand = room->CreateAgent("Hand", Handle<PropertySet>(), Vector3(0, 0, 2), Quaternion::kIdentity, false,
                                        false, {});
    NodeAttachmentManager::AttachNode(arm->GetNode(), base->GetNode(), false);
    NodeAttachmentManager::AttachNode(hand->GetNode(), arm->GetNode(), false);
    Ptr<Node> own = Node::Allocate();  // a node of the arm itself
    own->SetAgent(arm.get());
    own->mLocalXform.mTrans = Vector3(0, 3, 0);
    NodeAttachmentManager::AttachNode(own.get(), arm->GetNode(), false);
    const Transform handWorld = hand->GetWorldTransform();
    const Transform ownWorld = own->GetWorldTransform();

    Scene::AgentInfo* info = room->FindAgentInfo(Symbol("Arm"));
    Ptr<Agent> freed = info->mpAgent;
    info->mpAgent = nullptr;
    Agent::FreeAgent(freed);
    EXPECT_EQ(hand->GetNode()->mpParent, base->GetNode());  // another agent's child moves up
    ExpectNear(hand->GetWorldTransform().mTrans, handWorld.mTrans.x, handWorld.mTrans.y, handWorld.mTrans.z);
    EXPECT_NEAR(std::fabs(hand->GetWorldQuaternion().y), std::fabs(handWorld.mRot.y), 1e-5f);
    EXPECT_EQ(own->mpParent, nullptr);  // the agent's own child node becomes a root
    ExpectNear(own->GetWorldTransform().mTrans, ownWorld.mTrans.x, ownWorld.mTrans.y, ownWorld.mTrans.z);
}

}  // namespace
