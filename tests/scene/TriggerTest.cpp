#include <string>
#include <vector>

#include "SelectionTestSupport.h"

namespace {

// A trigger agent "gate" at the origin (a 2 x 2 x 2 box) and a box "crate" far away, in scene "Yard".
class TriggerTest : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        mYard = MakeScene("Yard");
    }
    Ptr<Agent> MakeGate(const char* name = "gate", void (*keys)(PropertySet&) = nullptr) {
        return MakeBox(mYard, name, Vector3(), Vector3(-1, -1, -1), Vector3(1, 1, 1), mTriggerModule, keys);
    }
    static void MoveTo(const Ptr<Agent>& agent, const Vector3& at) {
        agent->GetNode()->mLocalXform.mTrans = at;
        agent->GetNode()->Invalidate();
    }
    static std::vector<std::string> CallNames() {
        std::vector<std::string> names;
        for (const ScriptCallRecord& call : gScriptCalls) names.push_back(call.mName);
        return names;
    }
    Scene* mYard = nullptr;
};

TEST_F(TriggerTest, DefaultsMakeANonSelectableTriggerWithEightKeys) {
    PropertySet* defaults = SetOf(mTriggerModule);
    EXPECT_EQ(defaults->GetKeyMap().Count(), 8);
    Ptr<Agent> gate = MakeBox(mYard, "slab", Vector3(), Vector3(-0.5f, 0, -0.5f), Vector3(0.5f, 0.25f, 0.5f), mTriggerModule);
    ASSERT_NE(TriggerOf(gate), nullptr);
    EXPECT_TRUE(TriggerOf(gate)->mbEnabled);
    EXPECT_FALSE(SelectableOf(gate)->mbGameSelectable);
    EXPECT_EQ(Trigger::msTriggerList.GetTail(), TriggerOf(gate));
}

TEST_F(TriggerTest, OneReportPerStayHidingExitsAndShowingEntersAgain) {
    Ptr<Agent> gate = MakeGate();
    Ptr<Agent> crate = MakeBox(mYard, "crate", Vector3(10, 0, 0));
    gScriptFunctions = {"crateEnteredgate", "crateExitedgate"};
    Trigger::UpdateTriggers();
    EXPECT_TRUE(gScriptCalls.empty());
    MoveTo(crate, Vector3(0.5f, 0, 0));
    for (int frame = 0; frame < 3; ++frame) Trigger::UpdateTriggers();
    ASSERT_EQ(CallNames(), (std::vector<std::string>{"crateEnteredgate"}));
    EXPECT_TRUE(gScriptCalls[0].mAgents.empty());
    crate->SetHidden(true);
    Trigger::UpdateTriggers();
    crate->SetHidden(false);
    Trigger::UpdateTriggers();
    MoveTo(crate, Vector3(10, 0, 0));
    Trigger::UpdateTriggers();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"crateEnteredgate", "crateExitedgate", "crateEnteredgate",
                                                     "crateExitedgate"}));
    // A disabled trigger reports nothing and keeps its list; enabled again it catches up.
    gate->GetAgentProps()->SetKeyValue<bool>(Symbol("Trigger Enabled"), false);
    PropertySet::UpdatePropertyChanges();
    MoveTo(crate, Vector3(0, 0, 0));
    Trigger::UpdateTriggers();
    EXPECT_EQ(gScriptCalls.size(), 4u);
    gate->GetAgentProps()->SetKeyValue<bool>(Symbol("Trigger Enabled"), true);
    PropertySet::UpdatePropertyChanges();
    Trigger::UpdateTriggers();
    EXPECT_EQ(gScriptCalls.size(), 5u);
}

TEST_F(TriggerTest, NamedCallbacksGetTheirAgentsAndNamesFromDataAreBareIdentifiers) {
    struct Case {
        const char* entered;
        const char* target;
        std::vector<std::string> agents;  // empty: nothing called
    };
    const Case cases[] = {
        {"onEnter", "", {"barrel", "gate"}},  // the newest game-selectable entry comes first
        {"onEnter", "crate", {"gate"}},
        {"os.exit", "", {}},
        {"f()", "", {}},
        {"end", "", {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        static const Case* sCase;
        sCase = &c;
        mYard = MakeScene(("Yard" + std::to_string(index++)).c_str());
        Ptr<Agent> gate = MakeGate("gate", [](PropertySet& keys) {
            keys.SetKeyValue<String>(Symbol("Trigger Entered Callback"), String(sCase->entered));
            keys.SetKeyValue<String>(Symbol("Trigger Target Name"), String(sCase->target));
        });
        Ptr<Agent> crate = MakeBox(mYard, "crate", Vector3(0.5f, 0, 0));
        Ptr<Agent> barrel = MakeBox(mYard, "barrel", Vector3(-0.5f, 0, 0));
        gScriptFunctions = {"onEnter", "os.exit", "f()", "end", "crateEnteredgate", "barrelEnteredgate"};
        gExistQuestions.clear();
        gScriptCalls.clear();
        Trigger::UpdateTriggers();
        if (c.agents.empty()) {
            EXPECT_TRUE(gScriptCalls.empty()) << c.entered;
            EXPECT_TRUE(gExistQuestions.empty()) << c.entered << ": never looked up";
        } else {
            const size_t expected = std::string(c.target).empty() ? 2u : 1u;
            ASSERT_EQ(gScriptCalls.size(), expected) << c.entered << " " << c.target;
            EXPECT_EQ(gScriptCalls[0].mName, c.entered);
            EXPECT_EQ(gScriptCalls[0].mAgents, c.agents);
        }
        Scene::ShutdownAll();
    }
}

TEST_F(TriggerTest, OtherScenesNeverEnterAndFreeingLeavesSilently) {
    Ptr<Agent> gate = MakeGate();
    Scene* other = MakeScene("Other");
    MakeBox(other, "stranger", Vector3());
    Ptr<Agent> crate = MakeBox(mYard, "crate", Vector3());
    gScriptFunctions = {"crateEnteredgate", "crateExitedgate", "strangerEnteredgate"};
    Trigger::UpdateTriggers();
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"crateEnteredgate"}));
    ASSERT_EQ(TriggerOf(gate)->mAgentsInside.size(), 1u);
    Free(mYard, crate);
    EXPECT_TRUE(TriggerOf(gate)->mAgentsInside.empty());
    Trigger::UpdateTriggers();
    EXPECT_EQ(gScriptCalls.size(), 1u);

    // Rebuilding an agent replaces its selectable; the old one leaves the inside list.
    Ptr<Agent> barrel = MakeBox(mYard, "barrel", Vector3());
    Trigger::UpdateTriggers();
    ASSERT_EQ(TriggerOf(gate)->mAgentsInside.size(), 1u);
    Agent::RebuildAgent(barrel);
    EXPECT_TRUE(TriggerOf(gate)->mAgentsInside.empty());
    Trigger::UpdateTriggers();
    EXPECT_EQ(TriggerOf(gate)->mAgentsInside.size(), 1u);
    Scene::ShutdownAll();
    EXPECT_EQ(gScriptCalls.size(), 1u);  // no exit reports
}

// What the dialogs and the physics moves saw of the gate's inside list when every scene shut down.
std::vector<std::string> gShutdownSteps;
Trigger* gShutdownGate = nullptr;
void NoteShutdownStep(const char* step) {
    gShutdownSteps.push_back(std::string(step) + " " + std::to_string(gShutdownGate->mAgentsInside.size()));
}

TEST_F(TriggerTest, ShuttingEverySceneDownTellsTheDialogsThenEmptiesTriggersThenStopsPhysics) {
    Ptr<Agent> gate = MakeGate();
    MakeBox(mYard, "crate", Vector3());
    Trigger::UpdateTriggers();
    ASSERT_EQ(TriggerOf(gate)->mAgentsInside.size(), 1u);
    gShutdownGate = TriggerOf(gate);
    gShutdownSteps.clear();
    void (*const savedDialogs)() = Scene::spOnChangeScenes;
    const Scene::ShutdownStep savedPhysics = Scene::spStopScriptedMoves;
    Scene::spOnChangeScenes = [] { NoteShutdownStep("dialogs"); };
    Scene::spStopScriptedMoves = [] { NoteShutdownStep("physics"); };
    Scene::ShutdownAll();
    Scene::spOnChangeScenes = savedDialogs;
    Scene::spStopScriptedMoves = savedPhysics;
    EXPECT_EQ(gShutdownSteps, (std::vector<std::string>{"dialogs 1", "physics 0"}));
    EXPECT_EQ(Scene::msActiveSceneList.GetCount(), 0);
}

// Callbacks that free the entering agent, the trigger agent, or a later candidate run clean under
// AddressSanitizer and the walk goes on with the rest.
Scene* gFreeScene = nullptr;
const char* gFreeName = nullptr;
void FreeNamedAgent(const std::string&) {
    if (gFreeName == nullptr) return;
    Scene::AgentInfo* info = gFreeScene->FindAgentInfo(Symbol(gFreeName));
    gFreeName = nullptr;
    if (info != nullptr && info->mpAgent) Agent::FreeAgent(info->mpAgent);
}

TEST_F(TriggerTest, ACallbackFreeingEitherAgentOrALaterCandidateIsSafe) {
    int index = 0;
    for (const char* victim : {"crate", "gate", "barrel"}) {
        mYard = MakeScene(("Yard" + std::to_string(index++)).c_str());
        Ptr<Agent> gate = MakeGate();
        Ptr<Agent> second = MakeGate("gate2");
        Ptr<Agent> crate = MakeBox(mYard, "crate", Vector3());
        Ptr<Agent> barrel = MakeBox(mYard, "barrel", Vector3(0.2f, 0, 0));
        gScriptFunctions = {"crateEnteredgate", "barrelEnteredgate", "crateEnteredgate2", "barrelEnteredgate2"};
        gScriptCalls.clear();
        gFreeScene = mYard;
        gFreeName = victim;
        gOnScriptCall = &FreeNamedAgent;
        Trigger::UpdateTriggers();
        gOnScriptCall = nullptr;
        // The second trigger still ran.
        bool secondRan = false;
        for (const ScriptCallRecord& call : gScriptCalls) secondRan |= call.mName.find("gate2") != std::string::npos;
        EXPECT_TRUE(secondRan) << victim;
        Scene::ShutdownAll();
    }
}

}  // namespace
