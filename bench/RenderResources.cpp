// Late destruction of GPU resources and surface-size arithmetic.
//  - The render thread's pass over 10,000 released resources of which 1 % may go, against one walk over a
//    std::vector of pointers to the same records that applies the same test, deletes the same 1 % and closes
//    the gaps (the baseline). Goal: at least 0.5x, with no heap block taken by the pass.
//  - The bytes of a full mip chain summed level by level, against the closed form for a square power-of-two
//    ARGB8 chain (4/3 of the top level). Reported only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/ZqGFXResource.h"
#include "render/ZqSurfaceFormat.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kPending = 10000;
constexpr int kGoing = kPending / 100;
constexpr uint32_t kSafeFrame = 50;

struct BenchGFX : ZqGFXResource {};

BenchGFX* MakeReleased(uint32_t frame) {
    auto* r = new BenchGFX();
    ZqGFXResourceUtil::SetUsedOnFrame(*r, frame);
    r->ModifyRefCount(1);
    r->ModifyRefCount(-1);
    return r;
}

void BM_DestroyPendingResources(benchmark::State& state) {
    ZqGFXResourceUtil::Initialize();
    for (int i = 0; i < kPending - kGoing; ++i) MakeReleased(kSafeFrame + 1);
    int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kGoing; ++i) MakeReleased(kSafeFrame);
        state.ResumeTiming();
        const int64_t before = vhbench::gHeapBlocks.load();
        ZqGFXResourceUtil::DestroyPendingResources(kSafeFrame, 0);
        blocks += vhbench::gHeapBlocks.load() - before;
    }
    state.counters["heap_allocs_per_pass"] =
        double(blocks) / double(state.iterations() > 0 ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations() * kPending);
    ZqGFXResourceUtil::Reset();
    ZqGFXResourceUtil::Shutdown();
}
BENCHMARK(BM_DestroyPendingResources);

void BM_Baseline_VectorWalk(benchmark::State& state) {
    std::vector<BenchGFX*> pending;
    pending.reserve(kPending);
    for (int i = 0; i < kPending - kGoing; ++i) {
        auto* r = new BenchGFX();
        ZqGFXResourceUtil::SetUsedOnFrame(*r, kSafeFrame + 1);
        pending.push_back(r);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kGoing; ++i) {
            auto* r = new BenchGFX();
            ZqGFXResourceUtil::SetUsedOnFrame(*r, kSafeFrame);
            pending.push_back(r);
        }
        state.ResumeTiming();
        size_t kept = 0;
        for (BenchGFX* r : pending) {
            if (r->GetGFXUsedFrame() <= 0 && r->GetLastUsedFrame() <= kSafeFrame)
                delete r;
            else
                pending[kept++] = r;
        }
        pending.resize(kept);
        benchmark::DoNotOptimize(pending.data());
    }
    state.SetItemsProcessed(state.iterations() * kPending);
    for (BenchGFX* r : pending) delete r;
}
BENCHMARK(BM_Baseline_VectorWalk);

VH_BENCH_RATIO("BM_DestroyPendingResources", "BM_Baseline_VectorWalk", 0.5);
VH_BENCH_LIMIT("BM_DestroyPendingResources", "heap_allocs_per_pass", 0);

void BM_SurfaceBytesFullChain(benchmark::State& state) {
    int size = 1;
    uint64_t sum = 0;
    for (auto _ : state) {
        sum += ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, size, size, 0);
        size = size == 4096 ? 1 : size * 2;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SurfaceBytesFullChain);

void BM_Baseline_SurfaceBytesClosedForm(benchmark::State& state) {
    uint64_t size = 1;
    uint64_t sum = 0;
    for (auto _ : state) {
        sum += (size * size * 16 - 4) / 3;  // 4 (4^(n+1) - 1) / 3 bytes: n + 1 levels below a top of 2^n
        size = size == 4096 ? 1 : size * 2;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Baseline_SurfaceBytesClosedForm);

VH_BENCH_RATIO("BM_SurfaceBytesFullChain", "BM_Baseline_SurfaceBytesClosedForm", 0.0);

}  // namespace
