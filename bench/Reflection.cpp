// Lookup of type descriptions by hash with about 1,500 descriptions registered, beside a hash map of the
// same descriptions. The lookup goes through the index beside the global list, so it costs the same
// whether the description was found recently (near the head of the list) or long ago.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "reflection/MetaClassDescription.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDescriptions = 1500;

struct Registry {
    std::vector<std::string> mNames;
    std::vector<std::unique_ptr<MetaClassDescription>> mDescriptions;
    std::vector<uint64_t> mHashes;  // oldest first: the last one is the head of the list
    std::unordered_map<uint64_t, MetaClassDescription*> mMap;

    Registry() {
        mNames.reserve(kDescriptions);
        for (int i = 0; i < kDescriptions; ++i) {
            mNames.push_back("BenchType" + std::to_string(i) + "<int>");
            auto d = std::make_unique<MetaClassDescription>();
            d->Initialize(mNames.back().c_str());
            d->Insert();
            mHashes.push_back(d->mHash);
            mMap.emplace(d->mHash, d.get());
            mDescriptions.push_back(std::move(d));
        }
    }
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

void BM_FindHot(benchmark::State& state) {
    Registry& r = GetRegistry();
    const uint64_t hash = r.mHashes[0];
    for (auto _ : state) benchmark::DoNotOptimize(MetaClassDescription::FindMetaClassDescription(hash));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindHot);

// Asking for every description in turn, oldest first: with move-to-front each one has sunk to the
// end of the list by the time it is asked for again, and every lookup moves its hit to the front.
void BM_FindCold(benchmark::State& state) {
    Registry& r = GetRegistry();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MetaClassDescription::FindMetaClassDescription(r.mHashes[i]));
        if (++i == r.mHashes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindCold);

void BM_FindMiss(benchmark::State& state) {
    GetRegistry();
    for (auto _ : state) benchmark::DoNotOptimize(MetaClassDescription::FindMetaClassDescription(12345));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindMiss);

void BM_BaselineHashMapFind(benchmark::State& state) {
    Registry& r = GetRegistry();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.mMap.find(r.mHashes[i]));
        if (++i == r.mHashes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BaselineHashMapFind);

VH_BENCH_RATIO("BM_FindCold", "BM_BaselineHashMapFind", 0.33);
VH_BENCH_RATIO("BM_FindMiss", "BM_BaselineHashMapFind", 0.33);

}  // namespace
