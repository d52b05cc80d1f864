#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "DlgRunFixture.h"
#include "core/SaveLoadManager.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "foundation/Periodic.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationHooks.h"
#include "render/ZqOverlayInstance.h"
#include "scene/Scene.h"

namespace {

std::vector<int> sDlgManagerBegun;
std::vector<int> sDlgManagerEnded;
void DlgManagerOnBegin(int id) { sDlgManagerBegun.push_back(id); }
void DlgManagerOnEnd(int id) { sDlgManagerEnded.push_back(id); }

// The manager of an enabled dialog system, with the global begin and end callbacks recorded.
class DlgManagerTest : public DlgRunFixture {
protected:
    void SetUp() override {
        DlgRunFixture::SetUp();
        SaveLoadManager::Initialize();
        DlgUtils::Dialog20SetEnabled(true);
        DlgManager::Initialize();
        ASSERT_NE(DlgManager::GetManager(), nullptr);
        mLines.mLines.clear();
        Watch();
    }
    void TearDown() override {
        DlgManager::Shutdown();
        DlgUtils::ResetDialog20Enabled();
        SaveLoadManager::ClearRuntimeProperties(true);
        SaveLoadManager::Shutdown();
        DlgRunFixture::TearDown();
    }
    static void Watch() {
        sDlgManagerBegun.clear();
        sDlgManagerEnded.clear();
        DlgCallbacks::cbDlgBegin.AddCallbackBase(new FunctionImpl<void(int)>(&DlgManagerOnBegin));
        DlgCallbacks::cbDlgEnd.AddCallbackBase(new FunctionImpl<void(int)>(&DlgManagerOnEnd));
    }
    static DlgManager& Manager() { return *DlgManager::GetManager(); }
    int32_t Run(const char* start, DlgContext::Mode mode = DlgContext::eModeRun) {
        return Manager().RunDlg(Root(mode), DlgObjID(start), false, false);
    }
    bool IsPaused(int32_t id) {
        bool paused = false;
        Manager().FindDlg(id)->GetRuntimeProps()->GetKeyValue<bool>(DlgConstants::keyContextPaused, paused);
        return paused;
    }
};

TEST_F(DlgManagerTest, TheManagerExistsOnlyWhileEnabledAndItsIdsStartAtOne) {
    EXPECT_EQ(Manager().GetFlags(), DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps);
    EXPECT_EQ(Manager().miExecutingInstanceID, -1);
    EXPECT_NE(DlgNode::FindClassInfo(DlgConstants::eNodeLogic), nullptr);
    EXPECT_GT(DlgChild::msChildClasses.GetSize(), 0);
    Ptr<DlgContext> first(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
    Ptr<DlgContext> second(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
    EXPECT_EQ(first->GetID(), 1);
    EXPECT_EQ(second->GetID(), 2);
    // Contexts without a state set take the manager's.
    EXPECT_EQ(first->GetStateProps(), DlgManager::GetAllDlgState().GetObject());

    DlgManager::Shutdown();
    EXPECT_EQ(DlgManager::GetManager(), nullptr);
    EXPECT_EQ(DlgChild::msChildClasses.GetSize(), 0);
    DlgUtils::ResetDialog20Enabled();
    DlgManager::Initialize();  // not enabled: nothing
    EXPECT_EQ(DlgManager::GetManager(), nullptr);

    DlgUtils::Dialog20SetEnabled(true);
    DlgManager::Initialize();
    ASSERT_NE(DlgManager::GetManager(), nullptr);
    EXPECT_EQ(Ptr<DlgContext>(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr))->GetID(), 1);
}

TEST_F(DlgManagerTest, TheFrameUpdatesTheRunsThroughThePeriodicList) {
    Chain({AddNode<DlgNodeStart>("start"), Scripted("wait", {DlgNodeInstance::eRunning})});
    const int32_t id = Run("start");
    EXPECT_EQ(sDlgManagerBegun, std::vector<int>{id});
    Periodic::CallAll();
    EXPECT_EQ(Log(), "wait");
    EXPECT_EQ(Manager().FindDlg(id)->GetStatus(), DlgInstance::eInstanceRunning);
}

TEST_F(DlgManagerTest, StopsDuringTheUpdateRunAfterItInOrder) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    const int32_t first = Run("wait");
    const int32_t second = Run("wait");
    std::vector<bool> presentDuringUpdate;
    wait->mOnUpdate = [&](DlgNodeInstance& instance) {
        if (instance.GetID() != first) return;
        Manager().StopDlg(second, true, false);
        Manager().StopDlg(first, true, false);
        Manager().StopDlg(first, true, false);  // finds nothing when it runs
        presentDuringUpdate = {static_cast<bool>(Manager().FindDlg(first)), static_cast<bool>(Manager().FindDlg(second))};
    };
    Manager().PeriodicCall();
    EXPECT_EQ(presentDuringUpdate, (std::vector<bool>{true, true}));
    EXPECT_EQ(sDlgManagerEnded, (std::vector<int>{second, first}));
    EXPECT_EQ(Manager().GetNumInstances(), 0);
    EXPECT_EQ(Manager().mPendingStopCommands.GetSize(), 0);
    EXPECT_FALSE(Manager().mbInPeriodicCall);
    wait->mOnUpdate = nullptr;
}

TEST_F(DlgManagerTest, EvaluationRunsBeginAndEndSilently) {
    Ship();
    Lua("exits = 0");
    Chain({AddNode<DlgNodeStart>("start"), Scripted("wait", {DlgNodeInstance::eRunning})});
    for (DlgContext::Mode mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted, DlgContext::eModeRun}) {
        const int32_t id = Run("start", mode);
        Manager().FindDlg(id)->AddPostExitScript("exits = exits + 1");
        Manager().StopDlg(id, true, true);
    }
    EXPECT_EQ(sDlgManagerBegun.size(), 1u);
    EXPECT_EQ(sDlgManagerEnded.size(), 1u);
    EXPECT_EQ(Lua("return exits"), "1");
}

TEST_F(DlgManagerTest, PostExitScriptsRunOnlyForShippedDialogs) {
    Lua("exits = 0");
    Chain({AddNode<DlgNodeStart>("start")});
    const int32_t id = Run("start");
    Manager().FindDlg(id)->AddPostExitScript("exits = exits + 1");
    Manager().FindDlg(id)->AddPostExitScript("");
    Manager().PeriodicCall();
    EXPECT_EQ(sDlgManagerEnded, std::vector<int>{id});
    EXPECT_EQ(Lua("return exits"), "0");
}

// A post-exit script that is a compiled chunk runs only where compiled chunks are allowed; text runs as before.
TEST_F(DlgManagerTest, CompiledPostExitScriptsRunOnlyWhenAllowed) {
    Ship();
    Lua("exits = 0");
    const String compiled = DumpedChunk("function() exits = exits + 10 end");
    Chain({AddNode<DlgNodeStart>("start"), Scripted("wait", {DlgNodeInstance::eRunning})});
    for (bool allowed : {false, true}) {
        ScriptManager::AllowCompiledChunks(allowed);
        const int32_t id = Run("start");
        Manager().FindDlg(id)->AddPostExitScript(compiled);
        Manager().FindDlg(id)->AddPostExitScript("exits = exits + 1");
        Manager().StopDlg(id, true, true);
    }
    ScriptManager::AllowCompiledChunks(false);
    EXPECT_EQ(Lua("return exits"), "12");
}

TEST_F(DlgManagerTest, AGamePauseLeavesAScriptPauseInPlace) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    const int32_t own = Run("wait");
    const int32_t other = Run("wait");
    Manager().PeriodicCall();
    Manager().PauseDlg(own);
    DlgManager::PauseAll(true);
    EXPECT_TRUE(IsPaused(own));
    EXPECT_TRUE(IsPaused(other));
    EXPECT_EQ(wait->mPauses, 2);
    DlgManager::PauseAll(false);
    EXPECT_TRUE(IsPaused(own));
    EXPECT_FALSE(IsPaused(other));
    EXPECT_EQ(wait->mResumes, 1);
    const int updates = wait->mUpdates;
    Manager().PeriodicCall();
    EXPECT_EQ(wait->mUpdates, updates + 1);
}

TEST_F(DlgManagerTest, AFrameTakesTheChoiceOfTheRunWhoseInputArrivedWhileTheOthersWait) {
    auto* menu = AddNode<DlgNodeChoices>("menu");
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID("c");
    choice->AssignLink(DlgObjID("done"));
    choice->AddCondition(new DlgConditionInput());
    ASSERT_TRUE(menu->mChoices.AddChild(choice));
    AddNode<DlgNodeLogic>("done");
    Chain({AddNode<DlgNodeStart>("start"), menu, Scripted("wait", {DlgNodeInstance::eRunning})});
    mDlg->UpdateChildLookupMap();
    const int32_t first = Run("start");
    const int32_t second = Run("start");
    for (int frame = 0; frame < 3; ++frame) Manager().PeriodicCall();
    EXPECT_EQ(Manager().GetNumInstances(), 2);

    int32_t input = -1;
    {
        DlgNodeInstanceChoices::ChoiceArray offered;
        DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(Manager().FindDlg(second)), offered);
        ASSERT_EQ(offered.GetSize(), 1);
        ASSERT_TRUE(offered[0]->HasConditionInstanceInput(input));
    }
    DlgConditionInstanceInput::SetSatisfied(input, true);
    Manager().PeriodicCall();
    EXPECT_EQ(sDlgManagerEnded, std::vector<int>{second}) << "the taken choice leads to the chain's end";
    EXPECT_TRUE(Manager().FindDlg(first));
}

TEST_F(DlgManagerTest, ASceneChangeStopsEveryRun) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    Run("wait");
    Run("wait");
    Manager().PeriodicCall();
    Manager().OnChangeScenes();
    EXPECT_EQ(Manager().GetNumInstances(), 0);
    EXPECT_EQ(wait->mStops, 2);
    EXPECT_EQ(sDlgManagerEnded.size(), 2u);
}

TEST_F(DlgManagerTest, ClearingTheDialogStateEmptiesIt) {
    PropertySet* state = DlgManager::GetAllDlgState().GetObject();
    ASSERT_NE(state, nullptr);
    state->SetKeyValue<int32_t>(Symbol("seen"), 3);
    DlgManager::ClearAllDlgState();
    EXPECT_EQ(state->GetNumKeys(false), 0);
}

TEST_F(DlgManagerTest, DownstreamConditionsEvaluateTheChainAhead) {
    DlgNodeStart* toLogic = AddNode<DlgNodeStart>("to logic");
    DlgNodeStart* toNotes = AddNode<DlgNodeStart>("to notes");
    Chain({toLogic, AddNode<DlgNodeMarker>("m1"), AddNode<DlgNodeLogic>("logic")});
    Chain({toNotes, AddNode<DlgNodeMarker>("m2"), AddNode<DlgNodeNotes>("notes")});
    DlgDownstreamVisibilityConditions logicAhead;
    logicAhead.SetNodeType(DlgConstants::eNodeLogic, true);
    Ptr<DlgContext> context = Root();

    int32_t budget = DlgContext::msInfiniteNodeCountRemaining;
    EXPECT_TRUE(logicAhead.TestConditions(context, budget, Ptr<DlgNode>(toLogic), nullptr));
    EXPECT_EQ(budget, DlgContext::msInfiniteNodeCountRemaining);
    EXPECT_FALSE(logicAhead.TestConditions(context, budget, Ptr<DlgNode>(toNotes), nullptr));

    // The node instance's own test, through its conditions.
    toLogic->mVisCond.mDownstreamVisCond = logicAhead;
    toNotes->mVisCond.mDownstreamVisCond = logicAhead;
    EXPECT_TRUE(toLogic->CreateInstance(context, Handle<Dlg>())->IsVisible(*toLogic, context));
    EXPECT_FALSE(toNotes->CreateInstance(context, Handle<Dlg>())->IsVisible(*toNotes, context));

    // A budget of three nodes reaches the logic node and is spent; one node does not.
    budget = 3;
    EXPECT_TRUE(logicAhead.TestConditions(context, budget, Ptr<DlgNode>(toLogic), nullptr));
    EXPECT_EQ(budget, 0);
    budget = 1;
    EXPECT_FALSE(logicAhead.TestConditions(context, budget, Ptr<DlgNode>(toLogic), nullptr));
    EXPECT_EQ(budget, -1);
    // Evaluations count nothing.
    EXPECT_EQ(*DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID("logic")), 0);
}

// A choice looks ahead along its own chain.
TEST_F(DlgManagerTest, AChildsDownstreamConditionsEvaluateItsChain) {
    auto* menu = AddNode<DlgNodeChoices>("menu");
    DlgDownstreamVisibilityConditions logicAhead;
    logicAhead.SetNodeType(DlgConstants::eNodeLogic, true);
    AddNode<DlgNodeMarker>("m1")->mNext = AddNode<DlgNodeLogic>("logic")->GetID();
    AddNode<DlgNodeMarker>("m2")->mNext = AddNode<DlgNodeNotes>("notes")->GetID();
    Ptr<DlgContext> context = Root();
    for (const auto& [id, first, ahead] : {std::tuple("to logic", "m1", true), std::tuple("to notes", "m2", false)}) {
        auto* choice = new DlgChoice();
        choice->mDlgObjID = DlgObjID(id);
        choice->AssignLink(DlgObjID(first));
        choice->mVisCond.mDownstreamVisCond = logicAhead;
        ASSERT_TRUE(menu->mChoices.AddChild(choice));
        Ptr<DlgChildInstance> instance = choice->CreateInstance(context, Handle<Dlg>(), WeakPtr<DlgNode>(menu), choice->GetID());
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->TestDownstreamVisible(), ahead) << id;
        EXPECT_EQ(instance->IsVisible(*choice, context), ahead) << id;
    }
}

// Every parallel node instance tests its elements; the nodes met in an element's evaluation test them
// again. Each start is evaluated once per outermost test, not once per path to it.
TEST_F(DlgManagerTest, DownstreamTestsMetInsideAnEvaluationAreMadeOncePerStart) {
    auto* parallel = AddNode<DlgNodeParallel>("par");
    DlgDownstreamVisibilityConditions logicAhead;
    logicAhead.SetNodeType(DlgConstants::eNodeLogic, true);
    constexpr int kElements = 6;
    std::vector<DlgScriptedNode*> heads;
    for (int i = 0; i < kElements; ++i) {
        const std::string name = "e" + std::to_string(i);
        heads.push_back(Scripted((name + "-head").c_str()));
        auto* element = new DlgNodeParallel::PElement();
        element->mDlgObjID = DlgObjID(name.c_str());
        element->AssignLink(heads.back()->GetID());
        element->mVisCond.mDownstreamVisCond = logicAhead;
        ASSERT_TRUE(parallel->mPElements.AddChild(element));
    }
    Ptr<DlgNodeInstance> instance = parallel->CreateInstance(Root(), Handle<Dlg>());
    ASSERT_TRUE(instance);
    int evaluated = 0;
    for (DlgScriptedNode* head : heads) evaluated += head->mUpdates;
    EXPECT_GE(evaluated, kElements);
    EXPECT_LE(evaluated, kElements * kElements);
}

// What the script function SaveLoadClearRuntimeProperties does while a dialog waits: the run holds the
// dialog state set, so the clear empties it instead of deleting it under the run.
TEST_F(DlgManagerTest, AWaitingRunKeepsTheDialogStateSetThroughAClearOfTheRuntimeSets) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    const int32_t id = Manager().RunDlg(Ptr<DlgContext>(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr)),
                                        DlgObjID("wait"), true, false);
    ASSERT_NE(id, -1);
    DlgManager::GetAllDlgState()->SetKeyValue<int32_t>(Symbol("seen"), 3);
    SaveLoadManager::ClearRuntimeProperties(false);
    wait->mOnUpdate = [](DlgNodeInstance& instance) { instance.IncrementIDExecutionCount(DlgObjID("counted")); };
    Manager().PeriodicCall();
    wait->mOnUpdate = nullptr;
    PropertySet* state = DlgManager::GetAllDlgState().GetObject();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(Manager().FindDlg(id)->GetStateProps(), state);
    EXPECT_FALSE(state->ExistKey(Symbol("seen"), false));
    EXPECT_EQ(*DlgContext::GetExecutionCountForIDAsPointer(state, DlgObjID("counted")), 1);
}

TEST_F(DlgManagerTest, TheLineAndLanguageCodeReadTheManager) {
    ASSERT_NE(LineChoreInst::spCurrentDialogInstanceID, nullptr);
    ASSERT_NE(LocalizationHooks::Get().mpAllowEndlessAliasChain, nullptr);
    EXPECT_EQ(LineChoreInst::spCurrentDialogInstanceID(), -1);
    EXPECT_FALSE(LocalizationHooks::Get().mpAllowEndlessAliasChain());
    Manager().miExecutingInstanceID = 9;
    Manager().mBehaviorFlags = DlgManager::eBehaviorAllowEndlessLangAliasChain;
    EXPECT_EQ(LineChoreInst::spCurrentDialogInstanceID(), 9);
    EXPECT_TRUE(LocalizationHooks::Get().mpAllowEndlessAliasChain());
    DlgManager::Shutdown();
    EXPECT_EQ(LineChoreInst::spCurrentDialogInstanceID(), -1);
    EXPECT_FALSE(LocalizationHooks::Get().mpAllowEndlessAliasChain());
}

// An overlay's text object asks for the line of the text node met from the node of its name, found by an
// evaluation that counts nothing.
TEST_F(DlgManagerTest, OverlaysReadTheLineOfATextNode) {
    LanguageDB language;
    language.miUniqueID = 5;
    language.mProjectID = 1;
    LanguageRes& record = language.mLanguageResources[31];
    record.mID = 31;
    LanguageResLocal local;
    local.mText = "Loading the harbour";
    record.mLocalData.Push_Back(local);
    language.AddToGlobalList();
    auto* caption = AddNamed<DlgNodeText>("caption");
    caption->mLangResProxy.mID = 31;
    Chain({AddNamed<DlgNodeStart>("start"), caption});

    ASSERT_NE(ZqOverlayInstance::spDialogText, nullptr);
    String text;
    ASSERT_TRUE(ZqOverlayInstance::spDialogText(mDlg, Symbol("start"), text));
    EXPECT_EQ(text, "Loading the harbour");
    EXPECT_EQ(*DlgContext::GetExecutionCountForIDAsPointer(nullptr, DlgObjID("caption")), 0);
    EXPECT_EQ(Manager().GetNumInstances(), 0);
    text = "kept";
    EXPECT_FALSE(ZqOverlayInstance::spDialogText(mDlg, Symbol("missing"), text));
    EXPECT_EQ(text, "kept");
    // Without the manager there is no line.
    DlgManager::Shutdown();
    EXPECT_FALSE(ZqOverlayInstance::spDialogText(mDlg, Symbol("start"), text));
}

TEST_F(DlgManagerTest, TheEngineHooksReachTheManager) {
    DlgManager::InstallEngineHooks();
    EXPECT_NE(DlgRuntime::sManagerHooks.mpShutdown, nullptr);
    Scripted("wait", {DlgNodeInstance::eRunning});
    Run("wait");
    Scene::ShutdownAll();
    EXPECT_EQ(Manager().GetNumInstances(), 0);
    DlgRuntime::sManagerHooks.mpShutdown();
    EXPECT_EQ(DlgManager::GetManager(), nullptr);
    DlgManager::InstallEngineHooks(false);
    EXPECT_EQ(Scene::spOnChangeScenes, nullptr);
}

}  // namespace
