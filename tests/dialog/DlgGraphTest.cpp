#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../gamelogic/GameLogicFixture.h"
#include "dialog/Dlg.h"
#include "dialog/DlgHeapObjPtr.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "foundation/threads/Thread.h"
#include "jobs/MainThreadActions.h"
#include "stream/DataStreamFactory.h"
#include "reflection/properties/EngineProperties.h"

namespace {

// A node kind of the data class (class flag 4), for the chain-context walks only.
class GraphTestDataNode : public DlgNode {
public:
    GraphTestDataNode() : DlgNode(DlgConstants::eCCUnspecified) {}
    Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext>, Handle<Dlg>) override { return nullptr; }
    int32_t GetClassFlags() const override { return kClassData; }
    int32_t GetClassID() const override { return 99; }
    Ptr<DlgNodeClassInfo> GetClassInfo() const override { return nullptr; }
};

DlgObjID Id(const char* text) { return DlgObjID(text); }

class RecordingWalk : public DlgWalkCallback {
public:
    void Call(const DlgObjID& id) override { mVisited.push_back(id); }
    std::vector<DlgObjID> mVisited;
};

// Folder F, child h -> A1 -> A2 -> A3; A2 is a choices node whose choice c heads B1 -> B2 and whose
// post-choice p heads C1.
class DlgGraphTest : public GameLogicFixture {
protected:
    static void SetUpTestSuite() {
        GameLogicFixture::SetUpTestSuite();
        MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeCancelChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
    }

    template <class Kind = DlgNodeCancelChoices>
    static Kind* Node(Dlg& dlg, const char* id, const char* prev, const char* next, bool first) {
        auto* node = new Kind();
        node->mDlgObjID = Id(id);
        node->mName = Symbol(id);
        node->mPrev = Id(prev);
        if (next != nullptr) node->mNext = Id(next);
        if (first) node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
        EXPECT_TRUE(dlg.AddNode(node));
        return node;
    }

    static void Build(Dlg& dlg) {
        dlg.mDlgObjID = Id("dlg");
        dlg.mName = "Bridge.dlog";
        Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), Id("F"), false);
        auto* h = new DlgFolderChild();
        h->mDlgObjID = Id("h");
        h->AssignLink(Id("A1"));
        ASSERT_TRUE(folder->AddChild(h));
        Node(dlg, "A1", "h", "A2", true);
        auto* a2 = Node<DlgNodeChoices>(dlg, "A2", "A1", "A3", false);
        auto* c = new DlgChoice();
        c->mDlgObjID = Id("c");
        c->AssignLink(Id("B1"));
        ASSERT_TRUE(a2->mChoices.AddChild(c));
        auto* p = new DlgChoicesChildPost();
        p->mDlgObjID = Id("p");
        p->AssignLink(Id("C1"));
        ASSERT_TRUE(a2->mPostChoice.AddChild(p));
        Node(dlg, "A3", "A2", nullptr, false);
        Node(dlg, "B1", "c", "B2", true);
        Node(dlg, "B2", "B1", nullptr, false);
        Node(dlg, "C1", "p", nullptr, true);
        dlg.UpdateChildLookupMap();
    }

    static std::vector<DlgObjID> Ids(std::initializer_list<const char*> texts) {
        std::vector<DlgObjID> ids;
        for (const char* t : texts) ids.push_back(Id(t));
        return ids;
    }
    static std::vector<DlgObjID> Path(const DCArray<DlgObjID>& path) {
        std::vector<DlgObjID> ids;
        for (int i = 0; i < path.GetSize(); ++i) ids.push_back(path[i]);
        return ids;
    }

    static Ptr<DataStream> Write(Dlg& dlg) {
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        EXPECT_EQ(PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
                  eMetaOpResultSuccess);
        return out.CloseAndDetachStream();
    }
    static MetaOpResult Read(Dlg& dlg, const Ptr<DataStream>& file) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        return PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    }
    // Reads into `back` the stored form of the fixture's graph with the last record of class `kind` renamed
    // to a class no one registered: a record names its class by symbol, and the last occurrence of that
    // symbol is the last such record (the version list before the records names the type too).
    static MetaOpResult ReadWithLastRecordRenamed(Dlg& back, const char* kind) {
        Dlg dlg;
        Build(dlg);
        const Ptr<DataStream> file = Write(dlg);
        std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        const uint64_t known = Symbol(kind).mCrc64;
        const uint64_t unknown = Symbol("NoSuchKind").mCrc64;
        size_t at = bytes.size();
        for (size_t i = 0; i + 8 <= bytes.size(); ++i)
            if (std::memcmp(&bytes[i], &known, 8) == 0) at = i;
        EXPECT_LT(at, bytes.size()) << kind;
        if (at < bytes.size()) std::memcpy(&bytes[at], &unknown, 8);
        return Read(back, DataStreamFactory::CreateMemoryStream(Symbol("damaged.dlog"), bytes.data(), bytes.size()));
    }
};

TEST_F(DlgGraphTest, ClimbsAndParentsResolveThroughNestedChains) {
    Dlg dlg;
    Build(dlg);
    ASSERT_TRUE(dlg.FindChainFirstNode(Id("B2")));
    EXPECT_EQ(dlg.FindChainFirstNode(Id("B2"))->GetID(), Id("A1"));
    EXPECT_EQ(dlg.FindChainFirstNode(Id("C1"))->GetID(), Id("A1"));
    EXPECT_FALSE(dlg.FindChainFirstNode(Id("h")));
    EXPECT_EQ(dlg.FindIDParentObj(Id("c")), Id("A2"));
    EXPECT_TRUE(dlg.FindIDParentObj(Id("h")).IsNull());
    EXPECT_EQ(dlg.FindChainContainingID(Id("B2"))->GetID(), Id("c"));
    EXPECT_EQ(dlg.FindNodeChainEnd(Id("A1")), Id("A3"));
    EXPECT_EQ(dlg.FindChildToID(Id("C1"))->GetID(), Id("p"));
    Ptr<DlgNode> owner;
    Ptr<DlgFolder> folder;
    ASSERT_TRUE(dlg.FindChildOwner(Id("h"), owner, folder));
    EXPECT_FALSE(owner);
    EXPECT_EQ(folder->GetID(), Id("F"));
}

TEST_F(DlgGraphTest, PathsRunFromTheDialogDownAndFailuresLeaveThePathEmpty) {
    Dlg dlg;
    Build(dlg);
    DCArray<DlgObjID> path;
    ASSERT_TRUE(dlg.CollectPathToID(path, Id("B2")));
    EXPECT_EQ(Path(path), Ids({"dlg", "F", "A1", "A2", "c", "B1", "B2"}));
    DCArray<DlgObjID> none;
    EXPECT_FALSE(dlg.CollectPathToID(none, Id("h")));
    EXPECT_EQ(none.GetSize(), 0);
    DCArray<DlgObjID> own;
    ASSERT_TRUE(dlg.CollectPathToID(own, Id("dlg")));
    EXPECT_EQ(own.GetSize(), 1);
}

TEST_F(DlgGraphTest, WalksVisitChildChainsBeforeTheRestOfTheChain) {
    Dlg dlg;
    Build(dlg);
    RecordingWalk walk;
    dlg.IterateNodeChain(Id("A1"), walk);
    EXPECT_EQ(walk.mVisited, Ids({"A1", "A2", "B1", "B2", "C1", "A3"}));

    RecordingWalk all;
    dlg.IterateChain(Id("F"), all);
    EXPECT_EQ(all.mVisited, Ids({"F", "h", "A1", "A2", "c", "B1", "B2", "p", "C1", "A3"}));
    // The depth is the number of child sets around the object visited.
    struct DepthWalk : DlgWalkCallback {
        explicit DepthWalk(const Dlg& d) : mDlg(d) {}
        void Call(const DlgObjID&) override { mDepths.push_back(mDlg.GetDepth()); }
        const Dlg& mDlg;
        std::vector<int> mDepths;
    } depths(dlg);
    dlg.IterateChain(Id("F"), depths);
    EXPECT_EQ(depths.mDepths, (std::vector<int>{0, 1, 1, 1, 2, 2, 2, 2, 2, 1}));
    EXPECT_EQ(dlg.GetDepth(), 0);

    DCArray<Ptr<DlgNode>> nodes;
    dlg.CollectOrderedNodes(nodes, DlgConstants::eNodeChoices);
    ASSERT_EQ(nodes.GetSize(), 1);
    EXPECT_EQ(nodes[0]->GetID(), Id("A2"));
    dlg.CollectOrderedNodes(nodes, 21);
    EXPECT_EQ(nodes.GetSize(), 6);

    // Empty folder slots are skipped by every walk.
    dlg.DeleteFolder(0);
    dlg.CollectOrderedNodes(nodes, 0);
    EXPECT_EQ(nodes.GetSize(), 0);
    DCArray<DlgObjID> path;
    EXPECT_FALSE(dlg.CollectPathToID(path, Id("B2")));
}

// Links a stored dialog may hold that no editor makes: a choice linking to itself, and many choices linking to
// one node whose own choice links back. The search tries each id once: a missing target is refused at once
// with the path as it came, a reachable one is found with no id on its path twice.
TEST_F(DlgGraphTest, PathSearchTriesEachIdOnceThroughLoopsAndSharedLinks) {
    Dlg dlg;
    Build(dlg);
    auto* a2 = static_cast<DlgNodeChoices*>(dlg.FindNode(Id("A2")).get());
    auto* self = new DlgChoice();
    self->mDlgObjID = Id("self");
    self->AssignLink(Id("self"));
    ASSERT_TRUE(a2->mChoices.AddChild(self));
    auto* back = Node<DlgNodeChoices>(dlg, "S", "c", nullptr, true);
    auto* up = new DlgChoice();
    up->mDlgObjID = Id("up");
    up->AssignLink(Id("A1"));
    ASSERT_TRUE(back->mChoices.AddChild(up));
    for (int i = 0; i < 40; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "s%d", i);
        auto* choice = new DlgChoice();
        choice->mDlgObjID = Id(name);
        choice->AssignLink(Id("S"));
        ASSERT_TRUE(a2->mChoices.AddChild(choice));
    }
    dlg.UpdateChildLookupMap();

    DCArray<DlgObjID> none;
    none.Push_Back(Id("kept"));
    EXPECT_FALSE(dlg.CollectPathToID(none, Id("missing")));
    ASSERT_EQ(none.GetSize(), 1);
    EXPECT_EQ(none[0], Id("kept"));

    DCArray<DlgObjID> path;
    ASSERT_TRUE(dlg.CollectPathToID(path, Id("C1")));
    EXPECT_EQ(path[path.GetSize() - 1], Id("C1"));
    std::vector<DlgObjID> seen = Path(path);
    std::sort(seen.begin(), seen.end(), [](const DlgObjID& a, const DlgObjID& b) { return a.mID.mCrc64 < b.mID.mCrc64; });
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// The reader accepts a chain as long as its bytes allow: the walks follow it without a call per node.
TEST_F(DlgGraphTest, AVeryLongChainIsWalkedAndItsPathCollected) {
    constexpr int kNodes = 200000;
    auto nodeID = [](int i) {
        char name[16];
        std::snprintf(name, sizeof(name), "n%d", i);
        return Id(name);
    };
    Dlg dlg;
    dlg.mDlgObjID = Id("dlg");
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), Id("F"), false);
    auto* head = new DlgFolderChild();
    head->mDlgObjID = Id("h");
    head->AssignLink(nodeID(0));
    ASSERT_TRUE(folder->AddChild(head));
    for (int i = 0; i < kNodes; ++i) {
        auto* node = new GraphTestDataNode();
        node->mDlgObjID = nodeID(i);
        node->mPrev = i == 0 ? Id("h") : nodeID(i - 1);
        if (i + 1 < kNodes) node->mNext = nodeID(i + 1);
        if (i == 0) node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
        ASSERT_TRUE(dlg.AddNode(node));
    }
    dlg.UpdateChildLookupMap();
    RecordingWalk all;
    dlg.IterateChain(Id("F"), all);
    ASSERT_EQ(all.mVisited.size(), static_cast<size_t>(kNodes) + 2);
    EXPECT_EQ(all.mVisited.back(), nodeID(kNodes - 1));
    DCArray<DlgObjID> path;
    ASSERT_TRUE(dlg.CollectPathToID(path, nodeID(kNodes - 1)));
    ASSERT_EQ(path.GetSize(), kNodes + 2);
    EXPECT_EQ(path[1], Id("F"));
    EXPECT_EQ(path[kNodes + 1], nodeID(kNodes - 1));
    DCArray<DlgObjID> none;
    EXPECT_FALSE(dlg.CollectPathToID(none, Id("missing")));
    EXPECT_EQ(none.GetSize(), 0);
}

// The dialog's own id is the first stored member, a base that also carries member flag 0x20.
TEST_F(DlgGraphTest, TheDialogsIdBaseIsStoredFirstWithItsFlags) {
    const MetaMemberDescription* first = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription()->mpFirstMember;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->mpName, "Baseclass_DlgObjIDOwner");
    EXPECT_EQ(first->mFlags, 0x30u);
}

TEST_F(DlgGraphTest, LookupsByIdNameAndBetween) {
    Dlg dlg;
    Build(dlg);
    Node(dlg, "A1 twin", "nothing", nullptr, false)->mName = Symbol("A1");
    dlg.AddNodeToLookupMaps(dlg.FindNode(Id("A1 twin")));  // the name list now holds it twice; A1 stays first
    EXPECT_EQ(dlg.FindNode(Symbol("A1"))->GetID(), Id("A1"));
    EXPECT_FALSE(dlg.FindNode(Symbol("missing")));
    EXPECT_EQ(dlg.FindNodeBetween(Id("A3"), Id("A1"), DlgObjID())->GetID(), Id("A3"));
    EXPECT_FALSE(dlg.FindNodeBetween(Id("A3"), Id("A1"), Id("A3")));
    EXPECT_EQ(dlg.FindNodeBetween(Id("B2"), Id("c"), DlgObjID())->GetID(), Id("B2"));
    EXPECT_EQ(dlg.FindChild(Id("c"))->GetID(), Id("c"));
    EXPECT_EQ(dlg.FindObjDesc(Id("h")), MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription());
    EXPECT_EQ(dlg.FindObjDesc(Id("dlg")), MetaClassDescription_Typed<Dlg>::GetMetaClassDescription());
    int index = -1;
    EXPECT_TRUE(dlg.FindFolder(String("F"), &index));
    EXPECT_EQ(index, 0);
}

TEST_F(DlgGraphTest, ChainContextTypeIsDecidedByTheLastActionOrDataNode) {
    Dlg dlg;
    Node(dlg, "action", "h", "data", true);  // class flags 1
    auto* data = new GraphTestDataNode();
    data->mDlgObjID = Id("data");
    data->mPrev = Id("action");
    ASSERT_TRUE(dlg.AddNode(data));
    EXPECT_EQ(dlg.FindNodeChainCCType(Id("action")), DlgConstants::eCCData);
    EXPECT_EQ(dlg.FindNodeChainCCType(Id("data")), DlgConstants::eCCData);
    EXPECT_EQ(dlg.FindChainObjCCType(DlgObjID()), DlgConstants::eCCUnspecified);
}

TEST_F(DlgGraphTest, DamagedLinksStopTheWalks) {
    Dlg dlg;
    Node(dlg, "X", "Y", "Y", false);
    Node(dlg, "Y", "X", "X", false);
    RecordingWalk walk;
    dlg.IterateNodeChain(Id("X"), walk);
    EXPECT_LE(walk.mVisited.size(), 2u);
    EXPECT_FALSE(dlg.FindChainFirstNode(Id("X")));
    EXPECT_FALSE(dlg.FindNodeBetween(Id("missing"), Id("X"), DlgObjID()));
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), Id("F"), false);
    auto* head = new DlgFolderChild();
    head->mDlgObjID = Id("h");
    head->AssignLink(Id("X"));
    ASSERT_TRUE(folder->AddChild(head));
    dlg.UpdateChildLookupMap();
    DCArray<DlgObjID> path;
    EXPECT_FALSE(dlg.CollectPathToID(path, Id("missing")));
    EXPECT_EQ(path.GetSize(), 0);
    RecordingWalk all;
    dlg.IterateChain(Id("F"), all);
    EXPECT_LE(all.mVisited.size(), 4u);
}

TEST_F(DlgGraphTest, AnEmptyDialogIsItsMembersAndTwoZeroCounts) {
    Dlg dlg;
    Ptr<DataStream> file = Write(dlg);
    ASSERT_TRUE(file);
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Dlg members;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&members, MetaClassDescription_Typed<Dlg>::GetMetaClassDescription(),
                                                 nullptr, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(in.GetBytesLeftToRead(), 8u);
    int32_t folders = -1, nodes = -1;
    in.serialize_int32(folders);
    in.serialize_int32(nodes);
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(nodes, 0);

    Dlg back;
    EXPECT_EQ(Read(back, file), eMetaOpResultSuccess);
    EXPECT_EQ(back.mNodes.GetSize(), 0);
    EXPECT_TRUE(back.mNodeIDMap.empty());
}

TEST_F(DlgGraphTest, ARoundTripKeepsOrderKindsAndChildOwners) {
    Dlg dlg;
    Build(dlg);
    Dlg back;
    ASSERT_EQ(Read(back, Write(dlg)), eMetaOpResultSuccess);
    ASSERT_EQ(back.mNodes.GetSize(), dlg.mNodes.GetSize());
    for (int i = 0; i < dlg.mNodes.GetSize(); ++i) {
        EXPECT_EQ(back.mNodes[i]->GetID(), dlg.mNodes[i]->GetID());
        EXPECT_EQ(back.mNodes[i]->GetMetaClassDescription(), dlg.mNodes[i]->GetMetaClassDescription());
    }
    ASSERT_EQ(back.mFolders.GetSize(), 1);
    EXPECT_EQ(back.mFolders[0]->mName, Symbol("F"));
    for (const char* child : {"h", "c", "p"}) {
        Ptr<DlgNode> owner;
        Ptr<DlgFolder> folder;
        EXPECT_TRUE(back.FindChildOwner(Id(child), owner, folder)) << child;
    }
    EXPECT_EQ(back.FindChainFirstNode(Id("B2"))->GetID(), Id("A1"));
    // The preload data is named after the stored name, extension included.
    EXPECT_EQ(back.mPreloadData.GetObjectName(), Symbol("Bridge.dlog.preloadpackagertd"));
}

TEST_F(DlgGraphTest, EmptyFolderSlotsAreNotStored) {
    Dlg dlg;
    dlg.CreateFolder(Symbol("first"), Id("first"), false);
    dlg.CreateFolder(Symbol("second"), Id("second"), false);
    dlg.DeleteFolder(0);
    Dlg back;
    ASSERT_EQ(Read(back, Write(dlg)), eMetaOpResultSuccess);
    ASSERT_EQ(back.mFolders.GetSize(), 1);
    EXPECT_EQ(back.mFolders[0]->GetID(), Id("second"));
}

TEST_F(DlgGraphTest, LoopsAndTwiceReachedNodesFailTheLoad) {
    struct Case {
        const char* name;
        void (*damage)(Dlg&);
    };
    const Case cases[] = {
        {"next cycle", [](Dlg& d) { d.FindNode(Id("A3"))->mNext = Id("A1"); }},
        {"reached twice", [](Dlg& d) { d.FindNode(Id("B2"))->mNext = Id("C1"); }},
        {"detached loop", [](Dlg& d) {
             Node(d, "L1", "L2", "L2", false);
             Node(d, "L2", "L1", "L1", false);
         }},
        {"shared id", [](Dlg& d) { Node(d, "A2", "X", nullptr, false); }},
        {"own next", [](Dlg& d) { Node(d, "S1", "S1", "S1", false); }},
    };
    for (const Case& c : cases) {
        Dlg dlg;
        Build(dlg);
        c.damage(dlg);
        Dlg back;
        EXPECT_EQ(Read(back, Write(dlg)), eMetaOpResultFailure) << c.name;
    }
}

TEST_F(DlgGraphTest, ALongChainAfterTheFixtureLoads) {
    // Enough nodes that the tree check's id table grows and its probes run into one another.
    Dlg dlg;
    Build(dlg);
    dlg.FindNode(Id("A3"))->mNext = Id("n0");
    char id[16], prev[16], next[16];
    for (int i = 0; i < 300; ++i) {
        std::snprintf(id, sizeof id, "n%d", i);
        std::snprintf(prev, sizeof prev, i == 0 ? "A3" : "n%d", i - 1);
        std::snprintf(next, sizeof next, "n%d", i + 1);
        Node(dlg, id, prev, i + 1 < 300 ? next : nullptr, false);
    }
    // A chain nothing links to is a root of its own.
    Node(dlg, "O1", "X", "O2", false);
    Node(dlg, "O2", "O1", nullptr, false);
    Dlg back;
    ASSERT_EQ(Read(back, Write(dlg)), eMetaOpResultSuccess);
    EXPECT_EQ(back.mNodes.GetSize(), dlg.mNodes.GetSize());
    ASSERT_TRUE(back.FindChainFirstNode(Id("n299")));
    EXPECT_EQ(back.FindChainFirstNode(Id("n299"))->GetID(), Id("A1"));

    // The last node linking back into the chain reaches a node twice.
    dlg.FindNode(Id("n299"))->mNext = Id("n150");
    Dlg looped;
    EXPECT_EQ(Read(looped, Write(dlg)), eMetaOpResultFailure);
}

TEST_F(DlgGraphTest, ManyKindsAndSharedNamesRoundTrip) {
    // One chain whose nodes cycle through more kinds than a reader keeps at hand, every third of them
    // named alike: each comes back as its own kind, and the shared name lists its nodes in the order read.
    MetaClassDescription_Typed<DlgNodeWait>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeExit>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeMarker>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeStart>::GetMetaClassDescription();
    MetaClassDescription_Typed<DlgNodeStoryBoard>::GetMetaClassDescription();
    using Maker = DlgNode* (*)(Dlg&, const char*, const char*, const char*);
#define GRAPH_TEST_MAKER(Kind)                                              \
    [](Dlg& d, const char* i, const char* p, const char* n) -> DlgNode* { \
        return Node<Kind>(d, i, p, n, false);                              \
    }
    const Maker makers[] = {GRAPH_TEST_MAKER(DlgNodeWait),   GRAPH_TEST_MAKER(DlgNodeExit),
                            GRAPH_TEST_MAKER(DlgNodeMarker), GRAPH_TEST_MAKER(DlgNodeStart),
                            GRAPH_TEST_MAKER(DlgNodeStoryBoard), GRAPH_TEST_MAKER(DlgNodeCancelChoices)};
#undef GRAPH_TEST_MAKER
    constexpr int kCount = 40;
    Dlg dlg;
    Build(dlg);
    dlg.FindNode(Id("A3"))->mNext = Id("m0");
    const Symbol shared("shared");
    std::vector<DlgObjID> named;
    char id[16], prev[16], next[16];
    for (int i = 0; i < kCount; ++i) {
        std::snprintf(id, sizeof id, "m%d", i);
        std::snprintf(prev, sizeof prev, i == 0 ? "A3" : "m%d", i - 1);
        std::snprintf(next, sizeof next, "m%d", i + 1);
        DlgNode* node = makers[(i * 5) % 6](dlg, id, prev, i + 1 < kCount ? next : nullptr);
        if (i % 3 == 0) {
            node->mName = shared;
            named.push_back(Id(id));
        }
    }
    Dlg back;
    ASSERT_EQ(Read(back, Write(dlg)), eMetaOpResultSuccess);
    ASSERT_EQ(back.mNodes.GetSize(), dlg.mNodes.GetSize());
    for (int i = 0; i < dlg.mNodes.GetSize(); ++i) {
        EXPECT_EQ(back.mNodes[i]->GetID(), dlg.mNodes[i]->GetID());
        EXPECT_EQ(back.mNodes[i]->GetMetaClassDescription(), dlg.mNodes[i]->GetMetaClassDescription()) << i;
    }
    ASSERT_TRUE(back.FindNode(shared));
    EXPECT_EQ(back.FindNode(shared)->GetID(), named.front());
    const Dlg::NodesOfName list = back.GetNodesOfName(shared);
    ASSERT_EQ(list.GetSize(), static_cast<int>(named.size()));
    for (int i = 0; i < list.GetSize(); ++i) EXPECT_EQ(list[i]->GetID(), named[static_cast<size_t>(i)]);
    EXPECT_EQ(back.FindNode(Symbol("m1"))->GetID(), Id("m1"));
}

TEST_F(DlgGraphTest, AnUnknownNodeClassStopsTheLoadAfterTheNodesBefore) {
    Dlg dlg;
    Build(dlg);
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    // Written by hand: the members, no folders, one known node record, then a record of an unknown class.
    Dlg empty;
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&empty, MetaClassDescription_Typed<Dlg>::GetMetaClassDescription(),
                                                 nullptr, &out),
              eMetaOpResultSuccess);
    int32_t folders = 0, nodes = 2;
    out.serialize_int32(folders);
    out.serialize_int32(nodes);
    ASSERT_EQ(WriteHeapObjPtrToBaseAsync<DlgNode>(out, dlg.FindNode(Id("A1")).get()), eMetaOpResultSuccess);
    Symbol unknown("NoSuchNodeKind");
    DlgHeapObjPtrDetail::SerializeIdentity(unknown, out);
    unsigned long long padding = 0;
    out.serialize_uint64(padding);
    Dlg back;
    EXPECT_EQ(Read(back, out.CloseAndDetachStream()), eMetaOpResultFailure);
    EXPECT_EQ(back.mNodes.GetSize(), 1);
}

TEST_F(DlgGraphTest, CountsBeyondTheBytesLeftFailBeforeAllocating) {
    for (int32_t count : {-1, 0x7FFFFFFF}) {
        for (bool nodes : {false, true}) {
            MetaStream out;
            ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
            Dlg empty;
            Meta::MetaOperation_SerializeAsync(&empty, MetaClassDescription_Typed<Dlg>::GetMetaClassDescription(),
                                               nullptr, &out);
            int32_t zero = 0, huge = count;
            out.serialize_int32(nodes ? zero : huge);
            if (nodes) out.serialize_int32(huge);
            Dlg back;
            EXPECT_EQ(Read(back, out.CloseAndDetachStream()), eMetaOpResultFailure) << count << nodes;
            EXPECT_LT(back.mNodes.mCapacity, 100);
            EXPECT_LT(back.mFolders.mCapacity, 100);
        }
    }
}

TEST(DlgNamesTest, PreloadNamesAndTheFolderChildRecord) {
    EXPECT_EQ(Dlg::RDDNameFromDialogName("Bridge.dlog"), String("Bridge.dlog.preloadpackagertd"));
    EXPECT_EQ(Dlg::RDDSymbolFromDialogSymbol(Symbol("Bridge.dlog")).mCrc64, 0x4A4F5630F1334B79ull);
    EXPECT_EQ(Dlg::RDDSymbolFromDialogSymbol(Symbol("Bridge.dlog")), Symbol("Bridge.dlog.preloadpackagertd"));
    EXPECT_EQ(DlgFolderChild().GetClassInfo()->mClassID, 0);
    EXPECT_EQ(DlgFolderChild().GetClassID(), 105);
}

TEST(DlgNamesTest, LiveDialogsAreListedOldestFirst) {
    const int before = Dlg::msDlgList.mCount;
    {
        Dlg a;
        Dlg b;
        EXPECT_EQ(Dlg::msDlgList.mCount, before + 2);
        EXPECT_EQ(Dlg::msDlgList.mpTail, &b);
    }
    EXPECT_EQ(Dlg::msDlgList.mCount, before);
}

}  // namespace

namespace {

TEST_F(DlgGraphTest, TheGameLanguageRepointsPerLanguageDatabases) {
    Dlg perLanguage;
    perLanguage.mName = "Bridge.dlog";
    perLanguage.mFlags.mFlags = Dlg::kPerLanguageDB;
    Dlg embedded;
    embedded.mName = "Hall.dlog";
    Dlg::SetGameLanguage("german");
    EXPECT_EQ(perLanguage.mLangDBHandle.GetObjectName(), Symbol("bridge_german.landb"));
    EXPECT_EQ(embedded.mLangDBHandle.GetObjectName().mCrc64, 0u);
    // The per-language file does not exist: the embedded database answers.
    EXPECT_EQ(perLanguage.GetLangDB(), &perLanguage.mLangDB);
    EXPECT_EQ(Dlg::FindDlgByLanguageDB(embedded.mLangDB), &embedded);
}

TEST_F(DlgGraphTest, FindDlgByIDSkipsDialogsThatAreNotProjectResources) {
    Dlg disabled;
    disabled.mDlgObjID = Id("shared");
    disabled.mName = "Disabled.dlog";
    disabled.mLangDB.mFlags.mFlags = 1;
    Dlg valid;
    valid.mDlgObjID = Id("shared");
    valid.mName = "Valid.dlog";
    EXPECT_EQ(Dlg::FindDlgByID(Id("shared")).GetObjectName(), Symbol("Valid.dlog"));
    EXPECT_EQ(Dlg::FindDlgByID(Id("nobody")).GetObjectName().mCrc64, 0u);
    EXPECT_FALSE(Dlg::IsProjectResource(nullptr));
    EXPECT_FALSE(Dlg::IsProjectResource(&disabled));
}

}  // namespace

namespace {

// The preferences the game language is read from. Like the engine's, they live on the main thread: other
// threads find none.
PropertySet* gGraphTestPreferences = nullptr;
PropertySet* GraphTestPreferences() { return Thread::IsMainThread() ? gGraphTestPreferences : nullptr; }

class DlgPerLanguageTest : public DlgGraphTest {
protected:
    void SetUp() override {
        DlgGraphTest::SetUp();
        mPrefs = Cached("graph_test_prefs.prop");
        gGraphTestPreferences = mPrefs.GetObject();
        EngineProperties::InstallPreferencesGetter(&GraphTestPreferences);
        SetLanguage("german");
    }
    void TearDown() override {
        EngineProperties::InstallPreferencesGetter(nullptr);
        gGraphTestPreferences = nullptr;
        mPrefs = Handle<PropertySet>();
        DlgGraphTest::TearDown();
    }
    void SetLanguage(const char* language) { mPrefs->SetKeyValue<String>(Symbol("Game Language"), String(language)); }

    static MetaOpResult ReadBothPasses(Dlg& dlg, const Ptr<DataStream>& file) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        const MetaOpResult first =
            PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        if (first != eMetaOpResultSuccess) return first;
        return PerformMetaOperation(&dlg, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
    }
    static bool Listed(const LanguageDB& db) {
        for (LanguageDB* it = LanguageDB::msLanguageDBList.mpHead; it != nullptr; it = it->mpNext)
            if (it == &db) return true;
        return false;
    }

    Handle<PropertySet> mPrefs;
};

TEST_F(DlgPerLanguageTest, LoadingPointsTheLockedHandleAtTheGameLanguagesFile) {
    Dlg dlg;
    Build(dlg);
    dlg.mFlags.mFlags = Dlg::kPerLanguageDB;
    Dlg back;
    ASSERT_EQ(ReadBothPasses(back, Write(dlg)), eMetaOpResultSuccess);
    EXPECT_EQ(back.mLangDBHandle.GetObjectName(), Symbol("bridge_german.landb"));
    ASSERT_NE(back.mLangDBHandle.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(back.mLangDBHandle.GetHandleObjectInfo()->mLockCount.load(), 1);
    // The file does not exist: the embedded database answers, but it stays out of the global list.
    EXPECT_EQ(back.GetLangDB(), &back.mLangDB);
    EXPECT_FALSE(Listed(back.mLangDB));

    // A language change re-points the handle; the lock moves with it.
    HandleObjectInfo* german = back.mLangDBHandle.GetHandleObjectInfo();
    HandleBase keep(german);
    Dlg::SetGameLanguage("french");
    EXPECT_EQ(back.mLangDBHandle.GetObjectName(), Symbol("bridge_french.landb"));
    EXPECT_EQ(german->mLockCount.load(), 0);

    // Without the flag the handle stays empty and the embedded database is listed.
    Dlg plain;
    Build(plain);
    Dlg plainBack;
    ASSERT_EQ(ReadBothPasses(plainBack, Write(plain)), eMetaOpResultSuccess);
    EXPECT_TRUE(plainBack.mLangDBHandle.IsEmpty());
    EXPECT_TRUE(Listed(plainBack.mLangDB));
}

TEST_F(DlgPerLanguageTest, OnlyBareNamesNameAPerLanguageDatabase) {
    struct Case {
        const char* dialog;
        const char* language;
    };
    const Case cases[] = {
        {"../up/Bridge.dlog", "german"},
        {"Bridge.dlog", "ger/man"},
        {"Bridge.dlog", "..\\german"},
        {"vhcache:Bridge.dlog", "german"},
        {"Bridge.dlog", "ger\nman"},
    };
    for (const Case& c : cases) {
        SetLanguage(c.language);
        Dlg dlg;
        Build(dlg);
        dlg.mName = c.dialog;
        dlg.mFlags.mFlags = Dlg::kPerLanguageDB;
        Dlg back;
        EXPECT_EQ(ReadBothPasses(back, Write(dlg)), eMetaOpResultSuccess) << c.dialog << " " << c.language;
        EXPECT_TRUE(back.mLangDBHandle.IsEmpty()) << c.dialog << " " << c.language;
        EXPECT_EQ(back.GetLangDB(), &back.mLangDB);
    }
}

TEST_F(DlgPerLanguageTest, AWorkerThatLoadsReadsTheLanguageOnTheMainThread) {
    Dlg dlg;
    Build(dlg);
    dlg.mFlags.mFlags = Dlg::kPerLanguageDB;
    Ptr<DataStream> file = Write(dlg);
    Dlg back;
    std::atomic<bool> done{false};
    MetaOpResult result = eMetaOpResultFailure;
    std::thread loader([&] {
        result = Read(back, file);
        done = true;
    });
    // The worker's language read waits for the main loop.
    while (!done) MainThreadActions::UpdateMainQueue(6);
    loader.join();
    EXPECT_EQ(result, eMetaOpResultSuccess);
    EXPECT_EQ(back.mLangDBHandle.GetObjectName(), Symbol("bridge_german.landb"));
}

TEST_F(DlgGraphTest, AFolderThatFailsToReadFailsTheLoad) {
    // Renamed, the folder child's record cannot be read by the folder's child set.
    Dlg back;
    EXPECT_EQ(ReadWithLastRecordRenamed(back, "DlgFolderChild"), eMetaOpResultFailure);
    // The load stopped at the folder: no node was read.
    EXPECT_EQ(back.mNodes.GetSize(), 0);
}

TEST_F(DlgGraphTest, ANodeThatFailsToReadLeavesTheNodesBeforeItFound) {
    // The last record of the fixture's plain node kind is C1's, the last node.
    Dlg back;
    EXPECT_EQ(ReadWithLastRecordRenamed(back, "DlgNodeCancelChoices"), eMetaOpResultFailure);
    // The nodes read before it stay, each found by its id and by its name.
    ASSERT_EQ(back.mNodes.GetSize(), 5);
    EXPECT_EQ(back.mNodeIDMap.size(), 5u);
    for (const char* id : {"A1", "A2", "A3", "B1", "B2"}) {
        EXPECT_TRUE(back.FindNode(Id(id))) << id;
        EXPECT_TRUE(back.FindNode(Symbol(id))) << id;
    }
    EXPECT_FALSE(back.FindNode(Id("C1")));
}

TEST_F(DlgGraphTest, TheDebugWalkChangesNothing) {
    Dlg dlg;
    Build(dlg);
    struct DebugWalk : DlgWalkCallback {
        explicit DebugWalk(const Dlg& d) : mDlg(d) {}
        void Call(const DlgObjID& id) override {
            mDlg.CBDebugOutput(id);
            ++mCalls;
        }
        const Dlg& mDlg;
        int mCalls = 0;
    } walk(dlg);
    dlg.IterateChain(Id("F"), walk);
    EXPECT_EQ(walk.mCalls, 10);
    EXPECT_EQ(dlg.mNodes.GetSize(), 6);
}

}  // namespace
