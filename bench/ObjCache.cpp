// The object cache manager's per-frame incremental step over caches of 10,000 and 100,000 records. The
// step is bounded (32 visits, two sorts of at most 64 entries, at most 32 candidates examined), so its cost
// must not grow with the cache: the larger cache is the "engine" row and the smaller its baseline, and the
// goal is a ratio near 1. BM_PartialWalk shows the share of the handle cache's partial walk alone (32
// visits of a visitor that only reads the flags), which meets cold records and tree nodes in the larger
// cache.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reflection/MetaClassDescription_Typed.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct BenchCachedObject {
    static constexpr char kMetaTypeName[] = "ObjCacheBenchObject";
    int mValue = 0;
};

// Plenty of free heap: the steps collect, sort and trim candidates without unloading, the steady state
// of a game that is within its budget.
class PlentifulFigures : public ObjCacheMemoryFigures {
public:
    uint64_t GetHeapSize() override { return 1ull << 32; }
    uint64_t GetHeapAllocated() override { return 1ull << 20; }
    uint64_t GetVramSize() override { return 0; }
    uint64_t GetVramAllocated() override { return 0; }
    int PollLowMemoryWarnings() override { return 0; }
};

void BM_IncrementalStep(benchmark::State& state) {
    const int records = int(state.range(0));
    HandleObjectInfoCache::Create();
    PlentifulFigures figures;
    auto* manager = new ObjCacheMgr(&figures);
    const MetaClassDescription* type = MetaClassDescription_Typed<BenchCachedObject>::GetMetaClassDescription();
    HandleObjectInfo::smCurrentFrame = 1000;
    for (int i = 0; i < records; ++i) {
        std::string name = "bench_object_" + std::to_string(i) + ".prop";
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), new BenchCachedObject(), type);
        handle.GetHandleObjectInfo()->mLastUsedFrame = i % 900;
    }
    // Warm up to the steady state: the candidate list full and trimming.
    for (int i = 0; i < 200; ++i) manager->_IncrementalManageMemory(manager->GetHeapState());

    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->_IncrementalManageMemory(manager->GetHeapState()));
    }
    state.SetItemsProcessed(state.iterations());
    delete manager;
    HandleObjectInfoCache::Destroy();
}
BENCHMARK(BM_IncrementalStep)->Arg(10000)->Arg(100000);

int VisitThirtyTwo(HandleObjectInfo* info, void* data) {
    int& left = *static_cast<int*>(data);
    benchmark::DoNotOptimize(info->mFlags.load(std::memory_order_relaxed));
    return --left <= 0 ? HandleObjectInfoCache::eVisitStop : HandleObjectInfoCache::eVisitContinue;
}

void BM_PartialWalk(benchmark::State& state) {
    const int records = int(state.range(0));
    HandleObjectInfoCache::Create();
    PlentifulFigures figures;
    auto* manager = new ObjCacheMgr(&figures);
    const MetaClassDescription* type = MetaClassDescription_Typed<BenchCachedObject>::GetMetaClassDescription();
    for (int i = 0; i < records; ++i) {
        std::string name = "bench_object_" + std::to_string(i) + ".prop";
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), new BenchCachedObject(), type);
    }
    HandleObjectInfoCache::VisitSomeState walk;
    for (auto _ : state) {
        int left = 32;
        if (HandleObjectInfoCache::smSingleton->VisitSomeCachedObjects(&walk, &VisitThirtyTwo, &left)) {
            walk = HandleObjectInfoCache::VisitSomeState();
        }
    }
    delete manager;
    HandleObjectInfoCache::Destroy();
}
BENCHMARK(BM_PartialWalk)->Arg(10000)->Arg(100000);

}  // namespace

VH_BENCH_RATIO("BM_IncrementalStep/100000", "BM_IncrementalStep/10000", 0.8);
