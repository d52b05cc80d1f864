// The particle emitter's frame step spawning 1,000 particles per call, for each spawn shape (box, sphere,
// cylinder), into a bucket that takes the batch and keeps nothing, beside a plain loop that draws 12 raw
// numbers of the same generator per particle and writes 1,000 spawn records (goal 0.25x; no heap block per
// call after the first).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/math/Vector.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "support/EngineStart.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kPerCall = 1000;

// Takes every batch and keeps none, so the budget never fills.
struct SinkBucket : ParticleBucket {
    explicit SinkBucket(Ptr<Scene> scene) : ParticleBucket(scene) {}
    int SpawnParticles(const ParticleSpawnParams* params, int count) override {
        benchmark::DoNotOptimize(params);
        return count;
    }
    int GetParticleCount() const override { return 0; }
};

ParticleBucket* MakeSinkBucket(const ParticleBucketParams& params, ParticleManager* manager) {
    auto* bucket = new SinkBucket(Ptr<Scene>(manager->GetScene()));
    bucket->mParams = params;
    return bucket;
}

template <class T>
Handle<T> Cache(const char* name) {
    const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
    return Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), type->New(), type));
}

// A scene with one agent; the emitter is bound to it and set up by its setters.
struct EmitterRoom {
    std::unique_ptr<Scene> mScene = std::make_unique<Scene>();
    Ptr<Agent> mAgent;
    std::unique_ptr<ParticleEmitter> mEmitter;
    Handle<ParticleSprite> mSprite;
    Handle<ParticleProperties> mProperties;

    explicit EmitterRoom(int shape) {
        vhbench::StartHeapsAndStoredForms();
        static const bool started = (vhbench::StartHandleCache(), true);
        (void)started;
        ParticleManager::spMakeBucket = &MakeSinkBucket;
        mSprite = Cache<ParticleSprite>("bench_emitter.sprite");
        mSprite.GetObject()->mTextureX = mSprite.GetObject()->mTextureY = 4;
        mProperties = Cache<ParticleProperties>("bench_emitter.particle");
        mScene->mName = "EmitterBench";
        mScene->mbActive = true;
        Scene::msActiveSceneList.PushBack(mScene.get());
        mAgent = mScene->CreateAgent("Torch", Handle<PropertySet>());
        mEmitter = std::make_unique<ParticleEmitter>();
        ParticleEmitter& e = *mEmitter;
        e.SetAgent(mAgent.get(), mAgent->mhAgentProps);
        e.SetParticleSprite(mSprite);
        e.SetParticleProperties(mProperties);
        EnumEmitterSpawnShape s;
        s.mVal = shape;
        e.SetSpawnShape(s);
        e.SetSpawnVolumeSize(Vector3(2.0f, 1.0f, 3.0f));
        e.SetSpawnAngle(Vector2(30.0f, 10.0f));
        e.SetSpawnRate(float(kPerCall));
        e.SetMaxParticles(100000);
        e.SetLifespanMin(2.0f);
        e.SetLifespanMax(3.0f);
        e.SetSpeedMin(0.5f);
        e.SetSpeedMax(1.5f);
        e.SetScaleMin(0.5f);
        e.SetScaleMax(1.0f);
        e.SetRotationMax(90.0f);
        e.SetRotationSpeedMax(45.0f);
        EnumEmitterSpriteAnimationType cellsAtRandom;
        cellsAtRandom.mVal = 2;
        e.SetSpriteAnimationType(cellsAtRandom);
        e.SetSpawnRandInit(false);
        e.SetEnabled(true);
    }
    ~EmitterRoom() {
        mEmitter.reset();
        Agent::FreeAgent(mAgent);
        Scene::msActiveSceneList.RemoveIfLinked(mScene.get());
        mScene.reset();
        ParticleEmitterState::FreeReleasedInJobs();
    }
};

// Argument: the spawn shape (1 box, 2 sphere, 3 cylinder).
void BM_ParticleEmitterUpdate1000(benchmark::State& state) {
    EmitterRoom room(int(state.range(0)));
    ParticleEmitter& e = *room.mEmitter;
    e.Update(1.0f);  // the first call finds the bucket and builds the index lists
    e.GetAndResetSpawnCounter();
    const int64_t before = vhbench::gHeapBlocks.load();
    int64_t spawned = 0;
    for (auto _ : state) {
        e.Update(1.0f);
        spawned += e.GetAndResetSpawnCounter();
    }
    const double calls = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["heap_allocs_per_update"] = double(vhbench::gHeapBlocks.load() - before) / calls;
    if (double(spawned) / calls < kPerCall - 1) state.SkipWithError("fewer than 1,000 particles per call");
    state.SetItemsProcessed(spawned);
}
BENCHMARK(BM_ParticleEmitterUpdate1000)->Arg(1)->Arg(2)->Arg(3);

// 12 raw draws per particle written into a spawn record.
void BM_BaselineDrawAndWrite1000(benchmark::State& state) {
    std::vector<ParticleSpawnParams> records(kPerCall);
    Random::RandomNumberGenerator generator;
    constexpr float kUnit = 2.3283064e-10f;
    for (auto _ : state) {
        for (ParticleSpawnParams& r : records) {
            float v[12];
            for (float& f : v) f = float(generator.Xor128()) * kUnit;
            r.mPosition = Vector3(v[0], v[1], v[2]);
            r.mVelocity = Vector3(v[3], v[4], v[5]);
            r.mColor = Color(v[6], v[7], v[8], 1.0f);
            r.mSize = Vector2(v[9], v[9]);
            r.mLifespan = v[10];
            r.mRotationSpeed = v[11];
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(state.iterations() * kPerCall);
}
BENCHMARK(BM_BaselineDrawAndWrite1000);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/1", "BM_BaselineDrawAndWrite1000", 0.25);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/2", "BM_BaselineDrawAndWrite1000", 0.25);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/3", "BM_BaselineDrawAndWrite1000", 0.25);
VH_BENCH_LIMIT("BM_ParticleEmitterUpdate1000", "heap_allocs_per_update", 0);

}  // namespace VH_BENCH_UNIT
