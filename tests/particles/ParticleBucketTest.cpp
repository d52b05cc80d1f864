// Particle buckets without a GL context: the layout and render settings a record selects, the finalizer's
// draw ranges, the simulation step (ageing, planes, attractors, drag, constraints), the sort, the fades and
// the vertices of every layout, and the mended edges (budget, identity samples, sort records of large buckets).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ParticleTestSupport.h"
#include "particles/runtime/ParticleBucketImpl.h"
#include "particles/runtime/ParticleManager.h"
#include "mesh/LightGroupInstance.h"
#include "render/RenderDevice.h"
#include "render/ZqRenderInst.h"
#include "render/ZqRenderStateBlock.h"
#include "scene/Camera.h"

namespace {

constexpr uint32_t kCap12 = 1u << 12, kCap13 = 1u << 13, kCap15 = 1u << 15;
constexpr float kHalfPi = 1.5707964f;

struct TestEmitter : ParticleEmitter {
    void Update(float) override {}
    void Shutdown() override {}
};

class ParticleBucketTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqRenderStateBlock::Initialize();
        mSavedCaps = RenderDevice::mRenderCaps;
        mpScene = MakeScene("Particles");
        mpManager = static_cast<ParticleManager*>(mpScene->GetParticleManager());
        ASSERT_NE(mpManager, nullptr);
        mState = new ParticleEmitterState();
        mState->mpEmitter = &mEmitter;
        mState->mGlobalTint = Color(1, 1, 1, 1);
        mState->mNearFadeEnd = 0.0f;
        mState->mFarFadeStart = 1000.0f;
        mState->mFarFadeEnd = 2000.0f;
        mState->mFarFadeScale = 1.0f;
    }
    void TearDown() override {
        mBuckets.clear();
        mState = nullptr;
        ParticleEmitterState::FreeReleasedInJobs();
        RenderDevice::mRenderCaps = mSavedCaps;
        SceneFixture::TearDown();
    }

    template <unsigned N>
    ParticleBucketImpl<N>* Make(uint32_t caps = 0) {
        auto* bucket = new ParticleBucketImpl<N>(Ptr<Scene>(mpScene), caps);
        bucket->mSpriteSize = Vector2(1.0f, 1.0f);
        mBuckets.emplace_back(bucket);
        return bucket;
    }
    ParticleSpawnParams Spawn(const Vector3& at = Vector3()) {
        ParticleSpawnParams p;
        p.mpEmitterState = mState.get();
        p.mColor = Color(1, 1, 1, 1);
        p.mPosition = at;
        p.mSize = Vector2(1.0f, 1.0f);
        p.mLifespan = 10.0f;
        return p;
    }
    // Spawns and counts the particles on the state, as the emitter does.
    template <class B>
    void Add(B* bucket, const ParticleSpawnParams& p, int count = 1) {
        std::vector<ParticleSpawnParams> records(size_t(count), p);
        mState->AddLiveParticles(bucket->SpawnParticles(records.data(), count));
    }
    ParticleBucket::RenderParticlesJob ViewJob() {
        ParticleBucket::RenderParticlesJob job;
        job.mViewMatrix = Matrix4();  // view space = world space: depth is -z
        job.mCameraPosition = Vector3(0.0f, 0.0f, 10.0f);
        return job;
    }
    ParticleGroup* CleanGroup(const char* name) {
        ParticleGroup* group = mpManager->GetOrCreateGroup(Symbol(name), true);
        group->Update();  // no affectors: clean and empty, so records made below stay
        return group;
    }

    uint32_t mSavedCaps = 0;
    Scene* mpScene = nullptr;
    ParticleManager* mpManager = nullptr;
    TestEmitter mEmitter;
    Ptr<ParticleEmitterState> mState;
    std::vector<std::unique_ptr<ParticleBucket>> mBuckets;
};

// ---- Creation.

TEST_F(ParticleBucketTest, TheRecordAndTheDeviceChooseTheLayoutAndItsVertexSize) {
    struct Row {
        int geometry;
        bool face;
        unsigned without13, with13;
        uint32_t vertexBytes;  // with instancing
    };
    const Row rows[] = {{1, false, 1, 0, 52}, {1, true, 3, 2, 68}, {3, false, 3, 2, 68},
                        {3, true, 3, 2, 68},  {2, false, 5, 4, 68}, {2, true, 7, 6, 84}};
    for (const Row& row : rows) {
        for (uint32_t caps : {0u, kCap13, kCap12 | kCap13}) {
            SCOPED_TRACE(testing::Message() << "geometry " << row.geometry << " face " << row.face << " caps " << caps);
            RenderDevice::mRenderCaps = caps;
            ParticleBucketParams params;
            params.mGeometryType = row.geometry;
            params.mbFaceDirection = row.face;
            std::unique_ptr<ParticleBucket> bucket(ParticleBucket::CreateBucket(params, mpManager));
            ASSERT_NE(bucket, nullptr);
            EXPECT_EQ(bucket->GetLayout(), (caps & kCap13) != 0 ? row.with13 : row.without13);
            EXPECT_EQ(bucket->mVertexStride, row.vertexBytes + ((caps & kCap12) != 0 ? 0u : 8u));
            EXPECT_EQ(bucket->mVertexFormatCount, 4u + (row.vertexBytes - 52) / 16 + ((caps & kCap12) != 0 ? 0 : 1));
        }
    }
}

TEST_F(ParticleBucketTest, TheBlendModeChoosesThePassAndTheDepthAndBlendStates) {
    auto make = [&](int blend, bool low, bool soft) {
        ParticleBucketParams params;
        params.mBlendMode = blend;
        params.mbLowResolution = low;
        params.mbSoftDepthTest = soft;
        return std::unique_ptr<ParticleBucket>(ParticleBucket::CreateBucket(params, mpManager));
    };
    for (int blend : {0, 15, -7}) {
        SCOPED_TRACE(blend);
        auto bucket = make(blend, false, false);
        EXPECT_EQ(bucket->mRenderPass, 4);
        EXPECT_EQ(bucket->mRenderStates.InternalGetRenderState(eRenderState_DepthWrite), 1u);
        EXPECT_EQ(bucket->mRenderStates.InternalGetRenderState(eRenderState_ColorWriteMask), 15u);
    }
    auto low = make(2, true, true);
    EXPECT_EQ(low->mRenderPass, 8);
    const std::pair<int, uint32_t> lowStates[] = {{2, 0}, {1, 0}, {13, 15}, {14, 1}, {16, 0}, {17, 5}};
    for (const auto& [state, value] : lowStates)
        EXPECT_EQ(low->mRenderStates.InternalGetRenderState(uint32_t(state)), value) << "state " << state;
    EXPECT_EQ(low->GetRenderFeatureVotes() & 2u, 0u) << "a low-resolution bucket is never soft";

    auto full = make(5, false, true);
    EXPECT_EQ(full->mRenderPass, 5);
    EXPECT_EQ(full->mRenderStates.InternalGetRenderState(eRenderState_DepthWrite), 0u);
    EXPECT_EQ(full->mRenderStates.InternalGetRenderState(eRenderState_ColorWriteMask), 7u);
    EXPECT_EQ(full->GetRenderFeatureVotes() & 2u, 2u) << "a soft bucket asks for the linear-depth pass";
}

// A bucket writes linear depth only when it forces the write, the device outputs linear depth, and the scene
// or the view's camera has depth of field on; whether a view draws the linear-depth pass does not decide it.
TEST_F(ParticleBucketTest, LinearDepthIsWantedForAForcedWriteUnderDepthOfField) {
    constexpr uint32_t kCap17 = 1u << 17;
    struct Row {
        bool force;
        uint32_t caps;
        bool sceneDOF, cameraDOF, wanted;
    };
    const Row rows[] = {{true, kCap17, true, false, true},   {true, kCap17, false, true, true},
                        {true, kCap17, false, false, false}, {false, kCap17, true, true, false},
                        {true, 0, true, true, false}};
    Camera camera;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.force << " " << row.caps << " " << row.sceneDOF << row.cameraDOF);
        auto* bucket = Make<1>(row.caps);
        bucket->mParams.mbForceLinearDepthWrite = row.force;
        mpScene->mbFXDOFEnabled = row.sceneDOF;
        camera.mbDOFEnabled = row.cameraDOF;
        EXPECT_EQ(bucket->_WantsLinearDepth(mpScene, &camera), row.wanted);
    }
    mpScene->mbFXDOFEnabled = false;
    auto* alone = Make<1>(kCap17);
    alone->mParams.mbForceLinearDepthWrite = true;
    EXPECT_FALSE(alone->_WantsLinearDepth(nullptr, nullptr));
}

TEST_F(ParticleBucketTest, ALitBucketBindsItsLightGroupAndAnUnlitOneLightsWhite) {
    ParticleBucketParams params;
    params.mLightGroup = Symbol("torches");
    std::unique_ptr<ParticleBucket> lit(ParticleBucket::CreateBucket(params, mpManager));
    ASSERT_NE(lit->mpLightGroupInstance, nullptr);
    EXPECT_EQ(lit->mpLightGroupInstance->mGroupName, Symbol("torches"));
    EXPECT_NE(mpScene->GetLightGroup(Symbol("torches"), false), nullptr) << "made on demand";
    params.mLightGroup = Symbol();
    std::unique_ptr<ParticleBucket> plain(ParticleBucket::CreateBucket(params, mpManager));
    EXPECT_EQ(plain->mpLightGroupInstance, nullptr);
    EXPECT_EQ(plain->mLightParameters.sSHParam0[0], 1.0f);
    EXPECT_EQ(plain->mLightParameters.sSHParam0[3], 0.0f);
}

TEST_F(ParticleBucketTest, TheFinalizerSetsTheDrawRangesForEachPairOfCapabilities) {
    struct Row {
        uint32_t caps;
        GFXPlatformPrimitiveType type;
        uint32_t primitives, instances, maxIndex;
    };
    const uint32_t n = 3;
    const Row rows[] = {{kCap12 | kCap15, eGFXPlatformPrimitive_Quads, 1, n, 0xFFFF},
                        {kCap12, eGFXPlatformPrimitive_Triangles, 2, n, 3},
                        {kCap15, eGFXPlatformPrimitive_Quads, n, 1, 0xFFFF},
                        {0, eGFXPlatformPrimitive_Triangles, 2 * n, 1, 4 * n - 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caps);
        ZqRenderInst main, depth;
        ParticleBucket::RenderParticlesDraw draw;
        draw.mpMain = &main;
        draw.mpLinearDepth = &depth;
        draw.mDeviceCaps = row.caps;
        draw.mCount = n;
        ParticleBucket::_FinalizeRenderParticles(&draw);
        for (const ZqRenderInst* inst : {&main, &depth}) {
            EXPECT_EQ(inst->mPrimitiveType, row.type);
            EXPECT_EQ(inst->mStartIndex, 0u);
            EXPECT_EQ(inst->mPrimitiveCount, row.primitives);
            EXPECT_EQ(inst->mInstanceCount, row.instances);
            EXPECT_EQ(inst->mMaxIndex, row.maxIndex);
        }
    }
    // The second block of a view drawn in blocks of 16,384 quads draws what is left of the view's count.
    uint32_t total = 20000;
    ZqRenderInst second;
    ParticleBucket::RenderParticlesDraw block;
    block.mpMain = &second;
    block.mpTotal = &total;
    block.mFirst = 16384;
    block.mCapacity = 16384;
    ParticleBucket::_FinalizeRenderParticles(&block);
    EXPECT_EQ(second.mPrimitiveCount, 2u * (20000 - 16384));
    EXPECT_EQ(second.mMaxIndex, 4u * (20000 - 16384) - 1);

    ZqRenderInst untouched;
    ParticleBucket::RenderParticlesDraw empty;
    empty.mpMain = &untouched;
    ParticleBucket::_FinalizeRenderParticles(&empty);
    EXPECT_EQ(untouched.mPrimitiveType, eGFXPlatformPrimitive_None) << "nothing is drawn for no particles";
}

// ---- Simulation.

TEST_F(ParticleBucketTest, SpawningHalvesTheColourAndAdvancesByTheSpawnAge) {
    auto* bucket = Make<0>();
    ParticleSpawnParams p = Spawn(Vector3(2.0f, 0.0f, -5.0f));
    p.mVelocity = Vector3(1.0f, 0.0f, 0.0f);
    p.mRotationSpeed = 2.0f;
    p.mSpawnAge = 0.1f;
    Add(bucket, p);
    p.mSpawnAge = 1e-6f;
    Add(bucket, p);
    const auto& moved = bucket->GetParticles()[0];
    EXPECT_FLOAT_EQ(moved.mPosition.x, 2.1f);
    EXPECT_FLOAT_EQ(moved.mAge, 0.1f);
    EXPECT_FLOAT_EQ(moved.mRotation, 0.2f);
    const auto& still = bucket->GetParticles()[1];
    EXPECT_FLOAT_EQ(still.mPosition.x, 2.0f);
    EXPECT_FLOAT_EQ(still.mRotation, 0.0f);

    ParticleBucketImpl<0>::ParticleVertex v;
    const auto job = ViewJob();
    ParticleBucketImpl<0>::_SetParticleVertex(&v, moved, nullptr, nullptr, &job, 5.0f);
    EXPECT_EQ(v.mColor, 0x7F7F7F7Fu) << "the stored half colour, 127.5 truncated";
}

TEST_F(ParticleBucketTest, CollisionsKillPlanesAttractorsAndDragMoveOrKillParticles) {
    mState->mGlobalSpeedWeight = 0.0f;  // positions change only by collisions here
    mState->mGlobalLifeUpdate = 0.0f;
    auto* bucket = Make<0>();
    bucket->mpGroup = CleanGroup("walls");
    ParticleAffectorParams wall;
    wall.mDirection = Vector3(-1.0f, 0.0f, 0.0f);  // solid where x >= 0
    wall.mColliderBounce = 1.0f;
    bucket->mpGroup->_CreateCollisionPlane(wall);
    ParticleSpawnParams p = Spawn(Vector3(0.05f, 0.0f, 0.0f));
    p.mVelocity = Vector3(1.0f, 0.0f, 0.0f);
    p.mBounce = 1.0f;
    Add(bucket, p);
    p.mPosition = Vector3(0.2f, 1.0f, 0.0f);
    Add(bucket, p);
    bucket->_UpdateParticles(0.01f);
    ASSERT_EQ(bucket->GetParticleCount(), 1);
    EXPECT_NEAR(bucket->GetParticles()[0].mPosition.x, 0.05f - 0.0515f, 1e-6f);
    EXPECT_FLOAT_EQ(bucket->GetParticles()[0].mVelocity.x, -1.0f);
    EXPECT_EQ(mState->GetLiveParticleCount(), 1);

    // Ageing exactly to the lifespan kills; an attractor's drain exactly to it does not.
    auto* aged = Make<1>();
    mState->mGlobalLifeUpdate = 1.0f;
    ParticleSpawnParams q = Spawn();
    q.mLifespan = 0.5f;
    Add(aged, q);
    aged->_UpdateParticles(0.5f);
    EXPECT_EQ(aged->GetParticleCount(), 0);

    auto* drained = Make<1>();
    drained->mpGroup = CleanGroup("drain");
    ParticleAffectorParams attractor;
    attractor.mType.mVal = 2;
    attractor.mAttractorMaxDistance = 1e30f;  // full weight everywhere
    attractor.mAttractorLifeDrain = 1.0f;
    drained->mpGroup->_CreateAttractor(attractor);
    mState->mGlobalLifeUpdate = 0.0f;
    q.mLifespan = 1.0f;
    Add(drained, q);
    drained->_UpdateParticles(1.0f);
    ASSERT_EQ(drained->GetParticleCount(), 1);
    EXPECT_FLOAT_EQ(drained->GetParticles()[0].mAge, 1.0f);

    // Drag above 1 reverses; a particle without size has no drag and stays finite.
    mState->mGlobalSpeedWeight = 1.0f;
    mState->mGlobalDrag = 3.0f;
    auto* dragged = Make<0>();
    ParticleSpawnParams d = Spawn();
    d.mVelocity = Vector3(1.0f, 0.0f, 0.0f);
    Add(dragged, d);
    d.mSize = Vector2(0.0f, 0.0f);
    Add(dragged, d);
    dragged->_UpdateParticles(1.0f);
    EXPECT_FLOAT_EQ(dragged->GetParticles()[0].mVelocity.x, -2.0f);
    EXPECT_FLOAT_EQ(dragged->GetParticles()[1].mVelocity.x, 1.0f);
    EXPECT_TRUE(std::isfinite(dragged->GetParticles()[1].mPosition.x));
}

TEST_F(ParticleBucketTest, AKillBoxKillsInsideOrOutsideAsItsFlagSays) {
    for (bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        auto* bucket = Make<0>();
        bucket->mpGroup = CleanGroup(inside ? "inside" : "outside");
        ParticleAffectorParams box;
        box.mType.mVal = 4;
        box.mKillBoxExtents = Vector3(1.0f, 1.0f, 1.0f);
        box.mbKillInside = inside;
        bucket->mpGroup->_CreateKillBox(box);
        mState->mGlobalSpeedWeight = 0.0f;
        const Vector3 places[] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.5f, -0.5f, 0.9f), Vector3(2.0f, 0.0f, 0.0f),
                                  Vector3(0.0f, 0.0f, -3.0f)};
        for (const Vector3& at : places) Add(bucket, Spawn(at));
        bucket->_UpdateParticles(0.01f);
        ASSERT_EQ(bucket->GetParticleCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const Vector3 at = bucket->GetParticles()[i].mPosition;
            const bool within = std::fabs(at.x) < 1.0f && std::fabs(at.y) < 1.0f && std::fabs(at.z) < 1.0f;
            EXPECT_EQ(within, !inside) << at.x << " " << at.y << " " << at.z;
        }
    }
}

TEST_F(ParticleBucketTest, ATwoPointRopeHangsFromTheEmitterToTheTarget) {
    mState->mConstraintType = 4;
    mState->mWorldMatrix.m[3][0] = 1.0f;  // the emitter at (1, 0, 0)
    mState->mTargetPosition = Vector3(3.0f, 0.0f, 0.0f);
    mState->mbTargetValid = true;
    mState->mGlobalSpeedWeight = 0.0f;
    auto* bucket = Make<0>();
    Add(bucket, Spawn(Vector3(5.0f, 5.0f, 5.0f)), 2);
    bucket->_UpdateParticles(0.1f);
    ASSERT_EQ(bucket->GetParticleCount(), 2);
    const auto* p = bucket->GetParticles();
    EXPECT_FLOAT_EQ(p[0].mPosition.x, 1.0f);
    EXPECT_FLOAT_EQ(p[0].mPosition.y, 0.0f);
    EXPECT_FLOAT_EQ(p[0].mVelocity.x, -2e-6f);
    EXPECT_FLOAT_EQ(p[1].mPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(p[1].mVelocity.LengthSquared(), 0.0f);

    auto* single = Make<0>();  // one particle: no constraint
    Add(single, Spawn(Vector3(5.0f, 5.0f, 5.0f)));
    single->_UpdateParticles(0.1f);
    EXPECT_FLOAT_EQ(single->GetParticles()[0].mPosition.x, 5.0f);
}

TEST_F(ParticleBucketTest, AZeroOrientationBecomesTheIdentity) {
    auto* bucket = Make<5>();
    ParticleSpawnParams p = Spawn();
    p.mOrientation = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
    Add(bucket, p);
    p.mOrientation = Quaternion(0.0f, 0.0f, 0.6f, 0.8f);
    Add(bucket, p);
    bucket->_UpdateParticles(0.1f);
    const Quaternion zero = bucket->GetParticles()[0].mOrientation, kept = bucket->GetParticles()[1].mOrientation;
    EXPECT_EQ(zero.w, 1.0f);
    EXPECT_EQ(zero.x + zero.y + zero.z, 0.0f);
    EXPECT_NEAR(kept.z, 0.6f, 1e-6f);
    EXPECT_NEAR(kept.w, 0.8f, 1e-6f);
}

// ---- Sort, fades and vertices.

TEST_F(ParticleBucketTest, TheFadesScaleAlphaAndTheFadeEndsBoundWhatIsDrawn) {
    mState->mNearFadeStart = 1.0f;
    mState->mNearFadeEnd = 0.5f;
    mState->mNearFadeScale = 2.0f;
    mState->mFarFadeStart = 299.0f;
    mState->mFarFadeEnd = 300.0f;
    mState->mFarFadeScale = 1.0f;
    const auto job = ViewJob();
    const std::pair<float, float> alphas[] = {{0.75f, 0.5f}, {1.0f, 1.0f}, {5.0f, 1.0f}, {298.0f, 1.0f},
                                              {298.5f, 0.5f}, {299.0f, 0.0f}, {299.5f, 0.0f}};
    for (const auto& [depth, alpha] : alphas)
        EXPECT_FLOAT_EQ(ParticleBucketImpl<0>::_ComputeAlpha(depth, mState.get(), &job), alpha) << "depth " << depth;

    auto* bucket = Make<0>();
    for (float depth : {0.5f, 0.75f, 299.5f, 300.0f, 301.0f}) Add(bucket, Spawn(Vector3(0.0f, 0.0f, -depth)));
    SortedParticleEntry out[5];
    ASSERT_EQ(ParticleBucketImpl<0>::_SortParticles(&job, bucket, out, 5), 2u);
    EXPECT_FLOAT_EQ(out[0].mDepth, 299.5f);
    EXPECT_FLOAT_EQ(out[1].mDepth, 0.75f);

    mState->mpEmitter = nullptr;  // a particle outlives its emitter and draws with alpha 0
    EXPECT_FLOAT_EQ(ParticleBucketImpl<0>::_ComputeAlpha(5.0f, mState.get(), &job), 0.0f);
}

TEST_F(ParticleBucketTest, EachSortModeOrdersTheParticles) {
    auto* bucket = Make<0>();
    const float depths[] = {2.0f, 5.0f, 3.0f}, ages[] = {0.3f, 0.1f, 0.2f};
    for (int i = 0; i < 3; ++i) {
        ParticleSpawnParams p = Spawn(Vector3(0.0f, 0.0f, -depths[i]));
        p.mSpawnAge = ages[i];
        Add(bucket, p);
    }
    const auto job = ViewJob();
    struct Row {
        int mode;
        int order[3];
    };
    const Row rows[] = {{1, {0, 1, 2}}, {2, {1, 2, 0}}, {3, {1, 2, 0}}, {4, {0, 2, 1}}};
    for (const Row& row : rows) {
        bucket->mParams.mSortMode = row.mode;
        SortedParticleEntry out[3];
        ASSERT_EQ(ParticleBucketImpl<0>::_SortParticles(&job, bucket, out, 3), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[k].mIndex, row.order[k]) << "mode " << row.mode << " place " << k;
    }
    mState->mbVisible = false;
    SortedParticleEntry out[3];
    EXPECT_EQ(ParticleBucketImpl<0>::_SortParticles(&job, bucket, out, 3), 0u);
}

TEST_F(ParticleBucketTest, SpriteFramesComeFromTheIndexTheRateAndTheAge) {
    ParticleSprite sprite;
    ParticleSprite::Animation* run = sprite.mAnimations.Push_Back();
    run->mStartFrame = 0;
    run->mFrameCount = 4;
    auto* bucket = Make<0>();
    struct Row {
        int index;
        float rate, age, first, second;
    };
    const Row rows[] = {{-3, 1.0f, 0.25f, 3.25f, 3.0f}, {-3, 1.0f, 0.999f, 3.99f, 3.0f}, {0, 10.0f, 0.35f, 3.5f, 0.0f},
                        {7, 1.0f, 0.5f, 0.5f, 0.0f}};  // an animation the sprite lacks draws cell 0
    const auto job = ViewJob();
    for (const Row& row : rows) {
        ParticleSpawnParams p = Spawn(Vector3(0.0f, 0.0f, -5.0f));
        p.mSpriteAnimationIndex = row.index;
        p.mSpriteFrameRate = row.rate;
        p.mSpawnAge = row.age;
        Add(bucket, p);
        ParticleBucketImpl<0>::ParticleVertex v;
        ParticleBucketImpl<0>::_SetParticleVertex(&v, bucket->GetParticles()[bucket->GetParticleCount() - 1], nullptr,
                                                  &sprite, &job, 5.0f);
        EXPECT_NEAR(v.mAnimation[2], row.first, 1e-5f) << "index " << row.index << " age " << row.age;
        EXPECT_FLOAT_EQ(v.mAnimation[3], row.second) << "index " << row.index << " age " << row.age;
    }
}

template <unsigned N>
void ExpectShapes(ParticleBucketTest* test, ParticleBucketImpl<N>* bucket, const ParticleSpawnParams& base,
                  ParticleEmitterState* state) {
    const float w = 2.0f, h = 3.0f;
    struct Row {
        float geometry, rotation;
        float m[4];
    };
    // Layout 0 turns by both angles, layout 1 by the particle's alone, the others by the geometry's alone with
    // the second column negated.
    const bool own = N <= 1, geometry = N != 1;
    const float sign = N >= 2 ? -1.0f : 1.0f;
    const Row rows[] = {
        {0.0f, 0.0f, {w, 0.0f, 0.0f, sign * h}},
        {kHalfPi, 0.0f, {geometry ? 0.0f : w, geometry ? -sign * h : 0.0f, geometry ? w : 0.0f, geometry ? 0.0f : sign * h}},
        {0.0f, kHalfPi, {own ? 0.0f : w, own ? -h : 0.0f, own ? w : 0.0f, own ? 0.0f : sign * h}},
    };
    const ParticleBucket::RenderParticlesJob job;
    for (const Row& row : rows) {
        state->mGeometryRotation = row.geometry;
        ParticleSpawnParams p = base;
        p.mRotation = row.rotation;
        p.mSize = Vector2(w, h);
        bucket->SpawnParticles(&p, 1);
        state->AddLiveParticles(1);
        typename ParticleBucketImpl<N>::ParticleVertex v;
        ParticleBucketImpl<N>::_SetParticleVertex(&v, bucket->GetParticles()[bucket->GetParticleCount() - 1], nullptr,
                                                  nullptr, &job, 5.0f);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(v.mShape[k], row.m[k], 1e-5f)
                << "layout " << N << " geometry " << row.geometry << " rotation " << row.rotation << " entry " << k;
    }
    (void)test;
}

TEST_F(ParticleBucketTest, TheShapeMatrixOfEachLayoutTurnsByItsAngles) {
    const ParticleSpawnParams base = Spawn();
    ExpectShapes(this, Make<0>(), base, mState.get());
    ExpectShapes(this, Make<1>(), base, mState.get());
    ExpectShapes(this, Make<2>(), base, mState.get());
    ExpectShapes(this, Make<3>(), base, mState.get());
    ExpectShapes(this, Make<4>(), base, mState.get());
    ExpectShapes(this, Make<5>(), base, mState.get());
    ExpectShapes(this, Make<6>(), base, mState.get());
    ExpectShapes(this, Make<7>(), base, mState.get());
}

TEST_F(ParticleBucketTest, FourVerticesPerParticleCarryTheLayoutsAttributes) {
    auto* bucket = Make<7>();
    ParticleSpawnParams p = Spawn(Vector3(0.0f, 0.0f, -5.0f));
    p.mVelocity = Vector3(0.0f, 2.0f, 0.0f);
    p.mScaleBySpeed = 0.25f;
    p.mOrientation = Quaternion(0.0f, 1.0f, 0.0f, 0.0f);
    p.mPropertyAnimationIndex = 5;  // outside a missing properties' animations: the identity sample
    p.mSpawnAge = 5.0f;
    Add(bucket, p);
    ASSERT_EQ(bucket->mVertexStride, 92u);
    std::vector<uint8_t> out(92 * 4, 0xEE);
    auto job = ViewJob();
    job.mpBucket = bucket;
    job.mpVertices = out.data();
    uint32_t count = 0;
    job.mpCount = &count;
    ASSERT_EQ(ParticleBucketImpl<7>::_WriteVertices(&job), 1u);
    EXPECT_EQ(count, 1u);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int c = 0; c < 4; ++c) {
        const uint8_t* at = out.data() + 92 * c;
        float f[23];
        std::memcpy(f, at, sizeof(f));
        EXPECT_FLOAT_EQ(f[2], -5.0f) << "no offset from the identity sample";
        EXPECT_EQ(f[8], 0.0f) << "the sample layouts leave age and row";
        EXPECT_EQ(f[9], 0.0f);
        uint32_t colour;
        std::memcpy(&colour, at + 48, 4);
        EXPECT_EQ(colour, 0x7F7F7F7Fu);
        EXPECT_FLOAT_EQ(f[14], 2.0f) << "velocity y";
        EXPECT_FLOAT_EQ(f[16], 0.25f) << "speed scale";
        EXPECT_FLOAT_EQ(f[18], 1.0f) << "orientation y";
        EXPECT_FLOAT_EQ(f[21], corners[c][0]);
        EXPECT_FLOAT_EQ(f[22], corners[c][1]);
    }
}

// On the sample path an index the properties lack uses the identity sample; without animations the texture
// row is the middle of the only row.
TEST_F(ParticleBucketTest, AnIndexOutsideThePropertyAnimationsDrawsWithTheIdentitySample) {
    ParticleProperties properties;
    ParticleProperties::Animation* animation = properties.mAnimations.Push_Back();
    animation->mpSamples = new ParticlePropertySamples();
    ASSERT_TRUE(animation->mpSamples->Create(1));
    float* v = animation->mpSamples->GetSamples()[0].mValues;
    const float sample[12] = {1, 2, 3, 0, 2, 0, 0, 2, 0.5f, 0.5f, 0.5f, 1};  // offset, doubling matrix, half colour
    std::memcpy(v, sample, sizeof(sample));
    auto* bucket = Make<1>();
    const auto job = ViewJob();
    struct Row {
        int index;
        float z, m00;
        uint32_t red;
    };
    const Row rows[] = {{0, -2.0f, 2.0f, 63}, {1, -5.0f, 1.0f, 127}, {-1, -5.0f, 1.0f, 127}};
    for (const Row& row : rows) {
        ParticleSpawnParams p = Spawn(Vector3(0.0f, 0.0f, -5.0f));
        p.mPropertyAnimationIndex = row.index;
        Add(bucket, p);
        ParticleBucketImpl<1>::ParticleVertex out;
        ParticleBucketImpl<1>::_SetParticleVertex(&out, bucket->GetParticles()[bucket->GetParticleCount() - 1],
                                                  &properties, nullptr, &job, 5.0f);
        EXPECT_FLOAT_EQ(out.mPosition[2], row.z) << "index " << row.index;
        EXPECT_FLOAT_EQ(out.mShape[0], row.m00) << "index " << row.index;
        EXPECT_EQ(out.mColor & 0xFFu, row.red) << "index " << row.index;
    }
    auto* rows0 = Make<0>();
    Add(rows0, Spawn());
    EXPECT_FLOAT_EQ(rows0->GetParticles()[0].mPropertyRow, 0.5f);
}

// ---- Budget and large buckets.

TEST_F(ParticleBucketTest, SpawningStopsAtTheBudgetAndSaysHowManyItAppended) {
    auto* bucket = Make<1>();
    std::vector<ParticleSpawnParams> records(size_t(ParticleBucket::kMaxParticles) - 2, Spawn());
    EXPECT_EQ(bucket->SpawnParticles(records.data(), int(records.size())), ParticleBucket::kMaxParticles - 2);
    EXPECT_EQ(bucket->SpawnParticles(records.data(), 5), 2);
    EXPECT_EQ(bucket->SpawnParticles(records.data(), 5), 0);
    EXPECT_EQ(bucket->GetParticleCount(), ParticleBucket::kMaxParticles);
    mState->AddLiveParticles(ParticleBucket::kMaxParticles);
    bucket->DropAllParticles();
    EXPECT_EQ(mState->GetLiveParticleCount(), 0);
    EXPECT_EQ(mState->mRefCount, 1);
}

TEST_F(ParticleBucketTest, TheEmittersEstimatesAddUpBeyondTheIntRange) {
    // Two emitters of the largest maximum share the bucket; the sum is held for drawing, and each takes its
    // own estimate back exactly.
    auto* bucket = Make<1>();
    bucket->AddEstimatedParticleCount(INT32_MAX);
    bucket->AddEstimatedParticleCount(INT32_MAX);
    EXPECT_EQ(bucket->GetEstimatedParticleCount(), INT32_MAX);
    std::vector<ParticleSpawnParams> records(3, Spawn());
    EXPECT_EQ(bucket->SpawnParticles(records.data(), 3), 3);
    bucket->AddEstimatedParticleCount(-INT32_MAX);
    EXPECT_EQ(bucket->GetEstimatedParticleCount(), INT32_MAX);
    bucket->AddEstimatedParticleCount(-INT32_MAX);
    EXPECT_EQ(bucket->GetEstimatedParticleCount(), 0);
    mState->AddLiveParticles(3);
    bucket->DropAllParticles();
}

TEST_F(ParticleBucketTest, ABucketLargerThanTheTemporaryBufferDrawsAllItsParticles) {
    auto* bucket = Make<1>();
    const int n = 40000;
    Add(bucket, Spawn(Vector3(0.0f, 0.0f, -5.0f)), n);
    std::vector<uint8_t> out(size_t(n) * 4 * bucket->mVertexStride);
    std::vector<SortedParticleEntry> room(static_cast<size_t>(n));
    auto job = ViewJob();
    job.mpBucket = bucket;
    job.mpVertices = out.data();
    // The thread's temporary buffer has no room (a worker's holds about 33,000 records): the frame-heap
    // room reserved for the view takes the sort records.
    Memory::LockTempBuffer();
    EXPECT_EQ(ParticleBucketImpl<1>::_WriteVertices(&job), 0u) << "without either room nothing can be sorted";
    job.mpSortRoom = room.data();
    job.mSortRoomCount = uint32_t(n);
    EXPECT_EQ(ParticleBucketImpl<1>::_WriteVertices(&job), uint32_t(n));
    Memory::ReleaseTempBuffer();

    // In blocks of 16,384 (the shared quad index list): every particle lands in its block, in sort order.
    const uint32_t stride = bucket->mVertexStride;
    std::vector<uint8_t> blockBytes[3];
    void* blocks[3];
    for (int b = 0; b < 3; ++b) {
        blockBytes[b].assign(size_t(16384) * 4 * stride, 0);
        blocks[b] = blockBytes[b].data();
    }
    job.mpVertices = nullptr;
    job.mppChunkVertices = blocks;
    job.mChunkCount = 3;
    job.mChunkParticles = 16384;
    EXPECT_EQ(ParticleBucketImpl<1>::_WriteVertices(&job), uint32_t(n));
    float z = 0.0f;
    std::memcpy(&z, blockBytes[2].data() + size_t(n - 1 - 2 * 16384) * 4 * stride + 3 * stride + 8, 4);
    EXPECT_FLOAT_EQ(z, -5.0f) << "the last particle's last corner, in the third block";
}

}  // namespace
