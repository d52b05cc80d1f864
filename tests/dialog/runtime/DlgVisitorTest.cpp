#include <gtest/gtest.h>

#include <vector>

#include "DlgRuntimeFixture.h"
#include "dialog/runtime/DlgContextVisitor.h"

namespace {

class DlgVisitorTest : public DlgRuntimeFixture {
protected:
    // Plays the nodes one after another as a dialog instance does, stopping when the run is halted.
    void Walk(Ptr<DlgContext> root, const std::vector<DlgNode*>& nodes) {
        for (DlgNode* node : nodes) {
            if (root->IsHalted()) return;
            node->CreateInstance(root, Handle<Dlg>())->Update();
        }
    }
    std::vector<DlgNode*> Chain() {
        return {AddNode<DlgNodeStart>("s"), AddNode<DlgNodeMarker>("m1"), AddNode<DlgNodeNotes>("n"),
                AddNode<DlgNodeMarker>("m2")};
    }
};

TEST_F(DlgVisitorTest, AHaltingFinderStopsAtTheFirstMatchAndAnotherRecordsEveryMatch) {
    const std::vector<DlgNode*> nodes = Chain();
    DlgNodeCriteria markers;
    markers.AddClassID(DlgConstants::eNodeMarker);
    markers.mTestType.mVal = DlgNodeCriteria::eRequired;
    markers.mFlagsThreshold.mVal = DlgNodeCriteria::eAny;
    markers.mCriteriaThreshold.mVal = DlgNodeCriteria::eAny;
    markers.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;

    Ptr<DlgContext> halting = Root(DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> v = halting->AddVisitor(DlgVisitorNodeFinderCritFactory::msFactory);
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(v.get());
    EXPECT_TRUE(finder->mbHaltOnFind);
    finder->mCriteria = markers;
    Walk(halting, nodes);
    ASSERT_EQ(finder->mFound.GetSize(), 1);
    EXPECT_EQ(finder->mFound[0].mID, DlgObjID("m1"));
    EXPECT_EQ(finder->mFound[0].mDlg.GetHandleObjectInfo(), mDlg.GetHandleObjectInfo());
    EXPECT_TRUE(halting->IsHalted());
    EXPECT_EQ(finder->mVisitCount, 2);

    Ptr<DlgContext> all = Root(DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> w = all->AddVisitor(DlgVisitorNodeFinderCritFactory::msFactory);
    auto* collector = static_cast<DlgVisitorNodeFinderCrit*>(w.get());
    collector->mbHaltOnFind = false;
    collector->mCriteria = markers;
    Walk(all, nodes);
    ASSERT_EQ(collector->mFound.GetSize(), 2);
    EXPECT_EQ(collector->mFound[0].mID, DlgObjID("m1"));
    EXPECT_EQ(collector->mFound[1].mID, DlgObjID("m2"));
    EXPECT_FALSE(all->IsHalted());
}

TEST_F(DlgVisitorTest, TheCollectorMergesPropsLaterWinsAndBaseKeysNeverCome) {
    const std::vector<DlgNode*> nodes = Chain();
    auto user = [](DlgNode* node) { return node->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps); };
    user(nodes[0])->SetKeyValue<int32_t>(Symbol("colour"), 1);
    user(nodes[0])->SetKeyValue<int32_t>(Symbol("hidden"), 1);
    user(nodes[2])->SetKeyValue<int32_t>(Symbol("colour"), 2);
    user(nodes[3])->SetKeyValue<int32_t>(Symbol("size"), 3);
    nodes[1]->mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps)->SetKeyValue<int32_t>(Symbol("other"), 4);

    Ptr<DlgContext> root = Root(DlgContext::eModeEvaluate);
    Ptr<DlgContextVisitor> v = root->AddVisitor(DlgVisitorPropCollectorFactory::msFactory);
    auto* collector = static_cast<DlgVisitorPropCollector*>(v.get());
    EXPECT_EQ(collector->mPropsType, 0);
    collector->mPropsType = DlgObjectProps::eUserProps;
    collector->mBaseProps.SetKeyValue<int32_t>(Symbol("hidden"), 0);
    Walk(root, nodes);
    int32_t value = 0;
    EXPECT_TRUE(collector->mCollectedProps.GetKeyValue<int32_t>(Symbol("colour"), value));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(collector->mCollectedProps.ExistKey(Symbol("size"), true));
    EXPECT_FALSE(collector->mCollectedProps.ExistKey(Symbol("hidden"), true));
    EXPECT_FALSE(collector->mCollectedProps.ExistKey(Symbol("other"), true));
    EXPECT_EQ(collector->mVisitCount, 4);
}

TEST_F(DlgVisitorTest, TheNodeCallbackVisitorCallsItsListWithTheNodeAndRunId) {
    Lua("seen = {} function on_node(value) seen[#seen + 1] = type(value) end");
    mGenerator.miNextUniqueID = 9;
    Ptr<DlgContext> root = Root();
    Ptr<DlgContextVisitor> v = root->AddVisitor(DlgVisitorNodeCallbackFactory::msFactory);
    auto* callback = static_cast<DlgVisitorNodeCallback*>(v.get());
    ASSERT_TRUE(callback->mCallbacks.AddLuaCallback(String("on_node")));
    Walk(root, Chain());
    EXPECT_EQ(callback->mVisitCount, 4);
    EXPECT_EQ(Lua("return #seen"), "4");
    callback->Call(9, WeakPtr<DlgNode>());
    EXPECT_EQ(Lua("return #seen"), "4");
}

}  // namespace
