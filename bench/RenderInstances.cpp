// Render-instance execution: one pass of 10,000 instances with random sort keys, executed with a draw that
// does nothing (so the list walk, the pointer array and the sort are measured), against std::sort of the
// same 10,000 uint64_t keys copied into an array. Goal: at least 0.5x.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/memory/LinearHeap.h"
#include "render/ZqRenderInst.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kInstances = 10000;

std::vector<uint64_t> RandomKeys() {
    std::mt19937_64 random(11);
    std::vector<uint64_t> keys(kInstances);
    for (uint64_t& key : keys) key = random();
    return keys;
}

bool NullDraw(const ZqRenderInst& inst, const ZqEffectDrawParams&) {
    benchmark::DoNotOptimize(&inst);
    return true;
}

void BM_RenderInstExecute(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys();
    std::vector<ZqRenderInst> instances(kInstances);
    ZqRenderInstManager manager;
    for (int i = 0; i < kInstances; ++i) {
        instances[i].SetSortKey(keys[i]);
        instances[i].DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 2, 1);
        manager.AddRenderInst(&instances[i]);
    }
    LinearHeap heap(0x1000);
    const ZqEffectDrawParams params;
    for (auto _ : state) {
        manager.Execute(heap, params, &NullDraw);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_RenderInstExecute);

void BM_Baseline_SortKeys(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys();
    std::vector<uint64_t> sorted(kInstances);
    for (auto _ : state) {
        std::copy(keys.begin(), keys.end(), sorted.begin());
        std::sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_Baseline_SortKeys);

VH_BENCH_RATIO("BM_RenderInstExecute", "BM_Baseline_SortKeys", 0.5);

}  // namespace VH_BENCH_UNIT
