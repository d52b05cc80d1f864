#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgClassRegistry.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgExecutionCounts.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"

// A node kind whose class flags a test chooses.
class FlagsTestNode : public DlgNode {
public:
    static constexpr char kMetaTypeName[] = "FlagsTestNode";
    explicit FlagsTestNode(int32_t flags, int32_t type = DlgConstants::eCCUnspecified) : DlgNode(type), mClassFlags(flags) {}
    Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext>, Handle<Dlg>) override { return nullptr; }
    int32_t GetClassFlags() const override { return mClassFlags; }
    int32_t GetClassID() const override { return 30; }
    Ptr<DlgNodeClassInfo> GetClassInfo() const override { return nullptr; }
    int32_t mClassFlags;
};

namespace {

constexpr uint64_t kNullId = 0x988D0903F713877Bull;

// A count table standing in for the dialog runtime's; it records the ids whose count was cleared.
class ClearedCounts : public DlgExecutionCounts::Source {
public:
    const int32_t* GetExecutionCount(const DlgObjID&) override { return nullptr; }
    void ClearExecutionCount(PropertySet&, const DlgObjID& id) override { mCleared.push_back(id); }
    std::vector<DlgObjID> mCleared;
};

class DlgNodeTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        for (const MetaClassDescription* type :
             {MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgConditionRule>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgConditionTime>::GetMetaClassDescription(),
              MetaClassDescription_Typed<DlgConditionInput>::GetMetaClassDescription()})
            ASSERT_NE(type, nullptr);
    }
    void TearDown() override {
        DlgClassRegistry::UnregisterClasses();
        GameLogicFixture::TearDown();
    }

    template <class Kind>
    static Kind* AddChild(DlgChildSet& set, const char* id, const char* chainStart = nullptr) {
        auto* child = new Kind();
        child->mDlgObjID = DlgObjID(id);
        if (chainStart != nullptr) child->AssignLink(DlgObjID(chainStart));
        EXPECT_TRUE(set.AddChild(child));
        return child;
    }

    // A stream holding what `write` puts into it, attached for reading.
    template <class F>
    static Ptr<DataStream> WriteWith(F write) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        return out.CloseAndDetachStream();
    }
    static Ptr<DataStream> WriteNode(DlgNode& node) {
        return WriteWith([&](MetaStream& out) { EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess); });
    }
    static DlgNode* ReadNode(const Ptr<DataStream>& file, MetaOpResult expected = eMetaOpResultSuccess) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        DlgNode* node = nullptr;
        EXPECT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &node), expected);
        return node;
    }
    static std::vector<uint64_t> Crcs(const DCArray<DlgObjID>& ids) {
        std::vector<uint64_t> out;
        for (int i = 0; i < ids.GetSize(); ++i) out.push_back(ids[i].mID.mCrc64);
        return out;
    }
    static std::vector<std::string> MemberNames(const MetaClassDescription* type) {
        std::vector<std::string> names;
        for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
        return names;
    }
};

TEST_F(DlgNodeTest, ANewNodeHasTheNullIdEverywhereAndNoLinks) {
    EXPECT_EQ(DlgObjID::msNULL.mID.mCrc64, kNullId);
    DlgNodeCancelChoices node;
    for (const DlgObjID* id : {&node.GetID(), &node.mPrev.GetID(), &node.mNext.GetID()}) {
        EXPECT_EQ(id->mID.mCrc64, kNullId);
        EXPECT_NE(id->mID.mCrc64, 0u);
    }
    EXPECT_EQ(node.mChainContextTypeID, 1);
    EXPECT_EQ(node.mPrev.mRequiredCCType, 1);
    DCArray<DlgObjID> links;
    EXPECT_EQ(node.GetLinks(links), 0);
    EXPECT_EQ(links.GetSize(), 0);
    // Id 0 is a real target: it is listed.
    node.mNext = DlgObjID(Symbol(0ull));
    EXPECT_EQ(node.GetLinks(links), 1);
    EXPECT_EQ(links[0].mID.mCrc64, 0u);
}

TEST_F(DlgNodeTest, InitializeTakesTheTypeFromTheClassFlags) {
    struct Case {
        int32_t flags;
        int32_t builtWith;
        int32_t expected;
    };
    for (const Case& c : {Case{0x5, 1, 2}, Case{0x4, 1, 3}, Case{0x2, 1, 1}, Case{0x1, 3, 3}}) {
        FlagsTestNode node(c.flags, c.builtWith);
        node.Initialize();
        EXPECT_EQ(node.mChainContextTypeID, c.expected) << c.flags;
        EXPECT_EQ(node.mPrev.mRequiredCCType, c.expected);
        EXPECT_EQ(node.mNext.mRequiredCCType, c.expected);
    }
}

TEST_F(DlgNodeTest, AnUnspecifiedNodeAdoptsTheFirstTypeItIsMatchedWith) {
    FlagsTestNode node(0);
    EXPECT_TRUE(node.MatchChainContextTypeID(3));
    EXPECT_FALSE(node.MatchChainContextTypeID(2));
    EXPECT_EQ(node.mChainContextTypeID, 3);
    EXPECT_EQ(node.mPrev.mRequiredCCType, 3);
    EXPECT_EQ(node.mNext.mRequiredCCType, 3);
    EXPECT_TRUE(node.MatchChainContextTypeID(3));
}

TEST_F(DlgNodeTest, ThePreviousChainHeadIsNamedOnlyWithFlag4) {
    FlagsTestNode node(0);
    node.mPrev = DlgObjID("head");
    EXPECT_TRUE(node.GetPrevChainHeadID().IsNull());
    node.mFlags.mFlags = 0x4;
    EXPECT_EQ(node.GetPrevChainHeadID(), DlgObjID("head"));
}

TEST_F(DlgNodeTest, TheRegistriesFollowTheManagersOrderAndShutdownEmptiesThem) {
    DlgClassRegistry::RegisterClasses();
    ASSERT_GE(DlgNode::msNodeClasses.GetSize(), 2);
    const DlgNodeClassInfo& first = *DlgNode::msNodeClasses[0];
    EXPECT_EQ(first.mName, Symbol("Cancel Choices"));
    EXPECT_EQ(first.mClassID, 15);
    EXPECT_EQ(first.mClassFlags, 1);
    EXPECT_EQ(first.mpFactory, &DlgNodeFactoryCancelChoices::msFactory);
    EXPECT_EQ(first.mExampleNode, &DlgNodeCancelChoices::mExampleNode);
    const DlgNodeClassInfo& choices = *DlgNode::msNodeClasses[1];
    EXPECT_EQ(choices.mName, Symbol("Choices"));
    EXPECT_EQ(choices.mClassID, 1);
    EXPECT_EQ(choices.mClassFlags, 97);
    EXPECT_EQ(choices.mpFactory, DlgNodeChoices::GetFactory());
    EXPECT_EQ(DlgNode::FindClassInfo(15).get(), &DlgNodeCancelChoices::msNodeInfo);
    EXPECT_EQ(DlgNode::FindClassInfo(Symbol("choices")).get(), &DlgNodeChoices::msNodeInfo);
    EXPECT_EQ(DlgNodeChoices::mExampleNode.GetClassInfo().get(), &DlgNodeChoices::msNodeInfo);

    struct ChildCase {
        int32_t id;
        const char* name;
        const char* keyword;
    };
    for (const ChildCase& c : {ChildCase{100, "Choice", "Choice:"}, ChildCase{101, "Pre-Choice", "Pre Choice:"},
                               ChildCase{102, "Post-Choice", "Post Choice:"}}) {
        Ptr<DlgChildClassInfo> info = DlgChild::FindClassInfo(c.id);
        ASSERT_TRUE(info) << c.id;
        EXPECT_EQ(info->mName, Symbol(c.name));
        EXPECT_EQ(info->mOwnerClassID, 1);
        ASSERT_NE(info->mExampleChild, nullptr);
        EXPECT_EQ(info->mExampleChild->GetClassID(), c.id);
        EXPECT_STREQ(info->mExampleChild->GetTypeKeyword().c_str(), c.keyword);
    }
    EXPECT_EQ(DlgChild::msChildClasses[0].get(), &DlgChoice::msChildInfo);

    // A miss is not remembered: a class registered afterwards is found.
    EXPECT_FALSE(DlgNode::FindClassInfo(99));
    // Static: the lookup cache keeps what it found.
    static DlgNodeClassInfo late;
    late.mClassID = 99;
    DlgNode::AppendClass(&late);
    EXPECT_EQ(DlgNode::FindClassInfo(99).get(), &late);

    DlgClassRegistry::UnregisterClasses();
    EXPECT_EQ(DlgNode::msNodeClasses.GetSize(), 0);
    EXPECT_EQ(DlgChild::msChildClasses.GetSize(), 0);
    EXPECT_FALSE(DlgNode::FindClassInfo(Symbol("Choices")));
    EXPECT_FALSE(DlgChild::FindClassInfo(100));
}

TEST_F(DlgNodeTest, AFullRegistryGrowsByTheLargerOfTenAndItsCount) {
    DlgClassRegistry::UnregisterClasses();
    const std::vector<std::pair<int, int>> sizeToCapacity = {{1, 10}, {10, 10}, {11, 20}, {20, 20}, {21, 40}};
    int registered = 0;
    for (const auto& [size, capacity] : sizeToCapacity) {
        while (registered < size) registered = DlgNodeCancelChoices::RegisterClass();
        EXPECT_EQ(DlgNode::msNodeClasses.GetSize(), size);
        EXPECT_EQ(DlgNode::msNodeClasses.mCapacity, capacity) << size;
    }
    int children = 0;
    while (children < 11) children = DlgChoice::RegisterClass();
    EXPECT_EQ(DlgChild::msChildClasses.mCapacity, 20);
}

TEST_F(DlgNodeTest, FactoriesMakeInitializedNodes) {
    Ptr<DlgNode> cancel = DlgNodeCancelChoices::GetFactory()->CreateNode();
    auto* node = dynamic_cast<DlgNodeCancelChoices*>(cancel.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->mCancelGroup, 1);
    EXPECT_EQ(node->mChainContextTypeID, 2);
    EXPECT_TRUE(node->GetChildSetTable().empty());
    node->mNext = DlgObjID("after");
    DCArray<DlgObjID> links;
    EXPECT_EQ(node->GetLinks(links), 1);
    EXPECT_EQ(links[0], DlgObjID("after"));
    EXPECT_TRUE(node->CreateInstance(Ptr<DlgContext>(), Handle<Dlg>()));
    delete node;

    Ptr<DlgNode> choices = DlgNodeFactoryChoices::msFactory.CreateNode();
    ASSERT_NE(dynamic_cast<DlgNodeChoices*>(choices.get()), nullptr);
    EXPECT_EQ(choices->mChainContextTypeID, 2);
    EXPECT_EQ(choices->GetClassFlags(), 0x61);
    delete choices.get();
}

TEST_F(DlgNodeTest, AChoicesNodeRegistersItsOwnThreeSets) {
    DlgNodeChoices node;
    const auto& table = node.GetChildSetTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(Symbol("choices")).get(), &node.mChoices);
    EXPECT_EQ(table.at(Symbol("pre-choices")).get(), &node.mPreChoice);
    EXPECT_EQ(table.at(Symbol("post-choices")).get(), &node.mPostChoice);
    EXPECT_EQ(node.GetPrimaryChildSet().get(), &node.mChoices);
    EXPECT_EQ(node.FindChildSet(MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription()).get(),
              &node.mPostChoice);

    // Replacing an entry deletes nothing: the replaced set is still the node's member.
    DlgChildSetChoice other;
    node.RegisterChildSet(Symbol("choices"), &other);
    EXPECT_EQ(table.at(Symbol("choices")).get(), &other);
    node.UnregisterChildSet(Symbol("choices"));
    node.UnregisterChildSet(Symbol("not there"));
    EXPECT_EQ(table.size(), 2u);
    node.RegisterChildSet(Symbol("choices"), &node.mChoices);
}

TEST_F(DlgNodeTest, LinksFollowTheKindsOrderAndIdsTheTableOrder) {
    DlgNodeChoices node;
    node.mDlgObjID = DlgObjID("node");
    AddChild<DlgChoicesChildPre>(node.mPreChoice, "pre", "pre chain");
    AddChild<DlgChoice>(node.mChoices, "choice 1", "chain 1");
    AddChild<DlgChoice>(node.mChoices, "choice 2", "chain 2");
    AddChild<DlgChoice>(node.mChoices, "choice 3");  // heads no chain: no link
    AddChild<DlgChoicesChildPost>(node.mPostChoice, "post", "post chain");
    node.mNext = DlgObjID("next");
    node.mPrev = DlgObjID("before");

    DCArray<DlgObjID> links;
    links.Push_Back(DlgObjID("kept"));
    EXPECT_EQ(node.GetLinks(links), 5);
    const std::vector<uint64_t> expectedLinks = {
        DlgObjID("kept").mID.mCrc64,    DlgObjID("pre chain").mID.mCrc64,  DlgObjID("chain 1").mID.mCrc64,
        DlgObjID("chain 2").mID.mCrc64, DlgObjID("post chain").mID.mCrc64, DlgObjID("next").mID.mCrc64};
    EXPECT_EQ(Crcs(links), expectedLinks);

    // The keys sort post-choices < pre-choices < choices as unsigned numbers.
    EXPECT_EQ(Symbol("post-choices").mCrc64, 0x82F55F49E32A6F2Full);
    EXPECT_EQ(Symbol("pre-choices").mCrc64, 0xA64BFF92D2FF8172ull);
    EXPECT_EQ(Symbol("choices").mCrc64, 0xD95633003C31F3ACull);
    DCArray<DlgObjID> ids;
    EXPECT_EQ(node.GetIDs(ids, true), 6);
    const std::vector<uint64_t> expectedIds = {DlgObjID("node").mID.mCrc64,     DlgObjID("post").mID.mCrc64,
                                               DlgObjID("pre").mID.mCrc64,      DlgObjID("choice 1").mID.mCrc64,
                                               DlgObjID("choice 2").mID.mCrc64, DlgObjID("choice 3").mID.mCrc64};
    EXPECT_EQ(Crcs(ids), expectedIds);
    DCArray<DlgObjID> childIds;
    EXPECT_EQ(node.GetIDs(childIds, false), 5);

    DCArray<Ptr<DlgChildSet>> sets;
    sets.Push_Back(nullptr);
    sets.Push_Back(nullptr);
    EXPECT_EQ(node.GetOrderedChildSets(sets), 5);
    EXPECT_EQ(sets[2].get(), &node.mPreChoice);
    EXPECT_EQ(sets[3].get(), &node.mChoices);
    EXPECT_EQ(sets[4].get(), &node.mPostChoice);
}

TEST_F(DlgNodeTest, ChildrenAreFoundByIdLinkAndName) {
    DlgNodeChoices node;
    EXPECT_FALSE(node.HasChildren());
    AddChild<DlgChoice>(node.mChoices, "a", "chain a");
    DlgChoice* b = AddChild<DlgChoice>(node.mChoices, "b", "chain b");
    b->mName = Symbol("second");
    DlgChoicesChildPost* post = AddChild<DlgChoicesChildPost>(node.mPostChoice, "post");
    EXPECT_TRUE(node.HasChildren());

    Symbol key("stale");
    int index = 7;
    EXPECT_EQ(node.FindChildSetWithChild(DlgObjID("b"), key, &index).get(), &node.mChoices);
    EXPECT_EQ(key, Symbol("choices"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(node.FindChildSetWithChild(DlgObjID("post"), key, nullptr).get(), &node.mPostChoice);
    EXPECT_FALSE(node.FindChildSetWithChild(DlgObjID("chain b"), key, &index));
    EXPECT_EQ(key, Symbol::EmptySymbol);
    EXPECT_EQ(index, -1);

    EXPECT_EQ(node.mChoices.FindChildWithLink(DlgObjID("chain b")).get(), b);
    EXPECT_FALSE(node.mChoices.FindChildWithLink(DlgObjID("b")));
    EXPECT_EQ(node.FindChild(Symbol("second")).get(), b);
    EXPECT_FALSE(node.FindChild(Symbol("third")));
    Set<Ptr<DlgChild>> all;
    EXPECT_TRUE(node.FindChildren(all));
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all.count(Ptr<DlgChild>(post)), 1u);

    node.mDlgObjID = DlgObjID("owner");
    node.SetChildSetParent();
    EXPECT_EQ(node.mPostChoice.mParent.GetID(), DlgObjID("owner"));
    EXPECT_EQ(node.mPostChoice.mParent.mRequiredCCType, 1);
}

TEST_F(DlgNodeTest, PreAndPostChoiceAreTheFirstChildOfTheirKind) {
    DlgNodeChoices node;
    EXPECT_EQ(node.GetPreChoice(), nullptr);
    EXPECT_EQ(node.GetPostChoice(), nullptr);
    DlgChoicesChildPre* first = AddChild<DlgChoicesChildPre>(node.mPreChoice, "first");
    AddChild<DlgChoicesChildPre>(node.mPreChoice, "second");
    EXPECT_EQ(node.GetPreChoice(), first);
    // A first child of another kind is no post-choice.
    AddChild<DlgChoice>(node.mPostChoice, "wrong kind");
    AddChild<DlgChoicesChildPost>(node.mPostChoice, "post");
    EXPECT_EQ(node.GetPostChoice(), nullptr);
}

TEST_F(DlgNodeTest, ResettingRuntimeStateRemovesKeysAndClearsTheVisitCount) {
    ClearedCounts counts;
    DlgExecutionCounts::Source* const runtimeCounts = DlgExecutionCounts::Installed();
    DlgExecutionCounts::Install(&counts);
    DlgNodeChoices node;
    node.mDlgObjID = DlgObjID("node");
    node.AddPropKey(node.GetID(), 1, String("visited"));
    Logic().SetKeyValue<int32_t>(node.GetPropKey(1), 2);
    node.ResetRuntimeState(Logic());
    EXPECT_FALSE(Logic().ExistKey(node.GetPropKey(1), false));
    DlgChoice* choice = AddChild<DlgChoice>(node.mChoices, "choice");
    choice->ResetRuntimeState(Logic());
    DlgExecutionCounts::Install(runtimeCounts);
    ASSERT_EQ(counts.mCleared.size(), 2u);
    EXPECT_EQ(counts.mCleared[0], DlgObjID("node"));
    EXPECT_EQ(counts.mCleared[1], DlgObjID("choice"));
    // Without a runtime nothing is there to clear.
    node.ResetRuntimeState(Logic());
}

TEST_F(DlgNodeTest, StoredMembersKeepTheirFormatOrder) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgObjIDOwner", "Baseclass_DlgVisibilityConditionsOwner", "Baseclass_DlgObjectPropsOwner",
                     "Baseclass_TaskOwner", "mPrev", "mNext", "mName", "mFlags", "mChainContextTypeID"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgChild>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgChainHead", "mName", "Baseclass_DlgVisibilityConditionsOwner",
                     "Baseclass_DlgObjectPropsOwner", "mParent"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgConditionTime>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgCondition", "mDurationClass", "mSeconds"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgNode", "mChoices", "mPreChoice", "mPostChoice"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgChild", "Baseclass_DlgConditionSet"}));
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription()),
              (Names{"Baseclass_DlgNode", "mCancelGroup"}));
    // Abstract bases make no objects.
    EXPECT_EQ(MetaClassDescription_Typed<DlgCondition>::GetMetaClassDescription()->New(), nullptr);
    EXPECT_EQ(MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription()->New(), nullptr);
    // A default time condition: timed, one second.
    DlgConditionTime time;
    EXPECT_EQ(time.mDurationClass, DlgConditionTime::eTimed);
    EXPECT_EQ(time.mSeconds, 1.0f);
    EXPECT_TRUE(time.GetID().IsNull());
}

// A reader skips the main pass of a node or child whose visibility conditions have no rule and whose props
// have nothing to do: that is only sound while none of their other members has a main pass.
TEST_F(DlgNodeTest, OnlyTheConditionsAndPropsOfNodesAndChildrenHaveAMainPass) {
    const MetaClassDescription* conditions =
        MetaClassDescription_Typed<DlgVisibilityConditionsOwner>::GetMetaClassDescription();
    const MetaClassDescription* props = MetaClassDescription_Typed<DlgObjectPropsOwner>::GetMetaClassDescription();
    for (const MetaClassDescription* type : {MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription(),
                                             MetaClassDescription_Typed<DlgChild>::GetMetaClassDescription()}) {
        for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
            const MetaClassDescription* memberType = m->mpMemberType;
            const bool mainPass = memberType->GetOperationSpecialization(eMetaOpSerializeMain) != nullptr ||
                                  Meta::MembersHaveSerializeMain(memberType);
            EXPECT_EQ(mainPass, memberType == conditions || memberType == props) << m->mpName;
        }
    }
    // A kind with child sets adds a main pass of its own (its children's).
    EXPECT_FALSE(DlgNode::KindMainPassIsNodeBase(MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription()));
}

}  // namespace
