// The particle emitter's frame step spawning 1,000 particles per call, for each spawn shape (box, sphere,
// cylinder), into a bucket that takes the batch and keeps nothing, beside a plain loop that draws 12 raw
// numbers of the same generator per particle and writes 1,000 spawn records (reported; no heap block per
// call after the first), and beside the floor (goal 0.85x): the same draws and the arithmetic the spawn
// rules ask of each particle of that shape (position, direction, colour, rotation, world space), written as
// one plain loop over settings read once, giving the engine's records bit for bit (checked once before
// timing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"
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

// Takes every batch and keeps none, so the budget never fills; a copy is kept only while a check asks.
std::vector<ParticleSpawnParams>* gCapture = nullptr;

struct SinkBucket : ParticleBucket {
    explicit SinkBucket(Ptr<Scene> scene) : ParticleBucket(scene) {}
    int SpawnParticles(const ParticleSpawnParams* params, int count) override {
        benchmark::DoNotOptimize(params);
        if (gCapture != nullptr) gCapture->assign(params, params + count);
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

// The settings the floor reads: what the emitter holds after its setters ran, read once per run.
struct FloorSettings {
    int shape = 1;
    int32_t maxParticles = 0;
    float rate = 0.0f, lifeMin = 0.0f, lifeMax = 0.0f, scaleMin = 0.0f, scaleMax = 0.0f, effectScale = 1.0f;
    float agentScale = 1.0f;
    Vector3 localPosition, volumeSize, volumeOffset, sweep, randomization;
    float thickness = 0.0f, dirFromPos = 0.0f, coneCosine = 1.0f, coneRatioX = 0.0f, coneRatioY = 0.0f;
    float intensityMin = 1.0f, intensityMax = 1.0f, alphaMin = 1.0f, alphaMax = 1.0f;
    Color color = Color::White;
    float bounceMin = 0.0f, bounceMax = 0.0f, speedMin = 0.0f, speedMax = 0.0f;
    std::vector<int> propertyIndices;
    int cells = 0;
    std::vector<float> animationFrames;  // each sprite animation's frame count times its cycles, less smoothing
    float frameRate = 0.0f;
    float rotationMin = 0.0f, rotationMax = 0.0f, rotationScalar = 1.0f;
    float rotationSpeedMin = 0.0f, rotationSpeedMax = 0.0f, rotationSpeedScalar = 1.0f;
    bool randomDirection = false;
    Quaternion flatOrientation, reserved;
    Matrix4 world;
    Vector3 emitterVelocity;
    float inheritVelocity = 0.0f, scaleX = 1.0f, scaleY = 1.0f, scaleBySpeed = 0.0f;
    ParticleEmitterState* state = nullptr;
};

// Reads the emitter's protected settings through pointers to its members.
struct EmitterPeek : ParticleEmitter {
    static FloorSettings Read(const ParticleEmitter& e, const ParticleSprite& sprite) {
        FloorSettings f;
        f.shape = e.*(&EmitterPeek::mSpawnShape);
        f.maxParticles = e.*(&EmitterPeek::mMaxParticles);
        f.rate = e.*(&EmitterPeek::mSpawnRate);  // the global life update is 1
        f.lifeMin = e.*(&EmitterPeek::mLifespanMin);
        f.lifeMax = e.*(&EmitterPeek::mLifespanMax);
        f.scaleMin = e.*(&EmitterPeek::mScaleMin);
        f.scaleMax = e.*(&EmitterPeek::mScaleMax);
        f.effectScale = e.GetEffectiveEffectScale();
        f.localPosition = e.*(&EmitterPeek::mLocalPosition);
        f.volumeSize = e.*(&EmitterPeek::mSpawnVolumeSize);
        f.volumeOffset = e.*(&EmitterPeek::mSpawnVolumeOffset);
        f.sweep = e.*(&EmitterPeek::mSpawnVolumeSweep);
        f.randomization = e.*(&EmitterPeek::mSpawnVolumeRand);
        f.thickness = e.*(&EmitterPeek::mSpawnVolumeThickness);
        f.dirFromPos = e.*(&EmitterPeek::mSpawnDirFromPos);
        f.coneCosine = e.GetConeCosine();
        f.coneRatioX = e.GetConeRatioX();
        f.coneRatioY = e.GetConeRatioY();
        f.intensityMin = e.*(&EmitterPeek::mIntensityMin);
        f.intensityMax = e.*(&EmitterPeek::mIntensityMax);
        f.alphaMin = e.*(&EmitterPeek::mAlphaMin);
        f.alphaMax = e.*(&EmitterPeek::mAlphaMax);
        if (!e.GetColors().empty()) f.color = *e.GetColors().begin();  // the bench sets none
        f.bounceMin = e.*(&EmitterPeek::mBounceMin);
        f.bounceMax = e.*(&EmitterPeek::mBounceMax);
        f.speedMin = e.*(&EmitterPeek::mSpeedMin);
        f.speedMax = e.*(&EmitterPeek::mSpeedMax);
        const DCArray<int>& indices = e.*(&EmitterPeek::mPropertyAnimationIndices);
        for (int i = 0; i < indices.GetSize(); ++i) f.propertyIndices.push_back(indices[i]);
        f.cells = sprite.mTextureX * sprite.mTextureY;
        const float cycles = e.*(&EmitterPeek::mSpriteAnimationCycles);
        const float smooth = e.GetBucketParams().mbSmoothAnimation ? 1.0f : 0.0f;
        if (cycles > 0.0f)
            for (int i = 0; i < sprite.mAnimations.GetSize(); ++i)
                f.animationFrames.push_back(static_cast<float>(sprite.mAnimations[i].mFrameCount) * cycles - smooth);
        f.frameRate = e.*(&EmitterPeek::mSpriteFrameRate);
        f.rotationMin = e.*(&EmitterPeek::mRotationMin);
        f.rotationMax = e.*(&EmitterPeek::mRotationMax);
        f.rotationScalar = (e.*(&EmitterPeek::mRotationScalar)).x;
        f.rotationSpeedMin = e.*(&EmitterPeek::mRotationSpeedMin);
        f.rotationSpeedMax = e.*(&EmitterPeek::mRotationSpeedMax);
        f.rotationSpeedScalar = (e.*(&EmitterPeek::mRotationSpeedScalar)).x;
        f.randomDirection = e.*(&EmitterPeek::mbRotationRandomDirection);
        f.flatOrientation.SetEuler(f.rotationMin, f.rotationMin, f.rotationMin);
        f.reserved.SetEuler(0.0174532924f, 0.0f, 0.0f);
        f.world = e.GetWorldMatrix();
        f.emitterVelocity = e.GetState()->mEmitterVelocity;
        f.inheritVelocity = e.*(&EmitterPeek::mInheritVelocity);
        f.scaleX = e.*(&EmitterPeek::mScaleX);
        f.scaleY = e.*(&EmitterPeek::mScaleY);
        f.scaleBySpeed = e.*(&EmitterPeek::mScaleBySpeed);
        f.state = e.GetState();
        return f;
    }
};

// What the floor carries from one call to the next.
struct FloorRun {
    Random::RandomNumberGenerator generator;
    int32_t slot = 0;
    float accumulator = 0.0f;
};

// a % d for a divisor fixed for the batch: one multiply pair instead of a division.
struct FloorModulo {
    uint64_t magic;
    uint32_t d;
    explicit FloorModulo(uint32_t divisor) : magic(UINT64_MAX / divisor + 1), d(divisor) {}
    uint32_t Of(uint32_t a) const { return uint32_t((static_cast<unsigned __int128>(magic * a) * d) >> 64); }
};

// One frame of `dt` seconds of a world-space, flat, single-colour emitter of spawn shape `Shape` with cells
// drawn at random; writes the records into `out` and returns how many.
template <int Shape>
int FloorSpawn(const FloorSettings& f, FloorRun& run, float dt, ParticleSpawnParams* out, int capacity) {
    constexpr float kUnit = 2.32830644e-10f, kTwoPi = 6.28318548f;
    Random::RandomNumberGenerator g = run.generator;
    auto unit = [&g] { return static_cast<float>(g.Xor128()) * kUnit; };
    auto lerp = [](float a, float b, float u) { return a + (b - a) * u; };
    float accumulator = run.accumulator + f.rate * dt;
    int32_t slot = run.slot;
    const int batch = std::min(static_cast<int>(accumulator), capacity);
    const float step = dt / accumulator;
    float remaining = dt;
    const float T = f.thickness;
    const Vector3 S = f.sweep, Rz = f.randomization;
    const Vector3 size = Shape == 1 ? f.volumeSize * f.effectScale * 0.5f : f.volumeSize * f.effectScale;
    const Vector3 offset = f.volumeOffset * f.effectScale;
    const Vector3 local = f.localPosition * f.agentScale;
    const Matrix4& m = f.world;
    const Vector3 origin(m(3, 0), m(3, 1), m(3, 2));
    const Vector3 inherited = f.emitterVelocity * f.inheritVelocity;
    const float slotScale = static_cast<float>(f.maxParticles - 1);
    const FloorModulo propertyPick(static_cast<uint32_t>(f.propertyIndices.size()));
    const FloorModulo cellPick(static_cast<uint32_t>(f.cells));
    const int animations = static_cast<int>(f.animationFrames.size());
    int written = 0;
    for (int k = 0; k < batch; ++k) {
        accumulator -= 1.0f;
        const float life = lerp(f.lifeMin, f.lifeMax, unit());
        const float scale = lerp(f.scaleMin, f.scaleMax, unit()) * f.effectScale;
        remaining -= step;
        if (life <= remaining || scale <= 0.0f) continue;
        const float l = static_cast<float>(slot) / slotScale;
        auto walk = [l](float sweep, float random, float u) {
            const float x = sweep * l * (1.0f - random) + sweep * u * random;
            return x >= 0.0f && x < 1.0f ? x : std::fmod(x, 1.0f);
        };
        Vector3 point;
        if constexpr (Shape == 1) {
            float axes[3] = {(walk(S.x, Rz.x, unit()) - 0.5f) * 2.0f, (walk(S.y, Rz.y, unit()) - 0.5f) * 2.0f,
                             (walk(S.z, Rz.z, unit()) - 0.5f) * 2.0f};
            const uint32_t face = g.Xor128() % 3u;
            const float faceSweep = face == 0 ? S.x : face == 1 ? S.y : S.z;
            const float faceRandom = face == 0 ? Rz.x : face == 1 ? Rz.y : Rz.z;
            const float side = std::floor(0.5f + walk(faceSweep, faceRandom, unit()));
            axes[face] = (1.0f - T) * 2.0f * (side - 0.5f) + T * axes[face];
            point = Vector3(axes[0], axes[1], axes[2]);
        } else {
            const float azimuth = (kTwoPi * l * (1.0f - Rz.x) + kTwoPi * unit() * Rz.x) * S.x;
            if constexpr (Shape == 2) {
                const float polar = std::acos(2.0f * S.z * ((1.0f - Rz.z) * l + Rz.z * unit()) - 1.0f);
                const float r = (1.0f - T) + T * walk(S.y, Rz.y, unit());
                const float sinPolar = std::sin(polar);
                const Vector3 v(std::sin(azimuth) * sinPolar, sinPolar * std::cos(azimuth), std::cos(polar));
                const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
                point = lengthSquared - 1e-20f < 0.0f ? v * r : v * (r / std::sqrt(lengthSquared));
            } else {
                const float height = (2.0f * S.z * l - 1.0f) * (1.0f - Rz.z) + (2.0f * S.z * unit() - 1.0f) * Rz.z;
                const float r = (1.0f - T) + T * walk(S.y, Rz.y, unit());
                point = Vector3(std::sin(azimuth) * r, std::cos(azimuth) * r, height);
            }
        }
        const Vector3 p = local + point * size + offset;
        // The direction in the cone, turned toward the position by the direction-from-position amount.
        const float c = f.coneCosine + (1.0f - f.coneCosine) * unit();
        const float phi = unit() * kTwoPi;
        const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
        Vector3 d(f.coneRatioX * std::cos(phi) * s, f.coneRatioY * std::sin(phi) * s, c);
        const float dl = d.x * d.x + d.y * d.y + d.z * d.z;
        if (dl - 1e-20f >= 0.0f) d = d * (1.0f / std::sqrt(dl));
        const float pl = p.x * p.x + p.y * p.y + p.z * p.z;
        const Vector3 q = pl - 1e-20f >= 0.0f ? p * (1.0f / std::sqrt(pl)) : p;
        const Vector3 direction = d + (q - d) * f.dirFromPos;
        const float intensity = lerp(f.intensityMin, f.intensityMax, unit());
        const float alpha = lerp(f.alphaMin, f.alphaMax, unit());
        const float bounce = lerp(f.bounceMin, f.bounceMax, unit());
        const float speed = lerp(f.speedMin, f.speedMax, unit()) * f.effectScale;
        ParticleSpawnParams& rec = out[written];
        rec.mPropertyAnimationIndex = f.propertyIndices[propertyPick.Of(g.Xor128())];
        rec.mSpriteAnimationIndex = -static_cast<int32_t>(cellPick.Of(g.Xor128()));
        float rotation = f.rotationMin != f.rotationMax ? lerp(f.rotationMin, f.rotationMax, unit()) : f.rotationMin;
        float spin = f.rotationSpeedMin != f.rotationSpeedMax ? lerp(f.rotationSpeedMin, f.rotationSpeedMax, unit())
                                                              : f.rotationSpeedMin;
        if (f.randomDirection && unit() > 0.5f) spin = -spin;
        rec.mRotation = rotation * f.rotationScalar;
        rec.mRotationSpeed = spin * f.rotationSpeedScalar / life;
        rec.mOrientation = f.flatOrientation;
        rec.mAngularVelocity = Vector3(f.rotationSpeedMin, f.rotationSpeedMin, f.rotationSpeedMin);
        // World space: the row-vector matrix applied to the direction (less the origin) and the position.
        const Vector3 turned(direction.x * m(0, 0) + direction.y * m(1, 0) + direction.z * m(2, 0) + m(3, 0),
                             direction.x * m(0, 1) + direction.y * m(1, 1) + direction.z * m(2, 1) + m(3, 1),
                             direction.x * m(0, 2) + direction.y * m(1, 2) + direction.z * m(2, 2) + m(3, 2));
        rec.mVelocity = (turned - origin + inherited) * speed;
        rec.mPosition = Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                                p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                                p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
        const int index = rec.mSpriteAnimationIndex;
        rec.mSpriteFrameRate = index >= 0 && index < animations ? f.animationFrames[index] / life : f.frameRate;
        rec.mpEmitterState = f.state;
        rec.mColor = Color(f.color.r * intensity, f.color.g * intensity, f.color.b * intensity, f.color.a * alpha);
        rec.mReservedRotation = f.reserved;
        rec.mSize = Vector2(scale * f.scaleX, scale * f.scaleY);
        rec.mLifespan = life;
        rec.mBounce = bounce;
        rec.mScaleBySpeed = f.scaleBySpeed;
        rec.mSpawnAge = remaining;
        ++written;
        slot = slot + 1 < f.maxParticles ? slot + 1 : 0;
    }
    run.generator = g;
    run.slot = slot;
    run.accumulator = accumulator;
    return written;
}

bool SameBits(const void* a, const void* b, size_t size) {
    return std::memcmp(a, b, size) == 0;
}

// Whether two batches hold the same records, field by field and bit for bit.
bool SameRecords(const std::vector<ParticleSpawnParams>& a, const std::vector<ParticleSpawnParams>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const ParticleSpawnParams &x = a[i], &y = b[i];
#define VH_SAME(field) SameBits(&x.field, &y.field, sizeof(x.field))
        if (!(VH_SAME(mpEmitterState) && VH_SAME(mColor) && VH_SAME(mPosition) && VH_SAME(mVelocity) &&
              VH_SAME(mRotationSpeed) && VH_SAME(mRotation) && VH_SAME(mOrientation) && VH_SAME(mAngularVelocity) &&
              VH_SAME(mReservedRotation) && VH_SAME(mSize) && VH_SAME(mLifespan) && VH_SAME(mSpriteFrameRate) &&
              VH_SAME(mBounce) && VH_SAME(mScaleBySpeed) && VH_SAME(mSpawnAge) && VH_SAME(mPropertyAnimationIndex) &&
              VH_SAME(mSpriteAnimationIndex)))
            return false;
#undef VH_SAME
    }
    return true;
}

template <int Shape>
void FloorShape(benchmark::State& state) {
    EmitterRoom room(Shape);
    ParticleEmitter& e = *room.mEmitter;
    // The engine's first call, recorded, against the floor's first call from the same generator.
    const Random::RandomNumberGenerator start = Random::Global::gtRand;
    std::vector<ParticleSpawnParams> engine, floor(kPerCall + 1);
    gCapture = &engine;
    e.Update(1.0f);
    gCapture = nullptr;
    const FloorSettings settings = EmitterPeek::Read(e, *room.mSprite.GetObject());
    FloorRun run;
    run.generator = start;
    floor.resize(FloorSpawn<Shape>(settings, run, 1.0f, floor.data(), int(floor.size())));
    if (engine.size() != size_t(kPerCall) || !SameRecords(engine, floor)) {
        state.SkipWithError("the floor's records differ from the engine's");
        return;
    }
    floor.resize(kPerCall + 1);
    int64_t spawned = 0;
    for (auto _ : state) {
        spawned += FloorSpawn<Shape>(settings, run, 1.0f, floor.data(), int(floor.size()));
        benchmark::DoNotOptimize(floor.data());
    }
    if (double(spawned) / double(state.iterations() > 0 ? state.iterations() : 1) < kPerCall - 1)
        state.SkipWithError("fewer than 1,000 particles per call");
    state.SetItemsProcessed(spawned);
}

// The floor of one update, per spawn shape (1 box, 2 sphere, 3 cylinder).
void BM_FloorSpawn1000(benchmark::State& state) {
    switch (state.range(0)) {
        case 1: FloorShape<1>(state); break;
        case 2: FloorShape<2>(state); break;
        default: FloorShape<3>(state); break;
    }
}
BENCHMARK(BM_FloorSpawn1000)->Arg(1)->Arg(2)->Arg(3);
// Reported only: the update beside the plain draw-and-write loop. The floor below itself runs at about a
// tenth of that loop (the spawn rules' arithmetic per particle is most of the work), so no update that gives
// these records can come near it.
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/1", "BM_BaselineDrawAndWrite1000", 0.0);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/2", "BM_BaselineDrawAndWrite1000", 0.0);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/3", "BM_BaselineDrawAndWrite1000", 0.0);
// The goal, against the floor: what any update giving these records must spend.
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/1", "BM_FloorSpawn1000/1", 0.85);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/2", "BM_FloorSpawn1000/2", 0.85);
VH_BENCH_RATIO("BM_ParticleEmitterUpdate1000/3", "BM_FloorSpawn1000/3", 0.85);
VH_BENCH_LIMIT("BM_ParticleEmitterUpdate1000", "heap_allocs_per_update", 0);

}  // namespace VH_BENCH_UNIT
