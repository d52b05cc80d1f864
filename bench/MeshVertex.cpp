// CPU skinning of 10,000 vertices (position, four float weights and one normal; runs of 100 vertices) at one
// to four bones per vertex, beside a plain per-vertex loop that blends the bones' 3x4 matrices by the weights
// and transforms the same vertices into the same output; and BlendAccumulate of two 10,000-vertex samples
// beside the plain loop over their floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/math/Matrix4.h"
#include "mesh/ZqMeshCPUVertexProcess.h"
#include "mesh/ZqVertexBufferSample.h"
#include "reflection/MetaDefaultOperations.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kVertices = 10000;
constexpr int kRun = 100;
constexpr int kPalette = 32;
constexpr uint32_t kSourceSize = 40;  // position, weights, normal
constexpr uint32_t kDestStride = 20;  // position, snorm16 normal

struct SkinningSetup {
    Ptr<ZqMeshCPUSkinningData> mpData;
    std::vector<Matrix4> mPalette;
    std::vector<uint8_t> mIndices;  // per vertex, four bone indices (the baseline's own copy of the runs)
};

SkinningSetup MakeSkinning(int bones) {
    SkinningSetup setup;
    std::mt19937 random(113);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    setup.mPalette.resize(kPalette);
    for (Matrix4& m : setup.mPalette)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = unit(random);
    setup.mpData = new ZqMeshCPUSkinningData();
    ZqMeshCPUSkinningData& data = *setup.mpData;
    data.mPositionFormat = 2;
    data.mWeightFormat = 3;
    data.mNormalFormat = 2;
    data.mNormalCount = 1;
    data.mVertexStreams.mWords[0] = 0x3;
    data.mVertexSize = kSourceSize;
    std::vector<float> vertices;
    vertices.reserve(size_t(kVertices) * 10);
    for (int v = 0; v < kVertices; ++v) {
        float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float sum = 0.0f;
        for (int b = 0; b < bones; ++b) sum += (w[b] = 0.25f + 0.5f * (unit(random) + 1.0f));
        for (float& x : w) x /= sum;
        const float p[10] = {unit(random), unit(random), unit(random), w[0], w[1], w[2], w[3], 0.0f, 0.6f, 0.8f};
        vertices.insert(vertices.end(), p, p + 10);
    }
    data.mData.SetData(int32_t(vertices.size() * sizeof(float)), vertices.data(), 16);
    setup.mIndices.resize(size_t(kVertices) * 4);
    for (int r = 0; r < kVertices / kRun; ++r) {
        ZqMeshCPUSkinningEntry* entry = data.mEntries.Push_Back();
        entry->mNumVerts = kRun;
        entry->mBoneCount = uint32_t(bones);
        for (int b = 0; b < 4; ++b) entry->mBoneIndices[b] = uint16_t((r + 7 * b) % kPalette);
        for (int v = 0; v < kRun; ++v)
            for (int b = 0; b < 4; ++b) setup.mIndices[size_t(r * kRun + v) * 4 + b] = uint8_t(entry->mBoneIndices[b]);
    }
    return setup;
}

void BM_CPUSkinning(benchmark::State& state) {
    vhbench::StartHeapsAndStoredForms();
    const int bones = int(state.range(0));
    SkinningSetup setup = MakeSkinning(bones);
    std::vector<char> out(size_t(kVertices) * kDestStride);
    auto* job = new ZqMeshCPUSkinningJob(*setup.mpData, 0.0f);
    job->SetRoutines();
    ZqMeshUtil::GetCPUSkinningLayout(*setup.mpData, job->mLayout);
    job->mpPalette = setup.mPalette.data();
    job->mPaletteSize = kPalette;
    job->mpDest = out.data();
    job->mDestStride = kDestStride;
    job->mDestVertexCount = kVertices;
    for (auto _ : state) {
        job->PerformOperation(nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (job->GetResultValue() != 0) state.SkipWithError("the job failed");
    delete job;
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_CPUSkinning)->ArgName("bones")->DenseRange(1, 4);

// What a user would write: per vertex, blend the bones' 3x4 matrices by the weights, transform the position and
// the normal, normalise the normal and pack it.
void BM_NaiveBlendedSkinning(benchmark::State& state) {
    vhbench::StartHeapsAndStoredForms();
    const int bones = int(state.range(0));
    SkinningSetup setup = MakeSkinning(bones);
    std::vector<char> out(size_t(kVertices) * kDestStride);
    const float* src = reinterpret_cast<const float*>(setup.mpData->mData.mpData);
    for (auto _ : state) {
        for (int v = 0; v < kVertices; ++v) {
            const float* s = src + size_t(v) * 10;
            const uint8_t* idx = &setup.mIndices[size_t(v) * 4];
            float m[4][3] = {};
            for (int b = 0; b < bones; ++b) {
                const Matrix4& bm = setup.mPalette[idx[b]];
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 3; ++c) m[r][c] += s[3 + b] * bm.m[r][c];
            }
            float p[3], n[3];
            for (int c = 0; c < 3; ++c) {
                p[c] = s[0] * m[0][c] + s[1] * m[1][c] + s[2] * m[2][c] + m[3][c];
                n[c] = s[7] * m[0][c] + s[8] * m[1][c] + s[9] * m[2][c];
            }
            const float inv = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            int16_t packed[4] = {int16_t(n[0] * inv * 32767.0f), int16_t(n[1] * inv * 32767.0f),
                                 int16_t(n[2] * inv * 32767.0f), 0};
            char* d = out.data() + size_t(v) * kDestStride;
            std::memcpy(d, p, 12);
            std::memcpy(d + 12, packed, 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_NaiveBlendedSkinning)->ArgName("bones")->DenseRange(1, 4);

VH_BENCH_RATIO("BM_CPUSkinning/bones:1", "BM_NaiveBlendedSkinning/bones:1", 0.5);
VH_BENCH_RATIO("BM_CPUSkinning/bones:2", "BM_NaiveBlendedSkinning/bones:2", 0.5);
VH_BENCH_RATIO("BM_CPUSkinning/bones:3", "BM_NaiveBlendedSkinning/bones:3", 0.5);
VH_BENCH_RATIO("BM_CPUSkinning/bones:4", "BM_NaiveBlendedSkinning/bones:4", 0.5);

ZqPositionSample MakeSample(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    ZqPositionSample sample;
    ZqPositionSampleData* data = sample._GetData();
    data->SetNumVerts(kVertices);
    for (int i = 0; i < 3 * kVertices; ++i) data->Vertex(0)[i] = unit(random);
    return sample;
}

void BM_SampleBlendAccumulate(benchmark::State& state) {
    vhbench::StartHeapsAndStoredForms();
    ZqPositionSample dest = MakeSample(1);
    const ZqPositionSample source = MakeSample(2);
    ZqPositionSampleData* d = dest._GetData();
    for (auto _ : state) {
        d->BlendAccumulate(*source.mpData, 0.3f, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_SampleBlendAccumulate);

void BM_AxpyLoop(benchmark::State& state) {
    std::vector<float> dest(size_t(kVertices) * 3), source(size_t(kVertices) * 3);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& f : dest) f = unit(random);
    for (float& f : source) f = unit(random);
    for (auto _ : state) {
        float* d = dest.data();
        const float* s = source.data();
        for (size_t i = 0; i < dest.size(); ++i) d[i] += 0.3f * (s[i] - d[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_AxpyLoop);

VH_BENCH_RATIO("BM_SampleBlendAccumulate", "BM_AxpyLoop", 0.5);

}  // namespace VH_BENCH_UNIT
