#include <gtest/gtest.h>

#include <vector>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgContextVisitor.h"
#include "gamelogic/Rule.h"

namespace {

class DlgRecordingStart : public DlgNodeInstanceStart {
public:
    using DlgNodeInstanceStart::DlgNodeInstanceStart;
    void PreloadNode() override { ++mPreloads; }
    int mPreloads = 0;
};

class DlgSimpleInstancesTest : public DlgRuntimeFixture {
protected:
    int Count(const char* id) { return *DlgContext::GetExecutionCountForIDAsPointer(&mState, DlgObjID(id)); }
    int Events(Ptr<DlgContext>& root) { return root->GetEventQueue()->GetCount(); }
};

TEST_F(DlgSimpleInstancesTest, TheModelMakesTheInstancesOfTheOneUpdateKinds) {
    struct Case {
        DlgNode* mNode;
        int32_t mClassID;
    };
    const Case cases[] = {
        {AddNode<DlgNodeStart>("start"), DlgConstants::eNodeStart},
        {AddNode<DlgNodeExit>("exit"), DlgConstants::eNodeExit},
        {AddNode<DlgNodeLogic>("logic"), DlgConstants::eNodeLogic},
        {AddNode<DlgNodeMarker>("marker"), DlgConstants::eNodeMarker},
        {AddNode<DlgNodeNotes>("notes"), DlgConstants::eNodeNotes},
        {AddNode<DlgNodeStoryBoard>("story"), DlgConstants::eNodeStoryBoard},
    };
    Ptr<DlgContext> root = Root();
    for (const Case& c : cases) {
        Ptr<DlgNodeInstance> instance = c.mNode->CreateInstance(root, Handle<Dlg>());
        ASSERT_TRUE(instance) << c.mClassID;
        EXPECT_EQ(instance->GetNode(), c.mNode);
        EXPECT_EQ(instance->GetStatus(), DlgNodeInstance::eNotStarted);
        EXPECT_EQ(instance->GetID(), root->GetID());
        // Init gave the node its died-off key.
        EXPECT_NE(c.mNode->GetPropKey(DlgVisibilityConditionsOwnerInstance::kPropKeyVisDiedOff), Symbol::EmptySymbol);
        EXPECT_EQ(instance->GetSimpleInstance().get(), instance.get());
    }
    // A class id without a maker answers null.
    EXPECT_FALSE(DlgRuntime::CreateNodeInstance(DlgConstants::kMaxNodeTypes, AddNode<DlgNodeText>("text"), root,
                                                Handle<Dlg>()));
}

TEST_F(DlgSimpleInstancesTest, AnnotationsAndTheStartCountInRunAndCountedModesAndNeverWait) {
    DlgNode* nodes[] = {AddNode<DlgNodeMarker>("marker"), AddNode<DlgNodeNotes>("notes"),
                        AddNode<DlgNodeStoryBoard>("story")};
    DlgNodeStart* start = AddNode<DlgNodeStart>("start");
    for (DlgContext::Mode mode : {DlgContext::eModeRun, DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted}) {
        Ptr<DlgContext> root = Root(mode);
        for (DlgNode* node : nodes) {
            Ptr<DlgNodeInstance> instance = node->CreateInstance(root, Handle<Dlg>());
            instance->mbStopRequested = true;  // not honoured by these kinds
            EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
            EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
        }
        Ptr<DlgRecordingStart> first(new DlgRecordingStart(root, Handle<Dlg>(), WeakPtr<DlgNode>(start)));
        EXPECT_EQ(first->Update(), DlgNodeInstance::eFinished);
        EXPECT_EQ(first->mPreloads, mode == DlgContext::eModeRun ? 1 : 0) << mode;
    }
    for (const char* id : {"marker", "notes", "story", "start"}) EXPECT_EQ(Count(id), 2) << id;
}

TEST_F(DlgSimpleInstancesTest, AnExitEndsTheRunOnlyInRunMode) {
    DlgNodeExit* node = AddNode<DlgNodeExit>("exit");
    Ptr<DlgContext> run = Root(DlgContext::eModeRun);
    Ptr<DlgNodeInstance> running = node->CreateInstance(run, Handle<Dlg>());
    EXPECT_EQ(running->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(running->Update(), DlgNodeInstance::eRunning);
    ASSERT_EQ(Events(run), 1);
    EXPECT_EQ(run->GetEventQueue()->GetFrontEvent()->mType, DlgEvent::eEventExit);
    EXPECT_EQ(run->GetEventQueue()->GetFrontEvent()->mPriority, DlgEvent::msDefExitPri);
    EXPECT_EQ(Count("exit"), 1);

    Ptr<DlgContext> evaluate = Root(DlgContext::eModeEvaluate);
    EXPECT_EQ(node->CreateInstance(evaluate, Handle<Dlg>())->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(Events(evaluate), 0);
    EXPECT_EQ(Count("exit"), 1);

    Ptr<DlgContext> counted = Root(DlgContext::eModeEvaluateCounted);
    EXPECT_EQ(node->CreateInstance(counted, Handle<Dlg>())->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(Events(counted), 0);
    EXPECT_EQ(Count("exit"), 2);
}

TEST_F(DlgSimpleInstancesTest, LogicActsOnlyInRunModeAndHonoursVisibilityAndStops) {
    DlgNodeLogic* node = AddNode<DlgNodeLogic>("logic");
    node->mRule.mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door"), 1);
    auto add = [](LogicGroup& group, const char* key) {
        LogicGroup::LogicItem* item = group.GetItem(String(), true);
        item->SetKeyValue<int32_t>(Symbol(key), 1);
        item->mKeyActionList[Symbol(key)] = LogicGroup::eActionAdd;
    };
    add(node->mRule.mActions, "then");
    add(node->mRule.mElse, "else");
    Logic().SetKeyValue<int32_t>(Symbol("door"), 1);
    Logic().SetKeyValue<int32_t>(Symbol("then"), 0);
    Logic().SetKeyValue<int32_t>(Symbol("else"), 0);

    for (DlgContext::Mode mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted})
        EXPECT_EQ(node->CreateInstance(Root(mode), Handle<Dlg>())->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(LogicInt("then") + LogicInt("else"), 0);
    EXPECT_EQ(Count("logic"), 1);

    Ptr<DlgNodeInstance> run = node->CreateInstance(Root(), Handle<Dlg>());
    EXPECT_EQ(run->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(run->Update(), DlgNodeInstance::eFinished);  // once only
    EXPECT_EQ(LogicInt("then"), 1);
    Logic().SetKeyValue<int32_t>(Symbol("door"), 0);
    node->CreateInstance(Root(), Handle<Dlg>())->Update();
    EXPECT_EQ(LogicInt("else"), 1);
    EXPECT_EQ(Count("logic"), 3);

    Ptr<DlgNodeInstance> stopped = node->CreateInstance(Root(), Handle<Dlg>());
    stopped->mbStopRequested = true;
    EXPECT_EQ(stopped->Update(), DlgNodeInstance::eStopped);
    EXPECT_EQ(Count("logic"), 3);
}

// Sees every node instance through the default slot; records the kinds' ids in order.
class DlgDefaultOnlyVisitor : public DlgContextVisitor {
public:
    void VisitDlgNodeInstanceDefault(Ptr<DlgNodeInstance> instance) override {
        ++mVisitCount;
        mSeen.push_back(instance->GetNode()->GetClassID());
    }
    std::vector<int32_t> mSeen;
};
class DlgDefaultOnlyFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override { return new DlgDefaultOnlyVisitor(); }
};

TEST_F(DlgSimpleInstancesTest, TheDefaultSlotSeesEveryKindOnceAndLogicOnlyWhenVisible) {
    DlgDefaultOnlyFactory factory;
    Ptr<DlgContext> root = Root();
    Ptr<DlgContextVisitor> visitor = root->AddVisitor(factory);
    DlgNode* nodes[] = {AddNode<DlgNodeStart>("start"), AddNode<DlgNodeMarker>("marker"),
                        AddNode<DlgNodeNotes>("notes"),  AddNode<DlgNodeStoryBoard>("story"),
                        AddNode<DlgNodeLogic>("logic"),  AddNode<DlgNodeExit>("exit")};
    for (DlgNode* node : nodes) {
        Ptr<DlgNodeInstance> instance = node->CreateInstance(root, Handle<Dlg>());
        instance->Update();
        instance->Update();
    }
    auto* seen = static_cast<DlgDefaultOnlyVisitor*>(visitor.get());
    EXPECT_EQ(seen->mSeen, (std::vector<int32_t>{11, 17, 14, 18, 8, 5}));

    DlgNodeLogic* hidden = AddNode<DlgNodeLogic>("hidden");
    hidden->mVisCond.mbDiesOff = true;
    Ptr<DlgNodeInstance> once = hidden->CreateInstance(root, Handle<Dlg>());
    once->OnExecute(*hidden, *once);
    hidden->CreateInstance(root, Handle<Dlg>())->Update();
    EXPECT_EQ(seen->mSeen.size(), 6u);
}

}  // namespace
