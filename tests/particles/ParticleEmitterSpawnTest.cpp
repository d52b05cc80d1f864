// The particle emitter's frame step: how many particles each rule spawns, bursts ending, pre-roll, the
// spawn counter, the spawn shapes and colours, and the mended edges (no maximum, an empty grid, a huge rate).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ParticleTestSupport.h"
#include "foundation/EngineConstants.h"
#include "mesh/RenderObject_Mesh.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "scene/LocationInfo.h"

namespace {

// A bucket that keeps every record handed to it, up to the budget.
struct SpawnRecordingBucket : ParticleBucket {
    explicit SpawnRecordingBucket(Ptr<Scene> scene) : ParticleBucket(scene) {}
    int SpawnParticles(const ParticleSpawnParams* params, int count) override {
        const int take = std::min(count, kMaxParticles - static_cast<int>(mRecords.size()));
        mRecords.insert(mRecords.end(), params, params + take);
        return take;
    }
    int GetParticleCount() const override { return static_cast<int>(mRecords.size()); }
    std::vector<ParticleSpawnParams> mRecords;
};

ParticleBucket* MakeSpawnRecordingBucket(const ParticleBucketParams&, ParticleManager* manager) {
    return new SpawnRecordingBucket(Ptr<Scene>(manager->GetScene()));
}

struct SpawnEmitter : ParticleEmitter {
    void ZeroAccumulator() { mSpawnAccumulator = 0.0f; }
    SpawnRecordingBucket* Recorded() const { return static_cast<SpawnRecordingBucket*>(mpBucket); }
    int Estimate() const { return mEstimatedParticleCount; }
    int Slot() const { return mSpawnSlot; }
    void SetSlot(int slot) { mSpawnSlot = slot; }
    Vector3 PreviousPosition() const { return mPrevWorldPosition; }
};

class ParticleEmitterSpawns : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mSavedMaker = ParticleManager::spMakeBucket;
        ParticleManager::spMakeBucket = &MakeSpawnRecordingBucket;
        mModule = ModuleSet(kParticleEmitterPropName);
        ParticleEmitter::FillModuleDefaults(*SetOf(mModule));
        mpScene = MakeScene("Room");
        const MetaClassDescription* spriteType =
            MetaClassDescription_Typed<ParticleSprite>::GetMetaClassDescription();
        mpSprite = static_cast<ParticleSprite*>(spriteType->New());
        mSprite = Handle<ParticleSprite>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("dot.sprite")), mpSprite, spriteType));
        const MetaClassDescription* propsType =
            MetaClassDescription_Typed<ParticleProperties>::GetMetaClassDescription();
        mProperties = Handle<ParticleProperties>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("dot.particle")), propsType->New(), propsType));
    }
    void TearDown() override {
        mEmitters.clear();
        ParticleManager::spMakeBucket = mSavedMaker;
        Random::Global::gtRand = Random::RandomNumberGenerator();
        SceneFixture::TearDown();
    }

    // A bound emitter with both resources, lifespan `life`, no random initial part and the generator reset.
    SpawnEmitter* Make(float life = 1.0f) {
        Ptr<Agent> agent =
            mpScene->CreateAgent(("Emitter" + std::to_string(mEmitters.size())).c_str(),
                                 Cached(("e" + std::to_string(mEmitters.size()) + ".prop").c_str()),
                                 Vector3(0, 0, 0), Quaternion(), false, false, Map<String, String>());
        SetOf(agent->mhAgentProps)->AddParent(mModule);
        mEmitters.push_back(std::make_unique<SpawnEmitter>());
        SpawnEmitter* e = mEmitters.back().get();
        e->SetAgent(agent.get(), agent->mhAgentProps);
        e->SetParticleSprite(mSprite);
        e->SetParticleProperties(mProperties);
        e->SetLifespanMin(life);
        e->SetLifespanMax(life);
        e->SetSpawnRandInit(false);
        e->ZeroAccumulator();
        Random::Global::gtRand = Random::RandomNumberGenerator();
        return e;
    }
    static int Spawned(SpawnEmitter* e) { return e->Recorded() ? e->Recorded()->GetParticleCount() : 0; }

    ParticleManager::BucketMaker mSavedMaker = nullptr;
    Handle<PropertySet> mModule;
    Scene* mpScene = nullptr;
    ParticleSprite* mpSprite = nullptr;
    Handle<ParticleSprite> mSprite;
    Handle<ParticleProperties> mProperties;
    std::vector<std::unique_ptr<SpawnEmitter>> mEmitters;
};

TEST_F(ParticleEmitterSpawns, SpawnCountsFollowTheRateAndBurstRules) {
    struct Case {
        const char* mName;
        float mRate, mBurst, mLife;
        int mMax;
        float mTimeScale, mDt;
        int mSpawned, mEstimate;
    } const cases[] = {
        {"rate rule: 10 per second over 0.25 s", 10.0f, -1.0f, 2.0f, 100, 1.0f, 0.25f, 2, 20},
        {"count rule, burst 2 below the lifespan: 20 per second", -1.0f, 2.0f, 5.0f, 40, 1.0f, 0.5f, 10, 40},
        {"rate rule in a burst of 2: 5 per second", 10.0f, 2.0f, 2.0f, 1, 1.0f, 1.0f, 5, 20},
        {"instant burst of 50", -1.0f, 0.0f, 1.0f, 50, 1.0f, 1.0f / 30.0f, 50, 50},
        {"time scale 0: an instant burst still fires", -1.0f, 0.0f, 1.0f, 3, 0.0f, 1.0f / 30.0f, 3, 3},
        {"time scale 0: the rate adds nothing", 10.0f, -1.0f, 2.0f, 100, 0.0f, 1.0f, 0, 20},
        {"count rule: the defaults spawn one per second", -1.0f, -1.0f, 1.0f, 1, 1.0f, 0.5f, 0, 1},
    };
    for (const Case& c : cases) {
        SpawnEmitter* e = Make(c.mLife);
        e->SetSpawnRate(c.mRate);
        e->SetSpawnBurstDuration(c.mBurst);
        e->SetMaxParticles(c.mMax);
        e->SetTimeScale(c.mTimeScale);
        e->Update(c.mDt);
        EXPECT_EQ(Spawned(e), c.mSpawned) << c.mName;
        EXPECT_EQ(e->Estimate(), c.mEstimate) << c.mName;
        EXPECT_EQ(e->GetNumActiveParticles(), c.mSpawned) << c.mName;
    }
    EXPECT_FLOAT_EQ(mEmitters[0]->GetSpawnAccumulator(), 0.5f);
}

TEST_F(ParticleEmitterSpawns, ABurstEndsByItselfWhileTheKeyStaysTrue) {
    SpawnEmitter* e = Make();
    e->SetSpawnBurstDuration(0.0f);
    e->SetMaxParticles(50);
    e->Update(1.0f / 30.0f);
    EXPECT_EQ(Spawned(e), 50);
    e->Update(1.0f / 30.0f);
    EXPECT_FALSE(e->GetEnabled());
    bool key = false;
    EXPECT_TRUE(e->GetPropertySet()->GetKeyValue<bool>(ParticleEmitter::kPropKeyEnabled, key));
    EXPECT_TRUE(key);
    e->Update(1.0f / 30.0f);
    EXPECT_EQ(Spawned(e), 50);
    // The timed burst at 20 per second: the update that begins with 2 s elapsed still spawns; the first
    // that begins past 2 s switches the emitter off.
    SpawnEmitter* timed = Make(5.0f);
    timed->SetSpawnBurstDuration(2.0f);
    timed->SetMaxParticles(40);
    for (int i = 0; i < 4; ++i) timed->Update(0.5f);
    EXPECT_EQ(Spawned(timed), 40);
    timed->Update(0.5f);
    EXPECT_EQ(Spawned(timed), 50);
    EXPECT_TRUE(timed->GetEnabled());
    timed->Update(0.5f);
    EXPECT_EQ(Spawned(timed), 50);
    EXPECT_FALSE(timed->GetEnabled());
}

TEST_F(ParticleEmitterSpawns, PreRollSpawnsAsIfTheLifespanHadPassed) {
    SpawnEmitter* plain = Make(3.0f);
    plain->SetMaxParticles(30);
    plain->Update(0.1f);
    SpawnEmitter* rolled = Make(3.0f);
    rolled->SetMaxParticles(30);
    rolled->SetPreRollEnabled(true);
    rolled->Update(0.1f);
    EXPECT_EQ(Spawned(plain), 1);
    EXPECT_EQ(Spawned(rolled), 30);  // 31 owed, held to the maximum
    rolled->Update(0.1f);            // only the first update after enabling pre-rolls
    EXPECT_EQ(Spawned(rolled), 31);
    // The spawn counter: what was handed over since the last call, then 0.
    EXPECT_EQ(rolled->GetAndResetSpawnCounter(), 31);
    EXPECT_EQ(rolled->GetAndResetSpawnCounter(), 0);
}

TEST_F(ParticleEmitterSpawns, MendedEdgesNeitherCrashNorExceedTheBudget) {
    SpawnEmitter* noMaximum = Make(2.0f);
    noMaximum->SetSpawnRate(10.0f);
    noMaximum->SetMaxParticles(0);
    noMaximum->Update(1.0f);
    EXPECT_EQ(Spawned(noMaximum), 10);
    EXPECT_EQ(noMaximum->Slot(), 0);

    mpSprite->mTextureX = 0;  // a grid without cells
    SpawnEmitter* noCells = Make(2.0f);
    EnumEmitterSpriteAnimationType random;
    random.mVal = 2;
    noCells->SetSpriteAnimationType(random);
    noCells->SetSpawnRate(10.0f);
    noCells->Update(1.0f);
    ASSERT_EQ(Spawned(noCells), 10);
    for (const ParticleSpawnParams& p : noCells->Recorded()->mRecords) EXPECT_EQ(p.mSpriteAnimationIndex, 0);
    mpSprite->mTextureX = 1;

    SpawnEmitter* flood = Make(2.0f);
    flood->SetSpawnRate(1e9f);
    for (int i = 0; i < 3; ++i) flood->Update(1.0f);
    EXPECT_GT(Spawned(flood), 0);
    EXPECT_LE(Spawned(flood), ParticleBucket::kMaxParticles);
    EXPECT_EQ(flood->GetNumActiveParticles(), Spawned(flood));
    EXPECT_EQ(flood->GetAndResetSpawnCounter(), Spawned(flood));
}

TEST_F(ParticleEmitterSpawns, TheSpawnSlotWrapsAtTheMaximumEvenWhenLoweredBelowIt) {
    // One particle per update from the given slot of five; a slot left above a lowered maximum wraps as its
    // remainder does.
    const struct {
        int mSlot, mNext;
    } cases[] = {{0, 1}, {3, 4}, {4, 0}, {5, 1}, {12, 3}};
    for (const auto& c : cases) {
        SpawnEmitter* e = Make(2.0f);
        e->SetMaxParticles(5);
        e->SetSpawnRate(1.0f);
        e->SetSlot(c.mSlot);
        e->Update(1.0f);
        ASSERT_EQ(Spawned(e), 1) << c.mSlot;
        EXPECT_EQ(e->Slot(), c.mNext) << c.mSlot;
    }
}

TEST_F(ParticleEmitterSpawns, ShapesDirectionsAndIndices) {
    // A box of thickness 0 puts every point on a face.
    SpawnEmitter* box = Make(2.0f);
    box->SetSpawnVolumeSize(Vector3(2, 2, 2));
    box->SetSpawnVolumeThickness(0.0f);
    box->SetEffectScale(1.5f);
    box->SetSpawnRate(20.0f);
    box->Update(1.0f);
    ASSERT_EQ(Spawned(box), 20);
    for (const ParticleSpawnParams& p : box->Recorded()->mRecords) {
        const int onFace = (std::fabs(std::fabs(p.mPosition.x) - 1.5f) < 1e-5f) +
                           (std::fabs(std::fabs(p.mPosition.y) - 1.5f) < 1e-5f) +
                           (std::fabs(std::fabs(p.mPosition.z) - 1.5f) < 1e-5f);
        EXPECT_GE(onFace, 1) << p.mPosition.x << " " << p.mPosition.y << " " << p.mPosition.z;
        EXPECT_LE(std::fabs(p.mPosition.x), 1.5f + 1e-5f);
    }
    // Without randomization the three coordinates walk the slots together: 2l - 1 before the face snap.
    SpawnEmitter* walk = Make(2.0f);
    walk->SetMaxParticles(5);
    walk->SetSpawnVolumeRand(Vector3(0, 0, 0));
    walk->SetSpawnVolumeSize(Vector3(2, 2, 2));
    walk->SetSpawnVolumeThickness(1.0f);
    for (int slot = 0; slot < 4; ++slot) {
        walk->SetSlot(slot);
        const Vector3 p = walk->_ComputeSpawnPosition(1.0f);
        const float expected = 2.0f * (slot / 4.0f) - 1.0f;
        EXPECT_FLOAT_EQ(p.x, expected) << slot;
        EXPECT_FLOAT_EQ(p.y, expected) << slot;
        EXPECT_FLOAT_EQ(p.z, expected) << slot;
    }
    // Angle (0, 0) emits along +Z; from position 1 along p / |p|.
    SpawnEmitter* cone = Make();
    const Vector3 up = cone->_ComputeSpawnDirection(Vector3(3, 0, 4));
    EXPECT_NEAR(up.x, 0.0f, 1e-6f);
    EXPECT_NEAR(up.z, 1.0f, 1e-6f);
    cone->SetSpawnDirFromPos(1.0f);
    const Vector3 out = cone->_ComputeSpawnDirection(Vector3(3, 0, 4));
    EXPECT_NEAR(out.x, 0.6f, 1e-6f);
    EXPECT_NEAR(out.z, 0.8f, 1e-6f);
    // Random single cells of a 4 x 4 sheet: 0 to -15.
    mpSprite->mTextureX = 4;
    mpSprite->mTextureY = 4;
    SpawnEmitter* cells = Make(2.0f);
    EnumEmitterSpriteAnimationType random;
    random.mVal = 2;
    cells->SetSpriteAnimationType(random);
    cells->SetSpawnRate(200.0f);
    cells->Update(1.0f);
    std::vector<int> seen(16, 0);
    for (const ParticleSpawnParams& p : cells->Recorded()->mRecords) {
        ASSERT_LE(p.mSpriteAnimationIndex, 0);
        ASSERT_GE(p.mSpriteAnimationIndex, -15);
        ++seen[-p.mSpriteAnimationIndex];
    }
    for (int k = 0; k < 16; ++k) EXPECT_GT(seen[k], 0) << k;
    mpSprite->mTextureX = 1;
    mpSprite->mTextureY = 1;
}

TEST_F(ParticleEmitterSpawns, ColoursByTypeStayInsideTheSet) {
    Set<Color> four;
    for (int i = 0; i < 4; ++i) four.insert(Color(0.25f * i, 0, 0, 1));
    SpawnEmitter* e = Make();
    e->SetColors(four);
    EnumEmitterColorType type;
    type.mVal = 4;  // along the burst
    e->SetColorType(type);
    e->SetSpawnBurstDuration(2.0f);
    EXPECT_FLOAT_EQ(e->_ComputeSpawnColor().r, 0.0f);  // progress 0: the first colour
    // Discrete draws: the end colours come half as often as the inner ones.
    type.mVal = 3;
    e->SetColorType(type);
    int counts[4] = {0, 0, 0, 0};
    for (int i = 0; i < 6000; ++i) ++counts[static_cast<int>(std::lround(e->_ComputeSpawnColor().r * 4.0f))];
    EXPECT_NEAR(counts[0], 1000, 100);
    EXPECT_NEAR(counts[1], 2000, 150);
    EXPECT_NEAR(counts[3], 1000, 100);
    // Forty colours at full progress read inside the set.
    Set<Color> forty;
    for (int i = 0; i < 40; ++i) forty.insert(Color(i / 40.0f, 0, 0, 1));
    SpawnEmitter* many = Make();
    many->SetColors(forty);
    type.mVal = 4;
    many->SetColorType(type);
    many->SetSpawnBurstDuration(0.0f);  // an instant burst sets the progress to 1
    many->SetMaxParticles(1);
    many->SetSpawnBurstDuration(0.5f);
    many->Update(1.0f);
    const Color last = many->_ComputeSpawnColor();
    EXPECT_GE(last.r, 38.0f / 40.0f);
    EXPECT_LE(last.r, 39.0f / 40.0f);
}

TEST_F(ParticleEmitterSpawns, AJumpAboveTheThresholdIsATeleport) {
    for (float threshold : {100.0f, -1.0f}) {
        SpawnEmitter* e = Make();
        e->SetTeleportThreshold(threshold);
        e->Update(1.0f / 30.0f);  // the first refresh measures from the origin, where the agent stands
        Node* node = e->GetAgent()->GetNode();
        node->mLocalXform.mTrans = Vector3(10, 0, 0);
        node->Invalidate();
        e->Update(1.0f / 30.0f);
        ParticleEmitterState* s = e->GetState();
        EXPECT_FLOAT_EQ(s->mTeleportOffset.x, threshold < 0.0f ? 0.0f : 10.0f) << threshold;
        EXPECT_NEAR(s->mEmitterVelocity.x, 300.0f, 1e-3f) << threshold;
        EXPECT_FLOAT_EQ(s->mPrevWorldPosition.x, 10.0f) << threshold;  // the jobs' snapshot
        EXPECT_FLOAT_EQ(e->GetWorldMatrix().m[3][0], 10.0f) << threshold;
        e->Update(1.0f / 30.0f);  // no move: no teleport
        EXPECT_FLOAT_EQ(s->mTeleportOffset.x, 0.0f) << threshold;
    }
}

// The inherited scale is the mesh's global scale times the Y of its axis scale: the agent's own mesh, else the
// mesh of the agent its location hangs below.
TEST_F(ParticleEmitterSpawns, TheAgentScaleComesFromTheMeshTheAgentHasOrHangsBelow) {
    auto giveMesh = [this](Agent* agent, float scale, float axisY) {
        auto* mesh = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mesh->mObjectScale = scale;
        mesh->mAxisScale = Vector3(1.0f, axisY, 7.0f);
        agent->GetNode()->AddObjData<RenderObject_Mesh>(mesh, Symbol());
    };
    Ptr<Agent> table = mpScene->CreateAgent("Table", Cached("table.prop"), Vector3(0, 0, 0), Quaternion(), false,
                                            false, Map<String, String>());
    giveMesh(table.get(), 4.0f, 0.5f);
    struct Case {
        bool mInherit;
        float mOwnScale;  // 0: no mesh of its own
        bool mHangsBelowTable;
        float mEffective;
    } const cases[] = {
        {true, 2.0f, true, 6.0f},   // its own mesh wins: 2 × 1.5, times the effect scale 2
        {false, 2.0f, false, 2.0f},
        {true, 0.0f, true, 4.0f},   // the table's: 4 × 0.5 × 2
        {true, 0.0f, false, 2.0f},  // no mesh anywhere
    };
    for (const Case& c : cases) {
        SpawnEmitter* e = Make();
        if (c.mOwnScale > 0.0f) giveMesh(e->GetAgent(), c.mOwnScale, 1.5f);
        if (c.mHangsBelowTable) {
            LocationInfo location;
            location.mAttachmentAgent = "Table";
            ASSERT_NE(e->GetAgent()->GetRuntimeProps(), nullptr);
            e->GetAgent()->GetRuntimeProps()->SetKeyValue<LocationInfo>(Scene::kSceneLocationInfo, location);
        }
        e->SetInheritAgentScale(c.mInherit);
        e->SetEffectScale(2.0f);
        e->Update(0.0f);
        EXPECT_FLOAT_EQ(e->GetEffectiveEffectScale(), c.mEffective)
            << c.mInherit << " " << c.mOwnScale << " " << c.mHangsBelowTable;
    }
}

TEST_F(ParticleEmitterSpawns, TheTargetsPositionIsTakenForTheJobsEveryFrame) {
    Ptr<Agent> target = mpScene->CreateAgent("Target", Cached("target.prop"), Vector3(1, 2, 3), Quaternion(), false,
                                             false, Map<String, String>());
    SpawnEmitter* e = Make();
    e->SetTargetAgent("Target");
    e->Update(0.1f);
    ParticleEmitterState* s = e->GetState();
    EXPECT_TRUE(s->mbTargetValid);
    EXPECT_FLOAT_EQ(s->mTargetPosition.y, 2.0f);
    target->GetNode()->mLocalXform.mTrans = Vector3(5, 6, 7);
    target->GetNode()->Invalidate();
    e->Update(0.1f);
    EXPECT_FLOAT_EQ(s->mTargetPosition.x, 5.0f);
    e->SetEnabled(true);  // drops the target; "Nobody" is never found and the name is forgotten
    e->SetTargetAgent("Nobody");
    e->Update(0.1f);
    EXPECT_FALSE(s->mbTargetValid);
}

}  // namespace

// The records of two fixed-seed updates per spawn shape, digested bit for bit field by field: any change to
// how the batch draws or computes a particle (the order of draws, the order of the arithmetic) changes them.
// The settings reach every branch of the shapes' draws: sweeps above 1 (the wrap), partial randomization, a
// shell, an offset, a slot that wraps, and both constant and drawn colours.
namespace {

uint64_t DigestRecords(const std::vector<ParticleSpawnParams>& records) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    };
    for (const ParticleSpawnParams& r : records) {
#define VH_MIX(field) mix(&r.field, sizeof(r.field))
        VH_MIX(mColor);
        VH_MIX(mPosition);
        VH_MIX(mVelocity);
        VH_MIX(mRotationSpeed);
        VH_MIX(mRotation);
        VH_MIX(mOrientation);
        VH_MIX(mAngularVelocity);
        VH_MIX(mReservedRotation);
        VH_MIX(mSize);
        VH_MIX(mLifespan);
        VH_MIX(mSpriteFrameRate);
        VH_MIX(mBounce);
        VH_MIX(mScaleBySpeed);
        VH_MIX(mSpawnAge);
        VH_MIX(mPropertyAnimationIndex);
        VH_MIX(mSpriteAnimationIndex);
#undef VH_MIX
    }
    return h;
}

}  // namespace

TEST_F(ParticleEmitterSpawns, AFixedSeedUpdateGivesTheSameParticlesPerShape) {
    struct Case {
        int shape;
        int colorType;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 1, 0xf316e2b3e713e2e0ull},
        {1, 2, 0xbf44972b35e7c016ull},
        {2, 1, 0xd68529f0fb482e95ull},
        {2, 3, 0x7ec29e37e932ea3full},
        {3, 1, 0xf735d339f6aa0814ull},
        {3, 2, 0xc90656bbcba4c57bull},
    };
    mpSprite->mTextureX = 4;
    mpSprite->mTextureY = 2;
    for (const Case& c : cases) {
        SpawnEmitter* e = Make(2.0f);
        e->SetLifespanMin(1.5f);
        EnumEmitterSpawnShape shape;
        shape.mVal = c.shape;
        e->SetSpawnShape(shape);
        e->SetSpawnVolumeSize(Vector3(2.0f, 1.0f, 3.0f));
        e->SetSpawnVolumeOffset(Vector3(0.5f, -0.25f, 1.0f));
        e->SetSpawnVolumeSweep(Vector3(0.7f, 1.6f, 0.9f));
        e->SetSpawnVolumeRand(Vector3(0.5f, 1.0f, 0.25f));
        e->SetSpawnVolumeThickness(0.3f);
        e->SetSpawnDirFromPos(0.4f);
        e->SetSpawnAngle(Vector2(30.0f, 10.0f));
        e->SetLocalPosition(Vector3(0.1f, 0.2f, -0.3f));
        e->SetEffectScale(1.5f);
        e->SetMaxParticles(50);
        e->SetSpawnRate(40.0f);
        e->SetScaleMin(0.5f);
        e->SetSpeedMin(0.5f);
        e->SetSpeedMax(1.5f);
        e->SetIntensityMin(0.5f);
        e->SetAlphaMin(0.25f);
        e->SetBounceMin(0.0f);
        e->SetRotationMax(90.0f);
        e->SetRotationSpeedMax(45.0f);
        Set<Color> colours;
        colours.insert(Color(1.0f, 0.5f, 0.25f, 1.0f));
        colours.insert(Color(0.0f, 0.25f, 1.0f, 0.5f));
        colours.insert(Color(0.5f, 1.0f, 0.0f, 0.75f));
        e->SetColors(colours);
        EnumEmitterColorType colorType;
        colorType.mVal = c.colorType;
        e->SetColorType(colorType);
        EnumEmitterSpriteAnimationType cells;
        cells.mVal = 2;
        e->SetSpriteAnimationType(cells);
        e->Update(1.0f);
        e->Update(0.75f);
        ASSERT_EQ(Spawned(e), 70) << c.shape;
        EXPECT_EQ(e->Slot(), 20) << c.shape;
        EXPECT_EQ(DigestRecords(e->Recorded()->mRecords), c.digest)
            << "shape " << c.shape << " colours " << c.colorType << ": 0x" << std::hex
            << DigestRecords(e->Recorded()->mRecords);
    }
    mpSprite->mTextureX = 1;
    mpSprite->mTextureY = 1;
}
