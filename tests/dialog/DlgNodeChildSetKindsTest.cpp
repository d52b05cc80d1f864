#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/DlgClassRegistry.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodeSequence.h"

namespace {

class DlgNodeChildSetKindsTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<DlgConditionalCase>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeSequence::Element>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeParallel::PElement>::GetMetaClassDescription();
    }
    void TearDown() override {
        DlgClassRegistry::UnregisterClasses();
        GameLogicFixture::TearDown();
    }

    static Ptr<DataStream> WriteNode(DlgNode& node) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    }
    static std::unique_ptr<DlgNode> ReadNode(const Ptr<DataStream>& file) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        DlgNode* node = nullptr;
        EXPECT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &node), eMetaOpResultSuccess);
        return std::unique_ptr<DlgNode>(node);
    }
};

using DlgKindMemberList = std::vector<std::pair<std::string, uint32_t>>;

DlgKindMemberList DlgKindMembers(const MetaClassDescription* type) {
    DlgKindMemberList out;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        out.emplace_back(m->mpName, m->mFlags);
    return out;
}

const MetaMemberDescription* DlgKindMember(const MetaClassDescription* type, const char* name) {
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        if (std::string(m->mpName) == name) return m;
    return nullptr;
}

template <class T>
const MetaClassDescription* DlgKindDesc() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

TEST_F(DlgNodeChildSetKindsTest, StartUpRegistersEighteenNodeAndSixChildKinds) {
    DlgClassRegistry::RegisterClasses();
    EXPECT_EQ(DlgNode::msNodeClasses.GetSize(), 18);
    EXPECT_EQ(DlgChild::msChildClasses.GetSize(), 6);

    struct NodeRow {
        int32_t id;
        const char* name;
        DlgNodeFactory* factory;
    };
    for (const NodeRow& row : {NodeRow{2, "Conditional", DlgNodeConditional::GetFactory()},
                               NodeRow{10, "Sequence", DlgNodeSequence::GetFactory()},
                               NodeRow{16, "Parallel", DlgNodeParallel::GetFactory()}}) {
        SCOPED_TRACE(row.name);
        Ptr<DlgNodeClassInfo> info = DlgNode::FindClassInfo(row.id);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mName, Symbol(row.name));
        EXPECT_EQ(info->mClassFlags, 0x62);
        EXPECT_EQ(info->mpFactory, row.factory);
        ASSERT_NE(info->mExampleNode, nullptr);
        EXPECT_EQ(info->mExampleNode->GetClassID(), row.id);
        Ptr<DlgNode> made = row.factory->CreateNode();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetClassID(), row.id);
        // Neutral kinds keep the unspecified context.
        EXPECT_EQ(made->mChainContextTypeID, DlgConstants::eCCUnspecified);
        EXPECT_EQ(made->mNext.mRequiredCCType, DlgConstants::eCCUnspecified);
        delete made.get();
    }
    // The manager's order: cases, elements and parallel elements follow the three choice kinds.
    struct ChildRow {
        int32_t id;
        const char* name;
        int32_t owner;
    };
    const ChildRow children[] = {{104, "Case", 2}, {103, "Element", 10}, {106, "PElement", 16}};
    for (int i = 0; i < 3; ++i) {
        const ChildRow& row = children[i];
        SCOPED_TRACE(row.name);
        Ptr<DlgChildClassInfo> info = DlgChild::msChildClasses[3 + i];
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mClassID, row.id);
        EXPECT_EQ(info->mName, Symbol(row.name));
        EXPECT_EQ(info->mOwnerClassID, row.owner);
        ASSERT_NE(info->mExampleChild, nullptr);
        EXPECT_EQ(info->mExampleChild->GetClassID(), row.id);
        EXPECT_EQ(info->mExampleChild->GetClassInfo(), info);
        EXPECT_STREQ(info->mExampleChild->GetTypeKeyword().c_str(), row.id == 104 ? "Case:" : "Element:");
    }
}

TEST_F(DlgNodeChildSetKindsTest, EachKindRegistersItsOneSetAndOrdersIt) {
    DlgNodeConditional conditional;
    DlgNodeSequence sequence;
    DlgNodeParallel parallel;
    struct Row {
        DlgNode* node;
        DlgChildSet* set;
        const char* key;
        const MetaClassDescription* child;
    };
    for (const Row& row : {Row{&conditional, &conditional.mCases, "cases", DlgKindDesc<DlgConditionalCase>()},
                           Row{&sequence, &sequence.mElements, "elements", DlgKindDesc<DlgNodeSequence::Element>()},
                           Row{&parallel, &parallel.mPElements, "pelements", DlgKindDesc<DlgNodeParallel::PElement>()}}) {
        SCOPED_TRACE(row.key);
        const auto& table = row.node->GetChildSetTable();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.begin()->first, Symbol(row.key));
        EXPECT_EQ(table.begin()->second.get(), row.set);
        EXPECT_EQ(row.node->GetPrimaryChildSet().get(), row.set);
        EXPECT_EQ(row.set->GetChildDesc(), row.child);

        DCArray<Ptr<DlgChildSet>> sets;
        DlgNodeConditional other;
        sets.Push_Back(Ptr<DlgChildSet>(&other.mCases));
        sets.Push_Back(Ptr<DlgChildSet>(&other.mCases));
        EXPECT_EQ(row.node->GetOrderedChildSets(sets), 3);
        EXPECT_EQ(sets[2].get(), row.set);
    }
}

TEST_F(DlgNodeChildSetKindsTest, NewNodesAndElementsTakeTheirDefaults) {
    DlgNodeSequence sequence;
    EXPECT_EQ(sequence.mPlaybackMode, DlgNodeSequence::eSequential);
    EXPECT_EQ(sequence.mLifetimeMode, DlgNodeSequence::eSingleSequenceRepeatFinal);
    DlgNodeSequence::Element element;
    EXPECT_EQ(element.mRepeat, DlgNodeSequence::Element::eOne);
    EXPECT_EQ(element.mPlayPosition, DlgNodeSequence::Element::eUnspecified);
    // The element criteria fail every node until classes or flags are added.
    DlgNodeParallel parallel;
    DlgNodeExit exit;
    EXPECT_FALSE(sequence.mElemUseCriteria.Test(Ptr<DlgNode>(&exit)));
    EXPECT_FALSE(parallel.mElemUseCriteria.Test(Ptr<DlgNode>(&exit)));
}

TEST_F(DlgNodeChildSetKindsTest, StoredLayoutsListBasesFirstAndTheModesAfterTheElements) {
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgNodeConditional>()), (DlgKindMemberList{{"Baseclass_DlgNode", 0x10}, {"mCases", 0x20}}));
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgNodeSequence>()),
              (DlgKindMemberList{{"Baseclass_DlgNode", 0x10}, {"mElements", 0x20}, {"mPlaybackMode", 0x40},
                       {"mLifetimeMode", 0x40}, {"mElemUseCriteria", 0x20}}));
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgNodeParallel>()),
              (DlgKindMemberList{{"Baseclass_DlgNode", 0x10}, {"mPElements", 0x20}, {"mElemUseCriteria", 0x20}}));
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgConditionalCase>()), (DlgKindMemberList{{"Baseclass_DlgChild", 0x10}}));
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgNodeParallel::PElement>()), (DlgKindMemberList{{"Baseclass_DlgChild", 0x10}}));
    EXPECT_EQ(DlgKindMembers(DlgKindDesc<DlgNodeSequence::Element>()),
              (DlgKindMemberList{{"Baseclass_DlgChild", 0x10}, {"mRepeat", 0x40}, {"mPlayPosition", 0x40}}));
    for (const MetaClassDescription* set : {DlgKindDesc<DlgChildSetConditionalCase>(), DlgKindDesc<DlgNodeSequence::DlgChildSetElement>(),
                                            DlgKindDesc<DlgNodeParallel::DlgChildSetElement>()}) {
        EXPECT_EQ(DlgKindMembers(set), (DlgKindMemberList{{"Baseclass_DlgChildSet", 0x10}})) << set->mpTypeName;
        EXPECT_EQ(set->mClassFlags.load() & 0x8, 0u) << set->mpTypeName;
    }
    for (const MetaClassDescription* kind : {DlgKindDesc<DlgNodeConditional>(), DlgKindDesc<DlgNodeSequence>(), DlgKindDesc<DlgNodeParallel>(),
                                             DlgKindDesc<DlgConditionalCase>(), DlgKindDesc<DlgNodeSequence::Element>(),
                                             DlgKindDesc<DlgNodeParallel::PElement>()})
        EXPECT_NE(kind->mClassFlags.load() & 0x8, 0u) << kind->mpTypeName;
    EXPECT_STREQ(DlgKindDesc<DlgNodeSequence::Element>()->mpTypeName, "DlgNodeSequence::Element");
    EXPECT_STREQ(DlgKindDesc<DlgNodeParallel::DlgChildSetElement>()->mpTypeName, "DlgNodeParallel::DlgChildSetElement");

    // The repeat names: "eOne" .. "eSix", "eIndefinitely", then the bound with its range flag.
    std::vector<std::pair<std::string, uint32_t>> repeat;
    for (const MetaEnumDescription* v = DlgKindMember(DlgKindDesc<DlgNodeSequence::Element>(), "mRepeat")->mpValues; v != nullptr; v = v->mpNext)
        repeat.emplace_back(v->mpName, v->mFlags);
    EXPECT_EQ(repeat, (std::vector<std::pair<std::string, uint32_t>>{{"eOne", 0}, {"eTwo", 0}, {"eThree", 0}, {"eFour", 0},
                                                                     {"eFive", 0}, {"eSix", 0}, {"eIndefinitely", 0},
                                                                     {"eMaxPlusOne", 0x20}}));
}

TEST_F(DlgNodeChildSetKindsTest, AStoredSequenceComesBackWithItsElementsAndModes) {
    DlgNodeSequence sequence;
    sequence.mDlgObjID = DlgObjID("seq");
    sequence.mPlaybackMode = DlgNodeSequence::eShuffle;
    sequence.mLifetimeMode = DlgNodeSequence::eLooping;
    for (const char* id : {"a", "b"}) {
        auto* element = new DlgNodeSequence::Element();
        element->mDlgObjID = DlgObjID(id);
        element->AssignLink(DlgObjID((std::string(id) + "-chain").c_str()));
        ASSERT_TRUE(sequence.mElements.AddChild(element));
    }
    auto* second = static_cast<DlgNodeSequence::Element*>(sequence.mElements.GetChild(1));
    second->mRepeat = DlgNodeSequence::Element::eIndefinitely;
    second->mPlayPosition = DlgNodeSequence::Element::eLast;

    std::unique_ptr<DlgNode> back = ReadNode(WriteNode(sequence));
    auto* read = dynamic_cast<DlgNodeSequence*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mPlaybackMode, DlgNodeSequence::eShuffle);
    EXPECT_EQ(read->mLifetimeMode, DlgNodeSequence::eLooping);
    ASSERT_EQ(read->mElements.GetNumChildren(), 2);
    auto* readSecond = dynamic_cast<DlgNodeSequence::Element*>(read->mElements.GetChild(1));
    ASSERT_NE(readSecond, nullptr);
    EXPECT_EQ(readSecond->GetID(), DlgObjID("b"));
    EXPECT_EQ(readSecond->GetLink().GetID(), DlgObjID("b-chain"));
    EXPECT_EQ(readSecond->mRepeat, DlgNodeSequence::Element::eIndefinitely);
    EXPECT_EQ(readSecond->mPlayPosition, DlgNodeSequence::Element::eLast);
    // The read node's table holds its own set.
    EXPECT_EQ(read->GetPrimaryChildSet().get(), &read->mElements);

    // A copy holds copies of the elements in a set of its own, registered in its own table.
    DlgNodeSequence copy(sequence);
    EXPECT_EQ(copy.GetPrimaryChildSet().get(), &copy.mElements);
    ASSERT_EQ(copy.mElements.GetNumChildren(), 2);
    EXPECT_NE(copy.mElements.GetChild(0), sequence.mElements.GetChild(0));
    EXPECT_EQ(copy.mPlaybackMode, DlgNodeSequence::eShuffle);
}

TEST_F(DlgNodeChildSetKindsTest, ConditionalAndParallelKeepTheirChildrenThroughAStream) {
    DlgNodeConditional conditional;
    auto* kase = new DlgConditionalCase();
    kase->mDlgObjID = DlgObjID("case");
    ASSERT_TRUE(conditional.mCases.AddChild(kase));
    DlgNodeParallel parallel;
    auto* element = new DlgNodeParallel::PElement();
    element->mDlgObjID = DlgObjID("pe");
    ASSERT_TRUE(parallel.mPElements.AddChild(element));

    std::unique_ptr<DlgNode> c = ReadNode(WriteNode(conditional));
    auto* readConditional = dynamic_cast<DlgNodeConditional*>(c.get());
    ASSERT_NE(readConditional, nullptr);
    ASSERT_EQ(readConditional->mCases.GetNumChildren(), 1);
    EXPECT_NE(dynamic_cast<DlgConditionalCase*>(readConditional->mCases.GetChild(0)), nullptr);
    std::unique_ptr<DlgNode> p = ReadNode(WriteNode(parallel));
    auto* readParallel = dynamic_cast<DlgNodeParallel*>(p.get());
    ASSERT_NE(readParallel, nullptr);
    ASSERT_EQ(readParallel->mPElements.GetNumChildren(), 1);
    EXPECT_EQ(readParallel->mPElements.GetChild(0)->GetID(), DlgObjID("pe"));
}

}  // namespace
