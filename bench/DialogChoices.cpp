// One frame of the dialog manager (PeriodicCall) while 100 dialogs wait at a wait node (a time condition
// far off) with 4 choices on offer each, beside 100 empty periodic calls (Periodic::CallAll over objects
// that do nothing) in the same run. Goals: at least 0.05x the empty calls, and no heap block taken per
// frame. A second row offers 8 choices once per iteration and reports what that costs: heap blocks, node
// and child instances made (each a copy of the run's context) and the script heap's growth.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <memory>
#include <vector>

#include "dialog/Dlg.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgUtils.h"
#include "dialog/runtime/DlgManager.h"
#include "dialog/runtime/DlgNodeInstanceChoices.h"
#include "foundation/Periodic.h"
#include "reflection/MetaDefaultOperations.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDialogs = 100;

struct BenchChoicesWorld {
    Handle<Dlg> mDlg;
};

DlgChoice* BenchAddChoice(DlgNodeChoices* node, const char* id, bool input) {
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID(id);
    choice->AssignLink(DlgObjID("go"));
    if (input) choice->AddCondition(new DlgConditionInput());
    node->mChoices.AddChild(choice);
    return choice;
}

template <class Kind>
Kind* BenchAddNode(Dlg& dlg, const char* id) {
    auto* node = new Kind();
    node->mDlgObjID = DlgObjID(id);
    dlg.AddNode(node);
    return node;
}

// start -> menu (4 choices, each leading to the logic node "go") -> wait (a time condition of a million
// seconds); "menu8" offers 8 choices on its own.
BenchChoicesWorld& Setup() {
    static BenchChoicesWorld* world = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Blowfish::Initialize();
        ScriptManager::Initialize(false, false);
        DlgUtils::Dialog20SetEnabled(true);
        DlgManager::Initialize();
        auto* made = new BenchChoicesWorld();
        const MetaClassDescription* type = MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
        made->mDlg = Handle<Dlg>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench_choices.dlog"), ResourceAddress::kCache), type->New(), type));
        Dlg& dlg = *made->mDlg;
        auto* start = BenchAddNode<DlgNodeStart>(dlg, "start");
        auto* menu = BenchAddNode<DlgNodeChoices>(dlg, "menu");
        auto* wait = BenchAddNode<DlgNodeWait>(dlg, "wait");
        auto* time = new DlgConditionTime();
        time->mSeconds = 1.0e6f;
        wait->AddCondition(time);
        BenchAddNode<DlgNodeLogic>(dlg, "go");
        start->mNext = menu->GetID();
        menu->mNext = wait->GetID();
        const char* ids[] = {"a", "b", "c", "d"};
        for (const char* id : ids) BenchAddChoice(menu, id, true);
        auto* menu8 = BenchAddNode<DlgNodeChoices>(dlg, "menu8");
        const char* ids8[] = {"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8"};
        for (const char* id : ids8) BenchAddChoice(menu8, id, true);
        dlg.UpdateChildLookupMap();
        return made;
    }();
    return *world;
}

void BM_ManagerPeriodicCallWaiting(benchmark::State& state) {
    BenchChoicesWorld& world = Setup();
    DlgManager* manager = DlgManager::GetManager();
    if (manager == nullptr) {
        state.SkipWithError("no dialog manager");
        return;
    }
    for (int i = 0; i < kDialogs; ++i) {
        Ptr<DlgContext> context(new DlgContext(world.mDlg, DlgContext::eModeRun, nullptr, nullptr));
        manager->RunDlg(context, DlgObjID("start"), true, false);
    }
    manager->PeriodicCall();  // the first frame sizes the walks' lists
    int offered = 0;
    for (const Ptr<DlgInstance>& instance : manager->mInstances) {
        DlgNodeInstanceChoices::ChoiceArray choices;
        DlgNodeInstanceChoices::GetActiveChoices(Ptr<DlgContext>(instance), choices);
        offered += choices.GetSize();
    }
    if (offered != 4 * kDialogs) state.SkipWithError("the choices are not on offer");
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        manager->PeriodicCall();
        benchmark::ClobberMemory();
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    if (manager->GetNumInstances() != kDialogs) state.SkipWithError("a waiting dialog ended");
    state.SetItemsProcessed(state.iterations() * kDialogs);
    manager->RemoveAll();
}
BENCHMARK(BM_ManagerPeriodicCallWaiting);

class BenchChoicesEmptyPeriodic : public Periodic {
public:
    void PeriodicCall() override { benchmark::ClobberMemory(); }
};

void BM_EmptyPeriodicCalls(benchmark::State& state) {
    // The manager is a periodic object too: it is left out of this row by pausing nothing but counting
    // only these objects' calls (its own frame is empty while no dialog runs).
    Setup();
    std::vector<std::unique_ptr<BenchChoicesEmptyPeriodic>> objects;
    for (int i = 0; i < kDialogs; ++i) objects.push_back(std::make_unique<BenchChoicesEmptyPeriodic>());
    for (auto _ : state) Periodic::CallAll();
    state.SetItemsProcessed(state.iterations() * kDialogs);
}
BENCHMARK(BM_EmptyPeriodicCalls);

VH_BENCH_RATIO("BM_ManagerPeriodicCallWaiting", "BM_EmptyPeriodicCalls", 0.05);
VH_BENCH_LIMIT("BM_ManagerPeriodicCallWaiting", "heap_allocs_per_frame", 0);

// Counting makers in front of the runtime's: every node or child instance is a copy of the run's context.
DlgRuntime::NodeInstanceMaker sBenchNodeMakers[DlgConstants::kMaxNodeTypes];
DlgRuntime::ChildInstanceMaker sBenchChildMakers[DlgRuntime::kMaxChildTypes];
int64_t sBenchNodeInstances = 0;
int64_t sBenchChildInstances = 0;

template <int I>
Ptr<DlgNodeInstance> BenchCountNode(DlgNode* node, Ptr<DlgContext> context, Handle<Dlg> dlg) {
    ++sBenchNodeInstances;
    return sBenchNodeMakers[I](node, context, dlg);
}
template <int I>
Ptr<DlgChildInstance> BenchCountChild(DlgChild* child, Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                      DlgObjID id) {
    ++sBenchChildInstances;
    return sBenchChildMakers[I](child, context, dlg, node, id);
}

template <int... I>
void BenchInstallCountingMakers(std::integer_sequence<int, I...>) {
    ((sBenchNodeMakers[I] = DlgRuntime::sNodeInstanceMakers[I],
      DlgRuntime::sNodeInstanceMakers[I] = sBenchNodeMakers[I] != nullptr ? &BenchCountNode<I> : nullptr),
     ...);
}
template <int... I>
void BenchInstallCountingChildMakers(std::integer_sequence<int, I...>) {
    ((sBenchChildMakers[I] = DlgRuntime::sChildInstanceMakers[I],
      DlgRuntime::sChildInstanceMakers[I] = sBenchChildMakers[I] != nullptr ? &BenchCountChild<I> : nullptr),
     ...);
}

void BM_ActivateEightChoices(benchmark::State& state) {
    BenchChoicesWorld& world = Setup();
    static const bool counting = [] {
        BenchInstallCountingMakers(std::make_integer_sequence<int, DlgConstants::kMaxNodeTypes>());
        BenchInstallCountingChildMakers(std::make_integer_sequence<int, DlgRuntime::kMaxChildTypes>());
        return true;
    }();
    (void)counting;
    DlgNode* menu = world.mDlg->FindNode(DlgObjID("menu8")).get();
    lua_State* L = ScriptManager::GetState();
    Ptr<DlgContext> run(new DlgContext(world.mDlg, DlgContext::eModeRun, nullptr, nullptr));
    sBenchNodeInstances = sBenchChildInstances = 0;
    const int64_t before = vhbench::gHeapBlocks.load();
    const int luaBefore = lua_gc(L, LUA_GCCOUNT, 0);
    int offered = 0;
    for (auto _ : state) {
        Ptr<DlgNodeInstance> instance = menu->CreateInstance(run, Handle<Dlg>());
        instance->Update();
        DlgNodeInstanceChoices::ChoiceArray choices;
        DlgNodeInstanceChoices::GetActiveChoices(run, choices);
        offered = choices.GetSize();
        DlgNodeInstanceChoices::OnInstanceEnding(run);
    }
    const double n = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["heap_allocs_per_activation"] = double(vhbench::gHeapBlocks.load() - before) / n;
    state.counters["node_instances_per_activation"] = double(sBenchNodeInstances) / n;
    state.counters["child_instances_per_activation"] = double(sBenchChildInstances) / n;
    state.counters["lua_kb_growth"] = double(lua_gc(L, LUA_GCCOUNT, 0) - luaBefore);
    if (offered != 8) state.SkipWithError("the eight choices are not offered");
}
BENCHMARK(BM_ActivateEightChoices);

}  // namespace
