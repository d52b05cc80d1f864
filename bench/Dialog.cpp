// A generated dialog graph of 2,000 nodes in 6 folders, 100 of them choices nodes with 3 choices each (300
// choices, each heading a chain of 6 nodes): loading its stored form (both passes, and freeing it again)
// beside reading the same bytes through the meta stream alone, one stored word at a time (the goal: loading
// at least half as fast), and beside its floor (those words read and one object of each stored class made
// and freed; the goal: at least 0.7x); finding a node by id beside a linear scan of the nodes (the goal: at
// least 20 times as fast); and the path from the dialog down to a node deep in a choice chain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/MetaInitialize.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodePlaying.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kFolders = 6;
constexpr int kChoicesNodes = 100;
constexpr int kChoicesPerNode = 3;
constexpr int kChoiceChainLength = 6;
constexpr int kPlainTopNodes = 2000 - kChoicesNodes - kChoicesNodes * kChoicesPerNode * kChoiceChainLength;

// The id of the text the format makes of two numbers.
DlgObjID BenchID(const char* format, int a, int b = 0) {
    char text[32];
    std::snprintf(text, sizeof(text), format, a, b);
    return DlgObjID(text);
}

void Setup() {
    static const bool once = [] {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        Meta::Initialize2();
        MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeChoices>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoice>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPre>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgChoicesChildPost>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeScript>::GetMetaClassDescription();
        MetaClassDescription_Typed<DlgNodeWait>::GetMetaClassDescription();
        return true;
    }();
    (void)once;
}

// Links `node` into a chain: after `prev` (a child heading the chain when `first`).
void Link(DlgNode* node, const DlgObjID& id, const DlgObjID& prev, const DlgObjID& next, bool first) {
    node->mDlgObjID = id;
    node->mName = Symbol(id.mID);
    node->mPrev = prev;
    if (!next.IsNull()) node->mNext = next;
    if (first) node->mFlags.mFlags = DlgNode::kPrevIsChainHead;
}

// The graph: folder f heads one top-level chain "t<f>.<i>" of plain and choices nodes; choice "c<k>" heads
// the chain "k<k>.0" .. "k<k>.5".
struct BenchGraph {
    Dlg mDlg;
    std::vector<uint8_t> mBytes;
    std::vector<DlgObjID> mProbes;
    DlgObjID mDeepest;

    BenchGraph() {
        Setup();
        mDlg.mName = "Generated.dlog";
        const int topPerFolder = (kPlainTopNodes + kChoicesNodes) / kFolders;
        int choicesLeft = kChoicesNodes;
        int plainLeft = kPlainTopNodes;
        int choice = 0;
        for (int f = 0; f < kFolders; ++f) {
            Ptr<DlgFolder> folder = mDlg.CreateFolder(BenchID("folder%d", f).mID, BenchID("F%d", f), false);
            auto* head = new DlgFolderChild();
            head->mDlgObjID = BenchID("h%d", f);
            folder->AddChild(head);
            const int count = f + 1 == kFolders ? choicesLeft + plainLeft : topPerFolder;
            auto top = [f](int i) { return BenchID("t%d.%d", f, i); };
            head->AssignLink(top(0));
            for (int i = 0; i < count; ++i) {
                const DlgObjID prev = i == 0 ? head->GetID() : top(i - 1);
                const DlgObjID next = i + 1 < count ? top(i + 1) : DlgObjID();
                // Every other node is a choices node while they last.
                if ((i % 2 == 1 && choicesLeft > 0) || plainLeft == 0) {
                    --choicesLeft;
                    auto* node = new DlgNodeChoices();
                    Link(node, top(i), prev, next, i == 0);
                    for (int c = 0; c < kChoicesPerNode; ++c, ++choice) {
                        auto* child = new DlgChoice();
                        child->mDlgObjID = BenchID("c%d", choice);
                        auto chain = [choice](int k) { return BenchID("k%d.%d", choice, k); };
                        child->AssignLink(chain(0));
                        node->mChoices.AddChild(child);
                        for (int k = 0; k < kChoiceChainLength; ++k) {
                            auto* link = new DlgNodeWait();
                            Link(link, chain(k), k == 0 ? child->GetID() : chain(k - 1),
                                 k + 1 < kChoiceChainLength ? chain(k + 1) : DlgObjID(), k == 0);
                            mDlg.AddNode(link);
                            mDeepest = chain(k);
                        }
                    }
                    mDlg.AddNode(node);
                } else {
                    --plainLeft;
                    auto* node = new DlgNodeScript();
                    Link(node, top(i), prev, next, i == 0);
                    mDlg.AddNode(node);
                }
            }
        }
        mDlg.UpdateChildLookupMap();
        for (int i = 0; i < 4096; ++i) mProbes.push_back(mDlg.mNodes[(i * 7919) % mDlg.mNodes.GetSize()]->GetID());

        MetaStream out;
        out.AttachToTempStream(ResourceAddress(), MetaStreamParams());
        PerformMetaOperation(&mDlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        Ptr<DataStream> file = out.CloseAndDetachStream();
        mBytes.resize(static_cast<size_t>(file->GetSize()));
        DataStreamOp op;
        op.mpBuffer = mBytes.data();
        op.mSize = static_cast<uint32_t>(mBytes.size());
        file->Read(op);
    }
};

// The class of every object a reader of the stored graph makes: each folder and its children, each node
// and the children of its child set.
std::vector<const MetaClassDescription*> StoredClasses(const Dlg& dlg) {
    std::vector<const MetaClassDescription*> classes;
    auto children = [&classes](const DlgChildSet& set) {
        for (int c = 0; c < set.GetNumChildren(); ++c) classes.push_back(set.GetChild(c)->GetMetaClassDescription());
    };
    for (int f = 0; f < dlg.mFolders.GetSize(); ++f) {
        if (!dlg.mFolders[f]) continue;
        classes.push_back(dlg.mFolders[f]->GetMetaClassDescription());
        children(*dlg.mFolders[f]);
    }
    for (int n = 0; n < dlg.mNodes.GetSize(); ++n) {
        classes.push_back(dlg.mNodes[n]->GetMetaClassDescription());
        if (Ptr<DlgChildSet> set = dlg.mNodes[n]->GetPrimaryChildSet()) children(*set);
    }
    return classes;
}

BenchGraph& Graph() {
    static BenchGraph graph;
    return graph;
}

void BM_DlgLoad2000Nodes(benchmark::State& state) {
    BenchGraph& graph = Graph();
    for (auto _ : state) {
        MetaStream in;
        in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench.dlog"), graph.mBytes.data(), graph.mBytes.size()),
                  eMetaStream_Read, MetaStreamParams{});
        auto dlg = std::make_unique<Dlg>();
        const MetaOpResult result =
            PerformMetaOperation(dlg.get(), eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        if (result != eMetaOpResultSuccess || dlg->mNodes.GetSize() != graph.mDlg.mNodes.GetSize()) {
            state.SkipWithError("the generated dialog did not load");
            break;
        }
        if (PerformMetaOperation(dlg.get(), eMetaOpSerializeMain, nullptr, &in) != eMetaOpResultSuccess) {
            state.SkipWithError("the generated dialog's main pass failed");
            break;
        }
        benchmark::DoNotOptimize(dlg->mNodes.GetSize());
        // A loaded dialog is freed again in the end: its teardown is part of the cost.
        dlg.reset();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * graph.mBytes.size()));
}
BENCHMARK(BM_DlgLoad2000Nodes)->UseRealTime();

// The stored bytes through a meta stream attached as the load attaches it, one 32-bit word per call; their sum.
uint32_t ReadStoredWords(BenchGraph& graph) {
    MetaStream in;
    in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench.dlog"), graph.mBytes.data(), graph.mBytes.size()),
              eMetaStream_Read, MetaStreamParams{});
    uint32_t sum = 0;
    while (in.GetBytesLeftToRead() >= 4) {
        uint32_t word = 0;
        in.serialize_uint32(word);
        sum += word;
    }
    return sum;
}

// The baseline: the same stream attached the same way and its bytes read through the meta stream alone, one
// stored 32-bit word per call, building nothing.
void BM_BaselineMetaStreamReadSameBytes(benchmark::State& state) {
    BenchGraph& graph = Graph();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadStoredWords(graph));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * graph.mBytes.size()));
}
BENCHMARK(BM_BaselineMetaStreamReadSameBytes)->UseRealTime();

// The floor of the load: the least work any reader of the stored form does. It reads every stored word as
// the baseline does, and makes and frees one object of the class of each stored folder, node and child, as
// any reader must make them; it links, checks and enters in lookups nothing.
void BM_FloorReadWordsAndMakeObjects(benchmark::State& state) {
    BenchGraph& graph = Graph();
    const std::vector<const MetaClassDescription*> classes = StoredClasses(graph.mDlg);
    std::vector<void*> objects(classes.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReadStoredWords(graph));
        for (size_t i = 0; i < classes.size(); ++i) objects[i] = classes[i]->New();
        benchmark::DoNotOptimize(objects.data());
        for (size_t i = 0; i < classes.size(); ++i) classes[i]->Delete(objects[i]);
    }
    state.counters["objects"] = static_cast<double>(classes.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * graph.mBytes.size()));
}
BENCHMARK(BM_FloorReadWordsAndMakeObjects)->UseRealTime();

void BM_DlgFindNodeByID(benchmark::State& state) {
    BenchGraph& graph = Graph();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(graph.mDlg.FindNode(graph.mProbes[i]).get());
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_DlgFindNodeByID);

// The baseline: a linear scan of the dialog's nodes for the same ids.
void BM_BaselineLinearScanByID(benchmark::State& state) {
    BenchGraph& graph = Graph();
    size_t i = 0;
    for (auto _ : state) {
        const DlgObjID& wanted = graph.mProbes[i];
        DlgNode* found = nullptr;
        for (int n = 0; n < graph.mDlg.mNodes.GetSize(); ++n) {
            if (graph.mDlg.mNodes[n]->GetID() == wanted) {
                found = graph.mDlg.mNodes[n].get();
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_BaselineLinearScanByID);

void BM_DlgCollectPathToDeepestNode(benchmark::State& state) {
    BenchGraph& graph = Graph();
    for (auto _ : state) {
        DCArray<DlgObjID> path;
        const bool found = graph.mDlg.CollectPathToID(path, graph.mDeepest);
        if (!found) {
            state.SkipWithError("no path to the deepest node");
            break;
        }
        benchmark::DoNotOptimize(path.GetSize());
    }
}
BENCHMARK(BM_DlgCollectPathToDeepestNode);

VH_BENCH_RATIO("BM_DlgLoad2000Nodes/real_time", "BM_BaselineMetaStreamReadSameBytes/real_time", 0.5);
VH_BENCH_RATIO("BM_DlgLoad2000Nodes/real_time", "BM_FloorReadWordsAndMakeObjects/real_time", 0.7);
VH_BENCH_RATIO("BM_DlgFindNodeByID", "BM_BaselineLinearScanByID", 20.0);

}  // namespace
