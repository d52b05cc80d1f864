#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgNodeChainContext.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodePlaying.h"

namespace {

enum class ContextTestKind { Chore, Text, Jump, Notes };

struct ContextTestNode {
    ContextTestKind mKind;
    int32_t mRecorded;
};

// A cached dialog with folder F whose child h heads the chain "n0" -> "n1" -> ... of the given nodes.
class DlgChainContextTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
    }
    void SetUp() override {
        GameLogicFixture::SetUp();
        DlgNodeChainContext::Initialize();
    }

    static DlgObjID NodeID(size_t i) {
        char text[24];
        std::snprintf(text, sizeof(text), "n%zu", i);
        return DlgObjID(text);
    }

    Handle<Dlg> Chain(const char* name, const std::vector<ContextTestNode>& nodes) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        Handle<Dlg> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), type->New(), type));
        Dlg& dlg = *handle;
        Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
        auto* head = new DlgFolderChild();
        head->mDlgObjID = DlgObjID("h");
        head->AssignLink(NodeID(0));
        EXPECT_TRUE(folder->AddChild(head));
        for (size_t i = 0; i < nodes.size(); ++i) {
            DlgNode* node = nullptr;
            switch (nodes[i].mKind) {
                case ContextTestKind::Chore: node = new DlgNodeChore(); break;
                case ContextTestKind::Text: node = new DlgNodeText(); break;
                case ContextTestKind::Jump: node = new DlgNodeJump(); break;
                case ContextTestKind::Notes: node = new DlgNodeNotes(); break;
            }
            node->mDlgObjID = NodeID(i);
            node->mChainContextTypeID = nodes[i].mRecorded;
            node->mPrev = i == 0 ? DlgObjID("h") : NodeID(i - 1);
            if (i + 1 < nodes.size()) node->mNext = NodeID(i + 1);
            if (i == 0) node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
            EXPECT_TRUE(dlg.AddNode(node));
        }
        dlg.UpdateChildLookupMap();
        return handle;
    }

    static DlgNodeChainContext& Action() { return DlgNodeChainContextAction::msChainContext; }
    static DlgNodeChainContext& Data() { return DlgNodeChainContextData::msChainContext; }
    static DlgNodeChainContextUnspecified& Unspecified() { return DlgNodeChainContextUnspecified::msChainContext; }
};

TEST_F(DlgChainContextTest, ContextsAreFoundByIdOnlyAfterInitialize) {
    DlgNodeChainContext::msChainContextMap.clear();
    EXPECT_FALSE(DlgNodeChainContext::ContextByID(DlgConstants::eCCAction));
    DlgNodeChainContext::Initialize();
    EXPECT_EQ(DlgNodeChainContext::ContextByID(DlgConstants::eCCAction).get(), &Action());
    EXPECT_EQ(DlgNodeChainContext::ContextByID(DlgConstants::eCCData).get(), &Data());
    EXPECT_EQ(DlgNodeChainContext::ContextByID(DlgConstants::eCCUnspecified).get(), &Unspecified());
    EXPECT_FALSE(DlgNodeChainContext::ContextByID(4));
    EXPECT_FALSE(Unspecified().GetCC(DlgConstants::eCCUnspecified));
    EXPECT_EQ(Unspecified().GetCC(DlgConstants::eCCData).get(), &Data());
}

TEST_F(DlgChainContextTest, CategoryContextsJudgeStartNodesAndChains) {
    struct Case {
        const char* name;
        DlgNodeChainContext& context;
        std::vector<ContextTestNode> chain;
        size_t probe;  // the node whose start-node test is checked
        bool start;
        bool chainValid;
    };
    const Case cases[] = {
        {"action: text recorded 1", Action(), {{ContextTestKind::Chore, 1}, {ContextTestKind::Text, 1}}, 1, true, false},
        {"action: text recorded 3", Action(), {{ContextTestKind::Chore, 1}, {ContextTestKind::Text, 3}}, 1, false, false},
        {"action: chores only", Action(), {{ContextTestKind::Chore, 3}, {ContextTestKind::Chore, 3}}, 1, true, true},
        {"action: jump recorded 1", Action(), {{ContextTestKind::Chore, 1}, {ContextTestKind::Jump, 1}}, 1, true, false},
        {"action: notes recorded 2", Action(), {{ContextTestKind::Chore, 1}, {ContextTestKind::Notes, 2}}, 1, true, true},
        {"data: jump recorded 3", Data(), {{ContextTestKind::Text, 1}, {ContextTestKind::Jump, 3}}, 1, true, true},
        {"data: jump recorded 2", Data(), {{ContextTestKind::Text, 1}, {ContextTestKind::Jump, 2}}, 1, false, false},
        {"data: chore recorded 1", Data(), {{ContextTestKind::Text, 1}, {ContextTestKind::Chore, 1}}, 1, true, false},
        {"data: chore recorded 2", Data(), {{ContextTestKind::Text, 1}, {ContextTestKind::Chore, 2}}, 1, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        char name[24];
        std::snprintf(name, sizeof(name), "case%d.dlog", n++);
        Handle<Dlg> dlg = Chain(name, c.chain);
        EXPECT_EQ(c.context.IsValidStartNode(dlg, NodeID(c.probe)), c.start) << c.name;
        // The chain check climbs to the chain's first node from any of its nodes.
        EXPECT_EQ(c.context.IsValidNodeChain(dlg, NodeID(c.chain.size() - 1)), c.chainValid) << c.name;
        // After and before ask about the candidate alone.
        for (const DlgObjID& x : {DlgObjID(), NodeID(0), DlgObjID("nothing")}) {
            EXPECT_EQ(c.context.IsValidNodeAfter(dlg, x, NodeID(c.probe)), c.start) << c.name;
            EXPECT_EQ(c.context.IsValidNodeBefore(dlg, x, NodeID(c.probe)), c.start) << c.name;
        }
    }
}

TEST_F(DlgChainContextTest, WithoutADialogOrANodeTheCategoryContextsRefuse) {
    Handle<Dlg> dlg = Chain("refuse.dlog", {{ContextTestKind::Chore, 1}});
    for (DlgNodeChainContext* context : {&Action(), &Data()}) {
        EXPECT_FALSE(context->IsValidStartNode(Handle<Dlg>(), NodeID(0)));
        EXPECT_FALSE(context->IsValidNodeChain(Handle<Dlg>(), NodeID(0)));
        EXPECT_FALSE(context->IsValidStartNode(dlg, DlgObjID("missing")));
        EXPECT_FALSE(context->IsValidNodeChain(dlg, DlgObjID("missing")));
    }
    // A broken backward link: no first node, so no valid chain.
    dlg->FindNode(NodeID(0))->mFlags.mFlags = 0;
    Ptr<DlgNode> first;
    EXPECT_FALSE(DlgNodeChainContext::GetFirstInChain(dlg, NodeID(0), first));
    EXPECT_FALSE(first);
    EXPECT_FALSE(Action().IsValidNodeChain(dlg, NodeID(0)));
    EXPECT_TRUE(Unspecified().IsValidStartNode(dlg, NodeID(0)));
    EXPECT_FALSE(Unspecified().IsValidStartNode(Handle<Dlg>(), NodeID(0)));
}

TEST_F(DlgChainContextTest, AForwardLinkThatDoesNotResolveEndsTheChain) {
    Handle<Dlg> dlg = Chain("broken.dlog", {{ContextTestKind::Text, 1}, {ContextTestKind::Text, 1}});
    dlg->FindNode(NodeID(1))->mNext = DlgObjID("gone");
    EXPECT_TRUE(Data().IsValidNodeChain(dlg, NodeID(0)));
    // A forward loop is no chain; the check ends.
    dlg->FindNode(NodeID(1))->mNext = NodeID(0);
    EXPECT_FALSE(Data().IsValidNodeChain(dlg, NodeID(0)));
}

TEST_F(DlgChainContextTest, FirstInChainStopsAtTheInnermostChain) {
    Handle<Dlg> dlg = Chain("first.dlog", {{ContextTestKind::Chore, 1}, {ContextTestKind::Chore, 1}});
    Ptr<DlgNode> first;
    ASSERT_TRUE(DlgNodeChainContext::GetFirstInChain(dlg, NodeID(1), first));
    EXPECT_EQ(first->GetID(), NodeID(0));
}

TEST_F(DlgChainContextTest, TheUnspecifiedContextHandsOverToTheChainsFlavour) {
    // The last action-or-data node is a chore: the action context answers (a text recorded 3 fails it).
    Handle<Dlg> action = Chain("flavour_action.dlog",
                               {{ContextTestKind::Text, 3}, {ContextTestKind::Jump, 1}, {ContextTestKind::Chore, 1}});
    EXPECT_EQ(Unspecified().GetChainFlavor(action, NodeID(0)), DlgConstants::eCCAction);
    EXPECT_FALSE(Unspecified().IsValidNodeChain(action, NodeID(1)));
    EXPECT_FALSE(Unspecified().IsValidNodeAfter(action, NodeID(1), NodeID(0)));
    DlgNodeCriteria criteria;
    Unspecified().GetCriteriaAfter(action, NodeID(1), criteria);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xB);
    Unspecified().GetCriteriaStartNode(criteria, action, NodeID(1));
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xB);
    // With the null id the default row, though the dialog holds action nodes.
    Unspecified().GetCriteriaStartNode(criteria, action, DlgObjID());
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xF);

    // Jumps and notes only: unspecified, so every test passes and the criteria take the default row.
    Handle<Dlg> neutral = Chain("flavour_neutral.dlog", {{ContextTestKind::Jump, 2}, {ContextTestKind::Notes, 3}});
    EXPECT_EQ(Unspecified().GetChainFlavor(neutral, NodeID(1)), DlgConstants::eCCUnspecified);
    EXPECT_TRUE(Unspecified().IsValidNodeChain(neutral, NodeID(1)));
    EXPECT_TRUE(Unspecified().IsValidNodeBefore(neutral, NodeID(1), DlgObjID("missing")));
    Unspecified().GetCriteriaBefore(neutral, NodeID(1), criteria);
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xF);

    // Before Initialize nothing is registered: the unspecified context never hands over.
    DlgNodeChainContext::msChainContextMap.clear();
    EXPECT_TRUE(Unspecified().IsValidNodeChain(action, NodeID(1)));
    EXPECT_EQ(Unspecified().GetChainFlavor(Handle<Dlg>(), NodeID(1)), DlgConstants::eCCUnspecified);
}

TEST_F(DlgChainContextTest, CriteriaRowsAcceptTheirCategories) {
    struct Case {
        DlgNodeChainContext& context;
        int32_t flags;
        bool chore, text, jump;
    };
    const Case cases[] = {
        {Unspecified(), 0xF, true, true, true},
        {Action(), 0xB, true, false, true},
        {Data(), 0xE, false, true, true},
    };
    DlgNodeChore chore;
    DlgNodeText text;
    DlgNodeJump jump;
    for (const Case& c : cases) {
        DlgNodeCriteria criteria;
        criteria.AddClassID(DlgConstants::eNodeWait);  // cleared first
        criteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
        c.context.GetCriteriaStartNode(criteria, Handle<Dlg>(), DlgObjID());
        EXPECT_EQ(criteria.mClassFlags.mFlags, c.flags);
        EXPECT_TRUE(criteria.mClassIDs.empty());
        EXPECT_EQ(criteria.mTestType.mVal, DlgNodeCriteria::eRequired);
        EXPECT_EQ(criteria.mFlagsThreshold.mVal, DlgNodeCriteria::eAny);
        EXPECT_EQ(criteria.mCriteriaThreshold.mVal, DlgNodeCriteria::eAny);
        EXPECT_EQ(criteria.mDefaultResult.mVal, DlgNodeCriteria::eDefaultToNotPass);
        EXPECT_EQ(criteria.Test(&chore), c.chore) << c.flags;
        EXPECT_EQ(criteria.Test(&text), c.text) << c.flags;
        EXPECT_EQ(criteria.Test(&jump), c.jump) << c.flags;
    }
}

}  // namespace
