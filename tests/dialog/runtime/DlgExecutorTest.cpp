#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <string>

#include "DlgRunFixture.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "script/ScriptThread.h"

namespace {

// An executor that records its instances' beginnings and endings and may refuse every start.
class DlgRecordingExecutor : public DlgExecutor {
public:
    void InstanceBeginning(Ptr<DlgInstance> instance) override { mBegun.push_back(instance->GetID()); }
    void InstanceEnding(Ptr<DlgInstance> instance) override { mEnding.push_back(instance->GetID()); }
    bool CanBeginAtInstance(DlgVisibilityConditionsOwnerInstance*, DlgStatePropKeyOwner&, Ptr<DlgContext>) override {
        return mbAllow;
    }
    std::vector<int> mBegun;
    std::vector<int> mEnding;
    bool mbAllow = true;
};

class DlgExecutorTest : public DlgRunFixture {
protected:
    DlgExecutorTest() { mExecutor.SetFlags(DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps); }
    int Count(const char* id) { return *DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID(id)); }
    DlgNodeCriteria Accepting(int32_t classID) {
        DlgNodeCriteria criteria;
        criteria.AddClassID(classID);
        return criteria;
    }

    DlgRecordingExecutor mExecutor;
};

TEST_F(DlgExecutorTest, EventFlagsFollowTheExecutorFlags) {
    struct Case {
        int32_t mExecFlags;
        int32_t mHandled;
    };
    const Case cases[] = {
        {0, 0},
        {DlgExecutor::eExecTopLevel, DlgInstance::eHandleJump | DlgInstance::eHandleExit},
        {DlgExecutor::eExecFollowJumps, DlgInstance::eHandleJump | DlgInstance::eHandleReturn},
        {DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps, DlgInstance::eHandleJump | DlgInstance::eHandleExit},
    };
    for (const Case& c : cases) {
        DlgExecutor executor;
        executor.SetFlags(c.mExecFlags);
        Flags flags;
        executor.GetEventFlags(flags);
        EXPECT_EQ(flags.mFlags, c.mHandled) << c.mExecFlags;
    }
}

TEST_F(DlgExecutorTest, ARunWaitsForTheUpdateUnlessItRunsNow) {
    Chain({AddNamed<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker")});
    const int32_t waiting = mExecutor.RunDlg(Root(), Symbol("start"), false);
    ASSERT_NE(waiting, -1);
    Ptr<DlgInstance> instance = mExecutor.FindDlg(waiting);
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->GetStatus(), DlgInstance::eInstanceNew);
    EXPECT_EQ(Count("start"), 0);
    EXPECT_EQ(mExecutor.mBegun, std::vector<int>{waiting});
    WatchEnd(instance);
    mExecutor.UpdateInstances();
    EXPECT_EQ(Count("marker"), 1);
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(mExecutor.mEnding, std::vector<int>{waiting});
    EXPECT_EQ(sEnded, std::vector<int>{waiting});

    const int32_t now = mExecutor.RunDlg(Root(), DlgObjID("start"), true, false);
    EXPECT_EQ(Count("marker"), 2);
    ASSERT_TRUE(mExecutor.FindDlg(now));  // finished, removed by the next update
    EXPECT_EQ(mExecutor.FindDlg(now)->GetStatus(), DlgInstance::eInstanceFinished);
    mExecutor.UpdateInstances();
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
}

TEST_F(DlgExecutorTest, AStartThatCannotBeFoundOrIsRefusedRunsNothing) {
    AddNode<DlgNodeStart>("start");
    EXPECT_EQ(mExecutor.RunDlg(Root(), Symbol("missing"), true), -1);
    EXPECT_EQ(mExecutor.RunDlg(Root(), DlgObjID("missing"), true, false), -1);
    EXPECT_EQ(mExecutor.RunDlg(Root(), DlgObjID("start"), DlgObjID("no child"), true), -1);
    mExecutor.mbAllow = false;
    EXPECT_EQ(mExecutor.RunDlg(Root(), DlgObjID("start"), true, false), -1);
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_TRUE(mExecutor.mBegun.empty());
}

TEST_F(DlgExecutorTest, ARunThatKeepsJumpingIsEndedAfterTwentyFiveCyclesWithAWarning) {
    DlgScriptedNode* loop = Scripted("loop", {DlgNodeInstance::eRunning});
    loop->mOnUpdate = [this](DlgNodeInstance& instance) {
        DlgEvent* jump = instance.GetEventQueue()->PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
        jump->mProps.SetKeyValue(DlgEvent::msKeyJumpToNodeID, DlgObjID("loop"));
        jump->mProps.SetKeyValue(DlgEvent::msKeyJumpToDlg, mDlg);
    };
    mGenerator.miNextUniqueID = 7;
    const int32_t id = mExecutor.RunDlg(Root(), DlgObjID("loop"), false, false);
    ASSERT_EQ(id, 7);
    WatchEnd(mExecutor.FindDlg(id));
    mExecutor.UpdateInstances();
    EXPECT_EQ(loop->mUpdates, 25);
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_TRUE(sEnded.empty());
    EXPECT_EQ(mExecutor.mEnding, std::vector<int>{7});
    ASSERT_EQ(mLines.mLines.size(), 1u);
    EXPECT_EQ(mLines.mLines[0],
              "Warning, dialog instance 7 appears to be in an infinite loop w/o a node that relinquishes control.  "
              "Terminating.");
}

TEST_F(DlgExecutorTest, AStopWithoutRemovalEndsTheRunAtTheNextUpdateWithItsCallbacks) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    Chain({wait, Scripted("after")});
    const int32_t id = mExecutor.RunDlg(Root(), DlgObjID("wait"), true, false);
    WatchEnd(mExecutor.FindDlg(id));
    mExecutor.StopDlg(id, false, false);
    EXPECT_EQ(wait->mStops, 1);
    EXPECT_EQ(mExecutor.GetNumInstances(), 1);
    EXPECT_TRUE(sEnded.empty());
    mExecutor.UpdateInstances();
    EXPECT_EQ(sEnded, std::vector<int>{id});
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(Log(), "wait");

    // Removing now, with the end callbacks; an unknown id changes nothing.
    const int32_t second = mExecutor.RunDlg(Root(), DlgObjID("wait"), true, false);
    WatchEnd(mExecutor.FindDlg(second));
    mExecutor.StopDlg(12345, true, true);
    mExecutor.StopDlg(second, true, true);
    EXPECT_EQ(sEnded, (std::vector<int>{id, second}));
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
}

TEST_F(DlgExecutorTest, APausedRunIsSkippedUntilItIsResumed) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    const int32_t id = mExecutor.RunDlg(Root(), DlgObjID("wait"), true, false);
    mExecutor.PauseDlg(id);
    EXPECT_EQ(wait->mPauses, 1);
    mExecutor.UpdateInstances();
    EXPECT_EQ(wait->mUpdates, 1);
    mExecutor.ResumeDlg(id);
    EXPECT_EQ(wait->mResumes, 1);
    mExecutor.UpdateInstances();
    EXPECT_EQ(wait->mUpdates, 2);
    mExecutor.PauseDlg(999);  // nothing
}

TEST_F(DlgExecutorTest, AScriptThatRemovesRunsDuringTheWalkIsSafe) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    std::vector<int32_t> ids;
    // The first run updated removes every run, itself included.
    wait->mOnUpdate = [&](DlgNodeInstance&) {
        for (int32_t id : ids) mExecutor.RemoveDlg(id);
    };
    const int32_t locksBefore = mDlg.GetHandleObjectInfo()->mLockCount.load();
    for (int i = 0; i < 3; ++i) ids.push_back(mExecutor.RunDlg(Root(), DlgObjID("wait"), false, false));
    mExecutor.UpdateInstances();
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(wait->mUpdates, 1);
    EXPECT_EQ(mExecutor.mEnding.size(), 3u);
    // Every run holds its dialog locked: the removed runs are gone once the walk is over.
    EXPECT_EQ(mDlg.GetHandleObjectInfo()->mLockCount.load(), locksBefore);
    wait->mOnUpdate = nullptr;
}

namespace {
// The run the script function "stopRun" stops and removes.
DlgExecutor* sDlgExecutorStopping = nullptr;
int32_t sDlgExecutorStoppedRun = -1;
}  // namespace

TEST_F(DlgExecutorTest, AWaitWhoseVisibilityScriptStopsItsRunLaterIsSafe) {
    Ship();
    sDlgExecutorStopping = &mExecutor;
    lua_pushcfunction(L, [](lua_State*) {
        sDlgExecutorStopping->StopDlg(sDlgExecutorStoppedRun, true, false);
        return 0;
    });
    lua_setglobal(L, "stopRun");
    Lua("tests = 0 function visible() tests = tests + 1 if tests == 3 then stopRun() end return true end");
    auto* wait = AddNode<DlgNodeWait>("wait");
    wait->AddCondition(new DlgConditionInput());
    wait->mVisCond.mScriptVisCond = "visible()";
    sDlgExecutorStoppedRun = mExecutor.RunDlg(Root(), DlgObjID("wait"), false, false);
    // The first update tests the visibility twice (as the run's next node and in its own update), the
    // second once more: the script stops the run from inside the waiting node's update.
    mExecutor.UpdateInstances();
    ASSERT_EQ(mExecutor.GetNumInstances(), 1);
    mExecutor.UpdateInstances();
    EXPECT_EQ(Lua("return tests"), "3");
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    sDlgExecutorStopping = nullptr;
}

TEST_F(DlgExecutorTest, AChildRunStartsAtTheFirstNodeOfTheChildsChain) {
    auto* choices = AddNode<DlgNodeChoices>("choices");
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID("choice");
    choice->AssignLink(DlgObjID("m1"));
    choice->mParent = DlgObjID("choices");
    ASSERT_TRUE(choices->mChoices.AddChild(choice));
    Chain({AddNode<DlgNodeMarker>("m1"), AddNode<DlgNodeNotes>("n")});
    EXPECT_NE(mExecutor.RunDlg(Root(), DlgObjID("choices"), DlgObjID("choice"), true), -1);
    EXPECT_EQ(Count("m1"), 1);
    EXPECT_EQ(Count("n"), 1);
    EXPECT_EQ(Count("choices"), 0);
    EXPECT_EQ(mExecutor.RunDlg(Root(), DlgObjID("choices"), DlgObjID("other"), true), -1);
}

TEST_F(DlgExecutorTest, AnEvaluationFindsTheFirstMatchAndLeavesTheQueueAsItWas) {
    Chain({AddNamed<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("m1"), AddNode<DlgNodeMarker>("m2")});
    Ptr<DlgContext> context = Root();
    context->GetEventQueue()->PostEvent(DlgEvent::eEventReturn, 7);

    DlgStructs::NodeAndDlg startMatch =
        mExecutor.EvaluateDlg(context, Handle<Dlg>(), Accepting(DlgConstants::eNodeStart), Symbol("start"), false);
    EXPECT_EQ(startMatch.mpNode.get(), mDlg->FindNode(DlgObjID("start")).get());
    EXPECT_EQ(startMatch.mDlg.GetHandleObjectInfo(), mDlg.GetHandleObjectInfo());

    DlgStructs::NodeAndDlg marker =
        mExecutor.EvaluateDlg(context, mDlg, Accepting(DlgConstants::eNodeMarker), DlgObjID("start"), false);
    EXPECT_EQ(marker.mpNode.get(), mDlg->FindNode(DlgObjID("m1")).get());
    EXPECT_EQ(Count("start") + Count("m1") + Count("m2"), 0);

    // Counting (mode 3) counts the nodes met up to the match.
    mExecutor.EvaluateDlg(context, mDlg, Accepting(DlgConstants::eNodeMarker), DlgObjID("start"), true);
    EXPECT_EQ(Count("start"), 1);
    EXPECT_EQ(Count("m1"), 1);
    EXPECT_EQ(Count("m2"), 0);

    EXPECT_FALSE(mExecutor.EvaluateDlg(context, mDlg, Accepting(DlgConstants::eNodeExit), DlgObjID("start"), false).mpNode);

    ASSERT_EQ(context->GetEventQueue()->GetCount(), 1);
    EXPECT_EQ(context->GetEventQueue()->GetFrontEvent()->mType, DlgEvent::eEventReturn);
    EXPECT_EQ(context->GetEventQueue()->GetFrontEvent()->mPriority, 7);
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(mExecutor.GetFlags(), DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps);
    EXPECT_EQ(context->GetMode(), DlgContext::eModeRun);
}

TEST_F(DlgExecutorTest, AnEvaluationLeavesARunningInstanceWithTheSameIdAlone) {
    Chain({AddNode<DlgNodeStart>("start"), Scripted("wait", {DlgNodeInstance::eRunning})});
    Ptr<DlgContext> context = Root();
    const int32_t id = mExecutor.RunDlg(context, DlgObjID("start"), true, false);
    mExecutor.EvaluateDlg(context, mDlg, Accepting(DlgConstants::eNodeStart), DlgObjID("start"), false);
    EXPECT_EQ(mExecutor.mEnding.size(), 1u);  // the evaluation's own instance
    ASSERT_TRUE(mExecutor.FindDlg(id));
    EXPECT_EQ(mExecutor.FindDlg(id)->GetStatus(), DlgInstance::eInstanceRunning);
}

TEST_F(DlgExecutorTest, CollectingListsEveryMatchInOrderAfterWhatTheOutputHeld) {
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("m1"), AddNode<DlgNodeNotes>("n"),
           AddNode<DlgNodeMarker>("m2")});
    DCArray<DlgStructs::DlgObjIDAndDlg> found;
    found.Push_Back(DlgStructs::DlgObjIDAndDlg(DlgObjID("held"), mDlg));
    mExecutor.EvaluateAndCollectNodeIDs(found, Root(), Handle<Dlg>(), Accepting(DlgConstants::eNodeMarker),
                                        DlgObjID("start"), DlgObjID::msNULL, false);
    ASSERT_EQ(found.GetSize(), 3);
    EXPECT_EQ(found[0].mID, DlgObjID("held"));
    EXPECT_EQ(found[1].mID, DlgObjID("m1"));
    EXPECT_EQ(found[2].mID, DlgObjID("m2"));
}

TEST_F(DlgExecutorTest, AnUnplayedNodeAheadIsFoundUntilItHasBeenPlayed) {
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker")});
    const DlgNodeCriteria markers = Accepting(DlgConstants::eNodeMarker);
    EXPECT_TRUE(mExecutor.LeadsToUnplayedNode(Root(), Handle<Dlg>(), markers, DlgObjID("start"), 0, false));
    EXPECT_FALSE(mExecutor.LeadsToUnplayedNode(Root(), Handle<Dlg>(), markers, DlgObjID("start"), -1, false));
    mExecutor.RunDlg(Root(), DlgObjID("start"), true, false);
    EXPECT_FALSE(mExecutor.LeadsToUnplayedNode(Root(), Handle<Dlg>(), markers, DlgObjID("start"), 1, true));
}

// A ladder of choices nodes, each with two choices that meet again at the next rung: 2^10 paths lead to
// the last rung. Without skipping seen nodes a query still looks behind each rung once (per depth).
TEST_F(DlgExecutorTest, AnUnplayedNodeQueryLooksBehindEachChoicesNodeOnce) {
    constexpr int kRungs = 10;
    std::vector<DlgScriptedNode*> paths;
    DlgNode* previous = AddNode<DlgNodeStart>("start");
    for (int rung = 0; rung < kRungs; ++rung) {
        const std::string name = "rung" + std::to_string(rung);
        auto* menu = AddNode<DlgNodeChoices>(name.c_str());
        previous->mNext = menu->GetID();
        DlgScriptedNode* path = Scripted((name + "-path").c_str());
        paths.push_back(path);
        for (const char* side : {"-left", "-right"}) {
            auto* choice = new DlgChoice();
            choice->mDlgObjID = DlgObjID((name + side).c_str());
            choice->AssignLink(path->GetID());
            ASSERT_TRUE(menu->mChoices.AddChild(choice));
        }
        previous = path;
    }
    previous->mNext = AddNode<DlgNodeMarker>("goal")->GetID();
    const DlgNodeCriteria logic = Accepting(DlgConstants::eNodeLogic);
    EXPECT_FALSE(mExecutor.LeadsToUnplayedNode(Root(), Handle<Dlg>(), logic, DlgObjID("start"), kRungs, false));
    int evaluated = 0;
    for (DlgScriptedNode* path : paths) evaluated += path->mUpdates;
    // Two collections for each of a rung's two choices.
    EXPECT_LE(evaluated, 4 * kRungs * 2);
    EXPECT_TRUE(mExecutor.LeadsToUnplayedNode(Root(), Handle<Dlg>(), Accepting(DlgConstants::eNodeMarker),
                                              DlgObjID("start"), kRungs, false));
}

}  // namespace

TEST_F(DlgExecutorTest, EndCallbacksRunOncePerRun) {
    // Each case plays "finish" (ends in its first update) or holds on "hold", then ends it its own way.
    struct Case {
        const char* name;
        const char* start;
        std::function<void(DlgExecutor&, int32_t)> end;
    };
    const Case cases[] = {
        {"ended inside RunDlg, removed by the next update", "finish", [](DlgExecutor&, int32_t) {}},
        {"stopped with its callbacks, removed by the next update", "hold",
         [](DlgExecutor& executor, int32_t id) { executor.StopDlg(id, false, true); }},
    };
    DlgScriptedNode* finish = Scripted("finish");
    Scripted("hold", {DlgNodeInstance::eRunning});
    // The run's instance is in the set before its first update: the node hooks the recorder on it.
    finish->mOnUpdate = [this](DlgNodeInstance& node) {
        Ptr<DlgInstance> run = mExecutor.FindDlg(node.GetID());
        if (run && run->GetStatus() == DlgInstance::eInstanceNew) WatchEnd(run);
    };
    for (const Case& c : cases) {
        sEnded.clear();
        const int32_t id = mExecutor.RunDlg(Root(), DlgObjID(c.start), true, false);
        ASSERT_NE(id, -1) << c.name;
        if (std::string(c.start) == "hold") WatchEnd(mExecutor.FindDlg(id));
        c.end(mExecutor, id);
        EXPECT_EQ(sEnded, std::vector<int>{id}) << c.name;
        mExecutor.UpdateInstances();
        EXPECT_EQ(sEnded, std::vector<int>{id}) << c.name;
        EXPECT_EQ(mExecutor.GetNumInstances(), 0) << c.name;
    }
}

namespace {

DlgExecutor* spWaitExecutor = nullptr;

// WaitDlg(id): the calling thread waits for the run of the test executor.
int luaDlgTestWait(lua_State* L) {
    const auto id = static_cast<int32_t>(lua_tointeger(L, 1));
    lua_settop(L, 0);
    ScriptWaitSource* source = nullptr;
    {
        Ptr<DlgInstance> run = spWaitExecutor->FindDlg(id);
        source = run.get();
    }
    return ScriptThread::WaitOnDialog(L, source);
}

}  // namespace

class DlgScriptWaitTest : public DlgExecutorTest {
protected:
    void SetUp() override {
        DlgExecutorTest::SetUp();
        spWaitExecutor = &mExecutor;
        lua_register(L, "WaitDlg", luaDlgTestWait);
        mHold = Scripted("hold", {DlgNodeInstance::eRunning});
    }
    void TearDown() override {
        mExecutor.RemoveAll();
        spWaitExecutor = nullptr;
        DlgExecutorTest::TearDown();
    }
    // A run held on its first node, with a thread named `name` waiting for it (sets `name`_done after).
    int32_t RunWithWaiter(const char* name) {
        const int32_t id = mExecutor.RunDlg(Root(), DlgObjID("hold"), true, false);
        EXPECT_EQ(Lua(std::string(name) + " = ThreadStart(function() WaitDlg(" + std::to_string(id) + "); " + name +
                      "_done = true end)"),
                  "nil");
        return id;
    }
    ScriptThread* Thread(const char* name) {
        lua_getglobal(L, name);
        ScriptThread* thread = ScriptThread::GetThread(L, -1);
        lua_settop(L, 0);
        return thread;
    }

    DlgScriptedNode* mHold = nullptr;
};

TEST_F(DlgScriptWaitTest, AWaitingThreadResumesWhenTheRunEnds) {
    const int32_t id = RunWithWaiter("a");
    const int32_t other = RunWithWaiter("b");
    ASSERT_NE(Thread("a"), nullptr);
    EXPECT_EQ(Thread("a")->GetStatusDescription(), String("waiting on dialog"));
    EXPECT_EQ(mExecutor.FindDlg(id)->GetNumWaiters(), 1);
    ScriptThread::Update(L);
    EXPECT_EQ(Lua("return a_done"), "nil");

    WatchEnd(mExecutor.FindDlg(id));
    mHold->mAnswers = {DlgNodeInstance::eFinished};
    mExecutor.UpdateInstances();
    EXPECT_EQ(Lua("return a_done"), "true");  // at once, from the run's end callbacks
    EXPECT_EQ(Lua("return b_done"), "true");
    EXPECT_EQ(sEnded, (std::vector<int>{id}));
    (void)other;
}

TEST_F(DlgScriptWaitTest, AStoppedRunResumesItsThreads) {
    struct Case {
        bool mRemoveNow;
        bool mCallEnd;
    };
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}}) {
        const int32_t id = RunWithWaiter("t");
        mExecutor.StopDlg(id, c.mRemoveNow, c.mCallEnd);
        if (!c.mRemoveNow) {
            EXPECT_EQ(Lua("return t_done"), "nil");
            mExecutor.UpdateInstances();
        }
        EXPECT_EQ(Lua("return t_done"), "true") << c.mRemoveNow << c.mCallEnd;
        EXPECT_EQ(mExecutor.GetNumInstances(), 0);
        EXPECT_EQ(Lua("t_done = nil"), "nil");
    }
}

TEST_F(DlgScriptWaitTest, AKilledThreadLeavesTheRunUnharmed) {
    const int32_t id = RunWithWaiter("t");
    Ptr<DlgInstance> run = mExecutor.FindDlg(id);
    WatchEnd(run);
    EXPECT_EQ(Lua("ThreadKill(t)"), "nil");
    EXPECT_EQ(run->GetNumWaiters(), 0);
    ScriptThread::Update(L);  // destroys the dead thread's record
    mHold->mAnswers = {DlgNodeInstance::eFinished};
    mExecutor.UpdateInstances();
    EXPECT_EQ(sEnded, std::vector<int>{id});
    EXPECT_EQ(Lua("return t_done"), "nil");

    // A thread that asks to wait for a run that is over waits for nothing: the next update resumes it.
    const int32_t over = mExecutor.RunDlg(Root(), DlgObjID("hold"), true, false);
    mExecutor.StopDlg(over, false, true);
    EXPECT_EQ(Lua("u = ThreadStart(function() WaitDlg(" + std::to_string(over) + "); u_done = true end)"), "nil");
    EXPECT_EQ(mExecutor.FindDlg(over)->GetNumWaiters(), 0);
    ScriptThread::Update(L);
    EXPECT_EQ(Lua("return u_done"), "true");
}
