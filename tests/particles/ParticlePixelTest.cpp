// Particles on the headless context: a bucket made by the scene's particle manager draws through the game
// render step (render quality 1 unless a fixture asks for 0, the frame built and executed on the main
// thread) with the game's shader package, its update and render jobs on the job scheduler and its draw
// ranges set by the finalizer.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../render/GFXPlatformSupport.h"
#include "../scene/SceneTestSupport.h"
#include "../support/GamePackage.h"
#include "../support/HeadlessGameRender.h"
#include "ParticlePixelKit.h"
#include "core/GameWindow.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "particles/runtime/ParticleBucketImpl.h"
#include "particles/runtime/ParticleManager.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

struct PixelTestEmitter : ParticleEmitter {
    void Update(float) override {}
    void Shutdown() override {}
};

class ParticlePixels : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRender.Start();
        if (!mRender.Started()) return;
        RenderConfiguration::SetQuality(Quality());
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 0.05f;

        mpScene = MakeScene("Sparks");
        particletest::AimPixelCamera(mpScene, mCamera, mCameraAgent);

        // The sprite: one white texel, "Normal" (opaque), one cell.
        mWhite = particletest::CacheWhiteTexel("spark_white.d3dtx");
        ASSERT_FALSE(mWhite.IsEmpty());
        mSprite = particletest::CacheOpaqueSprite("spark.sprite", mWhite);

        mState = new ParticleEmitterState();
        mState->mpEmitter = &mEmitter;
        mState->mGlobalTint = Color(1, 1, 1, 1);
        mState->mFarFadeStart = 50.0f;
        mState->mFarFadeEnd = 60.0f;
        mState->mFarFadeScale = 1.0f;
        mState->mGlobalLifeUpdate = 1.0f;

        ParticleBucketParams params;
        params.mQuality = int(RenderConfiguration::GetQuality());
        params.mBlendMode = 0;
        params.mhParticleSprite = mSprite;
        mpBucket = static_cast<ParticleManager*>(mpScene->GetParticleManager())->GetBucketForParams(params);
        mpBucket->AddEmitter();
    }
    void TearDown() override {
        if (mRender.Started()) {
            mpScene->DeleteRenderManagers();  // the buckets go before the device
            mState = nullptr;
            ParticleEmitterState::FreeReleasedInJobs();
            particletest::ReleasePixelCamera(mpScene, mCamera, mCameraAgent);
            Metrics::mFrameTime = mSavedFrameTime;
            mRender.StopRender();
        }
        SceneFixture::TearDown();
        mRender.StopDevice();
    }
    // The render quality the fixture draws at.
    virtual RenderQualityType Quality() const { return eRenderQuality_1; }
    // One white particle of size 1 at `at` (the camera looks along +z from the origin).
    void Spawn(const Vector3& at, const Vector3& velocity = Vector3()) {
        ParticleSpawnParams p;
        p.mpEmitterState = mState.get();
        p.mColor = Color(1, 1, 1, 1);
        p.mPosition = at;
        p.mVelocity = velocity;
        p.mSize = Vector2(1.0f, 1.0f);
        p.mLifespan = 1000.0f;
        mState->AddLiveParticles(mpBucket->SpawnParticles(&p, 1));
    }
    // Draws a few frames (buffers and programs made by jobs arrive within them).
    void Frames(int count = 4) {
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(GameRender::RenderFrame());
            RenderThread::FinishFrame();
        }
    }
    GLTestColor At(int x, int y) {
        const std::vector<uint8_t> p = ReadGLPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }
    float Age() { return static_cast<ParticleBucketImpl<1>*>(mpBucket)->GetParticles()[0].mAge; }

    static constexpr int kMid = GLTestContext::kWidth / 2;
    const GLTestColor kClear = testsupport::HeadlessGameRender::kClear;

    testsupport::HeadlessGameRender mRender;
    Scene* mpScene = nullptr;
    Ptr<Agent> mCameraAgent;
    Camera mCamera;
    Handle<ZqTexture> mWhite;
    Handle<ParticleSprite> mSprite;
    PixelTestEmitter mEmitter;
    Ptr<ParticleEmitterState> mState;
    ParticleBucket* mpBucket = nullptr;
    float mSavedFrameTime = 0.0f;
};

// The stored half colour is doubled by the effect: 127 / 255 x 2 reads 254. The quad of size 1 four units
// away covers about 14 pixels around the centre; outside it the clear colour stays exact.
TEST_F(ParticlePixels, AnOpaqueWhiteParticleCoversTheCentreAndNothingElse) {
    ASSERT_EQ(mpBucket->GetLayout(), 1u) << "this device has no vertex-stage texture fetch";
    Spawn(Vector3(0.0f, 0.0f, 4.0f));
    Frames();
    EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {254, 254, 254, 255}, 2));
    EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, kClear, 0));
    EXPECT_TRUE(GLRectHasColor(kMid + 12, kMid - 2, 4, 4, kClear, 0));
}

// A bucket takes its effects at the quality the frame renders at: render quality 0 (high effects) and 1
// (low) draw the same particle.
class ParticlePixelsAtQuality : public ParticlePixels, public testing::WithParamInterface<RenderQualityType> {
protected:
    RenderQualityType Quality() const override { return GetParam(); }
};

TEST_P(ParticlePixelsAtQuality, AnOpaqueWhiteParticleCoversTheCentre) {
    Spawn(Vector3(0.0f, 0.0f, 4.0f));
    Frames();
    EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {254, 254, 254, 255}, 2));
    EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, kClear, 0));
}

INSTANTIATE_TEST_SUITE_P(RenderQualities, ParticlePixelsAtQuality, testing::Values(eRenderQuality_0, eRenderQuality_1));

TEST_F(ParticlePixels, BeyondTheFarFadeEndNothingIsDrawn) {
    mState->mFarFadeStart = 2.0f;
    mState->mFarFadeEnd = 3.0f;
    Spawn(Vector3(0.0f, 0.0f, 4.0f));
    Frames();
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, kClear, 0));
    EXPECT_EQ(mpBucket->GetParticleCount(), 1) << "a particle past the fade is kept, only not drawn";
}

// Behind the camera no view sees the bucket: nothing is drawn, and its particles still age (the update job
// runs with no views).
TEST_F(ParticlePixels, ABucketNoViewSeesIsNotDrawnButStillSimulates) {
    Spawn(Vector3(0.0f, 0.0f, -4.0f));
    Frames(1);  // the first frame computes the bounds the next frames cull with
    const float before = Age();
    Frames(3);
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, kClear, 0));
    EXPECT_GT(Age(), before);
}

TEST_F(ParticlePixels, WithTheScenesTimeScaleAtZeroTwoFramesGiveTheSamePixels) {
    mpScene->mTimeScale = 0.0f;
    Spawn(Vector3(0.0f, 0.0f, 4.0f), Vector3(3.0f, 0.0f, 0.0f));
    Frames();
    const std::vector<uint8_t> first = ReadGLPixels(0, kMid, GLTestContext::kWidth, 1);
    Frames(2);
    EXPECT_EQ(ReadGLPixels(0, kMid, GLTestContext::kWidth, 1), first);
    EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {254, 254, 254, 255}, 2)) << "still drawn";
    EXPECT_EQ(Age(), 0.0f);
}

// 40,000 particles are more than one draw reaches through the shared quad index list (16,384): the view is
// drawn in blocks. In array order (sort mode 1) the only particle in front of the camera is the last one.
TEST_F(ParticlePixels, AFortyThousandParticleBucketDrawsItsLastParticle) {
    ParticleBucketParams params;
    params.mQuality = int(RenderConfiguration::GetQuality());
    params.mBlendMode = 0;
    params.mSortMode = 1;
    params.mhParticleSprite = mSprite;
    ParticleBucket* big = static_cast<ParticleManager*>(mpScene->GetParticleManager())->GetBucketForParams(params);
    ASSERT_NE(big, mpBucket);
    big->AddEmitter();
    std::vector<ParticleSpawnParams> spawns(40000);
    for (ParticleSpawnParams& p : spawns) {
        p.mpEmitterState = mState.get();
        p.mColor = Color(1, 1, 1, 1);
        p.mPosition = Vector3(30.0f, 0.0f, 10.0f);  // beside the view, still inside the bucket's bounds
        p.mSize = Vector2(0.1f, 0.1f);
        p.mLifespan = 1000.0f;
    }
    spawns.back().mPosition = Vector3(0.0f, 0.0f, 4.0f);
    spawns.back().mSize = Vector2(1.0f, 1.0f);
    mState->AddLiveParticles(big->SpawnParticles(spawns.data(), int(spawns.size())));
    ASSERT_EQ(big->GetParticleCount(), 40000);
    Frames(3);
    EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {254, 254, 254, 255}, 2));
}

// A drawn bucket asks texture streaming for its sprite's whole texture and stamps the sprite and its texture
// used and locked for the frame, so the cache keeps them while the jobs read them.
ZqTexture* gStreamedTexture = nullptr;
int gRequests = 0;

TEST_F(ParticlePixels, ADrawnBucketRequestsItsTextureAndLocksItsResources) {
    RenderFrameUpdateServices& services = RenderFrameUpdateServices::sServices;
    const RenderFrameUpdateServices saved = services;
    gStreamedTexture = mWhite.GetObject();
    gRequests = 0;
    // The frame's update list asks whether a texture streams exactly when something requests it.
    services.mpTextureIsStreaming = [](ZqTexture* t) {
        if (t == gStreamedTexture) ++gRequests;
        return t == gStreamedTexture;
    };
    services.mpTextureSetRequireFullTexture = [](ZqTexture*) { return true; };
    HandleObjectInfo* sprite = mSprite.GetHandleObjectInfo();
    HandleObjectInfo* texture = mWhite.GetHandleObjectInfo();
    sprite->mLockFrame = texture->mLockFrame = HandleObjectInfo::smCurrentLockFrame.load() - 1;
    Spawn(Vector3(0.0f, 0.0f, 4.0f));
    Frames(2);
    services = saved;
    gStreamedTexture = nullptr;
    EXPECT_EQ(gRequests, 2) << "one request per drawn frame";
    EXPECT_EQ(sprite->mLockFrame, HandleObjectInfo::smCurrentLockFrame.load());
    EXPECT_EQ(texture->mLockFrame, HandleObjectInfo::smCurrentLockFrame.load());
    EXPECT_EQ(sprite->mLastUsedFrame.load(), HandleObjectInfo::smCurrentFrame.load());
    EXPECT_FALSE(mSprite.Unloadable());
}

// A soft particle fades by how far the scene lies behind it, over one world unit: a white "Alpha" particle
// half a unit in front of a black opaque wall reads half white, three units in front of it full white. The
// soft bucket alone makes the frame build the linear depth it reads. A scene without post effects draws
// straight to the device and has no depth to read: the particle draws unfaded.
TEST_F(ParticlePixels, ASoftParticleFadesByTheSceneDepthBehindIt) {
    ParticleBucketParams params;
    params.mQuality = int(RenderConfiguration::GetQuality());
    params.mBlendMode = 1;
    params.mbSoftDepthTest = true;
    params.mhParticleSprite = mSprite;
    ParticleBucket* soft = static_cast<ParticleManager*>(mpScene->GetParticleManager())->GetBucketForParams(params);
    ASSERT_NE(soft, mpBucket);
    soft->AddEmitter();
    ASSERT_TRUE(mpScene->TestRenderFeature(eRenderObjectFeature_Particle));
    ParticleSpawnParams p;
    p.mpEmitterState = mState.get();
    p.mColor = Color(1, 1, 1, 1);
    p.mPosition = Vector3(0.0f, 0.0f, 4.0f);
    p.mSize = Vector2(1.0f, 1.0f);
    p.mLifespan = 1000.0f;
    mState->AddLiveParticles(soft->SpawnParticles(&p, 1));
    ParticleSpawnParams w = p;
    w.mColor = Color(0, 0, 0, 1);
    w.mSize = Vector2(40.0f, 40.0f);
    mState->AddLiveParticles(mpBucket->SpawnParticles(&w, 1));
    auto* wall = static_cast<ParticleBucketImpl<1>*>(mpBucket);
    struct Row {
        bool postEffects;
        float wall;
        uint8_t expected;
    };
    for (const Row& row : {Row{true, 4.5f, 127}, Row{true, 7.0f, 254}, Row{false, 4.5f, 254}}) {
        SCOPED_TRACE(testing::Message() << "post effects " << row.postEffects << ", wall at " << row.wall);
        mpScene->mbAfterEffectEnabled = row.postEffects;
        wall->GetParticles()[0].mPosition = Vector3(0.0f, 0.0f, row.wall);
        Frames();
        const GLTestColor centre = At(kMid, kMid), corner = At(1, 1);
        EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {row.expected, row.expected, row.expected, centre.a}, 4))
            << "reads " << int(centre.r);
        EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, {0, 0, 0, corner.a}, 0)) << "the wall around it";
    }
}

// Every particle program of the package compiles and links on this device's GL.
TEST_F(ParticlePixels, EveryParticleProgramCompilesAndLinks) {
    const ShaderPack::Package& package = testsupport::GamePackage();
    auto text = [](const ShaderPack::Shader& shader) {
        uint32_t length = 0;
        std::memcpy(&length, shader.mCode.data(), 4);
        return std::string(shader.mCode.end() - length, shader.mCode.end());
    };
    auto compile = [](GLenum kind, const std::string& source) -> GLuint {
        const GLuint shader = glCreateShader(kind);
        const char* s = source.c_str();
        glShaderSource(shader, 1, &s, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[1024] = {};
            glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
            ADD_FAILURE() << log << "\n" << source;
        }
        return shader;
    };
    std::set<std::pair<int32_t, int32_t>> pairs;
    int programs = 0;
    for (const ShaderPack::Program& program : package.mPrograms) {
        if (program.mEffectType != eEffectType_Particle && program.mEffectType != eEffectType_Particle_LinearDepth)
            continue;
        ++programs;
        pairs.insert({program.mPasses[0].mShaders[0], program.mPasses[0].mShaders[1]});
    }
    EXPECT_GT(programs, 0);
    for (const auto& [vertex, pixel] : pairs) {
        const GLuint vs = compile(GL_VERTEX_SHADER, text(package.mShaders[size_t(vertex)]));
        const GLuint ps = compile(GL_FRAGMENT_SHADER, text(package.mShaders[size_t(pixel)]));
        const GLuint linked = glCreateProgram();
        glAttachShader(linked, vs);
        glAttachShader(linked, ps);
        glLinkProgram(linked);
        GLint ok = GL_FALSE;
        glGetProgramiv(linked, GL_LINK_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE) << "shaders " << vertex << " and " << pixel;
        glDeleteProgram(linked);
        glDeleteShader(vs);
        glDeleteShader(ps);
    }
}

}  // namespace
