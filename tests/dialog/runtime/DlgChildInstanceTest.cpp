#include <gtest/gtest.h>

#include "DlgRuntimeFixture.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/runtime/DlgContextVisitor.h"

namespace {

// Counts the child instances it is shown.
class DlgChildCountingVisitor : public DlgContextVisitor {
public:
    void VisitDlgChildInstance(Ptr<DlgChildInstance> child) override {
        ++mVisitCount;
        mLast = child->mChildID;
    }
    DlgObjID mLast;
};
class DlgChildCountingFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override { return new DlgChildCountingVisitor(); }
};

// A node whose child instances are plain child instances, so that VisitChild can be seen.
class DlgChildMakingInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int Update() override { return DlgNodeInstance::Update(); }
    Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& id) override {
        Ptr<DlgChildInstance> child(new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), mpNode, id));
        child->Init();
        return child;
    }
};

class DlgChildInstanceTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        mpNode = AddNode<DlgNodeChoices>("choices");
        mpChoice = new DlgChoice();
        mpChoice->mDlgObjID = DlgObjID("choice");
        ASSERT_TRUE(mpNode->mChoices.AddChild(mpChoice));
    }
    DlgNodeChoices* mpNode = nullptr;
    DlgChoice* mpChoice = nullptr;
};

TEST_F(DlgChildInstanceTest, AChildInstanceFindsItsChildThroughTheParentAndTakesItsConditions) {
    Ptr<DlgContext> root = Root();
    Ptr<DlgChildInstance> child(new DlgChildInstance(root, Handle<Dlg>(), WeakPtr<DlgNode>(mpNode), DlgObjID("choice")));
    child->Init();
    EXPECT_EQ(child->GetChild(), mpChoice);
    EXPECT_EQ(child->GetID(), root->GetID());
    EXPECT_EQ(child->mpVisCond.get(), &mpChoice->mVisCond);
    EXPECT_NE(mpChoice->GetPropKey(DlgVisibilityConditionsOwnerInstance::kPropKeyVisDiedOff), Symbol::EmptySymbol);
    EXPECT_TRUE(child->TestDownstreamVisible());  // no downstream condition
    mpChoice->mVisCond.mDownstreamVisCond.SetNodeType(DlgConstants::eNodeExchange, true);
    EXPECT_FALSE(child->TestDownstreamVisible());
    EXPECT_FALSE(child->IsVisible(*mpChoice, Ptr<DlgContext>(child.get())));

    Ptr<DlgChildInstance> unknown(new DlgChildInstance(root, Handle<Dlg>(), WeakPtr<DlgNode>(mpNode), DlgObjID("none")));
    EXPECT_EQ(unknown->GetChild(), nullptr);
    EXPECT_FALSE(unknown->TestDownstreamVisible());
    EXPECT_TRUE(unknown->IsVisible(*mpChoice, Ptr<DlgContext>(unknown.get())));
}

TEST_F(DlgChildInstanceTest, VisitChildShowsTheChildToTheRunsVisitors) {
    DlgChildCountingFactory factory;
    Ptr<DlgContext> root = Root();
    Ptr<DlgContextVisitor> visitor = root->AddVisitor(factory);
    Ptr<DlgChildMakingInstance> instance(new DlgChildMakingInstance(root, Handle<Dlg>(), WeakPtr<DlgNode>(mpNode)));
    instance->VisitChild(DlgObjID("choice"));
    instance->VisitChild(DlgObjID("choice"));
    EXPECT_EQ(visitor->mVisitCount, 2);  // a new child instance each time
    EXPECT_EQ(static_cast<DlgChildCountingVisitor*>(visitor.get())->mLast, DlgObjID("choice"));
}

}  // namespace
