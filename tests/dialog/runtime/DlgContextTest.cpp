#include <gtest/gtest.h>

#include <limits>

#include "DlgRuntimeFixture.h"
#include "dialog/DlgExecutionCounts.h"
#include "dialog/runtime/DlgContextVisitor.h"

namespace {

class DlgContextTest : public DlgRuntimeFixture {
protected:
    int32_t Locks() const { return mDlg.GetHandleObjectInfo()->mLockCount.load(); }
};

TEST_F(DlgContextTest, RootsTakeConsecutiveIdsAndCopiesShareTheRun) {
    mGenerator.miNextUniqueID = 5;
    Ptr<DlgContext> first = Root();
    Ptr<DlgContext> second = Root(DlgContext::eModeEvaluateCounted);
    EXPECT_EQ(first->GetID(), 5);
    EXPECT_EQ(second->GetID(), 6);
    Ptr<DlgContext> copy(new DlgContext(*second, Handle<Dlg>()));
    EXPECT_EQ(copy->GetID(), 6);
    EXPECT_EQ(copy->GetMode(), DlgContext::eModeEvaluateCounted);
    EXPECT_EQ(copy->GetEventQueue(), second->GetEventQueue());
    EXPECT_EQ(copy->GetRuntimeProps(), second->GetRuntimeProps());
    EXPECT_NE(copy->GetRuntimeProps(), first->GetRuntimeProps());
    EXPECT_EQ(copy->GetStateProps(), &mState);
    EXPECT_EQ(copy->GetScriptTable().GetIndex(), second->GetScriptTable().GetIndex());
    EXPECT_NE(first->GetScriptTable().GetIndex(), second->GetScriptTable().GetIndex());
    EXPECT_EQ(copy->GetDlg().GetHandleObjectInfo(), mDlg.GetHandleObjectInfo());
}

TEST_F(DlgContextTest, WithoutAManagerIdsComeFromTheFallbackAndThereIsNoState) {
    Ptr<DlgContext> a(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
    Ptr<DlgContext> b(new DlgContext(mDlg, DlgContext::eModeRun, nullptr, nullptr));
    EXPECT_GT(a->GetID(), 0);
    EXPECT_EQ(b->GetID(), a->GetID() + 1);
    EXPECT_EQ(a->GetStateProps(), nullptr);
    a->IncrementIDExecutionCount(DlgObjID("n"));
    EXPECT_EQ(a->GetIDExecutionCount(DlgObjID("n")), 0);
    EXPECT_EQ(*DlgContext::GetExecutionCountForIDAsPointer(nullptr, DlgObjID("n")), 0);
}

TEST_F(DlgContextTest, EveryContextOnADialogHoldsItLocked) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
    Handle<Dlg> other(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("other.dlog"), ResourceAddress::kCache), type->New(), type));
    const int32_t before = Locks();
    const int32_t otherBefore = other.GetHandleObjectInfo()->mLockCount.load();
    {
        Ptr<DlgContext> root = Root();
        Ptr<DlgContext> copy(new DlgContext(*root, other));
        EXPECT_EQ(copy->GetDlg().GetHandleObjectInfo(), other.GetHandleObjectInfo());
        EXPECT_EQ(Locks(), before + 1);
        EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount.load(), otherBefore + 1);
        root->SetDlg(other);
        EXPECT_EQ(Locks(), before);
        EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount.load(), otherBefore + 2);
    }
    EXPECT_EQ(Locks(), before);
    EXPECT_EQ(other.GetHandleObjectInfo()->mLockCount.load(), otherBefore);
}

TEST_F(DlgContextTest, CountsLiveInTheStateSetAndAFirstReadMakesTheMap) {
    Ptr<DlgContext> root = Root();
    const DlgObjID id("node");
    EXPECT_EQ(root->GetIDExecutionCount(id), 0);
    ASSERT_NE(mState.GetKeyValuePtr<DlgExecutionCountMap>(DlgConstants::strkeyExeCount), nullptr);
    EXPECT_TRUE(mState.GetKeyValuePtr<DlgExecutionCountMap>(DlgConstants::strkeyExeCount)->empty());

    const int* shared = DlgContext::GetExecutionCountForIDAsPointer(&mState, id);
    EXPECT_EQ(*shared, 0);
    root->IncrementIDExecutionCount(id);
    const int* stored = DlgContext::GetExecutionCountForIDAsPointer(&mState, id);
    EXPECT_NE(stored, shared);
    root->IncrementIDExecutionCount(id);
    EXPECT_EQ(*stored, 2);
    EXPECT_EQ(*shared, 0);

    // The model's reset of a node's runtime state clears its count through the runtime.
    DlgNodeMarker* node = AddNode<DlgNodeMarker>("node");
    node->ResetRuntimeState(mState);
    EXPECT_EQ(root->GetIDExecutionCount(id), 0);

    // Logic items read counts through the manager's state set.
    static PropertySet* sManagerState;
    sManagerState = &mState;
    DlgContext::sManager.mpAllDlgState = [](Handle<PropertySet>*) { return sManagerState; };
    EXPECT_EQ(*DlgExecutionCounts::GetExecutionCount(id), 0);
    root->IncrementIDExecutionCount(id);
    EXPECT_EQ(*DlgExecutionCounts::GetExecutionCount(id), 1);
    DlgContext::sManager.mpAllDlgState = nullptr;
}

TEST_F(DlgContextTest, CountsFromStoredDataStopAtTheEndsOfTheirRange) {
    // A saved game may hold the largest count: counting on keeps it.
    Ptr<DlgContext> root = Root();
    const DlgObjID id("played");
    (*DlgContext::ExecutionCountMapOf(mState))[id] = std::numeric_limits<int>::max();
    root->IncrementIDExecutionCount(id);
    EXPECT_EQ(root->GetIDExecutionCount(id), std::numeric_limits<int>::max());
    // A node budget of the smallest value (from the dialog's data) stays there and allows nothing.
    root->SetRemainingNodesCount(std::numeric_limits<int32_t>::min());
    EXPECT_EQ(root->DecrementRemainingNodesCount(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(root->GetRemainingNodesCount(), std::numeric_limits<int32_t>::min());
}

TEST_F(DlgContextTest, TheNodeBudgetCountsDownUnlessItIsUnlimited) {
    Ptr<DlgContext> root = Root();
    EXPECT_EQ(root->GetRemainingNodesCount(), DlgContext::msInfiniteNodeCountRemaining);
    EXPECT_EQ(root->DecrementRemainingNodesCount(), -999);
    root->SetRemainingNodesCount(2);
    Ptr<DlgContext> copy(new DlgContext(*root, Handle<Dlg>()));
    EXPECT_EQ(copy->DecrementRemainingNodesCount(), 1);
    EXPECT_EQ(root->DecrementRemainingNodesCount(), 0);
    EXPECT_EQ(copy->DecrementRemainingNodesCount(), -1);
    root->SetRemainingNodesCount(-999);
    EXPECT_EQ(root->DecrementRemainingNodesCount(), -999);
    EXPECT_EQ(root->GetRemainingNodesCount(), -999);

    DCArray<String> scripts;
    root->GetPostExitScripts(scripts);
    EXPECT_EQ(scripts.GetSize(), 0);
    root->AddPostExitScript("first()");
    copy->AddPostExitScript("second()");
    root->GetPostExitScripts(scripts);
    ASSERT_EQ(scripts.GetSize(), 2);
    EXPECT_STREQ(scripts[1].c_str(), "second()");
    EXPECT_EQ(root->GetRuntimeProps()->GetKeyValuePtr<DCArray<String>>(DlgContext::keyPostExitScriptCalls)->mCapacity, 10);
}

TEST_F(DlgContextTest, HaltedOnlyWhileAHaltIsInFrontAndSavedQueuesComeBack) {
    Ptr<DlgContext> root = Root();
    ContextSavedState* empty = root->SaveContextState();
    EXPECT_FALSE(empty->mbHasQueue);
    root->PostExitEvent(3000);
    root->GetEventQueue()->PostEvent(DlgEvent::eEventHalt, DlgEvent::msDefHaltPri);
    EXPECT_FALSE(root->IsHalted());
    ContextSavedState* saved = root->SaveContextState();
    root->GetEventQueue()->PopFrontEvent();
    EXPECT_TRUE(root->IsHalted());

    root->RestoreContextState(empty);
    EXPECT_EQ(root->GetEventQueue()->GetCount(), 0);
    root->RestoreContextState(saved);
    ASSERT_EQ(root->GetEventQueue()->GetCount(), 2);
    EXPECT_EQ(root->GetEventQueue()->GetFrontEvent()->mType, DlgEvent::eEventExit);
    DlgContext::FreeContextState(saved);
    DlgContext::FreeContextState(empty);
    DlgContext::FreeContextState(nullptr);
}

TEST_F(DlgContextTest, TheIdleGroupNameIsTheTextWithTheRunId) {
    mGenerator.miNextUniqueID = 17;
    Ptr<DlgContext> root = Root();
    EXPECT_EQ(root->GetUniqueContextSymbol().GetCRC(), 0xA7A742C1663E05FEull);
    EXPECT_EQ(root->GetUniqueContextSymbol(), Symbol("DlgContext").AsConcat("17"));
}

// Counts what it is shown.
class DlgCountingVisitor : public DlgContextVisitor {
public:
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance>) override { ++mVisitCount; }
};
class DlgCountingVisitorFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override { return new DlgCountingVisitor(); }
};

TEST_F(DlgContextTest, EachObjectIsShownToEachVisitorOnceAndOnlyToVisitorsItWasBuiltWith) {
    DlgCountingVisitorFactory factory;
    Ptr<DlgContext> root = Root();
    Ptr<DlgContextVisitor> early = root->AddVisitor(factory);
    DlgNodeMarker* node = AddNode<DlgNodeMarker>("m");
    Ptr<DlgNodeInstance> instance = node->CreateInstance(root, Handle<Dlg>());
    ASSERT_TRUE(instance);
    Ptr<DlgContextVisitor> late = root->AddVisitor(factory);
    EXPECT_EQ(root->GetNumVisitors(), 2);
    instance->VisitSelfOnce();
    instance->VisitSelfOnce();
    EXPECT_EQ(early->mVisitCount, 1);
    EXPECT_EQ(late->mVisitCount, 0);
    // A copy is shown again.
    Ptr<DlgNodeInstance> again = node->CreateInstance(instance, Handle<Dlg>());
    again->VisitSelfOnce();
    EXPECT_EQ(early->mVisitCount, 2);
}

}  // namespace
