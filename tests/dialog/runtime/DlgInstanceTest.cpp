#include <gtest/gtest.h>

#include "DlgRunFixture.h"
#include "dialog/DlgConstants.h"

namespace {

class DlgInstanceTest : public DlgRunFixture {
protected:
    int Count(const char* id) { return *DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID(id)); }
    // Node callbacks of the four one-update kinds log "b<letter>" and "e<letter>".
    void LogNodeCallbacks() {
        Lua("calls = {} "
            "for _, k in ipairs({'s', 'm', 'l', 'n'}) do "
            "  _G['b' .. k] = function() calls[#calls + 1] = 'b' .. k end "
            "  _G['e' .. k] = function() calls[#calls + 1] = 'e' .. k end "
            "end");
        const std::pair<int, const char*> kinds[] = {{DlgConstants::eNodeStart, "s"},
                                                     {DlgConstants::eNodeMarker, "m"},
                                                     {DlgConstants::eNodeLogic, "l"},
                                                     {DlgConstants::eNodeNotes, "n"}};
        for (const auto& [kind, letter] : kinds) {
            DlgCallbacks::SetNodeBeginLuaCallback(kind, String("b") + letter);
            DlgCallbacks::SetNodeEndLuaCallback(kind, String("e") + letter);
        }
    }
    std::string Calls() { return Lua("return table.concat(calls, ',')"); }
    void PostJump(Ptr<DlgContext> context, const char* target, const std::vector<const char*>& pending) {
        DlgEvent* jump = context->GetEventQueue()->PostEvent(DlgEvent::eEventJump, DlgEvent::msDefJumpPri);
        jump->mProps.SetKeyValue(DlgEvent::msKeyJumpToNodeID, DlgObjID(target));
        jump->mProps.SetKeyValue(DlgEvent::msKeyJumpToDlg, mDlg);
        DCArray<DlgStructs::DlgObjIDAndDlg> list;
        for (const char* id : pending) list.Push_Back(DlgStructs::DlgObjIDAndDlg(DlgObjID(id), mDlg));
        jump->mProps.SetKeyValue(DlgEvent::msKeyJumpPendingNodeIDs, list);
    }
};

TEST_F(DlgInstanceTest, AChainThatFinishesAtOncePlaysInOnePass) {
    LogNodeCallbacks();
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker"), AddNode<DlgNodeLogic>("logic"),
           AddNode<DlgNodeNotes>("notes")});
    Ptr<DlgInstance> instance = Start("start");
    EXPECT_EQ(instance->GetStatus(), DlgInstance::eInstanceNew);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Calls(), "bs,es,bm,em,bl,el,bn,en");
    EXPECT_EQ(sEnded, std::vector<int>{instance->GetID()});
    EXPECT_FALSE(instance->GetCurNodeInstance());
    for (const char* id : {"start", "marker", "logic", "notes"}) EXPECT_EQ(Count(id), 1) << id;
}

TEST_F(DlgInstanceTest, ANodeInProgressIsResumedWithoutItsBeginCallbackAndAnExitEndsTheRun) {
    Lua("calls = {} function bx() calls[#calls + 1] = 'bx' end");
    DlgCallbacks::SetNodeBeginLuaCallback(DlgConstants::eNodeExit, "bx");
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeExit>("exit"), AddNode<DlgNodeMarker>("after")});
    Ptr<DlgInstance> instance = Start("start");
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceRunning);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceRunning);
    EXPECT_EQ(Calls(), "bx");
    // A private executor that is not evaluating handles nothing; the manager handles the exit.
    EXPECT_FALSE(instance->ProcessEvents(Handling(0)));
    EXPECT_FALSE(instance->ProcessEvents(Handling(DlgInstance::eHandleJump | DlgInstance::eHandleReturn)));
    EXPECT_TRUE(instance->ProcessEvents(Handling(DlgInstance::eHandleExit)));
    EXPECT_EQ(instance->GetEventQueue()->GetCount(), 0);
    EXPECT_TRUE(sEnded.empty());
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(sEnded.size(), 1u);
    EXPECT_EQ(Count("after"), 0);
}

TEST_F(DlgInstanceTest, AnInvisibleNodeIsSkippedWithItsBehaviour) {
    Ship();
    LogNodeCallbacks();
    DlgNodeMarker* hidden = AddNode<DlgNodeMarker>("marker");
    hidden->mVisCond.mScriptVisCond = "false";
    Chain({AddNode<DlgNodeStart>("start"), hidden, AddNode<DlgNodeNotes>("notes")});
    Ptr<DlgInstance> instance = Start("start");
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Calls(), "bs,es,bn,en");
    EXPECT_EQ(Count("marker"), 0);
    EXPECT_EQ(Count("notes"), 1);
}

TEST_F(DlgInstanceTest, StoppingAfterTheNodePostsAnExitAndEndsWithTheCallbacksOnlyAtTheNextUpdate) {
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker")});
    Ptr<DlgInstance> instance = Start("start");
    instance->SetStopAfterNodeCompletes(true, true);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceStopped);
    EXPECT_FALSE(instance->mbStopAfterNodeCompletes);
    EXPECT_FALSE(instance->mbStopAfterNodeCompletesSecond);
    EXPECT_TRUE(sEnded.empty());
    const DlgEvent* front = instance->GetEventQueue()->GetFrontEvent();
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->mType, DlgEvent::eEventExit);
    EXPECT_EQ(front->mPriority, 1000);
    EXPECT_TRUE(instance->ProcessEvents(Handling(DlgInstance::eHandleExit)));
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(sEnded.size(), 1u);
    EXPECT_EQ(Count("marker"), 0);
}

TEST_F(DlgInstanceTest, AJumpPlaysTheTargetChainThenEachPendingChainInOrder) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning});
    Chain({Scripted("t1"), Scripted("t2")});
    Chain({Scripted("p1")});
    Chain({Scripted("q1"), Scripted("q2")});
    Ptr<DlgInstance> instance = Start("wait");
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceRunning);
    PostJump(instance, "t1", {"p1", "q1"});
    // Jumps are handled by top-level executors and by evaluations.
    EXPECT_FALSE(instance->ProcessEvents(Handling(DlgInstance::eHandleExit | DlgInstance::eHandleReturn)));
    EXPECT_TRUE(instance->ProcessEvents(Handling(DlgInstance::eHandleJump)));
    EXPECT_EQ(wait->mStops, 1);
    EXPECT_EQ(instance->mPendingNodes.size(), 2u);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Log(), "wait,t1,t2,p1,q1,q2");
}

TEST_F(DlgInstanceTest, AJumpToAMissingTargetEndsTheRunWithoutItsPendingNodes) {
    Scripted("wait", {DlgNodeInstance::eRunning});
    Scripted("p1");
    Ptr<DlgInstance> instance = Start("wait");
    instance->Update();
    PostJump(instance, "nowhere", {"p1"});
    EXPECT_TRUE(instance->ProcessEvents(Handling(DlgInstance::eHandleJump)));
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Log(), "wait");
}

TEST_F(DlgInstanceTest, AHaltInFrontEndsTheRunAfterTheCurrentNode) {
    Chain({Scripted("first"), Scripted("second")});
    Ptr<DlgInstance> instance = Start("first");
    instance->GetEventQueue()->PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
    EXPECT_FALSE(instance->ProcessEvents(Handling(7)));
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Log(), "first");
    EXPECT_EQ(instance->GetEventQueue()->GetCount(), 1);
}

TEST_F(DlgInstanceTest, ANodeBudgetOfOneStartsOnlyTheStartNode) {
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker")});
    Ptr<DlgContext> context = Root();
    context->SetRemainingNodesCount(1);
    Ptr<DlgInstance> instance = Start("start", context);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Count("start"), 1);
    EXPECT_EQ(Count("marker"), 0);
}

TEST_F(DlgInstanceTest, ALinkCycleEndsThePassWithoutTheEndCallbacks) {
    Ship();
    DlgNodeMarker* a = AddNode<DlgNodeMarker>("a");
    DlgNodeMarker* b = AddNode<DlgNodeMarker>("b");
    Chain({a, b, a});
    Ptr<DlgInstance> played = Start("a");
    EXPECT_EQ(played->Update(), DlgInstance::eInstanceFinished);
    EXPECT_TRUE(sEnded.empty());
    EXPECT_LE(Count("a") + Count("b"), 3);
    ASSERT_EQ(mLines.mLines.size(), 1u);

    // A cycle of invisible nodes ends too (the walk past invisible nodes follows it).
    DlgNodeMarker* c = AddNode<DlgNodeMarker>("c");
    DlgNodeMarker* d = AddNode<DlgNodeMarker>("d");
    c->mVisCond.mScriptVisCond = "false";
    d->mVisCond.mScriptVisCond = "false";
    DlgNodeStart* start = AddNode<DlgNodeStart>("start");
    Chain({start, c, d, c});
    Ptr<DlgInstance> hidden = Start("start");
    EXPECT_EQ(hidden->Update(), DlgInstance::eInstanceFinished);
    EXPECT_TRUE(sEnded.empty());
}

TEST_F(DlgInstanceTest, ANodeThatStaysNotStartedCountsAsFinishedOnItsSecondAnswer) {
    DlgScriptedNode* stuck = Scripted("stuck", {DlgNodeInstance::eNotStarted});
    Chain({stuck, Scripted("next")});
    Ptr<DlgInstance> instance = Start("stuck");
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(stuck->mUpdates, 2);
    EXPECT_EQ(Log(), "stuck,next");
}

TEST_F(DlgInstanceTest, ANodeThatStopsItselfEndsTheRunWithoutItsPendingNodes) {
    DlgScriptedNode* wait = Scripted("wait", {DlgNodeInstance::eRunning, DlgNodeInstance::eStopped});
    Chain({wait, Scripted("next")});
    Ptr<DlgInstance> instance = Start("wait");
    instance->mPendingNodes.push_back(DlgStructs::DlgObjIDAndDlg(DlgObjID("next"), mDlg));
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceRunning);
    EXPECT_EQ(instance->Update(), DlgInstance::eInstanceFinished);
    EXPECT_EQ(Log(), "wait");
    EXPECT_EQ(sEnded.size(), 1u);
}

TEST_F(DlgInstanceTest, PauseStopAndStopAfterReachTheInnermostRun) {
    DlgScriptedNode* outer = Scripted("outer", {DlgNodeInstance::eRunning});
    DlgScriptedNode* inner = Scripted("inner", {DlgNodeInstance::eRunning});
    Ptr<DlgInstance> nested = Start("inner");
    nested->Update();
    outer->mOwned = nested;
    Ptr<DlgInstance> instance = Start("outer");
    instance->Update();
    EXPECT_EQ(instance->GetLeafInstance().get(), nested.get());

    instance->SetStopAfterNodeCompletes(true, false);
    EXPECT_TRUE(nested->mbStopAfterNodeCompletes);
    EXPECT_FALSE(instance->mbStopAfterNodeCompletes);
    instance->GetLeafInstance()->PauseCurNodeInstance();
    instance->GetLeafInstance()->ResumeCurNodeInstance();
    EXPECT_EQ(inner->mPauses, 1);
    EXPECT_EQ(inner->mResumes, 1);
    EXPECT_EQ(outer->mPauses, 0);

    instance->StopCurNodeInstance();
    EXPECT_EQ(outer->mStops, 1);
    EXPECT_FALSE(instance->GetCurNodeInstance());
    EXPECT_EQ(instance->GetLeafInstance().get(), instance.get());
    outer->mOwned = nullptr;
}

TEST_F(DlgInstanceTest, VisitorsSeeTheDialogInstanceOnceAndEveryNode) {
    Chain({AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker")});
    Ptr<DlgContext> context = Root();
    Ptr<DlgContextVisitor> visitor = context->AddVisitor(DlgVisitorNodeCallbackFactory::msFactory);
    Ptr<DlgInstance> instance = Start("start", context);
    instance->Update();
    instance->Update();
    EXPECT_EQ(visitor->mVisitCount, 3);  // the instance once, then both nodes
}

TEST_F(DlgInstanceTest, TheRecordsOfPendingNodesAreDescribed) {
    DlgInstance::RegisterTypes();
    MetaClassDescription* record = MetaClassDescription_Typed<DlgStructs::DlgObjIDAndDlg>::GetMetaClassDescription();
    ASSERT_NE(record->mpFirstMember, nullptr);
    EXPECT_STREQ(record->mpFirstMember->mpName, "mID");
    ASSERT_NE(record->mpFirstMember->mpNextMember, nullptr);
    EXPECT_STREQ(record->mpFirstMember->mpNextMember->mpName, "mDlg");
}

}  // namespace
