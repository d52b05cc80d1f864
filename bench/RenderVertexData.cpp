// Vertex data.
//  - Converting 10,000 vertices from float vectors into a position (three floats), a colour (four unsigned
//    normalized bytes) and a texture coordinate (two floats), 24 bytes each, against copying the same floats
//    into the same layout with memcpy (the baseline). Reported only.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/ZqMeshVertexFormat.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr unsigned kVertices = 10000;
constexpr unsigned kStride = 24;

struct VertexSource {
    std::vector<float> mPositions, mColours, mTexCoords;  // four floats per vertex each
    VertexSource() : mPositions(kVertices * 4), mColours(kVertices * 4), mTexCoords(kVertices * 4) {
        for (unsigned i = 0; i < kVertices * 4; ++i) {
            mPositions[i] = float(i) * 0.25f;
            mColours[i] = float(i % 97) / 96.0f;
            mTexCoords[i] = float(i % 13) / 12.0f;
        }
    }
};

void BM_ConvertVertices_2_25_1(benchmark::State& state) {
    const VertexSource source;
    std::vector<uint8_t> out(kVertices * kStride);
    for (auto _ : state) {
        ZqMeshUtil::ConvertVertexStreamFromFloat(out.data(), source.mPositions.data(), kVertices,
                                                 GFXPlatformVertexFormat(2), kStride, 0);
        ZqMeshUtil::ConvertVertexStreamFromFloat(out.data(), source.mColours.data(), kVertices,
                                                 GFXPlatformVertexFormat(25), kStride, 12);
        ZqMeshUtil::ConvertVertexStreamFromFloat(out.data(), source.mTexCoords.data(), kVertices,
                                                 GFXPlatformVertexFormat(1), kStride, 16);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ConvertVertices_2_25_1);

// The same layout filled by copying floats: 12 bytes of position, 4 bytes of the colour's first float, 8 bytes
// of texture coordinate.
void BM_Baseline_CopyVertexFloats(benchmark::State& state) {
    const VertexSource source;
    std::vector<uint8_t> out(kVertices * kStride);
    for (auto _ : state) {
        for (unsigned i = 0; i < kVertices; ++i) {
            uint8_t* v = out.data() + size_t(i) * kStride;
            std::memcpy(v, &source.mPositions[i * 4], 12);
            std::memcpy(v + 12, &source.mColours[i * 4], 4);
            std::memcpy(v + 16, &source.mTexCoords[i * 4], 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Baseline_CopyVertexFloats);

VH_BENCH_RATIO("BM_ConvertVertices_2_25_1", "BM_Baseline_CopyVertexFloats", 0.0);

}  // namespace VH_BENCH_UNIT
