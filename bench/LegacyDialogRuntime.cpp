// The legacy dialog runtime: the runtime state of 10,000 element instances (GetProps inside one frame's
// state scope, each set made beforehand) beside looking up the same child sets by symbols computed once (the
// goal: at least 0.5 times as fast); the manager's per-frame call with eight idle dialog instances
// (reported).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/SaveLoadManager.h"
#include "legacydialog/DialogInstance.h"
#include "legacydialog/DialogItemInstance.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kInstances = 10000;

void Setup() {
    static const bool once = [] {
        vhbench::StartHeapsAndStoredForms();
        Meta::MetaEquivalence_InitializeIntrinsics();
        vhbench::StartHandleCache();
        static ObjCacheMgr cache;
        ObjCacheMgr::spGlobalObjCache = &cache;
        DialogResource::Initialize();
        return true;
    }();
    (void)once;
}

// A resource with 10,000 solo items of unique ids and an instance of each whose state exists.
struct Items {
    DialogResource mResource;
    // Side by side: the lookup is measured, not where the instances lie in memory.
    std::vector<DialogItemInstance> mInstances;
    std::vector<Symbol> mKeys;
    Items() {
        Setup();
        mInstances.reserve(kInstances);
        for (int i = 0; i < kInstances; ++i) {
            Ptr<DialogItem> item;
            mResource.AddRes<DialogItem>(&item);  // unnamed: naming 10,000 items would dominate the set-up
            item->mUID = static_cast<uint32_t>(5000 + i);
            mInstances.emplace_back(item, String(), -1, 0);
            mInstances.back().GetProps()->SetKeyValue<bool>(DialogItem::VisitedSymbol(), true);
            mKeys.push_back(Symbol(mInstances.back().mName));
        }
    }
};

Items& TheItems() {
    static Items items;
    return items;
}

// As inside the manager's frame, where element instances run: the state set is looked up once per frame.
void BM_LegacyElementGetProps10000(benchmark::State& state) {
    Items& items = TheItems();
    for (auto _ : state) {
        const DialogManager::StateScope frame;
        for (auto& instance : items.mInstances) benchmark::DoNotOptimize(instance.GetProps());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kInstances);
}
BENCHMARK(BM_LegacyElementGetProps10000)->UseRealTime();

void BM_BaselineChildSetBySymbol10000(benchmark::State& state) {
    Items& items = TheItems();
    Handle<PropertySet> runtime = DialogManager::msDialogManager.GetAllDlgState();
    PropertySet* set = runtime.GetObject();
    for (auto _ : state) {
        for (const Symbol& key : items.mKeys)
            benchmark::DoNotOptimize(set->GetKeyValuePtr<PropertySet>(key, PropertySet::eSearchOwn));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kInstances);
}
BENCHMARK(BM_BaselineChildSetBySymbol10000)->UseRealTime();

VH_BENCH_RATIO("BM_LegacyElementGetProps10000/real_time", "BM_BaselineChildSetBySymbol10000/real_time", 0.5);

// Eight dialog instances whose start branches wait for a choice.
void BM_LegacyDialogPeriodicCallEightIdle(benchmark::State& state) {
    Setup();
    auto* resource = new DialogResource();
    Handle<DialogResource> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("bench_runtime.dlg")), resource,
        MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription()));
    Ptr<DialogDialog> talk = resource->AddDialog();
    talk->mName = "Talk";
    talk->GetStartBranch()->AddNewItem();  // a choice to wait on
    DialogManager& manager = DialogManager::msDialogManager;
    for (int i = 0; i < 8; ++i) {
        DialogInstance* instance = new DialogInstance(handle, nullptr);
        const int id = manager.GenerateNextInstanceID();
        instance->mInstanceID = DialogInstance::InstanceID(id);
        manager.mInstances[id] = instance;
        instance->RunDialog(String("Talk"), String());
    }
    for (auto _ : state) manager.PeriodicCall();
    state.counters["instances"] = static_cast<double>(manager.mInstances.size());
    manager.DeleteAll();
}
BENCHMARK(BM_LegacyDialogPeriodicCallEightIdle)->UseRealTime();

}  // namespace VH_BENCH_UNIT
