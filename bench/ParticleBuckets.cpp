// Particle buckets: one simulation step of 100,000 particles in layout 1 under 6 kill planes and 4
// attractors beside a plain structure-of-arrays loop doing the same arithmetic (goal 0.5x, no heap block per
// step); one render job of 100,000 particles (sort by distance and four vertices each) beside std::sort of
// the same keys and a memcpy of the vertex bytes (goal 0.3x); and the frame's jobs of 16 buckets seen by
// 2 views on the job scheduler, with one worker group and with one per processor (reported).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "jobs/EventPool.h"
#include "jobs/JobContext.h"
#include "jobs/JobScheduler.h"
#include "particles/runtime/ParticleBucketImpl.h"
#include "particles/runtime/ParticleGroup.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCount = 100000;

struct BenchEmitter : ParticleEmitter {
    void Update(float) override {}
    void Shutdown() override {}
};

// What the rows share: a state, a group of 4 attractors and a kill box (6 planes) around every particle,
// and 100,000 spawn records of particles that neither die nor leave the box in a run.
struct PbWorld {
    BenchEmitter mEmitter;
    Ptr<ParticleEmitterState> mState;
    std::unique_ptr<ParticleGroup> mpGroup;
    std::vector<ParticleSpawnParams> mSpawns;
    PbWorld() {
        vhbench::StartHeapsAndStoredForms();
        mState = new ParticleEmitterState();
        mState->mpEmitter = &mEmitter;
        mState->mGlobalTint = Color(1, 1, 1, 1);
        mState->mGlobalDrag = 0.1f;
        mState->mFarFadeStart = mState->mFarFadeEnd = 1e6f;
        mpGroup = std::make_unique<ParticleGroup>(nullptr, Symbol("bench"));
        mpGroup->Update();
        for (int i = 0; i < 4; ++i) {
            ParticleAffectorParams a;
            a.mPosition = Vector3(float(i) * 3.0f - 4.5f, 1.0f, -20.0f);
            a.mAttractorMaxDistance = 50.0f;
            a.mAttractorStrength = 0.01f;
            mpGroup->_CreateAttractor(a);
        }
        ParticleAffectorParams box;
        box.mKillBoxExtents = Vector3(1e6f, 1e6f, 1e6f);
        mpGroup->_CreateKillBox(box);
        mSpawns.resize(kCount);
        uint32_t s = 171u;
        auto next = [&s] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1u << 24);
        };
        for (ParticleSpawnParams& p : mSpawns) {
            p.mpEmitterState = mState.get();
            p.mColor = Color(1, 1, 1, 1);
            p.mPosition = Vector3(next() * 20.0f - 10.0f, next() * 20.0f - 10.0f, -5.0f - next() * 40.0f);
            p.mVelocity = Vector3(next() - 0.5f, next(), next() - 0.5f);
            p.mSize = Vector2(0.5f + next(), 0.5f + next());
            p.mLifespan = 1e9f;
            p.mRotationSpeed = next();
        }
    }
};

PbWorld& World() {
    static PbWorld world;
    return world;
}

template <unsigned N>
std::unique_ptr<ParticleBucketImpl<N>> FilledBucket(bool group) {
    PbWorld& w = World();
    auto bucket = std::make_unique<ParticleBucketImpl<N>>(nullptr);
    bucket->mSpriteSize = Vector2(1.0f, 1.0f);
    if (group) bucket->mpGroup = w.mpGroup.get();
    w.mState->AddLiveParticles(bucket->SpawnParticles(w.mSpawns.data(), kCount));
    return bucket;
}

void BM_ParticleUpdate100k(benchmark::State& state) {
    auto bucket = FilledBucket<1>(true);
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        bucket->_UpdateParticles(1e-4f);
        benchmark::DoNotOptimize(bucket->mBounds);
    }
    state.counters["heap_allocs_per_frame"] =
        double(vhbench::gHeapBlocks.load() - before) / double(state.iterations() > 0 ? state.iterations() : 1);
    if (bucket->GetParticleCount() != kCount) state.SkipWithError("particles died");
    state.SetItemsProcessed(state.iterations() * kCount);
    bucket->DropAllParticles();
}
BENCHMARK(BM_ParticleUpdate100k);

// The same step over plain arrays: ageing, six plane tests on a fresh copy of the counters, four attractors,
// integration, drag, rotation and the bounds.
void BM_BaselinePlainParticleUpdate100k(benchmark::State& state) {
    PbWorld& w = World();
    ParticleAffectorParamsList list;
    w.mpGroup->GetAffectorParamsList(list);
    std::vector<float> px(kCount), py(kCount), pz(kCount), vx(kCount), vy(kCount), vz(kCount), age(kCount),
        life(kCount), radius(kCount), rot(kCount), rotSpeed(kCount);
    for (int i = 0; i < kCount; ++i) {
        const ParticleSpawnParams& p = w.mSpawns[size_t(i)];
        px[size_t(i)] = p.mPosition.x, py[size_t(i)] = p.mPosition.y, pz[size_t(i)] = p.mPosition.z;
        vx[size_t(i)] = p.mVelocity.x, vy[size_t(i)] = p.mVelocity.y, vz[size_t(i)] = p.mVelocity.z;
        age[size_t(i)] = 0.0f, life[size_t(i)] = p.mLifespan, radius[size_t(i)] = std::max(p.mSize.x, p.mSize.y);
        rot[size_t(i)] = 0.0f, rotSpeed[size_t(i)] = p.mRotationSpeed;
    }
    int32_t counters[16];
    const ParticleEmitterState& S = *w.mState;
    for (auto _ : state) {
        const float m = 1e-4f;
        float lo[3] = {3e38f, 3e38f, 3e38f}, hi[3] = {-3e38f, -3e38f, -3e38f};
        int dead = 0;
        for (int i = 0; i < kCount; ++i) {
            age[size_t(i)] += S.mGlobalLifeUpdate * m;
            if (age[size_t(i)] >= life[size_t(i)]) ++dead;
            std::memcpy(counters, list.mpKillCounters, sizeof(int32_t) * size_t(list.mKillCounterCount));
            for (int k = 0; k < list.mKillPlaneCount; ++k) {
                const ParticleKillPlaneParams& plane = list.mpKillPlanes[k];
                if (plane.mNormal.x * px[size_t(i)] + plane.mNormal.y * py[size_t(i)] + plane.mNormal.z * pz[size_t(i)] +
                        plane.mDistance <
                    0.0f)
                    continue;
                if (counters[plane.mCounterIndex]-- == 0) ++dead;
            }
            float fx = list.mForce.x * S.mGlobalForce, fy = list.mForce.y * S.mGlobalForce, fz = list.mForce.z * S.mGlobalForce;
            for (int k = 0; k < list.mAttractorCount; ++k) {
                const ParticleAttractorParams& a = list.mpAttractors[k];
                const float ex = a.mPosition.x - px[size_t(i)], ey = a.mPosition.y - py[size_t(i)],
                            ez = a.mPosition.z - pz[size_t(i)];
                const float e2 = ex * ex + ey * ey + ez * ez;
                const float h = e2 < 1e-20f ? 1.0f : std::sqrt(e2);
                const float wgt = std::max(0.0f, 1.0f - a.mInverseReach * h);
                age[size_t(i)] += a.mLifeDrain * m * life[size_t(i)] * std::fabs(S.mGlobalAttraction) * wgt;
                const float k2 = a.mStrength * S.mGlobalAttraction * wgt / h;
                fx += ex * k2, fy += ey * k2, fz += ez * k2;
            }
            px[size_t(i)] += S.mTeleportOffset.x + vx[size_t(i)] * m * S.mGlobalSpeedWeight;
            py[size_t(i)] += S.mTeleportOffset.y + vy[size_t(i)] * m * S.mGlobalSpeedWeight;
            pz[size_t(i)] += S.mTeleportOffset.z + vz[size_t(i)] * m * S.mGlobalSpeedWeight;
            const float drag = 1.0f - m * S.mGlobalDrag / radius[size_t(i)];
            vx[size_t(i)] = (vx[size_t(i)] + (fx + S.mGlobalAcceleration.x) * m) * drag;
            vy[size_t(i)] = (vy[size_t(i)] + (fy + S.mGlobalAcceleration.y) * m) * drag;
            vz[size_t(i)] = (vz[size_t(i)] + (fz + S.mGlobalAcceleration.z) * m) * drag;
            rot[size_t(i)] += m * rotSpeed[size_t(i)];
            const float r = radius[size_t(i)];
            lo[0] = std::min(lo[0], px[size_t(i)] - r), hi[0] = std::max(hi[0], px[size_t(i)] + r);
            lo[1] = std::min(lo[1], py[size_t(i)] - r), hi[1] = std::max(hi[1], py[size_t(i)] + r);
            lo[2] = std::min(lo[2], pz[size_t(i)] - r), hi[2] = std::max(hi[2], pz[size_t(i)] + r);
        }
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
        benchmark::DoNotOptimize(dead);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselinePlainParticleUpdate100k);
VH_BENCH_RATIO("BM_ParticleUpdate100k", "BM_BaselinePlainParticleUpdate100k", 0.5);
VH_BENCH_LIMIT("BM_ParticleUpdate100k", "heap_allocs_per_frame", 0);

void BM_ParticleRenderJob100k(benchmark::State& state) {
    auto bucket = FilledBucket<1>(false);
    std::vector<uint8_t> vertices(size_t(kCount) * 4 * bucket->mVertexStride);
    ParticleBucket::RenderParticlesJob job;
    job.mpBucket = bucket.get();
    job.mpVertices = vertices.data();
    uint32_t count = 0;
    job.mpCount = &count;
    for (auto _ : state) {
        ParticleBucketImpl<1>::_WriteVertices(&job);
        benchmark::DoNotOptimize(vertices.data());
    }
    if (count != uint32_t(kCount)) state.SkipWithError("not every particle was written");
    state.SetItemsProcessed(state.iterations() * kCount);
    bucket->DropAllParticles();
}
BENCHMARK(BM_ParticleRenderJob100k);

void BM_BaselineSortKeysAndCopyVertices100k(benchmark::State& state) {
    PbWorld& w = World();
    std::vector<SortedParticleEntry> keys(kCount), work(kCount);
    for (int i = 0; i < kCount; ++i) keys[size_t(i)] = {i, -w.mSpawns[size_t(i)].mPosition.z, -w.mSpawns[size_t(i)].mPosition.z};
    const size_t bytes = size_t(kCount) * 4 * 60;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        work = keys;
        std::sort(work.begin(), work.end());
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(work.data());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BaselineSortKeysAndCopyVertices100k);
VH_BENCH_RATIO("BM_ParticleRenderJob100k", "BM_BaselineSortKeysAndCopyVertices100k", 0.3);

// Argument: scheduler groups (0: one per processor). 16 buckets of 2,000 particles, 2 views each: one update
// job per bucket, two render jobs after it, all awaited as the render step's end does.
void BM_ParticleFrame16Buckets2Views(benchmark::State& state) {
    constexpr int kBuckets = 16, kViews = 2, kEach = 2000;
    PbWorld& w = World();
    EventPool::Initialize();
    JobScheduler::Initialize(static_cast<uint32_t>(state.range(0)));
    {
        std::vector<std::unique_ptr<ParticleBucketImpl<1>>> buckets;
        std::vector<std::vector<uint8_t>> vertices;
        for (int b = 0; b < kBuckets; ++b) {
            buckets.push_back(std::make_unique<ParticleBucketImpl<1>>(nullptr));
            buckets.back()->mSpriteSize = Vector2(1.0f, 1.0f);
            buckets.back()->mpGroup = w.mpGroup.get();
            w.mState->AddLiveParticles(buckets.back()->SpawnParticles(w.mSpawns.data() + b * kEach, kEach));
            for (int v = 0; v < kViews; ++v) vertices.emplace_back(size_t(kEach) * 4 * buckets.back()->mVertexStride);
        }
        std::vector<ParticleBucket::UpdateParticlesJob> updates(kBuckets);
        std::vector<ParticleBucket::RenderParticlesJob> views(kBuckets * kViews);
        std::vector<ParticleBucket::RenderParticlesJob*> viewList(kBuckets * kViews);
        std::vector<uint32_t> counts(kBuckets * kViews);
        for (auto _ : state) {
            JobContext context;
            for (int b = 0; b < kBuckets; ++b) {
                for (int v = 0; v < kViews; ++v) {
                    ParticleBucket::RenderParticlesJob& job = views[size_t(b * kViews + v)];
                    job = ParticleBucket::RenderParticlesJob();
                    job.mpJobContext = &context;
                    job.mpBucket = buckets[size_t(b)].get();
                    job.mpVertices = vertices[size_t(b * kViews + v)].data();
                    job.mpCount = &counts[size_t(b * kViews + v)];
                    viewList[size_t(b * kViews + v)] = &job;
                }
                ParticleBucket::UpdateParticlesJob& u = updates[size_t(b)];
                u.mpBucket = buckets[size_t(b)].get();
                u.mpJobContext = &context;
                u.mTimeStep = 1e-4f;
                u.mpRenderJob = &ParticleBucketImpl<1>::_DoRenderParticlesJob;
                u.mViewCount = kViews;
                u.mppViews = &viewList[size_t(b * kViews)];
                ParticleBucket_StartJob(context, &ParticleBucketImpl<1>::_DoUpdateParticlesJob, &u);
            }
            context.Wait();
        }
        for (auto& bucket : buckets) bucket->DropAllParticles();
    }
    JobScheduler::Shutdown();
    EventPool::Shutdown();
    state.counters["groups"] = state.range(0) ? double(state.range(0)) : double(std::thread::hardware_concurrency());
    state.SetItemsProcessed(state.iterations() * kBuckets * kEach);
}
BENCHMARK(BM_ParticleFrame16Buckets2Views)->Arg(1)->Arg(0)->UseRealTime();

}  // namespace VH_BENCH_UNIT
