// Emitters on agents drawn end to end on the headless context: the emitter spawns during the scene's render
// start, its bucket simulates and draws through the game render step (render quality 1) with the game's shader
// package, and the frame is read back.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../render/GFXPlatformSupport.h"
#include "../scene/SceneTestSupport.h"
#include "../support/HeadlessGameRender.h"
#include "ParticlePixelKit.h"
#include "foundation/EngineConstants.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "particles/runtime/ParticleEmitter.h"
#include "particles/runtime/ParticleManager.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "render/GameRender.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqTexture.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

class EmitterPixels : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRender.Start();
        if (!mRender.Started()) return;
        mSavedFrameTime = Metrics::mFrameTime;
        Metrics::mFrameTime = 1.0f / 16.0f;

        mpScene = MakeScene("Lamp");
        particletest::AimPixelCamera(mpScene, mCamera, mCameraAgent);

        // The sprite: one white texel, "Normal" (opaque), one cell.
        mWhite = particletest::CacheWhiteTexel("emitted_white.d3dtx");
        ASSERT_FALSE(mWhite.IsEmpty());
        mSprite = particletest::CacheOpaqueSprite("emitted.sprite", mWhite);
        // The properties: one animation of one identity sample.
        const MetaClassDescription* propsType = MetaClassDescription_Typed<ParticleProperties>::GetMetaClassDescription();
        auto* properties = static_cast<ParticleProperties*>(propsType->New());
        ParticleProperties::Animation* glow = properties->mAnimations.Push_Back();
        glow->mName = Symbol("glow");
        glow->mpSamples = new ParticlePropertySamples();
        ASSERT_TRUE(glow->mpSamples->Create(1));
        glow->mpSamples->GetSamples()[0] = ParticlePropertySamples::kIdentity;
        mProperties = Handle<ParticleProperties>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("emitted.particle")), properties, propsType));
        mModule = ModuleSet(kParticleEmitterPropName);
        ParticleEmitter::FillModuleDefaults(*SetOf(mModule));

    }
    void TearDown() override {
        if (mRender.Started()) {
            mEmitters.clear();
            mpScene->DeleteRenderManagers();  // the buckets go before the device
            ParticleEmitterState::FreeReleasedInJobs();
            particletest::ReleasePixelCamera(mpScene, mCamera, mCameraAgent);
            Metrics::mFrameTime = mSavedFrameTime;
            mRender.StopRender();
        }
        SceneFixture::TearDown();
        mRender.StopDevice();
    }
    // An emitter on a new agent at `at`, bound to the agent's own set after `fill` wrote its keys there.
    ParticleEmitter* Emitter(const Vector3& at, void (*fill)(PropertySet&)) {
        const std::string name = "Emitter" + std::to_string(mEmitters.size());
        Ptr<Agent> agent = mpScene->CreateAgent(name.c_str(), Cached((name + "_kind.prop").c_str()), at, Quaternion(),
                                                false, false, Map<String, String>());
        PropertySet& own = *SetOf(agent->mhAgentProps);
        own.AddParent(mModule);
        own.SetKeyValue<Handle<ParticleSprite>>(ParticleEmitter::kPropKeyParticleSprite, mSprite);
        own.SetKeyValue<Handle<ParticleProperties>>(ParticleEmitter::kPropKeyParticleProperties, mProperties);
        own.SetKeyValue<bool>(ParticleEmitter::kPropKeySpawnRandInit, false);
        fill(own);
        mEmitters.push_back(std::make_unique<ParticleEmitter>());
        mEmitters.back()->SetAgent(agent.get(), agent->mhAgentProps);
        return mEmitters.back().get();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            EXPECT_TRUE(GameRender::RenderFrame());
            RenderThread::FinishFrame();
        }
    }
    // Pixels of the whole frame that differ from the clear colour, inside and outside a centred square.
    void CountLit(int halfSide, int& inside, int& outside) {
        const std::vector<uint8_t> p = ReadGLPixels(0, 0, GLTestContext::kWidth, GLTestContext::kHeight);
        inside = outside = 0;
        for (int y = 0; y < GLTestContext::kHeight; ++y)
            for (int x = 0; x < GLTestContext::kWidth; ++x) {
                const uint8_t* c = &p[size_t(4 * (y * GLTestContext::kWidth + x))];
                const bool clear = c[0] == kClear.r && c[1] == kClear.g && c[2] == kClear.b;
                if (clear) continue;
                const bool in = std::abs(x - kMid) <= halfSide && std::abs(y - kMid) <= halfSide;
                ++(in ? inside : outside);
            }
    }

    static constexpr int kMid = GLTestContext::kWidth / 2;
    const GLTestColor kClear = testsupport::HeadlessGameRender::kClear;

    testsupport::HeadlessGameRender mRender;
    Scene* mpScene = nullptr;
    Ptr<Agent> mCameraAgent;
    Camera mCamera;
    Handle<ZqTexture> mWhite;
    Handle<ParticleSprite> mSprite;
    Handle<ParticleProperties> mProperties;
    Handle<PropertySet> mModule;
    std::vector<std::unique_ptr<ParticleEmitter>> mEmitters;
    float mSavedFrameTime = 0.0f;
};

// Rate 10 for 16 frames of 1/16 s: about ten particles of size 0.25 in a box of side 1 six units ahead. They
// light pixels only where the box (grown by half a particle) projects, at most 0.625 / 5.5 of the half-width
// of the view from the centre; the rest keeps the clear colour exactly.
TEST_F(EmitterPixels, AnEmittingAgentLightsOnlyWhereItsSpawnBoxProjects) {
    ParticleEmitter* e = Emitter(Vector3(0.0f, 0.0f, 6.0f), [](PropertySet& s) {
        s.SetKeyValue<float>(ParticleEmitter::kPropKeySpawnRate, 10.0f);
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyLifespanMin, 2.0f);
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyLifespanMax, 2.0f);
        s.SetKeyValue<int32_t>(ParticleEmitter::kPropKeyMaxParticles, 100);
        s.SetKeyValue<Vector3>(ParticleEmitter::kPropKeySpawnVolumeSize, Vector3(1.0f, 1.0f, 1.0f));
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyScaleX, 0.25f);
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyScaleY, 0.25f);
        BlendMode normal;
        normal.mVal = 0;
        s.SetKeyValue<BlendMode>(ParticleEmitter::kPropKeyBlendMode, normal);
    });
    Frames(16);
    EXPECT_GE(e->GetNumActiveParticles(), 9);
    EXPECT_LE(e->GetNumActiveParticles(), 11);
    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    const int half = int(std::ceil(0.625f / (5.5f * tanHalf) * kMid)) + 1;
    int inside = 0, outside = 0;
    CountLit(half, inside, outside);
    EXPECT_GT(inside, 20) << "particle pixels inside the box's projection (half side " << half << ")";
    EXPECT_EQ(outside, 0) << "pixels lit outside the box's projection";
}

// Two emitters at one point each burst one particle of colour 0.25 with "Add": where both cover, the frame
// reads the clear colour plus twice 0.25 (the stored half colour doubled by the effect), within 2 of 124 above
// black: the clear colour is black here.
TEST_F(EmitterPixels, TwoAddedBurstsAtOnePointSumTheirColours) {
    RenderDevice::mClearColor = Color(0, 0, 0, 1);
    auto burst = [](PropertySet& s) {
        s.SetKeyValue<float>(ParticleEmitter::kPropKeySpawnBurstDuration, 0.0f);
        s.SetKeyValue<int32_t>(ParticleEmitter::kPropKeyMaxParticles, 1);
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyLifespanMin, 2.0f);
        s.SetKeyValue<float>(ParticleEmitter::kPropKeyLifespanMax, 2.0f);
        BlendMode add;
        add.mVal = 5;
        s.SetKeyValue<BlendMode>(ParticleEmitter::kPropKeyBlendMode, add);
        Set<Color> colour;
        colour.insert(Color(0.25f, 0.25f, 0.25f, 1.0f));
        s.SetKeyValue<Set<Color>>(ParticleEmitter::kPropKeyColor, colour);
    };
    ParticleEmitter* a = Emitter(Vector3(0.0f, 0.0f, 4.0f), burst);
    ParticleEmitter* b = Emitter(Vector3(0.0f, 0.0f, 4.0f), burst);
    Frames(4);
    EXPECT_EQ(a->GetNumActiveParticles(), 1);
    EXPECT_EQ(b->GetNumActiveParticles(), 1);
    EXPECT_EQ(a->GetBucket(), b->GetBucket()) << "equal settings share a bucket";
    EXPECT_TRUE(GLRectHasColor(kMid - 2, kMid - 2, 4, 4, {124, 124, 124, 255}, 2));
    EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, {0, 0, 0, 255}, 0));
}

}  // namespace
