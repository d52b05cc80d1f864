#include <gtest/gtest.h>

#include "DlgRunFixture.h"
#include "dialog/DlgConstants.h"
#include "dialog/DlgNodeChoices.h"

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
    for (int i = 0; i < 3; ++i) ids.push_back(mExecutor.RunDlg(Root(), DlgObjID("wait"), false, false));
    mExecutor.UpdateInstances();
    EXPECT_EQ(mExecutor.GetNumInstances(), 0);
    EXPECT_EQ(wait->mUpdates, 1);
    EXPECT_EQ(mExecutor.mEnding.size(), 3u);
    wait->mOnUpdate = nullptr;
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

}  // namespace
