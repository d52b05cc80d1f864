#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "acting/Acting.h"
#include "acting/AgentMap.h"
#include "dialog/Dlg.h"
#include "dialog/DlgClassRegistry.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgSystemSettings.h"
#include "dialog/DlgUtils.h"
#include "localization/LanguageDB.h"
#include "reflection/properties/EngineProperties.h"

namespace {

class DlgNodeKindsTest : public GameLogicFixture {
protected:
    void TearDown() override {
        DlgClassRegistry::UnregisterClasses();
        DlgUtils::SetScriptNodeBlockingDefault(false);
        GameLogicFixture::TearDown();
    }

    static Ptr<DataStream> WriteNode(DlgNode& node) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node), eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    }
    static DlgNode* ReadNode(const Ptr<DataStream>& file, MetaOpResult expected = eMetaOpResultSuccess) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
        DlgNode* node = nullptr;
        EXPECT_EQ(ReadHeapObjPtrToBaseAsync<DlgNode>(in, &node), expected);
        return node;
    }
    static std::vector<std::string> MemberNames(const MetaClassDescription* type) {
        std::vector<std::string> names;
        for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) names.push_back(m->mpName);
        return names;
    }
};

using Names = std::vector<std::string>;

std::vector<int> Ints(const Set<int>& set) { return std::vector<int>(set.begin(), set.end()); }

struct KindCase {
    DlgNodeFactory* factory;
    int32_t classID;
    const char* name;
    int32_t flags;
    int32_t context;
    Names members;
};

std::vector<KindCase> AllKinds() {
    return {
        {DlgNodeChore::GetFactory(), 3, "Chore", 0x01, 2, {"mChore", "mPriority", "mLooping", "Baseclass_DlgNode"}},
        {DlgNodeExchange::GetFactory(), 4, "Exchange", 0x51, 2, {"mPriority", "mhChore", "Baseclass_DlgNode", "mEntries"}},
        {DlgNodeExit::GetFactory(), 5, "Exit", 0x01, 2, {"Baseclass_DlgNode"}},
        {DlgNodeIdle::GetFactory(), 6, "Idle", 0x01, 2,
         {"Baseclass_DlgNode", "mhIdle", "mOverrideOptionTime", "mOverrideOptionStyle", "mTransitionTimeOverride",
          "mTransitionStyleOverride", "mIdleSlot"}},
        {DlgNodeJump::GetFactory(), 7, "Jump", 0x02, 1,
         {"Baseclass_DlgNode", "mJumpToLink", "mJumpToName", "mJumpTargetClass", "mJumpBehavior", "mChoiceTransparency",
          "mVisibilityBehavior", "mhJumpToDlg"}},
        {DlgNodeLogic::GetFactory(), 8, "Logic", 0x01, 2, {"Baseclass_DlgNode", "mRule"}},
        {DlgNodeScript::GetFactory(), 9, "Script", 0x01, 2,
         {"Baseclass_DlgNode", "mScriptText", "mbBlocking", "mbExecuteOnInstanceRetire"}},
        {DlgNodeStart::GetFactory(), 11, "Start", 0x42, 1, {"Baseclass_DlgNode", "mProdReportProps"}},
        {DlgNodeText::GetFactory(), 12, "Text", 0x54, 3, {"Baseclass_DlgNode", "mLangResProxy"}},
        {DlgNodeWait::GetFactory(), 13, "Wait", 0x01, 2, {"Baseclass_DlgNode", "Baseclass_DlgConditionSet"}},
        {DlgNodeNotes::GetFactory(), 14, "Notes", 0x48, 1, {"Baseclass_DlgNode", "mNoteText"}},
        {DlgNodeMarker::GetFactory(), 17, "Marker", 0x01, 2, {"Baseclass_DlgNode"}},
        {DlgNodeStoryBoard::GetFactory(), 18, "StoryBoard", 0x08, 1, {"Baseclass_DlgNode", "mStoryBoardImage"}},
    };
}

TEST_F(DlgNodeKindsTest, EveryKindIsMadeRegisteredStoredAndReadBack) {
    DlgClassRegistry::RegisterClasses();
    for (const KindCase& c : AllKinds()) {
        SCOPED_TRACE(c.name);
        Ptr<DlgNode> made = c.factory->CreateNode();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetClassID(), c.classID);
        EXPECT_EQ(made->GetClassFlags(), c.flags);
        EXPECT_EQ(made->mChainContextTypeID, c.context);
        EXPECT_EQ(made->mPrev.mRequiredCCType, made->mChainContextTypeID);
        EXPECT_EQ(made->mNext.mRequiredCCType, made->mChainContextTypeID);
        // Every kind has its runtime instance.
        EXPECT_TRUE(made->CreateInstance(Ptr<DlgContext>(), Handle<Dlg>()));

        Ptr<DlgNodeClassInfo> info = DlgNode::FindClassInfo(c.classID);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->mName, Symbol(c.name));
        EXPECT_EQ(info->mClassFlags, c.flags);
        EXPECT_EQ(info->mpFactory, c.factory);
        EXPECT_EQ(made->GetClassInfo(), info);
        ASSERT_NE(info->mExampleNode, nullptr);
        EXPECT_EQ(info->mExampleNode->GetClassID(), c.classID);

        const MetaClassDescription* type = made->GetMetaClassDescription();
        EXPECT_EQ(MemberNames(type), c.members);
        EXPECT_NE(type->mClassFlags.load() & 0x8, 0u);

        made->mDlgObjID = DlgObjID(c.name);
        made->mName = Symbol(c.name);
        made->mNext = DlgObjID("next");
        DlgNode* back = ReadNode(WriteNode(*made));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetMetaClassDescription(), type);
        EXPECT_EQ(back->GetID(), DlgObjID(c.name));
        EXPECT_EQ(back->mName, Symbol(c.name));
        EXPECT_EQ(back->mNext.GetID(), DlgObjID("next"));
        EXPECT_EQ(back->mChainContextTypeID, made->mChainContextTypeID);
        delete back;
        delete made.get();
    }
    // The choices and child-set kinds take their places in the registry too.
    EXPECT_EQ(DlgNode::msNodeClasses.GetSize(), 18);
}

TEST_F(DlgNodeKindsTest, MemberFlagsFollowTheStoredLayouts) {
    auto flags = [](const MetaClassDescription* type) {
        std::vector<uint32_t> out;
        for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) out.push_back(m->mFlags);
        return out;
    };
    using F = std::vector<uint32_t>;
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription()),
              (F{0x30, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20, 0x20}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNodeLink>::GetMetaClassDescription()), (F{0x10, 0}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgChainHead>::GetMetaClassDescription()), (F{0x10, 0}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNodeJump>::GetMetaClassDescription()),
              (F{0x10, 0x20, 0, 0x40, 0x40, 0, 0x40, 0}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNodeIdle>::GetMetaClassDescription()), (F{0x10, 0, 0x40, 0x40, 0, 0x20, 0x20}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNodeExchange>::GetMetaClassDescription()), (F{0, 0, 0x10, 0x20}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgNodeExchange::Entry>::GetMetaClassDescription()), (F{0, 0x40}));
    EXPECT_EQ(flags(MetaClassDescription_Typed<DlgObjectPropsMap::GroupDefinition>::GetMetaClassDescription()),
              (F{0x10, 0x20, 0x20, 0x20}));
}

TEST_F(DlgNodeKindsTest, KindFieldsKeepTheirDefaultsAndValuesThroughAStream) {
    DlgNodeChore chore;
    EXPECT_EQ(chore.mPriority, 100);
    EXPECT_FALSE(chore.mLooping);
    chore.mPriority = 7;
    chore.mLooping = true;
    std::unique_ptr<DlgNode> choreBack(ReadNode(WriteNode(chore)));
    auto* c = dynamic_cast<DlgNodeChore*>(choreBack.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mPriority, 7);
    EXPECT_TRUE(c->mLooping);

    DlgNodeIdle idle;
    EXPECT_EQ(idle.mTransitionTimeOverride, 0.25f);
    EXPECT_EQ(idle.mTransitionStyleOverride, 4);
    EXPECT_EQ(idle.mIdleSlot, 1);
    EXPECT_EQ(idle.mOverrideOptionTime, 1);
    EXPECT_EQ(idle.GetIdleGroup(), Symbol());
    idle.mOverrideOptionStyle = DlgNodeIdle::eOverride;
    idle.mTransitionTimeOverride = 1.5f;
    std::unique_ptr<DlgNode> idleBack(ReadNode(WriteNode(idle)));
    auto* i = dynamic_cast<DlgNodeIdle*>(idleBack.get());
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->mOverrideOptionStyle, 2);
    EXPECT_EQ(i->mOverrideOptionTime, 1);
    EXPECT_EQ(i->mTransitionTimeOverride, 1.5f);

    DlgNodeJump jump;
    EXPECT_EQ(jump.mJumpTargetClass, 1);
    EXPECT_EQ(jump.mJumpBehavior, 1);
    EXPECT_EQ(jump.mVisibilityBehavior, 1);
    EXPECT_TRUE(jump.mJumpToLink.GetID().IsNull());
    jump.mJumpToName = Symbol("target");
    jump.mJumpTargetClass = DlgNodeJump::eToParent;
    jump.mChoiceTransparency = 1;
    jump.mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
    jump.mJumpToLink = DlgObjID("linked");
    std::unique_ptr<DlgNode> jumpBack(ReadNode(WriteNode(jump)));
    auto* j = dynamic_cast<DlgNodeJump*>(jumpBack.get());
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->mJumpToName, Symbol("target"));
    EXPECT_EQ(j->mJumpTargetClass, 2);
    EXPECT_EQ(j->mChoiceTransparency, 1);
    EXPECT_EQ(j->mVisibilityBehavior, 2);
    EXPECT_EQ(j->mJumpToLink.GetID(), DlgObjID("linked"));

    DlgNodeScript script;
    script.mScriptText = "print(1)";
    script.mbExecuteOnInstanceRetire = true;
    std::unique_ptr<DlgNode> scriptBack(ReadNode(WriteNode(script)));
    auto* s = dynamic_cast<DlgNodeScript*>(scriptBack.get());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->mScriptText.c_str(), "print(1)");
    EXPECT_TRUE(s->mbExecuteOnInstanceRetire);

    // The wait node's second base stores its conditions.
    DlgNodeWait wait;
    auto* time = new DlgConditionTime();
    time->mSeconds = 3.0f;
    ASSERT_TRUE(wait.AddCondition(time));
    std::unique_ptr<DlgNode> waitBack(ReadNode(WriteNode(wait)));
    auto* w = dynamic_cast<DlgNodeWait*>(waitBack.get());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->GetNumConditions(), 1);
    EXPECT_EQ(dynamic_cast<DlgConditionTime*>(w->GetCondition(0))->mSeconds, 3.0f);
}

TEST_F(DlgNodeKindsTest, TheScriptBlockingDefaultIsReadAtConstructionOnly) {
    DlgUtils::SetScriptNodeBlockingDefault(true);
    DlgNodeScript before;
    Ptr<DlgNode> made = DlgNodeScript::GetFactory()->CreateNode();
    DlgUtils::SetScriptNodeBlockingDefault(false);
    DlgNodeScript after;
    EXPECT_TRUE(before.mbBlocking);
    EXPECT_TRUE(dynamic_cast<DlgNodeScript*>(made.get())->mbBlocking);
    EXPECT_FALSE(after.mbBlocking);
    delete made.get();
}

// ---- Exchange

DlgNodeExchange::Entry MakeEntry(int32_t id, int32_t type) {
    DlgNodeExchange::Entry entry;
    entry.mID = id;
    entry.mType = type;
    return entry;
}

void AddLine(DlgNodeExchange& exchange, int32_t id) {
    DlgLine line;
    line.miUniqueID = id;
    exchange.GetLineCollection()->mLines[id] = line;
}

TEST_F(DlgNodeKindsTest, AnExchangeDropsEmptyCollectionsWhenStored) {
    DlgNodeExchange exchange;
    EXPECT_EQ(exchange.mPriority, 9900.0f);
    EXPECT_EQ(exchange.GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3, 0);
    EXPECT_EQ(exchange.GetLine(5), nullptr);
    EXPECT_NE(exchange.GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x2, 0x2);
    exchange.GetNoteCollection();
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3, 0x3);

    std::unique_ptr<DlgNode> back(ReadNode(WriteNode(exchange)));
    EXPECT_EQ(exchange.GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange.GetNoteCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x3, 0);
    auto* read = dynamic_cast<DlgNodeExchange*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mFlags.mFlags & 0x3, 0);
    EXPECT_EQ(read->GetLineCollectionIfAny(), nullptr);
}

TEST_F(DlgNodeKindsTest, AnExchangeStoresItsLinesAndEntriesAndCleansMissingOnes) {
    DlgNodeExchange exchange;
    AddLine(exchange, 1);
    AddLine(exchange, 3);
    for (const auto& [id, type] : std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 2}, {3, 1}, {9, 7}})
        ASSERT_TRUE(exchange.mEntries.Push_Back(MakeEntry(id, type)));
    DCArray<int> lines;
    EXPECT_EQ(exchange.GetEntryIDs(DlgNodeExchange::eLine, lines), 2);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(lines[0], 1);
    EXPECT_EQ(lines[1], 3);

    std::unique_ptr<DlgNode> back(ReadNode(WriteNode(exchange)));
    auto* read = dynamic_cast<DlgNodeExchange*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->mFlags.mFlags & 0x3, 0x2);
    ASSERT_NE(read->GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(read->GetLineCollectionIfAny()->mLines.size(), 2u);
    ASSERT_EQ(read->mEntries.GetSize(), 4);
    EXPECT_EQ(read->mEntries[3].mType, 7);

    // The note entry has no note (there is no note collection); entries of other types stay.
    exchange.CleanupEntries();
    ASSERT_EQ(exchange.mEntries.GetSize(), 3);
    EXPECT_EQ(exchange.mEntries[0].mID, 1);
    EXPECT_EQ(exchange.mEntries[1].mID, 3);
    EXPECT_EQ(exchange.mEntries[2].mID, 9);
    // Destroying the lines removes the line entries and the bit.
    exchange.ClearLineCollection(true);
    EXPECT_EQ(exchange.GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange.mFlags.mFlags & 0x2, 0);
    ASSERT_EQ(exchange.mEntries.GetSize(), 1);
    EXPECT_EQ(exchange.mEntries[0].mID, 9);
}

TEST_F(DlgNodeKindsTest, ACopiedExchangeOwnsItsOwnCollections) {
    auto* original = new DlgNodeExchange();
    AddLine(*original, 4);
    original->GetNoteCollection();
    DlgNodeExchange copy(*original);
    ASSERT_NE(copy.GetLineCollectionIfAny(), nullptr);
    EXPECT_NE(copy.GetLineCollectionIfAny(), original->GetLineCollectionIfAny());
    EXPECT_NE(copy.GetNoteCollectionIfAny(), original->GetNoteCollectionIfAny());
    delete original;
    // The copy's line survives the original (a shared collection would be freed here).
    EXPECT_NE(copy.GetLine(4), nullptr);
    EXPECT_EQ(copy.mFlags.mFlags & 0x3, 0x3);
}

TEST_F(DlgNodeKindsTest, TheAgentRemapIsSharedAndReplacedWhole) {
    Map<String, String> remap;
    remap[String("Boy")] = String("Boy_Winter");
    DlgNodeExchange::SetAgentRemap(remap);
    EXPECT_EQ(DlgNodeExchange::GetAgentRemap().size(), 1u);
    DlgNodeExchange::SetAgentRemap(DlgNodeExchange::GetAgentRemap());
    EXPECT_EQ(DlgNodeExchange::GetAgentRemap().size(), 1u);
    DlgNodeExchange::ClearAgentRemap();
    EXPECT_TRUE(DlgNodeExchange::GetAgentRemap().empty());
}

// ---- Jump targets and output index

// Folder F, folder child h -> S (start) -> CH (choices) -> K (chore) -> W (wait) -> X (exit). CH's choice c
// heads J1 -> J2 (jumps); post-choice p heads P (marker).
class DlgJumpTest : public DlgNodeKindsTest {
protected:
    void SetUp() override {
        DlgNodeKindsTest::SetUp();
        mDlg = new Dlg();
        Build(*mDlg);
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        mHandle = Handle<Dlg>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("jump.dlog")), mDlg, type));
    }
    void TearDown() override {
        mHandle = Handle<Dlg>();
        DlgNodeKindsTest::TearDown();
    }

    template <class Kind>
    static Kind* Node(Dlg& dlg, const char* id, const char* prev, const char* next, bool first = false) {
        auto* node = new Kind();
        node->mDlgObjID = DlgObjID(id);
        node->mName = Symbol(id);
        if (prev != nullptr) node->mPrev = DlgObjID(prev);
        if (next != nullptr) node->mNext = DlgObjID(next);
        if (first) node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
        EXPECT_TRUE(dlg.AddNode(node));
        return node;
    }

    void Build(Dlg& dlg) {
        Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
        auto* h = new DlgFolderChild();
        h->mDlgObjID = DlgObjID("h");
        h->AssignLink(DlgObjID("S"));
        ASSERT_TRUE(folder->AddChild(h));
        Node<DlgNodeStart>(dlg, "S", "h", "CH", true);
        auto* choices = Node<DlgNodeChoices>(dlg, "CH", "S", "K");
        auto* c = new DlgChoice();
        c->mDlgObjID = DlgObjID("c");
        c->AssignLink(DlgObjID("J1"));
        c->mParent = DlgObjID("CH");
        ASSERT_TRUE(choices->mChoices.AddChild(c));
        auto* p = new DlgChoicesChildPost();
        p->mDlgObjID = DlgObjID("p");
        p->AssignLink(DlgObjID("P"));
        ASSERT_TRUE(choices->mPostChoice.AddChild(p));
        Node<DlgNodeChore>(dlg, "K", "CH", "W");
        Node<DlgNodeWait>(dlg, "W", "K", "X");
        Node<DlgNodeExit>(dlg, "X", "W", nullptr);
        mJ1 = Node<DlgNodeJump>(dlg, "J1", "c", "J2", true);
        mJ2 = Node<DlgNodeJump>(dlg, "J2", "J1", nullptr);
        Node<DlgNodeMarker>(dlg, "P", "p", nullptr, true);
        dlg.UpdateChildLookupMap();
    }

    Dlg* mDlg = nullptr;
    Handle<Dlg> mHandle;
    DlgNodeJump* mJ1 = nullptr;
    DlgNodeJump* mJ2 = nullptr;
};

TEST_F(DlgJumpTest, JumpTargetsResolveByNameParentAndAfterTheParentsWait) {
    Handle<Dlg> searched;
    // A default jump and an unknown name go nowhere.
    EXPECT_TRUE(mJ1->GetTargetID(mHandle, &searched).IsNull());
    EXPECT_EQ(searched.GetHandleObjectInfo(), mHandle.GetHandleObjectInfo());
    mJ1->mJumpToName = Symbol("nowhere");
    EXPECT_TRUE(mJ1->GetTargetID(mHandle, nullptr).IsNull());
    mJ1->mJumpToName = Symbol("w");  // names compare without letter case
    EXPECT_EQ(mJ1->GetTargetID(mHandle, nullptr), DlgObjID("W"));

    // Both jumps stand in the choice's chain: the parent is the choices node, from either place.
    mJ1->mJumpTargetClass = DlgNodeJump::eToParent;
    mJ2->mJumpTargetClass = DlgNodeJump::eToParent;
    EXPECT_EQ(mJ1->GetTargetID(mHandle, nullptr), DlgObjID("CH"));
    EXPECT_EQ(mJ2->GetTargetID(mHandle, nullptr), DlgObjID("CH"));

    // After the parent: chore, then the wait whose next is the exit.
    mJ2->mJumpTargetClass = DlgNodeJump::eToNodeAfterParentWaitNode;
    EXPECT_EQ(mJ2->GetTargetID(mHandle, nullptr), DlgObjID("X"));
    // A wait that ends its chain gives null; so does a chain without a wait.
    mDlg->FindNode(DlgObjID("W"))->mNext = DlgObjID();
    EXPECT_TRUE(mJ2->GetTargetID(mHandle, nullptr).IsNull());
    mDlg->FindNode(DlgObjID("CH"))->mNext = DlgObjID();
    EXPECT_TRUE(mJ2->GetTargetID(mHandle, nullptr).IsNull());
    // A jump in a folder chain has no parent node.
    auto* topJump = Node<DlgNodeJump>(*mDlg, "TJ", "S", nullptr);
    topJump->mJumpTargetClass = DlgNodeJump::eToParent;
    EXPECT_TRUE(topJump->GetTargetID(mHandle, nullptr).IsNull());
}

TEST_F(DlgJumpTest, ALinkCycleEndsTheWalkWithNull) {
    // J1 and J2 name each other as previous: the walk back never reaches a chain head.
    mJ1->mPrev = DlgObjID("J2");
    mJ2->mJumpTargetClass = DlgNodeJump::eToParent;
    EXPECT_TRUE(mJ2->GetTargetID(mHandle, nullptr).IsNull());
    // A forward loop after the parent without a wait node.
    mJ1->mPrev = DlgObjID("c");
    mDlg->FindNode(DlgObjID("W"))->mNext = DlgObjID("K");
    mDlg->FindNode(DlgObjID("K"))->mNext = DlgObjID("X");
    mDlg->FindNode(DlgObjID("X"))->mNext = DlgObjID("K");
    mJ2->mJumpTargetClass = DlgNodeJump::eToNodeAfterParentWaitNode;
    EXPECT_TRUE(mJ2->GetTargetID(mHandle, nullptr).IsNull());
}

TEST_F(DlgJumpTest, AJumpSearchesAnotherDialogWhenItNamesOne) {
    auto* other = new Dlg();
    auto* far = Node<DlgNodeExit>(*other, "Far", nullptr, nullptr);
    const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
    Handle<Dlg> otherHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("other.dlog")), other, type));
    mJ1->mhJumpToDlg = otherHandle;
    mJ1->mJumpToName = Symbol("Far");
    Handle<Dlg> searched;
    EXPECT_EQ(mJ1->GetTargetID(mHandle, &searched), far->GetID());
    EXPECT_EQ(searched.GetHandleObjectInfo(), otherHandle.GetHandleObjectInfo());
    // The name of a node of this dialog is not found there.
    mJ1->mJumpToName = Symbol("X");
    EXPECT_TRUE(mJ1->GetTargetID(mHandle, nullptr).IsNull());

    // The recursion walk follows the jump only across dialogs when asked; otherwise it takes mNext.
    mJ1->mJumpToName = Symbol("Far");
    EXPECT_EQ(DlgUtils::FindNextNodeForRecursion(mHandle, mJ1, true).get(), far);
    EXPECT_EQ(DlgUtils::FindNextNodeForRecursion(mHandle, mJ1, false).get(), mJ2);
    const DlgStructs::DlgObjIDAndDlg target = DlgUtils::FindJumpNodeTarget(mHandle, mJ1);
    EXPECT_EQ(target.mID, far->GetID());
    EXPECT_EQ(target.mDlg.GetHandleObjectInfo(), otherHandle.GetHandleObjectInfo());
    mJ1->mhJumpToDlg = Handle<Dlg>();
    otherHandle = Handle<Dlg>();
}

TEST_F(DlgJumpTest, ActorAgentNamesGiveExchangesALineCollectionAndAddNoAgentYet) {
    Set<String> names;
    names.insert(String("kept"));
    mDlg->GetActorAgentNames(names);
    EXPECT_EQ(names.size(), 1u);
    auto* exchange = Node<DlgNodeExchange>(*mDlg, "E", nullptr, nullptr);
    AddLine(*exchange, 1);
    exchange->ClearLineCollection(true);
    auto* spoken = Node<DlgNodeExchange>(*mDlg, "E2", nullptr, nullptr);
    AddLine(*spoken, 2);
    mDlg->GetActorAgentNames(names);
    EXPECT_NE(exchange->GetLineCollectionIfAny(), nullptr);
    EXPECT_EQ(exchange->mFlags.mFlags & 0x2, 0x2);
    // Without an agent map or a mapper no actor maps to an agent.
    EXPECT_EQ(names.size(), 1u);
}

PropertySet* gAgentNamePrefs = nullptr;

// A line's speaker reaches the names as the agent the game's agent map gives it; a speaker no map knows adds
// nothing.
TEST_F(DlgJumpTest, ActorAgentNamesGiveTheAgentsTheAgentMapNamesForTheSpeakers) {
    LanguageDB db;
    db.miUniqueID = 77;
    db.mProjectID = 1;
    db.AddToGlobalList();
    const std::pair<uint32_t, const char*> speakers[] = {{501, "BOB"}, {502, "CARL"}, {503, "bob"}};
    auto* exchange = Node<DlgNodeExchange>(*mDlg, "E", nullptr, nullptr);
    for (const auto& [id, speaker] : speakers) {
        LanguageRes& record = db.mLanguageResources[id];
        record.mID = id;
        record.mLocalData.Push_Back()->mPrefix = speaker;
        DlgLine line;
        line.miUniqueID = static_cast<int32_t>(id);
        line.mLangResProxy = LanguageResProxy(id);
        exchange->GetLineCollection()->mLines[static_cast<int32_t>(id)] = line;
    }
    auto* map = new AgentMap();
    map->MapActorToAgent("BOB", "Bob");
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("names.amap")), map,
                                                        MetaClassDescription_Typed<AgentMap>::GetMetaClassDescription());
    PropertySet prefs;
    prefs.SetKeyValue<String>(Symbol("Agent Map"), String("names.amap"));
    gAgentNamePrefs = &prefs;
    EngineProperties::InstallPreferencesGetter([] { return gAgentNamePrefs; });

    Set<String> names;
    mDlg->GetActorAgentNames(names);
    EngineProperties::InstallPreferencesGetter(nullptr);
    gAgentNamePrefs = nullptr;
    Acting::Shutdown();
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), std::vector<String>{String("Bob")});
}

TEST_F(DlgJumpTest, WalksFindThePreviousAndNextNodes) {
    DlgClassRegistry::RegisterClasses();
    Ptr<DlgNode> previous;
    // Through a child: the node owning the choice precedes the first node of its chain.
    ASSERT_TRUE(DlgUtils::FindPrevNode(mHandle, mJ1, previous));
    EXPECT_EQ(previous->GetID(), DlgObjID("CH"));
    ASSERT_TRUE(DlgUtils::FindPrevNode(mHandle, mJ2, previous));
    EXPECT_EQ(previous.get(), mJ1);
    // The first node of a folder chain has no previous node.
    Ptr<DlgNode> before;
    EXPECT_FALSE(DlgUtils::FindPrevNode(mHandle, mDlg->FindNode(DlgObjID("S")), before));
    EXPECT_FALSE(before);
    // After a choices node the walk goes to the post-choice's first node.
    EXPECT_EQ(DlgUtils::FindNextNodeForRecursion(mHandle, mDlg->FindNode(DlgObjID("CH")), false)->GetID(),
              DlgObjID("P"));
    EXPECT_EQ(DlgUtils::FindNextNodeForRecursion(mHandle, mDlg->FindNode(DlgObjID("K")), false)->GetID(),
              DlgObjID("W"));
}

TEST_F(DlgNodeKindsTest, TheOutputIndexComesFromTheProductionPropsOrTheirParents) {
    DlgNodeStart start;
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    Handle<PropertySet> defaults = Cached("output_defaults.prop");
    defaults.GetObject()->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    PropertySet* production = start.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps);
    ASSERT_NE(production, nullptr);
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    production->AddParent(defaults);
    EXPECT_EQ(start.GetOutputIndex(), 3);
    // A value of another type is no index.
    production->SetKeyValue<float>(Symbol("Output Index"), 5.0f);
    EXPECT_EQ(start.GetOutputIndex(), 10000);
    production->ClearParents();
}

// ---- Criteria

TEST_F(DlgNodeKindsTest, CriteriaFollowTheDecisionTable) {
    DlgNodeJump jump;
    DlgNodeChore chore;
    using C = DlgNodeCriteria;
    struct Row {
        const char* what;
        int32_t test, flagsThreshold, criteriaThreshold, defaultResult, classFlags;
        std::vector<int> ids;
        bool jumpPasses, chorePasses;
    };
    const std::vector<Row> rows = {
        {"nothing active, defaults", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {}, false, false},
        {"nothing active, pass", C::eRequired, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, true, true},
        {"nothing active, forbidden", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {}, false, false},
        {"every class required", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {21}, true, true},
        {"every class forbidden", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {21}, false, false},
        {"flags 3, all of them", C::eRequired, C::eAll, C::eAny, C::eDefaultToNotPass, 0x3, {}, false, false},
        {"flags 3, any of them", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0x3, {}, true, true},
        {"one id", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0, {7}, true, false},
        {"id and flag, all", C::eRequired, C::eAny, C::eAll, C::eDefaultToNotPass, 0x1, {7}, false, false},
        {"id or flag", C::eRequired, C::eAny, C::eAny, C::eDefaultToNotPass, 0x1, {7}, true, true},
        {"forbidden id", C::eForbidden, C::eAny, C::eAny, C::eDefaultToPass, 0, {7}, false, true},
        {"forbidden id and flag, all", C::eForbidden, C::eAny, C::eAll, C::eDefaultToNotPass, 0x1, {7}, true, true},
        {"forbidden with transparency default", C::eForbidden, C::eAny, C::eAny, C::eDefaultToNotPassUnlessTransparent, 0,
         {3}, false, false},
        {"unknown test type", 9, C::eAny, C::eAny, C::eDefaultToPass, 0, {}, false, false},
        {"unknown threshold, required pass", C::eRequired, C::eAny, 9, C::eDefaultToPass, 0, {7}, true, true},
        {"unknown threshold, required not pass", C::eRequired, C::eAny, 9, C::eDefaultToNotPass, 0, {7}, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        C criteria;
        criteria.mTestType.mVal = row.test;
        criteria.mFlagsThreshold.mVal = row.flagsThreshold;
        criteria.mCriteriaThreshold.mVal = row.criteriaThreshold;
        criteria.mDefaultResult.mVal = row.defaultResult;
        criteria.mClassFlags.mFlags = row.classFlags;
        for (int id : row.ids) criteria.AddClassID(id);
        EXPECT_EQ(criteria.Test(&jump), row.jumpPasses);
        EXPECT_EQ(criteria.Test(&chore), row.chorePasses);
        EXPECT_FALSE(criteria.Test(nullptr));
    }

    // A jump transparent to choices fails at once, even with its id in the set.
    C choiceJumps;
    choiceJumps.mDefaultResult.mVal = C::eDefaultToNotPassUnlessTransparent;
    choiceJumps.AddClassID(7);
    EXPECT_TRUE(choiceJumps.Test(&jump));
    jump.mChoiceTransparency = 1;
    EXPECT_FALSE(choiceJumps.Test(&jump));

    // Clear keeps the modes.
    choiceJumps.mTestType.mVal = C::eForbidden;
    choiceJumps.mClassFlags.mFlags = 0x2;
    choiceJumps.Clear();
    EXPECT_EQ(choiceJumps.mTestType.mVal, C::eForbidden);
    EXPECT_EQ(choiceJumps.mDefaultResult.mVal, C::eDefaultToNotPassUnlessTransparent);
    EXPECT_EQ(choiceJumps.mClassFlags.mFlags, 0);
    EXPECT_TRUE(choiceJumps.mClassIDs.empty());
}

TEST_F(DlgNodeKindsTest, AllowableClassIdsTestTheRegisteredExampleNodes) {
    DlgClassRegistry::RegisterClasses();
    DlgNodeCriteria criteria;
    Set<int> ids;
    ids.insert(99);
    criteria.GetAllowableClassIDs(ids);
    EXPECT_TRUE(ids.empty());
    criteria.AddClassID(3);
    criteria.GetAllowableClassIDs(ids);
    EXPECT_EQ(Ints(ids), (std::vector<int>{3}));
    // Every action kind (flag 1): choices, chore, exchange, exit, idle, logic, script, wait, cancel, marker.
    criteria.Clear();
    criteria.mClassFlags.mFlags = 0x1;
    criteria.GetAllowableClassIDs(ids);
    EXPECT_EQ(Ints(ids), (std::vector<int>{1, 3, 4, 5, 6, 8, 9, 13, 15, 17}));
}

TEST_F(DlgNodeKindsTest, CriteriaStoreTheirModesAsWrappersWhoseNamesAreExact) {
    EXPECT_EQ(MemberNames(MetaClassDescription_Typed<DlgNodeCriteria>::GetMetaClassDescription()),
              (Names{"mTestType", "mFlagsThreshold", "mCriteriaThreshold", "mDefaultResult", "mClassFlags", "mClassIDs"}));
    const MetaClassDescription* threshold = MetaClassDescription_Typed<DlgNodeCriteria::EnumThresholdT>::GetMetaClassDescription();
    EXPECT_EQ(threshold->mClassFlags.load() & 0x8008u, 0x8008u);
    DlgNodeCriteria::EnumThresholdT value;
    String text("eAll");
    EXPECT_EQ(PerformMetaOperation(&value, threshold, nullptr, eMetaOpFromString, nullptr, &text), eMetaOpResultSuccess);
    EXPECT_EQ(value.mVal, 2);
    text = "eall";
    EXPECT_EQ(PerformMetaOperation(&value, threshold, nullptr, eMetaOpFromString, nullptr, &text), eMetaOpResultFailure);
    DlgNodeCriteria::EnumDefaultResultT result;
    text = "eDefaultToNotPassUnlessTransparent";
    EXPECT_EQ(PerformMetaOperation(&result, MetaClassDescription_Typed<DlgNodeCriteria::EnumDefaultResultT>::GetMetaClassDescription(),
                                   nullptr, eMetaOpFromString, nullptr, &text),
              eMetaOpResultSuccess);
    EXPECT_EQ(result.mVal, 3);

    DlgNodeCriteria criteria;
    criteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
    criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
    criteria.mClassFlags.mFlags = 0x40;
    criteria.AddClassID(12);
    criteria.AddClassID(4);
    DlgNodeCriteria back;
    ASSERT_EQ(Read(Write(criteria), back), eMetaOpResultSuccess);
    EXPECT_EQ(back.mTestType.mVal, 2);
    EXPECT_EQ(back.mDefaultResult.mVal, 1);
    EXPECT_EQ(back.mClassFlags.mFlags, 0x40);
    EXPECT_EQ(Ints(back.mClassIDs), (std::vector<int>{4, 12}));
}

}  // namespace
