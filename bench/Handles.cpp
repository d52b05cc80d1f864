// Handles and the handle object cache, each beside a baseline in the same run: the dereference of a loaded
// handle against one acquire load of a std::atomic<void*> (the least any shared pointer read costs), a
// handle copy against a copy that moves one atomic count, and RetrieveObject over 100,000 records on 1 and
// 8 threads.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "reflection/MetaDescribe.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct BenchThing {
    static constexpr auto kMetaTypeName = MetaName{"BenchHandleThing"};
    int32_t mValue = 0;
};

const MetaClassDescription* ThingType() {
    return MetaClassDescription_Typed<BenchThing>::GetMetaClassDescription();
}

constexpr int kRecords = 100000;

// The cache with 100,000 bare-name records and one loaded in-memory object, made once.
struct World {
    World() {
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        for (int i = 0; i < kRecords; ++i) {
            names.push_back(Symbol(("bench_record_" + std::to_string(i) + ".thing").c_str()));
            held.push_back(HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(names.back()), ThingType()));
        }
        loaded = HandleObjectInfoCache::smSingleton->AddUnbackedObject(&thing, ThingType(), true, Symbol("bench.thing"));
    }
    std::vector<Symbol> names;
    std::vector<HandleBase> held;
    BenchThing thing;
    Handle<BenchThing> loaded;
};

World& GetWorld() {
    static World* world = new World;
    return *world;
}

void BM_HandleDereference(benchmark::State& state) {
    Handle<BenchThing> handle = GetWorld().loaded;
    for (auto _ : state) {
        benchmark::DoNotOptimize(handle.GetObject());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleDereference);

void BM_AtomicAcquireLoad(benchmark::State& state) {
    std::atomic<void*> pointer{&GetWorld().thing};
    for (auto _ : state) {
        benchmark::DoNotOptimize(pointer.load(std::memory_order_acquire));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicAcquireLoad);

void BM_HandleCopy(benchmark::State& state) {
    Handle<BenchThing> handle = GetWorld().loaded;
    for (auto _ : state) {
        Handle<BenchThing> copy = handle;
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleCopy);

// The baseline of a copy: one atomic increment and one decrement of a shared count.
void BM_AtomicCountPair(benchmark::State& state) {
    std::atomic<int32_t> count{1};
    for (auto _ : state) {
        count.fetch_add(1, std::memory_order_acq_rel);
        benchmark::DoNotOptimize(count.fetch_add(-1, std::memory_order_acq_rel));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicCountPair);

void BM_RetrieveObject(benchmark::State& state) {
    World& world = GetWorld();
    uint64_t at = static_cast<uint64_t>(state.thread_index()) * 7919u;
    for (auto _ : state) {
        at = (at * 6364136223846793005ull + 1442695040888963407ull);
        const Symbol& name = world.names[(at >> 33) % kRecords];
        HandleBase handle = HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(name), ThingType());
        benchmark::DoNotOptimize(handle);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RetrieveObject)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_HandleDereference", "BM_AtomicAcquireLoad", 0.25);
VH_BENCH_RATIO("BM_HandleCopy", "BM_AtomicCountPair", 0.5);
