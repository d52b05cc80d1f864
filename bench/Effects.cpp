// The effect vocabulary on the per-draw path.
//  - Merging an effect pass's state block into 10,000 render-instance blocks under the pass mask, against
//    copying the three words of each block (the baseline). Goal: at least 0.5x.
//  - The dynamic features of 10,000 recorded requests (type, static and dynamic features, quality,
//    platform), against looking the answers up in a table computed beforehand. Reported only: it runs once
//    per new program variant.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kBlocks = 10000;

std::vector<ZqRenderStateBlock> InstanceBlocks() {
    ZqRenderStateBlock::Initialize();
    std::mt19937 random(7);
    std::vector<ZqRenderStateBlock> blocks(kBlocks);
    for (ZqRenderStateBlock& block : blocks) block = ZqRenderStateBlock(random(), random(), random());
    return blocks;
}

void BM_RenderStateMerge(benchmark::State& state) {
    const std::vector<ZqRenderStateBlock> instances = InstanceBlocks();
    std::vector<ZqRenderStateBlock> out(kBlocks, ZqRenderStateBlock::kEmpty);
    ZqRenderStateBlock pass;
    pass.SetBlendMode(eBlendMode_Alpha, false);
    ZqRenderStateBlock mask = ZqRenderStateBlock::kEmpty;
    for (uint32_t s : {eRenderState_Blend, eRenderState_BlendOp, eRenderState_SrcBlend,
                       eRenderState_DestBlend, eRenderState_DepthWrite})
        mask.SetStateMask(s);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) out[i] = instances[i].Merge(pass, mask);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_RenderStateMerge);

void BM_Baseline_CopyThreeWords(benchmark::State& state) {
    const std::vector<ZqRenderStateBlock> instances = InstanceBlocks();
    std::vector<ZqRenderStateBlock> out(kBlocks, ZqRenderStateBlock::kEmpty);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) {
            out[i].mData[0] = instances[i].mData[0];
            out[i].mData[1] = instances[i].mData[1];
            out[i].mData[2] = instances[i].mData[2];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Baseline_CopyThreeWords);

VH_BENCH_RATIO("BM_RenderStateMerge", "BM_Baseline_CopyThreeWords", 0.5);

struct Request {
    ZqEffectType mType;
    ZqEffectStaticFeatures mStatic;
    ZqEffectDynamicFeatures mDynamic;
    ZqEffectQuality mQuality;
    int32_t mPlatform;
};

std::vector<Request> Requests() {
    ZqEffectUtil::Initialize();
    std::mt19937 random(11);
    std::vector<Request> requests(kBlocks);
    for (Request& r : requests) {
        r.mType = static_cast<ZqEffectType>(random() % eEffectType_Count);
        r.mStatic.mWords[0] = random() & 0x7FFFFFFFu;
        r.mDynamic.mWords[0] = random() & 0x3FFFFu;
        r.mQuality = static_cast<ZqEffectQuality>(random() % 2);
        r.mPlatform = static_cast<int32_t>(random() % 15);
    }
    return requests;
}

void BM_ValidDynamicFeatures(benchmark::State& state) {
    const std::vector<Request> requests = Requests();
    uint32_t sum = 0;
    for (auto _ : state) {
        for (const Request& r : requests)
            sum +=
                ZqEffectUtil::GetValidDynamicFeatures(r.mType, r.mStatic, r.mDynamic, r.mQuality, r.mPlatform)
                    .mWords[0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_ValidDynamicFeatures);

void BM_Baseline_PrecomputedFeatureTable(benchmark::State& state) {
    const std::vector<Request> requests = Requests();
    std::vector<uint32_t> answers;
    answers.reserve(requests.size());
    for (const Request& r : requests)
        answers.push_back(
            ZqEffectUtil::GetValidDynamicFeatures(r.mType, r.mStatic, r.mDynamic, r.mQuality, r.mPlatform)
                .mWords[0]);
    uint32_t sum = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < requests.size(); ++i) sum += answers[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(BM_Baseline_PrecomputedFeatureTable);

VH_BENCH_RATIO("BM_ValidDynamicFeatures", "BM_Baseline_PrecomputedFeatureTable", 0.0);

}  // namespace
