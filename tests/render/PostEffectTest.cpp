// Post effects (the descriptor table, dependency drawing, passes and their bindings, the composite chains)
// and the lights and post buffer fillers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqPostEffectUtil.h"
#include "render/ZqRenderStateBlock.h"
#include "scene/Scene.h"

namespace {

constexpr ZqEffectParameterType kPostInput0 = ZqEffectParameterType(57);
constexpr ZqEffectParameterType kRenderTargetHDRMap = ZqEffectParameterType(25);

// What the test program source answers: a program of `gPassCount` passes that reads the post inputs and the
// HDR back buffer; every request is recorded.
struct ProgramRequest {
    ZqEffectType mType;
    ZqEffectStaticFeatures mStatics;
};
std::vector<ProgramRequest> gRequests;
uint32_t gPassCount = 1;
ZqEffectType gMissing = eEffectType_None;

bool TestPrograms(RenderSceneView&, ZqEffectType type, const ZqEffectStaticFeatures& statics,
                  const ZqEffectDynamicFeatures&, ZqEffectCacheVariantRef& program, ZqEffectCacheVariantDesc& desc) {
    gRequests.push_back({type, statics});
    if (type == gMissing) return false;
    static int sProgram;
    program.mpProgram = reinterpret_cast<ZqEffectCacheProgram*>(&sProgram);
    desc = ZqEffectCacheVariantDesc();
    desc.mPassCount = gPassCount;
    for (int i = 0; i < 8; ++i) desc.mParameters.Set(ZqEffectParameterType(kPostInput0 + i));
    desc.mParameters.Set(kRenderTargetHDRMap);
    return true;
}

// A frame with one scene view, the configuration at a quality and the test program source.
class PostEffects : public ::testing::Test {
protected:
    void SetUp() override {
        ZqEffectUtil::Initialize();
        ZqRenderStateBlock::Initialize();
        mSavedPlatform = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };  // qualities 0 and 1
        RenderConfiguration::Initialize();
        mSavedPrefs = RenderDevice::mRenderPrefs;
        mSavedCaps = RenderDevice::mRenderCaps;
        ZqPostEffectUtil::spProgramSource = &TestPrograms;
        gRequests.clear();
        gPassCount = 1;
        gMissing = eEffectType_None;
        RenderSceneParams params;
        params.mpScene = &mScene;
        mpView = mFrame.PushView(*mFrame.AllocateScene(params), RenderViewParams());
    }
    void TearDown() override {
        ZqPostEffectUtil::spProgramSource = nullptr;
        RenderConfiguration::Shutdown();
        ZqRenderTargetUtil::Initialize(eRenderQuality_None);
        RenderConfiguration::spGetPlatformType = mSavedPlatform;
        RenderDevice::mRenderPrefs = mSavedPrefs;
        RenderDevice::mRenderCaps = mSavedCaps;
    }
    // The scene passes have written these targets.
    void Written(std::initializer_list<ZqRenderTargetID> ids) {
        for (ZqRenderTargetID id : ids) ZqRenderTargetUtil::AddReference(mTargets, id);
    }
    static std::vector<const RenderViewPass*> Passes(const RenderSceneView& view) {
        std::vector<const RenderViewPass*> out;
        for (RenderViewEntry* e = view.mEntries.mpFirst; e != nullptr; e = e->mpNextEntry)
            if (e->mKind == RenderViewEntry::eKind_Pass) out.push_back(static_cast<const RenderViewPass*>(e));
        return out;
    }
    static std::vector<ZqEffectType> Types() {
        std::vector<ZqEffectType> out;
        for (const ProgramRequest& r : gRequests) out.push_back(r.mType);
        return out;
    }
    // The render target bound to a sampler by the pass's one draw; -2 when the sampler is not bound.
    static int32_t BoundTarget(const RenderViewPass& pass, ZqEffectParameterType sampler) {
        const ZqRenderInst* inst = pass.mRenderInsts.GetHead();
        if (inst == nullptr || inst->mParameters.mpTop == nullptr) return -2;
        const void* slot = inst->mParameters.mpTop->GetParameterByType(sampler);
        if (slot == nullptr) return -2;
        return static_cast<const ZqEffectParameterSamplerSlot*>(slot)->mRenderTarget;
    }

    Scene mScene;
    LinearHeap mHeap{0x40000};
    RenderFrameUpdateList mList{mHeap, 5};
    RenderFrame mFrame{mHeap, 5, mList};
    ZqRenderTargetContext mTargets{mHeap};
    RenderSceneView* mpView = nullptr;
    int (*mSavedPlatform)() = nullptr;
    RenderDevice::RenderPrefs mSavedPrefs;
    uint32_t mSavedCaps = 0;
};

TEST_F(PostEffects, TheTableFollowsTheQualityAndDerivesMissingProducers) {
    for (RenderQualityType quality : {eRenderQuality_0, eRenderQuality_1}) {
        ZqPostEffectUtil::Initialize(quality);
        const ZqRenderTargetID main = quality == eRenderQuality_0 ? eRenderTargetID_BackBufferRGBM
                                                                  : eRenderTargetID_BackBufferHDR;
        EXPECT_EQ(ZqPostEffectUtil::GetDesc(20)->mDepthTarget,
                  quality == eRenderQuality_0 ? eRenderTargetID_DepthBuffer : kRenderTargetID_None);
        for (ZqPostEffectType t : {0, 1, 2, 7, 13, 14, 25, 26, 32, 33, 34, 35, 38, 39, 40})
            EXPECT_EQ(ZqPostEffectUtil::GetDesc(t)->mInputs[t == 32 ? 1 : 0], main) << t;
        EXPECT_EQ(ZqPostEffectUtil::GetDesc(1)->mOutputs[0], main);
        EXPECT_EQ(ZqPostEffectUtil::GetAntialiasingEffect(), 18);
    }
    struct Case {
        ZqPostEffectType mType;
        std::vector<ZqPostEffectType> mProducers;
    } cases[] = {
        {0, {-1, 13}},   {1, {-1, 2, 4, 5, 6}}, {3, {2}},          {5, {4}},     {12, {11}},
        {16, {15}},      {17, {-1, 16}},       {24, {23}},        {26, {-1, 24}}, {29, {26, 30}},
        {33, {-1, 31}},  {34, {-1, 26, -1}},   {41, {39}},        {14, {-1, -1}}, {22, {-1}},
    };
    for (const Case& c : cases)
        for (size_t i = 0; i < c.mProducers.size(); ++i)
            EXPECT_EQ(ZqPostEffectUtil::GetDesc(c.mType)->mProducers[i], c.mProducers[i]) << c.mType << " " << i;
    const ZqPostEffectDesc& prepare = *ZqPostEffectUtil::GetDesc(34);
    EXPECT_EQ(prepare.mPassMode, 1);
    EXPECT_EQ(prepare.mClearStencil, 128);
    EXPECT_EQ(prepare.mRenderState.InternalGetRenderState(eRenderState_StencilWriteMask), 128u);
    EXPECT_EQ(ZqPostEffectUtil::GetDesc(35)->mRenderState.InternalGetRenderState(eRenderState_StencilFunc),
              uint32_t(eCompare_NotEqual));
    EXPECT_EQ(ZqPostEffectUtil::GetDesc(3)->mRenderState.InternalGetRenderState(eRenderState_CullMode), 0u);
    EXPECT_EQ(ZqPostEffectUtil::GetDesc(48), nullptr);
}

TEST_F(PostEffects, GlowDrawsItsUnwrittenInputsOnceAndInOrder) {
    ZqPostEffectUtil::Initialize(eRenderQuality_1);
    Written({eRenderTargetID_BackBufferHDR, eRenderTargetID_GBuffer0});
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 1, ZqPostEffectParams()));
    std::vector<const RenderViewPass*> passes = Passes(*mpView);
    ASSERT_EQ(passes.size(), 5u);
    const ZqRenderTargetID outputs[5] = {eRenderTargetID_GlowBlur1x, eRenderTargetID_GlowBlur2x,
                                         eRenderTargetID_GlowBlur3x, eRenderTargetID_GlowBlur4x,
                                         eRenderTargetID_BackBufferHDR};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(passes[i]->mParams.mRenderTargets.mColor[0].mID, outputs[i]) << i;
    EXPECT_STREQ(passes[0]->mpName, "Post Effect \"FX_GlowPrepare\", pass 0");
    EXPECT_STREQ(passes[4]->mpName, "Post Effect \"FX_Glow\", pass 0");
    EXPECT_EQ(passes[4]->mParams.mRenderTargets.mDepthID, eRenderTargetID_DepthBuffer);
    // The composite reads the blurs through its post inputs and the HDR buffer through its own sampler.
    EXPECT_EQ(BoundTarget(*passes[4], ZqEffectParameterType(kPostInput0 + 3)), eRenderTargetID_GlowBlur3x);
    EXPECT_EQ(BoundTarget(*passes[4], kRenderTargetHDRMap), eRenderTargetID_BackBufferHDR);

    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 1, ZqPostEffectParams()));
    EXPECT_EQ(Passes(*mpView).size(), 6u);
}

TEST_F(PostEffects, AProducerDrawsOnlyWhileItsOutputIsUnwritten) {
    ZqPostEffectUtil::Initialize(eRenderQuality_0);
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 23, ZqPostEffectParams()));
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 24, ZqPostEffectParams()));
    EXPECT_EQ(Types(), (std::vector<ZqEffectType>{eEffectType_FX_CreateOutlineSrc, eEffectType_FX_CreateOutlineSrcQuarter}));

    ZqRenderTargetContext fresh(mHeap);
    gRequests.clear();
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, fresh, 24, ZqPostEffectParams()));
    EXPECT_EQ(Types(), (std::vector<ZqEffectType>{eEffectType_FX_CreateOutlineSrcQuarter, eEffectType_FX_CreateOutlineSrc}));
    EXPECT_EQ(Passes(*mpView).size(), 4u);
}

TEST_F(PostEffects, FailuresPushNothing) {
    ZqPostEffectUtil::Initialize(eRenderQuality_0);
    EXPECT_FALSE(ZqPostEffectUtil::Draw(*mpView, mTargets, -1, ZqPostEffectParams()));
    EXPECT_FALSE(ZqPostEffectUtil::Draw(*mpView, mTargets, 48, ZqPostEffectParams()));
    EXPECT_TRUE(gRequests.empty());
    // The glow prepare reads the main buffer, which nothing wrote and nothing produces.
    const uint32_t missing = ZqPostEffectUtil::GetMissingProducerCount();
    EXPECT_FALSE(ZqPostEffectUtil::Draw(*mpView, mTargets, 2, ZqPostEffectParams()));
    EXPECT_EQ(ZqPostEffectUtil::GetMissingProducerCount(), missing + 1);
    // A program that is not available.
    gMissing = eEffectType_FX_FXAA;
    EXPECT_FALSE(ZqPostEffectUtil::Draw(*mpView, mTargets, 18, ZqPostEffectParams()));
    EXPECT_EQ(mpView->mEntries.mCount, 0);
}

TEST_F(PostEffects, PassesCarryTheParametersAndLaterPassesReadTheirOutputsFirst) {
    ZqPostEffectUtil::Initialize(eRenderQuality_1);
    Written({eRenderTargetID_BackBufferHDR, eRenderTargetID_Velocity, eRenderTargetID_BackBuffer});
    gPassCount = 2;
    ZqPostEffectParams params;
    params.mPassValue = 0x42;
    params.mbFirstPassOption = true;
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 14, params));
    std::vector<const RenderViewPass*> passes = Passes(*mpView);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->mParams.mRequiredPasses.mWords[0], 0x42u);
    EXPECT_EQ(passes[1]->mParams.mRequiredPasses.mWords[0], 0x42u);
    EXPECT_TRUE(passes[0]->mParams.mbResolveDepthFirst);
    EXPECT_FALSE(passes[1]->mParams.mbResolveDepthFirst);
    EXPECT_TRUE(passes[0]->mParams.mbUseOwnClear);
    EXPECT_STREQ(passes[1]->mpName, "Post Effect \"FX_MotionBlur\", pass 1");
    EXPECT_EQ(BoundTarget(*passes[0], kPostInput0), eRenderTargetID_BackBufferHDR);
    EXPECT_EQ(BoundTarget(*passes[0], ZqEffectParameterType(kPostInput0 + 1)), eRenderTargetID_Velocity);
    // Pass 1: output 0 feeds input sampler 0, the inputs continue at 1.
    EXPECT_EQ(BoundTarget(*passes[1], kPostInput0), eRenderTargetID_BackBufferHDR);
    EXPECT_EQ(BoundTarget(*passes[1], ZqEffectParameterType(kPostInput0 + 1)), eRenderTargetID_Velocity);
    EXPECT_EQ(passes[1]->mRenderInsts.GetHead()->mEffectPass, 1u);

    // To the back buffer: the last pass takes the device and clears everything.
    ZqPostEffectParams toBack;
    toBack.mbToBackBuffer = true;
    gPassCount = 1;
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 19, toBack));
    const RenderViewPass* last = Passes(*mpView).back();
    EXPECT_TRUE(last->mParams.mbRenderToDevice);
    EXPECT_TRUE(last->mParams.mbUseOwnViewport);
    EXPECT_EQ(last->mParams.mRenderTargets.mColor[0].mID, kRenderTargetID_None);
    EXPECT_TRUE(last->mParams.mClear.mbClearColor && last->mParams.mClear.mbClearDepth &&
                last->mParams.mClear.mbClearStencil);

    // Own view A: the passes go into a sub-view named after the effect.
    ZqPostEffectParams own;
    own.mbOwnViewA = true;
    const int entries = mpView->mEntries.mCount;
    ASSERT_TRUE(ZqPostEffectUtil::Draw(*mpView, mTargets, 19, own));
    ASSERT_EQ(mpView->mEntries.mCount, entries + 1);
    const auto* sub = static_cast<const RenderSubViewEntry*>(mpView->mEntries.mpLast);
    ASSERT_EQ(sub->mKind, RenderViewEntry::eKind_SubView);
    EXPECT_FALSE(sub->mParams.mbSwapTargets);
    EXPECT_STREQ(sub->mpView->mpName, "Post Effect \"FX_Copy\"");
    EXPECT_EQ(sub->mpView->mEntries.mCount, 1);
}

TEST_F(PostEffects, TheColourCompositeTakesTheLegacyDepthOfFieldThatDrew) {
    ZqPostEffectUtil::Initialize(eRenderQuality_0);
    Written({eRenderTargetID_BackBufferRGBM});
    RenderDevice::mRenderPrefs.mbUseLegacyDOF = true;
    mScene.mbFXDOFEnabled = true;
    mScene.mFXDOFFarMax = 0.5f;
    mScene.mbFXTonemapActive = true;
    mScene.mFXTonemapIntensity = 0.5f;
    ASSERT_TRUE(ZqPostEffectUtil::DrawColorMain(*mpView, mTargets, false));
    // 11 needs 9, which needs 7 (each asks for its program first); then the composite, which needs the radial
    // blur.
    EXPECT_EQ(Types(), (std::vector<ZqEffectType>{eEffectType_FX_GaussianBlur, eEffectType_FX_GaussianBlur,
                                                  eEffectType_FX_DepthOfFieldPrepare, eEffectType_FX_PostColor,
                                                  eEffectType_FX_RadialBlur}));
    ASSERT_EQ(gRequests.size(), 5u);
    const ZqEffectStaticFeatures& f = gRequests[3].mStatics;
    EXPECT_TRUE(f.Test(eEffectFeature_POST_DEPTH_OF_FIELD_2X));
    EXPECT_FALSE(f.Test(eEffectFeature_POST_DEPTH_OF_FIELD_1X));
    EXPECT_TRUE(f.Test(eEffectFeature_POST_TONEMAP));
    EXPECT_TRUE(f.Test(eEffectFeature_POST_TONEMAP_INTENSITY));
    EXPECT_FALSE(f.Test(eEffectFeature_POST_LEVELS));
    const auto* dof = static_cast<const RenderSubViewEntry*>(mpView->mEntries.mpFirst);
    ASSERT_EQ(dof->mKind, RenderViewEntry::eKind_SubView);
    EXPECT_STREQ(dof->mpView->mpName, "Depth-of-Field");
    EXPECT_EQ(dof->mpView->mEntries.mCount, 3);

    // A depth of field whose blur is not available leaves the feature out.
    gRequests.clear();
    ZqRenderTargetContext fresh(mHeap);
    ZqRenderTargetUtil::AddReference(fresh, eRenderTargetID_BackBufferRGBM);
    gMissing = eEffectType_FX_GaussianBlur;
    ASSERT_TRUE(ZqPostEffectUtil::DrawColorMain(*mpView, fresh, false));
    ASSERT_GE(gRequests.size(), 2u);
    EXPECT_EQ(gRequests[1].mType, eEffectType_FX_PostColor);
    EXPECT_FALSE(gRequests[1].mStatics.Test(eEffectFeature_POST_DEPTH_OF_FIELD_2X));
}

TEST_F(PostEffects, GlowGoesThroughItsOwnSubView) {
    ZqPostEffectUtil::Initialize(eRenderQuality_0);
    Written({eRenderTargetID_BackBufferRGBM, eRenderTargetID_GBuffer0});
    ASSERT_TRUE(ZqPostEffectUtil::DrawGlow(*mpView, mTargets, false));
    const auto* glow = static_cast<const RenderSubViewEntry*>(mpView->mEntries.mpFirst);
    ASSERT_EQ(glow->mKind, RenderViewEntry::eKind_SubView);
    EXPECT_STREQ(glow->mpView->mpName, "Glow");
    EXPECT_EQ(glow->mpView->mEntries.mCount, 4);  // 2, 4, 5, 6
    EXPECT_EQ(Passes(*mpView).size(), 1u);         // FX_Glow
}

// ---- Buffers.

// A light with plain values.
struct PlainLight : ZqEffectLightSource {
    int32_t mType = 1;
    float mIntensity = 1.0f, mColorCorrection = 0.0f, mDiffuse = 1.0f, mSpecular = 0.0f, mRim = 0.0f;
    float mToon = 0.0f, mAO = 0.0f, mMax = 0.0f, mMin = 0.0f, mWrap = 0.0f, mRimWrap = 0.0f, mRimOcclusion = 0.0f;
    bool mbKey = false, mbDynamicOnLightMap = false;
    Color mColor{1.0f, 0.5f, 0.25f, 0.0f};
    Vector3 mPosition{0.0f, 0.0f, 1.0f}, mDirection{0.0f, 0.0f, -1.0f};
    int32_t GetLightType() const override { return mType; }
    float GetIntensity() const override { return mIntensity; }
    float GetColorCorrection() const override { return mColorCorrection; }
    float GetDiffuseIntensity() const override { return mDiffuse; }
    float GetSpecularIntensity() const override { return mSpecular; }
    float GetRimIntensity() const override { return mRim; }
    float GetToonOpacity() const override { return mToon; }
    float GetAmbientOcclusion() const override { return mAO; }
    float GetMaxDistance() const override { return mMax; }
    float GetMinDistance() const override { return mMin; }
    float GetWrapAround() const override { return mWrap; }
    float GetRimWrapAround() const override { return mRimWrap; }
    float GetRimOcclusion() const override { return mRimOcclusion; }
    bool IsKeyLight() const override { return mbKey; }
    bool IsDynamicOnLightMap() const override { return mbDynamicOnLightMap; }
    Color GetEffectiveColor() const override { return mColor; }
    Vector3 GetWorldPosition() const override { return mPosition; }
    Vector3 GetDirection() const override { return mDirection; }
};

struct PlainGroup : ZqEffectLightGroupSource {
    Sphere mSphere{Vector3(), 0.0f};
    Slot mSlots[4];
    std::vector<Entry> mPoints, mDirectionals;
    const ZqEffectLightSource* mpAmbient = nullptr;
    Sphere GetBoundingSphere() const override { return mSphere; }
    Slot GetSlot(int index) const override { return mSlots[index]; }
    int GetPointLightCount() const override { return int(mPoints.size()); }
    Entry GetPointLight(int index) const override { return mPoints[size_t(index)]; }
    int GetDirectionalLightCount() const override { return int(mDirectionals.size()); }
    Entry GetDirectionalLight(int index) const override { return mDirectionals[size_t(index)]; }
    const ZqEffectLightSource* GetAmbientLight() const override { return mpAmbient; }
    const ZqEffectLightSource* GetPrimaryShadowLight() const override { return nullptr; }
    const ZqEffectLightSource* GetLightmapSpecularLight() const override { return nullptr; }
};

// The per-light float4 fields of the buffer.
std::vector<const float*> LaneFields(const ZqEffectParameter_BufferLights& b) {
    return {b.sLightMinDistance,     b.sLightInvDeltaDistance, b.sLightPositionX,      b.sLightPositionY,
            b.sLightPositionZ,       b.sLightWrapAroundA,      b.sLightColorR,         b.sLightColorG,
            b.sLightColorB,          b.sLightRimWrapAround,    b.sLightRimOcclusion,   b.sLightColorCorrection};
}

TEST(EffectBuffers, ASlotLightOfFullWeightFillsOnlyItsLane) {
    PlainLight light;
    light.mMax = 10.0f;
    light.mMin = 2.0f;
    PlainGroup group;
    group.mSlots[0] = {&light, 1.0f, false};
    ZqEffectParameter_BufferLights b;
    ZqEffectDynamicFeatures features;
    ZqEffectLightsUtil::SetLights(b, features, group, ZqEffectLightParams());
    for (const float* field : LaneFields(b)) {
        EXPECT_EQ(field[0], 0.0f);
        EXPECT_EQ(field[1], 0.0f);
        EXPECT_EQ(field[2], 0.0f);
    }
    EXPECT_EQ(b.sLightColorR[3], 1.0f);
    EXPECT_EQ(b.sLightColorG[3], 0.5f);
    EXPECT_EQ(b.sLightPositionZ[3], 1.0f);
    EXPECT_FLOAT_EQ(b.sLightMinDistance[3], 1.25f);
    EXPECT_FLOAT_EQ(b.sLightInvDeltaDistance[3], -0.125f);
    EXPECT_EQ(b.sLight0Color[0], 1.0f);
    EXPECT_TRUE(features.Test(eEffectFeature_VAR_DIFFUSE_LIGHT));
    EXPECT_FALSE(features.Test(eEffectFeature_VAR_SH));
    for (float v : b.sSHParam123) EXPECT_EQ(v, 0.0f);
}

TEST(EffectBuffers, APartialSlotLightProjectsTheRestIntoTheHarmonics) {
    PlainLight light;
    light.mMax = 100.0f;
    light.mColor = Color(1.0f, 1.0f, 1.0f, 0.0f);
    light.mDiffuse = 2.0f;
    PlainGroup group;
    group.mSlots[1] = {&light, 0.25f, false};
    ZqEffectParameter_BufferLights b;
    ZqEffectDynamicFeatures features;
    ZqEffectLightsUtil::SetLights(b, features, group, ZqEffectLightParams());
    EXPECT_FLOAT_EQ(b.sLightColorR[2], 0.5f);  // 0.25 x 2
    EXPECT_TRUE(features.Test(eEffectFeature_VAR_SH));
    // The constant coefficient of a light along +Z with no wrap: colour x 0.23529409, the colour 0.75 x 0.25 x 2.
    EXPECT_FLOAT_EQ(b.sSHParam0[0], 0.75f * 0.25f * 2.0f * 0.23529409f);
    EXPECT_FLOAT_EQ(b.sSHParam123[4 * 1 + 0], 0.75f * 0.25f * 2.0f * 0.47058821f);  // the z coefficient
}

TEST(EffectBuffers, DistanceTermsRimPriorityAndReflection) {
    struct Case {
        float mMax, mMin, mMinDistance, mInvDelta;
    } cases[] = {{0.0f, 0.0f, 0.0f, 0.0f}, {5.0f, 5.0f, 256.0f, -51.2f}, {10.0f, 5.0f, 2.0f, -0.2f}};
    for (const Case& c : cases) {
        PlainLight light;
        light.mMax = c.mMax;
        light.mMin = c.mMin;
        PlainGroup group;
        group.mSlots[0] = {&light, 1.0f, false};
        ZqEffectParameter_BufferLights b;
        ZqEffectDynamicFeatures features;
        ZqEffectLightsUtil::SetLights(b, features, group, ZqEffectLightParams());
        EXPECT_FLOAT_EQ(b.sLightMinDistance[3], c.mMinDistance) << c.mMax;
        EXPECT_FLOAT_EQ(b.sLightInvDeltaDistance[3], c.mInvDelta) << c.mMax;
    }

    PlainLight a, second, key;
    a.mRim = second.mRim = 0.5f;
    key.mRim = 0.1f;
    key.mbKey = true;
    a.mPosition = Vector3(2.0f, 0.0f, 0.0f);
    second.mPosition = Vector3(0.0f, 3.0f, 0.0f);
    PlainGroup group;
    group.mSlots[0] = {&a, 1.0f, false};
    group.mSlots[1] = {&second, 1.0f, false};
    ZqEffectParameter_BufferLights b;
    ZqEffectDynamicFeatures features;
    ZqEffectLightParams params;
    params.mReflectionTextureSize = 300;
    params.mReflectionColor = Color(4.0f, -1.0f, 1.0f, 1.0f);
    params.mReflectionIntensity = 1.0f;
    params.mReflectionScale = 2.0f;
    ZqEffectLightsUtil::SetLights(b, features, group, params);
    EXPECT_EQ(b.sLightPrimaryRimDirection[0], 1.0f);  // the first of equals
    EXPECT_TRUE(features.Test(eEffectFeature_VAR_RIM_LIGHT));
    EXPECT_EQ(b.sLightReflectionMipCount, 9.0f);
    EXPECT_EQ(b.sLightReflectionColor[0], 4.0f);
    EXPECT_EQ(b.sLightReflectionColor[1], 0.0f);
    group.mSlots[2] = {&key, 1.0f, false};
    ZqEffectLightsUtil::SetLights(b, features, group, params);
    EXPECT_EQ(b.sLightPrimaryRimDirection[2], 1.0f);  // the key light at +Z

    EXPECT_EQ(ZqEffectLightsUtil::GetReflectionMipCount(1), 1);
    EXPECT_EQ(ZqEffectLightsUtil::GetReflectionMipCount(256), 8);
    EXPECT_EQ(ZqEffectLightsUtil::GetReflectionMipCount(300), 9);
}

TEST(EffectBuffers, RestrictedLightsKeepSpecularButNoDiffuse) {
    PlainLight light;
    light.mSpecular = 1.0f;
    PlainGroup group;
    group.mSlots[0] = {&light, 1.0f, false};
    group.mDirectionals.push_back({&light, false});
    ZqEffectParameter_BufferLights b;
    ZqEffectDynamicFeatures features;
    ZqEffectLightParams params;
    params.mbLightMapped = true;
    ZqEffectLightsUtil::SetLights(b, features, group, params);
    EXPECT_EQ(b.sLightColorR[3], 0.0f);
    EXPECT_EQ(b.sLightSpecularColorR[3], 1.0f);
    EXPECT_FALSE(features.Test(eEffectFeature_VAR_DIFFUSE_LIGHT));
    EXPECT_FALSE(features.Test(eEffectFeature_VAR_SH));

    ZqEffectLightsUtil::SetConstantColor(b, Color(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(b.sSHParam0[1], 0.2f);
    EXPECT_EQ(b.sLightSpecularColorR[3], 0.0f);
}

class PostBuffer : public ::testing::Test {
protected:
    void SetUp() override {
        ZqEffectParameterUtil::Initialize();
        mSavedFrameTime = Metrics::mFrameTime;
    }
    void TearDown() override { Metrics::mFrameTime = mSavedFrameTime; }
    float mSavedFrameTime = 0.0f;
};

TEST_F(PostBuffer, WeightsMotionBlurAndTheLinearToneMap) {
    ZqEffectPostParams p;
    p.mTargetWidth = 640;
    p.mTargetHeight = 480;
    p.mLevelsWhite = 1.0f;
    p.mLevelsIntensity = 1.0f;
    p.mDOFKernelBase = 2.0f;
    p.mQualityBlurWidth = 12.0f;  // more than the array holds: eight weights
    Metrics::mFrameTime = 1.0f / 30.0f;
    ZqEffectParameter_BufferPost b;
    std::memset(&b, 0xFF, sizeof b);
    ZqEffectPostUtil::SetParameters(b, p);
    EXPECT_FLOAT_EQ(b.sMotionBlurScale, 0.5f);
    EXPECT_NEAR(b.sGaussianWeights[0], 0.13298076f, 1e-8f);
    EXPECT_NEAR(b.sGaussianWeights[1], 0.12579441f, 1e-8f);
    EXPECT_NEAR(b.sGaussianWeights[2], 0.10648267f, 1e-8f);
    EXPECT_EQ(b.sGaussianWeights[3], 0.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.sDofFarGaussianWeights[i], ZqEffectPostUtil::GaussianWeight(i));
    EXPECT_EQ(b.sDofFarBlurRadius, 12.0f);  // the field after the arrays keeps its value
    EXPECT_EQ(b.sDofStrength, 0.0f);
    // Tone-map intensity 0: the linear form with black 0 and white 1.
    EXPECT_EQ(b.sTonemapParams[0], 0.0f);
    EXPECT_EQ(b.sTonemapParams[3], 1.0f);
    EXPECT_EQ(b.sTonemapWhitePoint, 1.0f);
    EXPECT_EQ(b.sTonemapRGBWhitePoint[2], 1.0f);
    EXPECT_FLOAT_EQ(b.sFxaaConsoleRcpFrameOpt[0], -0.5f / 640.0f);
    EXPECT_EQ(b.sLevelScalar, 1.0f);
    EXPECT_EQ(b.sLevelIntensity, 1.0f);
    EXPECT_EQ(b.sVignetteTint[3], 1.0f);

    Metrics::mFrameTime = 0.0f;
    p.mTonemapIntensity = 2.0f;
    p.mDOFKernelBase = -1.0f;
    std::memset(&b, 0, sizeof b);
    ZqEffectPostUtil::SetParameters(b, p);
    EXPECT_EQ(b.sMotionBlurScale, 1000000.0f);
    EXPECT_EQ(b.sGaussianWeights[0], 0.0f);  // a negative radius writes no weight
    // F = 0.5, m = (F + 1) / 1: (1.5, 0.5 + 1 - 1.5, 0, 0.5).
    EXPECT_FLOAT_EQ(b.sTonemapParams[0], 1.5f);
    EXPECT_FLOAT_EQ(b.sTonemapParams[1], 0.0f);
    EXPECT_FLOAT_EQ(b.sTonemapParams[3], 0.5f);
}

}  // namespace
