// One frame of an executor whose 100 dialogs wait at a node in progress (UpdateInstances), beside 100 empty
// periodic calls (Periodic::CallAll over objects that do nothing) in the same run. Goals: at least 0.05x the
// empty calls (at most 20 times the cost of doing nothing per dialog), and no heap block taken per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dialog/Dlg.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/runtime/DlgExecutor.h"
#include "dialog/runtime/DlgNodeInstance.h"
#include "foundation/Periodic.h"
#include "reflection/MetaDefaultOperations.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDialogs = 100;

// A node whose instance stays in progress: the dialog waits at it every frame.
class BenchWaitingInstance : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int Update() override {
        VisitSelfOnce();
        return mStatus = eRunning;
    }
};

class BenchWaitingNode : public DlgNodeText {
public:
    Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) override {
        return DlgMakeNodeInstance<BenchWaitingInstance>(this, context, dlg);
    }
};

struct BenchDialogs {
    Handle<Dlg> mDlg;
    PropertySet mState;
    UID::Generator mGenerator;
};

BenchDialogs& Setup() {
    static BenchDialogs* world = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        auto* made = new BenchDialogs();
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        made->mDlg = Handle<Dlg>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_executor.dlog"), ResourceAddress::kCache), type->New(), type));
        auto* node = new BenchWaitingNode();
        node->mDlgObjID = DlgObjID("wait");
        made->mDlg->AddNode(node);
        return made;
    }();
    return *world;
}

void BM_UpdateInstancesWaiting(benchmark::State& state) {
    BenchDialogs& world = Setup();
    DlgExecutor executor;
    executor.SetFlags(DlgExecutor::eExecTopLevel | DlgExecutor::eExecFollowJumps);
    for (int i = 0; i < kDialogs; ++i) {
        Ptr<DlgContext> context(new DlgContext(world.mDlg, DlgContext::eModeRun, &world.mGenerator, &world.mState));
        executor.RunDlg(context, DlgObjID("wait"), false, false);
    }
    executor.UpdateInstances();  // the first frame starts the nodes and sizes the walk's lists
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        executor.UpdateInstances();
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    if (executor.GetNumInstances() != kDialogs) state.SkipWithError("a waiting dialog ended");
    state.SetItemsProcessed(state.iterations() * kDialogs);
}
BENCHMARK(BM_UpdateInstancesWaiting);

class BenchEmptyPeriodic : public Periodic {
public:
    void PeriodicCall() override { benchmark::ClobberMemory(); }
};

void BM_EmptyPeriodicCalls(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchEmptyPeriodic>> objects;
    for (int i = 0; i < kDialogs; ++i) objects.push_back(std::make_unique<BenchEmptyPeriodic>());
    for (auto _ : state) Periodic::CallAll();
    state.SetItemsProcessed(state.iterations() * kDialogs);
}
BENCHMARK(BM_EmptyPeriodicCalls);

VH_BENCH_RATIO("BM_UpdateInstancesWaiting", "BM_EmptyPeriodicCalls", 0.05);
VH_BENCH_LIMIT("BM_UpdateInstancesWaiting", "heap_allocs_per_frame", 0);

}  // namespace
