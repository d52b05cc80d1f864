#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DlgRunFixture.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodeSequence.h"
#include "dialog/runtime/DlgNodeInstanceConditional.h"
#include "dialog/runtime/DlgNodeInstanceJump.h"
#include "dialog/runtime/DlgNodeInstanceParallel.h"
#include "dialog/runtime/DlgNodeInstanceSequence.h"

namespace {

// Runs dialogs in an executor that handles jumps and exits as the dialog manager does.
class DlgStructuredTest : public DlgRunFixture {
protected:
    DlgStructuredTest() { mTop.SetFlags(DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps); }

    // Hides an object for good: dies-off conditions that died off.
    void Hide(DlgVisibilityConditionsOwner& owner, const DlgObjID& id) {
        owner.mVisCond.mbDiesOff = true;
        mState.SetKeyValue<bool>(DiedOffKey(id), true);
    }
    static Symbol DiedOffKey(const DlgObjID& id) { return DlgStatePropKeyOwner::MakePropKey(id, String("vis died off")); }

    template <class Child, class Set>
    Child* AddChild(Set& set, const char* id, DlgNode* first) {
        auto* child = new Child();
        child->mDlgObjID = DlgObjID(id);
        if (first != nullptr) child->AssignLink(first->GetID());
        EXPECT_TRUE(set.AddChild(child));
        return child;
    }
    DlgNodeJump* Jump(const char* id, int32_t behavior, const char* target) {
        auto* jump = AddNamed<DlgNodeJump>(id);
        jump->mJumpBehavior = behavior;
        if (target != nullptr) jump->mJumpToName = Symbol(target);
        return jump;
    }
    template <class Instance>
    Ptr<Instance> Make(DlgNode* node, DlgContext::Mode mode = DlgContext::eModeRun) {
        Ptr<DlgNodeInstance> made = node->CreateInstance(Root(mode), Handle<Dlg>());
        return Ptr<Instance>(dynamic_cast<Instance*>(made.get()));
    }
    int32_t RunTop(const char* start) { return mTop.RunDlg(Root(), DlgObjID(start), true, true); }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) mTop.UpdateInstances();
    }
    int Count(const char* id) { return *DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID(id)); }

    DlgExecutor mTop;
};

// ---- Conditional

class DlgConditionalInstanceTest : public DlgStructuredTest {
protected:
    void SetUp() override {
        DlgStructuredTest::SetUp();
        ASSERT_EQ(Lua("calls = {} function on_case(name, id, instance, count) "
                      "calls[#calls + 1] = name .. '|' .. id .. '|' .. instance .. '|' .. count end"),
                  "nil");
        DlgCallbacks::SetNodeBeginLuaCallback(DlgCallbacks::kKindCase, "on_case");
    }
    std::string Calls() { return Lua("return table.concat(calls, ';')"); }
    static std::string CallFor(const char* caseID) {
        std::string call = "intro|dlg_id: ";
        call += std::to_string(DlgObjID(caseID).mID.mCrc64);
        call += "|0|0";
        return call;
    }
};

TEST_F(DlgConditionalInstanceTest, TheFirstPassingCaseRunsItsChainAndTheNodeGoesOn) {
    struct Case {
        const char* what;
        std::vector<bool> hidden;  // per case, in stored order
        const char* log;
    };
    const Case cases[] = {
        {"first passing of several", {true, false, false}, "k1,after"},
        {"an empty case last is the default", {true, true, false}, "k2,after"},
        {"an empty case first hides the rest", {false, false, true}, "k0,after"},
        {"none passing", {true, true}, "after"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string prefix = "c";
        prefix += std::to_string(n++);
        auto* conditional = AddNamed<DlgNodeConditional>((prefix + "-node").c_str());
        std::string chosen;
        for (size_t i = 0; i < c.hidden.size(); ++i) {
            const std::string index = std::to_string(i);
            DlgScriptedNode* first = Scripted((prefix + "-k" + index).c_str());
            first->mLabel = std::string("k") + index;
            const std::string caseID = prefix + "-case" + index;
            auto* kase = AddChild<DlgConditionalCase>(conditional->mCases, caseID.c_str(), first);
            if (c.hidden[i]) Hide(*kase, kase->GetID());
            else if (chosen.empty()) chosen = caseID;
        }
        DlgScriptedNode* after = Scripted((prefix + "-after").c_str());
        after->mLabel = "after";
        Chain({conditional, after});
        mLog.clear();
        Lua("calls = {}");
        ASSERT_NE(mTop.RunDlg(Root(), conditional->GetID(), true, true), -1);
        EXPECT_EQ(Log(), c.log);
        EXPECT_EQ(Calls(), chosen.empty() ? "" : CallFor(chosen.c_str()));
        EXPECT_EQ(Count((prefix + "-node").c_str()), 1);
    }
}

TEST_F(DlgConditionalInstanceTest, WithNoPassingCaseTheNodeIsDoneAtOnceWithoutANestedRun) {
    auto* conditional = AddNamed<DlgNodeConditional>("cond");
    Hide(*AddChild<DlgConditionalCase>(conditional->mCases, "case", Scripted("k")), DlgObjID("case"));
    Ptr<DlgNodeInstanceConditional> instance = Make<DlgNodeInstanceConditional>(conditional);
    ASSERT_TRUE(instance);
    ASSERT_EQ(instance->mOptionInstances.size(), 1u);
    DlgObjID next;
    EXPECT_FALSE(instance->GetNextChildID(next));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(instance->mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Calls(), "");
}

// A start at no depth that runs nothing still ends its step: later steps have their whole budget.
TEST_F(DlgConditionalInstanceTest, StartsThatRunNothingLeaveLaterStepsTheirBudget) {
    auto* idle = AddNamed<DlgNodeConditional>("idle");
    Hide(*AddChild<DlgConditionalCase>(idle->mCases, "hidden", Scripted("h")), DlgObjID("hidden"));
    for (int i = 0; i <= DlgNodeInstanceOrganizer::kMaxNestedRunStarts; ++i)
        ASSERT_EQ(Make<DlgNodeInstanceConditional>(idle)->Update(), DlgNodeInstance::eFinished);
    auto* conditional = AddNamed<DlgNodeConditional>("cond");
    AddChild<DlgConditionalCase>(conditional->mCases, "shown", Scripted("k"));
    Make<DlgNodeInstanceConditional>(conditional)->Update();
    EXPECT_EQ(Log(), "k");
}

TEST_F(DlgConditionalInstanceTest, AnEvaluationNeitherReportsNorExecutesNorCountsTheCase) {
    auto* conditional = AddNamed<DlgNodeConditional>("cond");
    auto* kase = AddChild<DlgConditionalCase>(conditional->mCases, "case", Scripted("k"));
    kase->mVisCond.mbDiesOff = true;
    Ptr<DlgNodeInstanceConditional> evaluating = Make<DlgNodeInstanceConditional>(conditional, DlgContext::eModeEvaluate);
    EXPECT_EQ(evaluating->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(Log(), "k");
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Count("cond"), 0);
    EXPECT_FALSE(mState.ExistKey(DiedOffKey(kase->GetID()), true));

    Ptr<DlgNodeInstanceConditional> running = Make<DlgNodeInstanceConditional>(conditional);
    EXPECT_EQ(running->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(Calls(), CallFor("case"));
    EXPECT_EQ(Count("cond"), 1);
    EXPECT_TRUE(mState.ExistKey(DiedOffKey(kase->GetID()), true));
}

TEST_F(DlgConditionalInstanceTest, ADiesOffCaseIsChosenOncePerDialogState) {
    auto* conditional = AddNamed<DlgNodeConditional>("cond");
    AddChild<DlgConditionalCase>(conditional->mCases, "once", Scripted("one"))->mVisCond.mbDiesOff = true;
    AddChild<DlgConditionalCase>(conditional->mCases, "always", Scripted("two"));
    for (int i = 0; i < 3; ++i) RunTop("cond");
    EXPECT_EQ(Log(), "one,two,two");
    mState.ClearKeys(false);
    RunTop("cond");
    EXPECT_EQ(Log(), "one,two,two,one");
}

// ---- Parallel

class DlgParallelInstanceTest : public DlgStructuredTest {};

TEST_F(DlgParallelInstanceTest, WithNoVisibleElementTheNodeRunsOnceThenFinishes) {
    auto* parallel = AddNamed<DlgNodeParallel>("par");
    Hide(*AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "e", Scripted("a")), DlgObjID("e"));
    Ptr<DlgNodeInstanceParallel> instance = Make<DlgNodeInstanceParallel>(parallel);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance->mElemInstances.empty());
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(Count("par"), 1);
}

TEST_F(DlgParallelInstanceTest, TheNodeFinishesInTheUpdateInWhichItsLastChainEnds) {
    auto* parallel = AddNamed<DlgNodeParallel>("par");
    AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "e1",
                                        Scripted("short", {DlgNodeInstance::eRunning, DlgNodeInstance::eFinished}));
    AddChild<DlgNodeParallel::PElement>(
        parallel->mPElements, "e2",
        Scripted("long", {DlgNodeInstance::eRunning, DlgNodeInstance::eRunning, DlgNodeInstance::eRunning,
                          DlgNodeInstance::eFinished}));
    Ptr<DlgNodeInstanceParallel> instance = Make<DlgNodeInstanceParallel>(parallel);
    std::vector<int> statuses;
    std::vector<int> running;
    for (int i = 0; i < 4; ++i) {
        statuses.push_back(instance->Update());
        running.push_back(instance->mExecutors[0]->GetNumInstances() + instance->mExecutors[1]->GetNumInstances());
    }
    // Both chains start in the first update, in element order.
    EXPECT_EQ(Log(), "short,long");
    EXPECT_EQ(statuses, (std::vector<int>{2, 2, 2, 3}));
    EXPECT_EQ(running, (std::vector<int>{2, 1, 1, 0}));
}

TEST_F(DlgParallelInstanceTest, AnElementHiddenWhenTheInstanceIsMadeNeverRuns) {
    auto* parallel = AddNamed<DlgNodeParallel>("par");
    auto* hidden = AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "hidden", Scripted("h"));
    AddChild<DlgNodeParallel::PElement>(parallel->mPElements, "shown", Scripted("v"));
    Hide(*hidden, hidden->GetID());
    Ptr<DlgNodeInstanceParallel> instance = Make<DlgNodeInstanceParallel>(parallel);
    mState.RemoveKey(DiedOffKey(hidden->GetID()));
    instance->Update();
    instance->Update();
    EXPECT_EQ(Log(), "v");
    ASSERT_EQ(instance->mElemInstances.size(), 1u);
    EXPECT_EQ(instance->mElemInstances[0]->mElemID, DlgObjID("shown"));
}

// Each element calls the parallel node again by name: every level doubles the runs. The runs one update
// starts are limited, so the run ends instead of playing 2^16 nested parallels.
TEST_F(DlgParallelInstanceTest, ElementsCallingTheirOwnNodeStopAtTheBudgetOfStarts) {
    auto* parallel = AddNamed<DlgNodeParallel>("par");
    for (const std::string name : {"e1", "e2"})
        AddChild<DlgNodeParallel::PElement>(parallel->mPElements, name.c_str(),
                                            Jump((name + "-call").c_str(), DlgNodeJump::eJumpExecuteAndReturn, "par"));
    const int32_t id = RunTop("par");
    ASSERT_NE(id, -1);
    for (int frame = 0; frame < 50 && mTop.FindDlg(id); ++frame) Frames(1);
    EXPECT_FALSE(mTop.FindDlg(id));
    EXPECT_GT(Count("par"), 1);
    EXPECT_LT(Count("par"), DlgNodeInstanceOrganizer::kMaxNestedRunStarts);
    int told = 0;
    for (const std::string& line : mLines.mLines) told += line.find("nested runs started in one update") != std::string::npos;
    EXPECT_EQ(told, 1);
}

// ---- Jump

class DlgJumpInstanceTest : public DlgStructuredTest {};

// Obeyed, the jump is refused and the run goes on after it; ignored, the run jumps and the dialog instance
// passes over the hidden target, which ends the run.
TEST_F(DlgJumpInstanceTest, AnObeyedJumpToAHiddenTargetIsSkippedAndTheRunGoesOn) {
    struct Case {
        const char* prefix;
        int32_t visibility;
        const char* log;
    };
    for (const Case& c : {Case{"obey", DlgNodeJump::eObeyVisibility, "after"}, Case{"ignore", DlgNodeJump::eIgnoreVisibility, ""}}) {
        mLog.clear();
        const std::string prefix = c.prefix;
        DlgNodeJump* jump = Jump((prefix + "-jump").c_str(), DlgNodeJump::eJumpAndExecute, (prefix + "-t").c_str());
        jump->mVisibilityBehavior = c.visibility;
        DlgScriptedNode* after = Scripted((prefix + "-after").c_str());
        after->mLabel = "after";
        Chain({jump, after});
        auto* target = AddNamed<DlgScriptedNode>((prefix + "-t").c_str());
        target->mLabel = "t";
        target->mpLog = &mLog;
        Hide(*target, target->GetID());
        const int32_t id = RunTop((prefix + "-jump").c_str());
        Frames(2);
        EXPECT_EQ(Log(), c.log) << c.prefix;
        EXPECT_FALSE(mTop.FindDlg(id));
        EXPECT_EQ(Count((prefix + "-jump").c_str()), 1);
    }
}

TEST_F(DlgJumpInstanceTest, TheJumpEventCarriesTheTargetDialogAndAnExitPostedLaterGoesFirst) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
    Handle<Dlg> other(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("other.dlog"), ResourceAddress::kCache), type->New(), type));
    auto* far = new DlgNodeMarker();
    far->mDlgObjID = DlgObjID("far");
    far->SetName(Symbol("far"));
    ASSERT_TRUE(other->AddNode(far));
    AddNamed<DlgNodeMarker>("near");

    struct Case {
        bool otherDialog;
        const char* target;
    };
    for (const Case& c : {Case{true, "far"}, Case{false, "near"}}) {
        DlgNodeJump* jump = Jump(c.otherDialog ? "j-other" : "j-own", DlgNodeJump::eJumpAndExecute, c.target);
        if (c.otherDialog) jump->mhJumpToDlg = other;
        Ptr<DlgContext> root = Root();
        Ptr<DlgNodeInstance> instance = jump->CreateInstance(root, Handle<Dlg>());
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
        root->PostExitEvent(DlgEvent::msDefExitPri);
        DlgEventQueue* queue = root->GetEventQueue();
        ASSERT_EQ(queue->GetCount(), 2);
        EXPECT_EQ(queue->GetFrontEvent()->mType, DlgEvent::eEventExit);
        queue->PopFrontEvent();
        DlgEvent* event = queue->GetFrontEvent();
        ASSERT_EQ(event->mType, DlgEvent::eEventJump);
        EXPECT_EQ(event->mPriority, DlgEvent::msDefJumpPri);
        DlgObjID target;
        Handle<Dlg> dlg;
        EXPECT_TRUE(event->mProps.GetKeyValue(DlgEvent::msKeyJumpToNodeID, target));
        EXPECT_TRUE(event->mProps.GetKeyValue(DlgEvent::msKeyJumpToDlg, dlg));
        EXPECT_EQ(target, DlgObjID(c.target));
        EXPECT_EQ(dlg.GetHandleObjectInfo(), (c.otherDialog ? other : mDlg).GetHandleObjectInfo());
    }
    other.GetHandleObjectInfo()->SetLocation(nullptr);
}

TEST_F(DlgJumpInstanceTest, ACallReturnsAfterTheJumpWhileAnExitInsideEndsTheWholeRun) {
    struct Case {
        const char* prefix;
        bool exits;
        const char* log;
    };
    for (const Case& c : {Case{"ret", false, "s,x,after"}, Case{"exit", true, "s,x"}}) {
        mLog.clear();
        const std::string p = std::string(c.prefix) + "-";
        auto labelled = [&](const char* name) {
            DlgScriptedNode* node = Scripted((p + name).c_str());
            node->mLabel = name;
            return node;
        };
        DlgNodeJump* call = Jump((p + "call").c_str(), DlgNodeJump::eJumpExecuteAndReturn, (p + "x").c_str());
        DlgScriptedNode* start = labelled("s");
        Chain({start, call, labelled("after")});
        DlgNode* end = c.exits ? static_cast<DlgNode*>(AddNode<DlgNodeExit>((p + "end").c_str()))
                               : static_cast<DlgNode*>(Jump((p + "end").c_str(), DlgNodeJump::eReturn, nullptr));
        auto* x = AddNamed<DlgScriptedNode>((p + "x").c_str());
        x->mLabel = "x";
        x->mpLog = &mLog;
        Chain({x, end, labelled("y")});
        const int32_t id = RunTop((p + "s").c_str());
        ASSERT_NE(id, -1);
        Frames(3);
        EXPECT_EQ(Log(), c.log) << c.prefix;
        EXPECT_FALSE(mTop.FindDlg(id));
        EXPECT_EQ(Count((p + "call").c_str()), 1);
    }
}

TEST_F(DlgJumpInstanceTest, AReturnThatNothingTakesCompletesOnItsNextUpdate) {
    Chain({Jump("ret", DlgNodeJump::eReturn, nullptr), Scripted("after")});
    const int32_t id = RunTop("ret");
    EXPECT_EQ(Log(), "");
    ASSERT_TRUE(mTop.FindDlg(id));
    EXPECT_EQ(mTop.FindDlg(id)->GetStatus(), DlgInstance::eInstanceRunning);
    Frames(1);
    EXPECT_EQ(Log(), "after");
    EXPECT_EQ(Root()->GetEventQueue()->GetCount(), 0);
}

TEST_F(DlgJumpInstanceTest, AJumpInsideASequenceElementMovesTheWholeRun) {
    auto* sequence = AddNamed<DlgNodeSequence>("seq");
    DlgNodeJump* jump = Jump("jump", DlgNodeJump::eJumpAndExecute, "target");
    AddChild<DlgNodeSequence::Element>(sequence->mElements, "elem", jump);
    Chain({jump, Scripted("x")});
    Chain({sequence, Scripted("after")});
    auto* target = AddNamed<DlgScriptedNode>("target");
    target->mLabel = "target";
    target->mpLog = &mLog;
    const int32_t id = RunTop("seq");
    Frames(2);
    EXPECT_EQ(Log(), "target");
    EXPECT_FALSE(mTop.FindDlg(id));
}

TEST_F(DlgJumpInstanceTest, ACallOfItsOwnChainStopsAtTheNestingLimit) {
    DlgNodeJump* self = Jump("self", DlgNodeJump::eJumpExecuteAndReturn, "self");
    Chain({self, Scripted("after")});
    const int32_t id = RunTop("self");
    ASSERT_NE(id, -1);
    Frames(1);
    EXPECT_FALSE(mTop.FindDlg(id));
    // The innermost call ran nothing; every level then went on after its jump.
    EXPECT_EQ(mLog.size(), static_cast<size_t>(DlgNodeInstanceOrganizer::kMaxNestedRuns + 1));
    int told = 0;
    for (const std::string& line : mLines.mLines) told += line.find("nested runs deeper") != std::string::npos;
    EXPECT_EQ(told, 1);
}

TEST_F(DlgJumpInstanceTest, AnUnknownBehaviourCountsAndCompletes) {
    Chain({Jump("odd", 7, "after"), Scripted("after")});
    RunTop("odd");
    EXPECT_EQ(Log(), "after");
    EXPECT_EQ(Count("odd"), 1);
}

// ---- Sequence runs

class DlgSequenceRunTest : public DlgStructuredTest {};

TEST_F(DlgSequenceRunTest, EachVisitRunsOneElementChainBeforeTheNodeGoesOn) {
    auto* sequence = AddNamed<DlgNodeSequence>("seq");
    sequence->mLifetimeMode = DlgNodeSequence::eLooping;
    AddChild<DlgNodeSequence::Element>(sequence->mElements, "A", Scripted("a", {DlgNodeInstance::eRunning, DlgNodeInstance::eFinished}));
    AddChild<DlgNodeSequence::Element>(sequence->mElements, "B", Scripted("b"));
    Chain({sequence, Scripted("after")});
    const int32_t first = RunTop("seq");
    EXPECT_EQ(Log(), "a");
    Frames(1);
    EXPECT_EQ(Log(), "a,after");
    EXPECT_FALSE(mTop.FindDlg(first));
    RunTop("seq");
    EXPECT_EQ(Log(), "a,after,b,after");
    EXPECT_EQ(Count("seq"), 2);
}

TEST_F(DlgSequenceRunTest, TheSimpleInstanceIsTheInnermostRunningNodeAndAnExitEndsTheTopRun) {
    auto* sequence = AddNamed<DlgNodeSequence>("seq");
    auto* conditional = AddNamed<DlgNodeConditional>("cond");
    AddChild<DlgNodeSequence::Element>(sequence->mElements, "elem", conditional);
    DlgScriptedNode* wait = Scripted("w", {DlgNodeInstance::eRunning, DlgNodeInstance::eFinished});
    AddChild<DlgConditionalCase>(conditional->mCases, "case", wait);
    Chain({wait, AddNode<DlgNodeExit>("exit"), Scripted("y")});
    Chain({sequence, Scripted("after")});

    const int32_t id = RunTop("seq");
    Ptr<DlgInstance> top = mTop.FindDlg(id);
    ASSERT_TRUE(top);
    Ptr<DlgNodeInstance> current = top->GetCurNodeInstance();
    ASSERT_TRUE(dynamic_cast<DlgNodeInstanceSequence*>(current.get()));
    Ptr<DlgNodeInstance> simple = current->GetSimpleInstance();
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->GetNode(), wait);
    Ptr<DlgInstance> leaf = top->GetLeafInstance();
    ASSERT_TRUE(leaf);
    EXPECT_EQ(leaf->GetCurNodeInstance().get(), simple.get());

    // The exit after the wait is left by both nested runs to the top run, which ends.
    Frames(3);
    EXPECT_EQ(Log(), "w");
    EXPECT_FALSE(mTop.FindDlg(id));
}

}  // namespace
