// The particle manager's bucket matching (GetBucketForParams over 64 buckets, the match last) beside a scan
// of plain records comparing the same 13 fields in the same order; a property sample per particle
// (ParticlePropertySamples::SampleAt) beside a plain 12-float interpolation; and a particle group's rebuild
// over 32 affectors of every kind (reported).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "particles/runtime/ParticleAffector.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticlePropertySamples.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kBuckets = 64;
constexpr int kParticles = 1024;
constexpr int kSamples = 16;

// The 64 records differ only in their particle group, the twelfth field compared: every scan step runs the
// comparisons before it.
ParticleBucketParams BenchParams(int i) {
    ParticleBucketParams p;
    p.mPivot = Vector2(0.25f, 0.5f);
    p.mAlphaRef = 0.1f;
    p.mParticleGroup = Symbol(uint64_t(1000 + i));
    return p;
}

void BM_ParticleGetBucketForParams(benchmark::State& state) {
    ParticleManager manager(nullptr);
    for (int i = 0; i < kBuckets; ++i) manager.GetBucketForParams(BenchParams(i));
    const ParticleBucketParams wanted = BenchParams(kBuckets - 1);
    for (auto _ : state) benchmark::DoNotOptimize(manager.GetBucketForParams(wanted));
    state.SetItemsProcessed(state.iterations() * kBuckets);
}
BENCHMARK(BM_ParticleGetBucketForParams);

// The same fields as plain values: handles and names as their 64-bit identities.
struct PlainParams {
    void* mpLocalState = nullptr;
    void* mpConstraintOwner = nullptr;
    int32_t mQuality = 0, mSortMode = 2, mGeometryType = 1;
    float mPivotX = 0.0f, mPivotY = 0.0f;
    int32_t mRenderLayer = 0;
    float mAlphaRef = 0.0f;
    int32_t mBlendMode = 1;
    const void* mpProperties = nullptr;
    const void* mpSprite = nullptr;
    uint64_t mLightGroup = 0, mParticleGroup = 0;
    bool mbFaceDirection = false, mbSmooth = false, mbLowRes = false, mbSoft = false, mbLinearDepth = false,
         mbDepthTest = true;
};

bool PlainMatch(const PlainParams& b, const PlainParams& p) {
    if (b.mRenderLayer != p.mRenderLayer || b.mBlendMode != p.mBlendMode || b.mQuality != p.mQuality ||
        b.mSortMode != p.mSortMode || b.mGeometryType != p.mGeometryType)
        return false;
    const float dx = b.mPivotX - p.mPivotX, dy = b.mPivotY - p.mPivotY;
    if (dx * dx + dy * dy >= 0.000001f) return false;
    if (b.mAlphaRef < p.mAlphaRef || b.mAlphaRef > p.mAlphaRef) return false;
    if (b.mbFaceDirection != p.mbFaceDirection || b.mbSmooth != p.mbSmooth || b.mbLowRes != p.mbLowRes ||
        b.mbSoft != p.mbSoft)
        return false;
    if (b.mpLocalState != p.mpLocalState || b.mpConstraintOwner != p.mpConstraintOwner) return false;
    if (b.mpSprite != p.mpSprite || b.mpProperties != p.mpProperties) return false;
    if (b.mLightGroup != p.mLightGroup || b.mParticleGroup != p.mParticleGroup) return false;
    return b.mbLinearDepth == p.mbLinearDepth && b.mbDepthTest == p.mbDepthTest;
}

void BM_BaselinePlainParamsScan(benchmark::State& state) {
    // Each record on a heap block of its own, as the buckets are.
    std::vector<std::unique_ptr<PlainParams>> records;
    for (int i = 0; i < kBuckets; ++i) {
        records.push_back(std::make_unique<PlainParams>());
        records.back()->mPivotX = 0.25f;
        records.back()->mPivotY = 0.5f;
        records.back()->mAlphaRef = 0.1f;
        records.back()->mParticleGroup = uint64_t(1000 + i);
    }
    const PlainParams wanted = *records.back();
    for (auto _ : state) {
        const PlainParams* found = nullptr;
        for (const auto& r : records)
            if (PlainMatch(*r, wanted)) {
                found = r.get();
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kBuckets);
}
BENCHMARK(BM_BaselinePlainParamsScan);
VH_BENCH_RATIO("BM_ParticleGetBucketForParams", "BM_BaselinePlainParamsScan", 0.5);

// Positions as the buckets pass them: sample count x age / lifetime, below the count.
std::vector<float> BenchPositions() {
    std::vector<float> positions(kParticles);
    uint32_t s = 777u;
    for (float& p : positions) {
        s = s * 1664525u + 1013904223u;
        p = float(s >> 8) / float(1u << 24) * float(kSamples);
    }
    return positions;
}

void BM_ParticleSampleAt(benchmark::State& state) {
    ParticlePropertySamples samples;
    samples.Create(kSamples);
    for (int k = 0; k < kSamples; ++k)
        for (int f = 0; f < 12; ++f) samples.GetSamples()[k].mValues[f] = float(k * 12 + f) * 0.01f;
    const std::vector<float> positions = BenchPositions();
    ParticlePropertySamples::Sample out;
    for (auto _ : state) {
        float sum = 0.0f;
        for (float p : positions) {
            samples.SampleAt(out, p);
            sum += out.mValues[0] + out.mValues[11];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_ParticleSampleAt);

void BM_BaselinePlainLerp12(benchmark::State& state) {
    std::vector<float> table(kSamples * 12);
    for (int i = 0; i < kSamples * 12; ++i) table[size_t(i)] = float(i) * 0.01f;
    const std::vector<float> positions = BenchPositions();
    float out[12];
    for (auto _ : state) {
        float sum = 0.0f;
        for (float p : positions) {
            const float f = std::floor(p);
            const int i = int(f);
            const int j = i + 1 < kSamples ? i + 1 : kSamples - 1;
            const float t = p - f;
            const float* a = &table[size_t(i) * 12];
            const float* b = &table[size_t(j) * 12];
            for (int k = 0; k < 12; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
            sum += out[0] + out[11];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_BaselinePlainLerp12);
VH_BENCH_RATIO("BM_ParticleSampleAt", "BM_BaselinePlainLerp12", 0.8);

// 32 enabled affectors, cycling through force, attractor, kill plane, kill box (with and without kill
// inside) and collision plane.
void BM_ParticleGroupUpdate32(benchmark::State& state) {
    ParticleManager manager(nullptr);
    ParticleGroup* group = manager.GetOrCreateGroup(Symbol("bench"), true);
    std::vector<std::unique_ptr<ParticleAffector>> affectors;
    for (int i = 0; i < 32; ++i) {
        auto affector = std::make_unique<ParticleAffector>();
        EnumParticleAffectorType type;
        type.mVal = 1 + i % 5;
        affector->SetType(type);
        affector->SetEnabled(true);
        affector->SetKillboxInside(i % 10 == 3);
        affector->SetKillboxExtents(Vector3(1.0f + float(i), 2.0f, 0.5f));
        affector->SetAttractorMaxDistance(float(i));
        affector->SetForceStrength(0.5f);
        group->AddAffector(affector.get());
        affectors.push_back(std::move(affector));
    }
    for (auto _ : state) {
        group->SetAffectorsDirty();
        group->Update();
        ParticleAffectorParamsList list;
        group->GetAffectorParamsList(list);
        benchmark::DoNotOptimize(list.mKillPlaneCount);
    }
    // The group forgets its affectors before they go.
    for (auto& affector : affectors) group->RemoveAffector(affector.get());
}
BENCHMARK(BM_ParticleGroupUpdate32);

}  // namespace VH_BENCH_UNIT
