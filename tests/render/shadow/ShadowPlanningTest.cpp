// Shadow planning, passes and application on a test-made scene: a camera at the origin looking down +z,
// lights without agents (they travel along +z), and render objects that answer the planner's caster and
// receiver questions themselves. Frames are recorded, never executed; the grid jobs run inline without a
// job scheduler, and on a real scheduler of two workers in the job tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "../../../tools/shaderpack/GameEffects.h"
#include "../../support/GLShaderStream.h"
#include "../GFXPlatformSupport.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "render/shadow/RenderShadowMaps.h"
#include "render/shadow/ShadowGrid.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRenderRegistry.h"

namespace {

// A render object with a world box; it casts and receives when told to.
class PlanObject : public RenderObjectInterface {
public:
    PlanObject(Scene* scene, const Vector3& center, const Vector3& half, bool casts, bool receives)
        : RenderObjectInterface(Ptr<Scene>(scene), eRenderObjectCategory_Mesh | eRenderObjectCategory_Visible),
          mBox(center - half, center + half), mbCasts(casts), mbReceives(receives) {}
    BoundingBox mBox;
    bool mbCasts;
    bool mbReceives;
};

std::map<LightInstance*, ZqTexture*> gSpotTextures;

const RenderShadowMaps::ObjectServices kPlanServices = {
    [](RenderObjectInterface* o, LightInstance*) { return static_cast<PlanObject*>(o)->mbCasts; },
    [](RenderObjectInterface* o, LightInstance*) { return static_cast<PlanObject*>(o)->mbReceives; },
    [](RenderObjectInterface* o, Vector3& center, Vector3* corners) {
        const BoundingBox& box = static_cast<PlanObject*>(o)->mBox;
        for (int i = 0; i < 8; ++i) corners[i] = box.GetCorner(i);
        center = (box.mMin + box.mMax) * 0.5f;
    },
    [](RenderObjectInterface* o) {
        const BoundingBox& box = static_cast<PlanObject*>(o)->mBox;
        return Sphere((box.mMin + box.mMax) * 0.5f, 0.5f * std::sqrt((box.mMax - box.mMin).LengthSquared()));
    },
    [](LightInstance* light) {
        auto found = gSpotTextures.find(light);
        return found != gSpotTextures.end() ? found->second : nullptr;
    },
};

class ShadowPlanning : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
    }
    void SetUp() override {
        ZqRenderStateBlock::Initialize();
        ZqEffectParameterUtil::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        RenderConfiguration::SetQuality(eRenderQuality_1);
        mSavedCaps = RenderDevice::mRenderCaps;
        RenderDevice::mRenderCaps = 0;
        GameRender::Initialize();
        RenderShadowMaps::sObjectServices = kPlanServices;
        RenderShadowMaps::sShadowJobCount = 0;

        mCamera.SetHFOV(60.0f);
        mCamera.SetAspectRatio(2.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(101.0f);
        mScene.mName = "Room";
        mScene.mpCachedViewCamera = &mCamera;
        RenderSceneParams params;
        params.mpScene = &mScene;
        mpFrameScene = mFrame.AllocateScene(params);
        RenderViewParams view;
        view.mpCamera = &mCamera;
        mpMain = mFrame.PushView(*mpFrameScene, view);
        mShadows = std::make_unique<RenderShadowContext>();
    }
    void TearDown() override {
        mShadows.reset();
        mContext = RenderSceneContext();
        mObjects.clear();
        for (LightInstance* light : mLights) {
            mScene.RemoveLightInstance(light);
            delete light;
        }
        mLights.clear();
        gSpotTextures.clear();
        mTextures.clear();
        mScene.mpCachedViewCamera = nullptr;
        RenderShadowMaps::sObjectServices = RenderShadowMaps::kDefaultObjectServices;
        GameRender::Shutdown();
        RenderDevice::mRenderCaps = mSavedCaps;
        RenderConfiguration::Shutdown();
        RenderConfiguration::spGetPlatformType = mPlatformType;
    }

    LightInstance* Light(int type, const char* groups = nullptr) {
        auto* light = new LightInstance(Ptr<Agent>());
        light->mLightType.mLightType = type;
        light->mbOn = true;
        light->mIntensity = 0.8f;
        light->mShadowMaxDistance = 1000.0f;
        light->mbTransformDirty = false;
        (void)groups;
        mScene.AddLightInstance(light);
        mLights.push_back(light);
        return light;
    }
    PlanObject* Object(const Vector3& center, const Vector3& half, bool casts, bool receives) {
        mObjects.push_back(std::make_unique<PlanObject>(&mScene, center, half, casts, receives));
        return mObjects.back().get();
    }
    // Three boxes above a floor of receivers, deeper than the camera's near clip.
    void Casters(int count, bool casts = true) {
        Object(Vector3(0.0f, -6.0f, 50.0f), Vector3(60.0f, 1.0f, 45.0f), false, true);
        for (int i = 0; i < count; ++i) Object(Vector3(-10.0f + 10.0f * i, 0.0f, 20.0f), Vector3(1, 1, 1), casts, false);
    }
    ZqTexture* Texture(LightInstance* light, uint32_t width) {
        mTextures.push_back(std::make_unique<ZqTexture>());
        mTextures.back()->mWidth = width;
        gSpotTextures[light] = mTextures.back().get();
        return mTextures.back().get();
    }
    bool Plan() {
        mContext = RenderSceneContext();
        GameRender::PrepareSceneContext(mContext, mFrame, &mScene, 0);
        return RenderShadowMaps::PrepareShadowmapsForScene(mContext, *mpMain, mTargets, *mShadows, nullptr);
    }
    std::vector<ShadowmapEntry*> Entries(DeferredLightPass list) const {
        std::vector<ShadowmapEntry*> out;
        for (ShadowmapEntry* e = mShadows->mLists[list].mpFirst; e != nullptr; e = e->mpNext) out.push_back(e);
        return out;
    }
    std::vector<RenderSceneView*> ViewsOf(int contextEntry) const {
        std::vector<RenderSceneView*> out;
        mContext.mpEntries[contextEntry].mViews.ForEach([&](RenderSceneView* v) { out.push_back(v); });
        return out;
    }

    int (*mPlatformType)() = nullptr;
    uint32_t mSavedCaps = 0;
    Camera mCamera;
    Scene mScene;
    LinearHeap mHeap{0x40000};
    RenderFrameUpdateList mList{mHeap, 3};
    RenderFrame mFrame{mHeap, 3, mList};
    ZqRenderTargetContext mTargets{mHeap};
    RenderFrameScene* mpFrameScene = nullptr;
    RenderSceneView* mpMain = nullptr;
    RenderSceneContext mContext;
    std::unique_ptr<RenderShadowContext> mShadows;
    std::vector<std::unique_ptr<PlanObject>> mObjects;
    std::vector<LightInstance*> mLights;
    std::vector<std::unique_ptr<ZqTexture>> mTextures;
};

TEST_F(ShadowPlanning, WithoutAViewCameraNothingIsPlanned) {
    Light(RenderShadowMaps::kDirectionalShadows);
    Casters(1);
    mScene.mpCachedViewCamera = nullptr;
    EXPECT_FALSE(Plan());
    EXPECT_EQ(mShadows->mLists[0].mCount, 0);
    EXPECT_EQ(mShadows->mpMainView, nullptr);
}

TEST_F(ShadowPlanning, EachCasterOfADirectionalLightGetsAMapOnlyItDrawsInto) {
    LightInstance* light = Light(RenderShadowMaps::kDirectionalShadows);
    Casters(3);
    ASSERT_TRUE(Plan());
    EXPECT_EQ(mShadows->mpMainView, mpMain);
    const std::vector<ShadowmapEntry*> entries = Entries(eDeferredLightPass_Shadow);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(mShadows->mLists[1].mCount, 0);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ShadowmapEntry* e = entries[size_t(i)];
        EXPECT_EQ(e->mpLight, light);
        EXPECT_EQ(e->mMapSize, 512);
        ASSERT_NE(e->mpShadowView, nullptr);
        EXPECT_EQ(ViewsOf(i + 1), std::vector<RenderSceneView*>{e->mpShadowView});  // context entry 0 is the floor
        EXPECT_NE(e->mpShadowView->GetScenePass(eRenderPass_ShadowCasters), nullptr);
        EXPECT_EQ(e->mDepthNear, 1.0f);
        EXPECT_EQ(e->mDepthFar, 101.0f);
        for (int j = 0; j < i; ++j) EXPECT_NE(e->mpShadowView->GetCamera(), entries[size_t(j)]->mpShadowView->GetCamera());
    }
    EXPECT_TRUE(ViewsOf(0).empty());
    // Every job ran (inline here) and found the caster's shadow on the floor.
    EXPECT_EQ(RenderShadowMaps::sShadowJobCount.load(), 0);
    EXPECT_EQ(mShadows->mJobContext.TryWait(), 1);
    EXPECT_GT(entries[1]->mpGridResult->GetFilledCountRange(1.0f, 101.0f), 0);
}

TEST_F(ShadowPlanning, LightsWithoutCastersOrTexturePlanNothing) {
    struct Case {
        int mType;
        bool mbOn;
    };
    const Case cases[] = {{RenderShadowMaps::kDirectionalShadows, true}, {RenderShadowMaps::kPointShadows, true},
                          {RenderShadowMaps::kDirectionalSceneShadows, true}, {RenderShadowMaps::kGoboShadows, true},
                          {RenderShadowMaps::kGoboColor, true}, {1, true}, {RenderShadowMaps::kDirectionalShadows, false}};
    Casters(2, false);
    Object(Vector3(0, 0, 30), Vector3(1, 1, 1), true, false);  // casts, but only for the switched-off light
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mType);
        mShadows = std::make_unique<RenderShadowContext>();
        LightInstance* light = Light(c.mType);
        light->mbOn = c.mbOn;
        static_cast<PlanObject*>(mObjects.back().get())->mbCasts = !c.mbOn;
        EXPECT_FALSE(Plan());
        EXPECT_EQ(mShadows->mLists[0].mCount + mShadows->mLists[1].mCount, 0);
        EXPECT_EQ(RenderShadowMaps::sShadowJobCount.load(), 0);
        EXPECT_EQ(mShadows->mJobContext.TryWait(), 1);
        mScene.RemoveLightInstance(light);
    }
}

TEST_F(ShadowPlanning, AGoboWithATextureGetsItsEntryAndConeJobWithoutCasters) {
    LightInstance* light = Light(RenderShadowMaps::kGoboShadows);
    light->mSpotOuterRadius = 40.0f;
    light->mCachedWorldTransform = Transform(Quaternion(), Vector3(5.0f, 0.0f, 10.0f));
    ZqTexture* texture = Texture(light, 256);
    Object(Vector3(0.0f, 0.0f, 40.0f), Vector3(20.0f, 20.0f, 1.0f), false, true);
    ASSERT_TRUE(Plan());
    const std::vector<ShadowmapEntry*> entries = Entries(eDeferredLightPass_Shadow);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->mpTexture, texture);
    EXPECT_EQ(entries[0]->mMapSize, 256);
    EXPECT_EQ(entries[0]->mpShadowView, nullptr);
    ASSERT_NE(entries[0]->mpGridResult, nullptr);
    EXPECT_GT(entries[0]->mpGridResult->GetFilledCountRange(1.0f, 101.0f), 0);  // the cone reached the wall
    // The projection is centred on the light's axis: a point on it lands in the middle of its clip square.
    const Vector3 ahead = TransformPoint(Vector3(5.0f, 0.0f, 30.0f), entries[0]->mShadowMatrix);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
}

TEST_F(ShadowPlanning, ColorGobosTakeTheirBlendModesGutterAndWriteMask) {
    struct Case {
        int mMode;
        float mGutter;
        uint32_t mWriteMask;
    };
    const Case cases[] = {{6, 1.0f, 7u}, {0, 0.0f, 15u}, {13, 1.0f, 7u}, {3, 0.0f, 15u}, {1, 0.0f, 7u}};
    for (const Case& c : cases) {
        LightInstance* light = Light(RenderShadowMaps::kGoboColor);
        light->mSpotBlendMode.mVal = c.mMode;
        Texture(light, 64);
    }
    ASSERT_TRUE(Plan());
    const std::vector<ShadowmapEntry*> entries = Entries(eDeferredLightPass_Color);
    ASSERT_EQ(entries.size(), std::size(cases));
    EXPECT_EQ(mShadows->mLists[0].mCount, 0);
    std::vector<uint64_t> keys;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].mMode);
        EXPECT_EQ(entries[i]->mLightPass, eDeferredLightPass_Color);
        EXPECT_EQ(entries[i]->mGutterColor, cases[i].mGutter);
        EXPECT_EQ(entries[i]->mStateBlock.InternalGetRenderState(eRenderState_ColorWriteMask), cases[i].mWriteMask);
        keys.push_back(entries[i]->mSortKey);
    }
    // Keys of their own, at least four apart, so that each light's marks fit right below its draw.
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_GE(keys[i] - keys[i - 1], 4u);
}

TEST_F(ShadowPlanning, CascadesSplitTheViewAndComeFarthestFirst) {
    float splits[4];
    RenderShadowMaps::_ComputeCascadeSplits(1.0f, 101.0f, 4, splits);
    const float expected[4] = {1.0f, 16.8681f, 34.62f, 58.3439f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(splits[i], expected[i], 2e-3f) << i;

    struct Case {
        bool mbDepthBounds;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.mbDepthBounds);
        RenderDevice::mRenderCaps = c.mbDepthBounds ? RenderShadowMaps::kCapDepthBounds : 0;
        mShadows = std::make_unique<RenderShadowContext>();
        mObjects.clear();
        LightInstance* light = Light(RenderShadowMaps::kDirectionalSceneShadows);
        light->mShadowCascadeCount = 4;
        light->mShadowMaxDistance = 500.0f;  // the far clip (101) ends the last cascade
        Object(Vector3(0.0f, 0.0f, 50.0f), Vector3(150.0f, 80.0f, 60.0f), true, true);
        ASSERT_TRUE(Plan());
        const std::vector<ShadowmapEntry*> entries = Entries(eDeferredLightPass_Shadow);
        ASSERT_EQ(entries.size(), 4u);
        const float covers[4][2] = {{58.3439f, 101.0f}, {34.62f, 58.6356f}, {16.8681f, 34.793f}, {1.0f, 16.9524f}};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(entries[size_t(i)]->mDepthNear, covers[i][0], 2e-3f);
            EXPECT_NEAR(entries[size_t(i)]->mDepthFar, covers[i][1], 2e-3f);
            EXPECT_EQ(entries[size_t(i)]->mbMarkCovered, !c.mbDepthBounds && i != 3);
            EXPECT_EQ(entries[size_t(i)]->mStateBlock.InternalGetRenderState(eRenderState_ShadowDepthBias),
                      c.mbDepthBounds ? 1u : 0u);
            EXPECT_EQ(entries[size_t(i)]->mpGridResult, entries[0]->mpGridResult);
            EXPECT_NEAR(entries[size_t(i)]->mMaxDistanceDepth, mCamera.ProjectDepth(500.0f), 1e-6f);
            // The map's caster pass carries the cascade's depth bounds only where the device tests them.
            const RenderPassParams& pass =
                entries[size_t(i)]->mpShadowView->GetScenePass(eRenderPass_ShadowCasters)->mParams;
            const float lo = c.mbDepthBounds ? 0.5f * mCamera.ProjectDepth(covers[i][0]) + 0.5f : 0.0f;
            const float hi = c.mbDepthBounds && i != 0 ? 0.5f * mCamera.ProjectDepth(covers[i][1]) + 0.5f : 1.0f;
            EXPECT_NEAR(pass.mDepthBoundsMin, lo, 1e-5f);
            EXPECT_NEAR(pass.mDepthBoundsMax, hi, 1e-5f);
        }
        // Every cascade's view is drawn by the caster.
        EXPECT_EQ(ViewsOf(0).size(), 4u);
        mScene.RemoveLightInstance(light);
    }
}

// The planner's scan of the frame's objects for a light's casters answers as the default caster question
// does, object by object: visible meshes casting shadows, by their shadow-casting light group when they have
// one (six groups here, more than the scan remembers), else by the mesh's own rule.
TEST_F(ShadowPlanning, TheCasterScanAnswersAsTheCasterQuestion) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    auto light = std::make_unique<LightInstance>(Ptr<Agent>());
    std::vector<std::unique_ptr<LightGroup>> groups;
    for (int g = 0; g < 6; ++g) {
        groups.push_back(std::make_unique<LightGroup>(nullptr));
        if (g % 2 == 0) groups.back()->AddLight(light.get());
    }
    constexpr int kObjects = 48;
    std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
    std::vector<RenderSceneContext::Entry> entries(kObjects);
    for (int i = 0; i < kObjects; ++i) {
        meshes.push_back(std::make_unique<RenderObject_Mesh>(Ptr<Scene>()));
        RenderObject_Mesh& mesh = *meshes.back();
        mesh.SetVisible(i % 5 != 4);
        mesh.mbCastShadows = i % 7 != 6;
        mesh.mbPreparedToDraw = true;
        mesh.mShadowCastGroup = Symbol("casters");
        if (i % 8 != 7) mesh.mpShadowCastLightGroup = groups[size_t((i * 5) % 6)].get();
        entries[size_t(i)].mpObject = &mesh;
    }
    RenderSceneContext context;
    context.mpEntries = entries.data();
    context.mCount = context.mCapacity = kObjects;
    RenderShadowMaps::sObjectServices = RenderShadowMaps::kDefaultObjectServices;
    std::vector<int> expected;
    for (int i = 0; i < kObjects; ++i)
        if (RenderShadowMaps::kDefaultObjectServices.mpIsCaster(meshes[size_t(i)].get(), light.get()))
            expected.push_back(i);
    std::vector<int> got(kObjects + 1, -2);
    const int count = RenderShadowMaps::_CollectCasters(context, light.get(), got.data());
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + count), expected);
    EXPECT_EQ(got[size_t(count)], -1);
    EXPECT_GT(expected.size(), 8u);
    EXPECT_LT(expected.size(), 30u);
    context.mpEntries = nullptr;
    meshes.clear();
    for (int g = 0; g < 6; g += 2) groups[size_t(g)]->RemoveLight(light.get());
}

TEST_F(ShadowPlanning, QualityZeroGivesOwnTargetsOtherQualitiesSharePages) {
    Light(RenderShadowMaps::kDirectionalShadows);
    Casters(2);
    struct Case {
        RenderQualityType mQuality;
        int mSize;
        float mSecondU;
        float mWidth;
        bool mbSameTarget;
    };
    for (const Case& c : {Case{eRenderQuality_0, 1024, 0.0f, 1.0f, false}, Case{eRenderQuality_1, 512, 0.5f, 0.5f, true}}) {
        SCOPED_TRACE(c.mSize);
        RenderConfiguration::SetQuality(c.mQuality);
        mShadows = std::make_unique<RenderShadowContext>();
        ASSERT_TRUE(Plan());
        const std::vector<ShadowmapEntry*> entries = Entries(eDeferredLightPass_Shadow);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0]->mMapSize, c.mSize);
        EXPECT_EQ(entries[1]->mShadowMap.mU, c.mSecondU);
        EXPECT_EQ(entries[1]->mShadowMap.mWidth, c.mWidth);
        EXPECT_EQ(entries[0]->mShadowMap.mTarget == entries[1]->mShadowMap.mTarget, c.mbSameTarget);
        EXPECT_NE(entries[0]->mShadowMap.mTarget, kRenderTargetID_None);
    }
}

// ---- Passes and application ----

class ShadowApplication : public ShadowPlanning {
protected:
    // Cell quads take dynamic geometry from the frame: hand it back while the mesh services that made it
    // are still installed, then leave the services as they were.
    void TearDown() override {
        RenderGeometry::Shutdown();
        mFrame.Clear();
        ZqMeshUtil::Shutdown();
        ShadowPlanning::TearDown();
    }
    // An entry of `light` without grid result (drawn over the whole screen), with a caster draw in its map
    // unless `empty`.
    ShadowmapEntry* Entry(LightInstance* light, DeferredLightPass list, bool empty = false) {
        ShadowmapEntry* e = GameRender::GetMainThreadHeap()->NewNoDestruct<ShadowmapEntry>();
        e->mpLight = light;
        e->mLightPass = list;
        if (list == eDeferredLightPass_Shadow) {
            Camera* camera = GameRender::GetMainThreadHeap()->New<Camera>();
            RenderShadowMaps::_AllocateShadowMapView(e, *mShadows, *mpFrameScene, mTargets, camera, 512, 0, 1, "L",
                                                     false, false);
            if (!empty) e->mpShadowView->GetScenePass(eRenderPass_ShadowCasters)->PushRenderInst();
        } else {
            e->mpTexture = Texture(light, 32);
        }
        RenderShadowContext::EntryList& l = mShadows->mLists[list];
        e->mpPrev = l.mpLast;
        (l.mpLast != nullptr ? l.mpLast->mpNext : l.mpFirst) = e;
        l.mpLast = e;
        ++l.mCount;
        return e;
    }
    void Layers(int count, int singleBit, std::vector<std::vector<LightInstance*>> holders) {
        mScene.mShadowLayers.assign(size_t(count), ShadowLayer());
        for (size_t i = 0; i < holders.size(); ++i)
            for (LightInstance* l : holders[i]) mScene.mShadowLayers[i].mLights.insert(l);
        mScene.mNumSingleBitShadowLayers = singleBit;
        mScene.mbShadowLayersDirty = false;
    }
    void Apply(bool deferred) {
        mShadows->mpMainView = mpMain;
        mShadows->mpShadowMapCache = GameRender::GetMainThreadHeap()->New<ShadowMapCache>(*GameRender::GetMainThreadHeap());
        RenderShadowMaps::AddShadowPasses(mTargets, *mShadows, eDeferredLightPass_Shadow, deferred);
        RenderShadowMaps::AddShadowPasses(mTargets, *mShadows, eDeferredLightPass_Color, deferred);
        RenderShadowMaps::ApplyShadowmaps(mTargets, *mShadows, deferred);
    }
    // The stencil-marking draws of a pass, oldest first.
    static std::vector<const ZqRenderInst*> Marks(const RenderViewPass* pass) {
        std::vector<const ZqRenderInst*> out;
        for (const ZqRenderInst* i = pass->mRenderInsts.GetHead(); i != nullptr; i = i->mpNext)
            if (i->mRenderState.InternalGetRenderState(eRenderState_StencilPass) == 2) out.insert(out.begin(), i);
        return out;
    }
    static int Draws(const RenderViewPass* pass) { return pass->mRenderInsts.GetCount(); }
};

TEST_F(ShadowApplication, ALightIsMarkedOnItsLayersJustBelowItsOwnDraw) {
    struct Mark {
        uint32_t mFunc, mRef, mReadMask, mFail;
    };
    struct Case {
        int mLayers, mSingleBit;
        std::vector<int> mHolding;
        std::vector<Mark> mMarks;
    };
    const Case cases[] = {
        {3, 6, {0, 2}, {{eCompare_NotEqual, 128, 5, 1}}},
        {8, 3, {1, 5}, {{eCompare_NotEqual, 128, 2, 1}, {eCompare_Equal, 152, 56, 0}}},
        {8, 3, {6}, {{eCompare_Equal, (4u << 3) | 128u, 56, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLayers);
        mShadows = std::make_unique<RenderShadowContext>();
        LightInstance* light = Light(RenderShadowMaps::kDirectionalShadows);
        std::vector<std::vector<LightInstance*>> holders(size_t(c.mLayers));
        for (int i : c.mHolding) holders[size_t(i)].push_back(light);
        Layers(c.mLayers, c.mSingleBit, holders);
        ShadowmapEntry* e = Entry(light, eDeferredLightPass_Shadow);
        Apply(false);
        const std::vector<const ZqRenderInst*> marks = Marks(e->mpApplyPass);
        ASSERT_EQ(marks.size(), c.mMarks.size());
        for (size_t m = 0; m < marks.size(); ++m) {
            const ZqRenderStateBlock& s = marks[m]->mRenderState;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_StencilFunc), c.mMarks[m].mFunc) << m;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_StencilRef), c.mMarks[m].mRef) << m;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_StencilReadMask), c.mMarks[m].mReadMask) << m;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_StencilFail), c.mMarks[m].mFail) << m;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_StencilWriteMask), 128u) << m;
            EXPECT_EQ(s.InternalGetRenderState(eRenderState_ColorWriteMask), 0u) << m;
            EXPECT_EQ(marks[m]->GetSortKey(), e->mSortKey - (m == 0 ? 2u : 1u)) << m;
        }
        EXPECT_EQ(Draws(e->mpApplyPass), int(marks.size()) + 1);
        EXPECT_TRUE(e->mpShadowView->mParams.mbEnabled);
        mScene.RemoveLightInstance(light);
    }
}

TEST_F(ShadowApplication, ConsecutiveEntriesOfALightAreMarkedOnceAndAnUnheldLightDrawsNothing) {
    LightInstance* sun = Light(RenderShadowMaps::kDirectionalSceneShadows);
    LightInstance* unheld = Light(RenderShadowMaps::kDirectionalShadows);
    LightInstance* lamp = Light(RenderShadowMaps::kDirectionalShadows);
    Layers(2, 6, {{sun}, {lamp}});
    ShadowmapEntry* far = Entry(sun, eDeferredLightPass_Shadow);
    far->mbMarkCovered = true;
    ShadowmapEntry* near = Entry(sun, eDeferredLightPass_Shadow);
    ShadowmapEntry* stray = Entry(unheld, eDeferredLightPass_Shadow);
    ShadowmapEntry* last = Entry(lamp, eDeferredLightPass_Shadow);
    Apply(false);
    EXPECT_EQ(Marks(far->mpApplyPass).size(), 1u);
    EXPECT_EQ(Draws(far->mpApplyPass), 3);  // the mark, the shadow and the covered pixels' unmarking
    EXPECT_EQ(Marks(near->mpApplyPass).size(), 0u);
    EXPECT_EQ(Draws(near->mpApplyPass), 1);
    EXPECT_EQ(Draws(stray->mpApplyPass), 0);
    EXPECT_FALSE(stray->mpShadowView->mParams.mbEnabled);
    EXPECT_EQ(Marks(last->mpApplyPass).size(), 1u);
    // Only the first drawn entry of a simple frame resolves the depth target first.
    EXPECT_EQ(far->mpApplyPass->mParams.mbResolveDepthFirst,
              !RenderConfiguration::TestFeature(eRenderFeature_ShadowLinearDepth));
    EXPECT_FALSE(near->mpApplyPass->mParams.mbResolveDepthFirst);
    EXPECT_FALSE(last->mpApplyPass->mParams.mbResolveDepthFirst);
    EXPECT_EQ(far->mpApplyPass->mParams.mResolveRectCount, 0);  // full-screen draws read every pixel
}

TEST_F(ShadowApplication, ClearOcclusionRunsOnlyWhenNoShadowEntryDrew) {
    for (bool drawn : {true, false}) {
        SCOPED_TRACE(drawn);
        mShadows = std::make_unique<RenderShadowContext>();
        LightInstance* light = Light(RenderShadowMaps::kDirectionalShadows);
        Layers(1, 6, {{light}});
        ShadowmapEntry* e = Entry(light, eDeferredLightPass_Shadow, !drawn);
        Apply(true);
        ASSERT_NE(mShadows->mpClearPass, nullptr);
        EXPECT_STREQ(mShadows->mpClearPass->mpName, "Clear occlusion");
        EXPECT_EQ(mShadows->mpClearPass->mParams.mbEnabled, !drawn);
        EXPECT_EQ(e->mpShadowView->mParams.mbEnabled, drawn);  // an empty caster pass: the map is never drawn
        EXPECT_EQ(Draws(e->mpApplyPass), drawn ? 2 : 0);
        mScene.RemoveLightInstance(light);
    }
}

TEST_F(ShadowApplication, SimpleModeHalvesAllButGoboIntensities) {
    LightInstance* sun = Light(RenderShadowMaps::kDirectionalShadows);
    LightInstance* gobo = Light(RenderShadowMaps::kGoboColor);
    Layers(1, 6, {{sun, gobo}});
    mpMain->PushPass([] {
        RenderPassParams p;
        p.mPass = eRenderPass_Main_Alpha;
        return p;
    }(), mTargets);
    ShadowmapEntry* shadow = Entry(sun, eDeferredLightPass_Shadow);
    ShadowmapEntry* color = Entry(gobo, eDeferredLightPass_Color);
    Apply(false);
    ASSERT_EQ(color->mpApplyPass, mpMain->GetScenePass(eRenderPass_Main_Alpha));
    auto intensity = [](const ShadowmapEntry* e) {
        const ZqRenderInst* draw = e->mpApplyPass->mRenderInsts.GetHead();  // the newest: the entry's own
        auto* buffer = static_cast<const ZqEffectParameter_BufferShadow*>(
            draw->mParameters.mpTop->GetParameterBufferData(eEffectParameter_BufferShadow));
        return buffer != nullptr ? buffer->sShadowLightIntensity : -1.0f;
    };
    EXPECT_FLOAT_EQ(intensity(shadow), 0.4f);
    EXPECT_FLOAT_EQ(intensity(color), 0.8f);
}

// The frame's random texture is asked for only once an apply effect samples it (none of the project's
// effects does, and no game of it ships the texture): not for an entry without an effect nor for one whose
// effect's shaders do not read it; for one whose shaders do, it sits under that draw's parameters.
TEST_F(ShadowApplication, TheRandomTextureIsAskedForOnlyWhereAnApplyEffectSamplesIt) {
    struct Surroundings {  // an effect cache and an object cache, gone again however the test ends
        Surroundings() {
            ZqEffectUtil::Initialize();
            ZqEffectCache::Initialize();
            HandleObjectInfoCache::Create();
            HandleBase::Initialize();
        }
        ~Surroundings() {
            RenderUtility::mData.mRandomTexture.Clear();
            HandleBase::Shutdown();
            HandleObjectInfoCache::smSingleton->VisitCachedObjects(
                [](HandleObjectInfo*, void*) { return int(HandleObjectInfoCache::eVisitRemoveContinue); }, nullptr);
            HandleObjectInfoCache::Destroy();
            ZqEffectCache::Shutdown();
            ZqEffectUtil::Shutdown();
        }
    } surroundings;
    // The directional apply effect reads the random lookup in its pixel shader; the projected-texture one
    // reads nothing of it. Each has its variants with and without the linear-depth fetch.
    ShaderPack::Package package;
    package.mShaders.resize(3);
    package.mShaders[0].mKind = 0;
    package.mShaders[1].mKind = package.mShaders[2].mKind = 1;
    for (int i = 0; i < 3; ++i) package.mShaders[size_t(i)].mCode.assign(size_t(4), uint8_t('a' + i));
    package.mShaders[1].mParameters[eEffectParameter_SamplerRandomLookup >> 5] |=
        1u << (eEffectParameter_SamplerRandomLookup & 31);
    for (const auto& [type, pixel] : {std::pair{eEffectType_DirectionalLightShadow, 1},
                                      std::pair{eEffectType_ProjectedTextureShadow, 2}}) {
        for (bool linear : {false, true}) {
            ShaderPack::Program program;
            program.mEffectType = uint32_t(type);
            if (linear) program.mFeatures[1] |= 1u << (eEffectFeature_VAR_LINEAR_DEPTH_FETCH - 32);
            program.mQuality = ZqEffectUtil::GetCurrentEffectQuality();
            program.mPasses.resize(1);
            program.mPasses[0].mShaders[0] = 0;
            program.mPasses[0].mShaders[1] = pixel;
            package.mPrograms.push_back(program);
        }
    }
    std::vector<uint8_t> bytes = ShaderPack::Container(ShaderPack::Content(package));
    ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
        *ZqEffectCacheInternal::GetContext(),
        DataStreamFactory::CreateMemoryStream(Symbol("test.zqfxpack"), bytes.data(), bytes.size()), "test.zqfxpack"));

    auto reads = [](const ShadowmapEntry* e) {
        for (const ZqEffectParameterGroupStack* s = &e->mpApplyPass->mRenderInsts.GetHead()->mParameters; s != nullptr;
             s = s->mpRest)
            if (s->mpTop != nullptr && s->mpTop->GetIndexForParameter(eEffectParameter_SamplerRandomLookup) >= 0)
                return true;
        return false;
    };
    const struct {
        ZqEffectType mType;  // eEffectType_None: no effect
        bool mbAsked;
    } cases[] = {{eEffectType_None, false}, {eEffectType_ProjectedTextureShadow, false},
                 {eEffectType_DirectionalLightShadow, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.mType));
        mShadows = std::make_unique<RenderShadowContext>();
        RenderUtility::mData.mRandomTexture.Clear();
        LightInstance* light = Light(RenderShadowMaps::kDirectionalShadows);
        Layers(1, 6, {{light}});
        ShadowmapEntry* e = Entry(light, eDeferredLightPass_Shadow);
        if (c.mType != eEffectType_None) {
            e->mEffect = ZqEffectCache::GetRef(c.mType, ZqEffectStaticFeatures(), 0, eEffectQuality_None);
            ASSERT_TRUE(e->mEffect);
        }
        Apply(false);
        ASSERT_GT(Draws(e->mpApplyPass), 0);
        EXPECT_EQ(bool(e->mpApplyPass->mRenderInsts.GetHead()->mEffectRef), c.mType != eEffectType_None);
        EXPECT_EQ(!RenderUtility::mData.mRandomTexture.IsEmpty(), c.mbAsked);
        EXPECT_EQ(reads(e), c.mbAsked);
        mScene.RemoveLightInstance(light);
    }
}

TEST_F(ShadowApplication, ACellBecomesAQuadInClipSpaceAndScreenCoordinates) {
    ShadowGridResult result;
    ShadowGridResultCell cells[200];
    for (ShadowGridResultCell& c : cells) c = {Vector2(1, 1), Vector2(-1, -1), 3.4028235e38f, -1.0f};
    cells[0] = {Vector2(0, 0), Vector2(1, 1), 10.0f, 20.0f};
    cells[21] = {Vector2(0.5f, 0.25f), Vector2(1, 1), 101.0f, 150.0f};  // touches the far end: counted
    result.mpCells = cells;
    result.mCellCountX = 20;
    result.mCellCountY = 10;
    ShadowmapEntry entry;
    entry.mpGridResult = &result;
    entry.mDepthNear = 1.0f;
    entry.mDepthFar = 101.0f;
    ASSERT_EQ(result.GetFilledCountRange(1.0f, 101.0f), 2);
    float v[40];
    ASSERT_EQ(RenderShadowMaps::_FillCellQuads(entry, mCamera, v, 2), 2);
    const float z = mCamera.ProjectDepth(10.0f);
    const float first[20] = {-1, -1, z, 0, 0, -1, -0.8f, z, 0, 0.1f, -0.9f, -0.8f, z, 0.05f, 0.1f, -0.9f, -1, z, 0.05f, 0};
    for (int i = 0; i < 20; ++i) EXPECT_NEAR(v[i], first[i], 1e-6f) << i;
    EXPECT_NEAR(v[20], 2.0f * 1.5f / 20.0f - 1.0f, 1e-6f);  // column 1 from half its width
    EXPECT_NEAR(v[21], 2.0f * 1.25f / 10.0f - 1.0f, 1e-6f);
    EXPECT_NEAR(v[22], mCamera.ProjectDepth(101.0f), 1e-6f);
    result.mpCells = nullptr;
}

// Filled cells become few rectangles that cover each filled cell once and nothing else.
TEST(ShadowCellMerge, RectanglesCoverExactlyTheFilledCells) {
    struct Case {
        int columns, rows;
        const char* cells;  // row by row from the bottom
        int rects;
    };
    const Case cases[] = {
        {4, 3, "1101" "1100" "0110", 3},  // a 2 x 2 block, a lone cell, a run on the top row
        {3, 2, "111" "111", 1},
        {3, 3, "000" "000" "000", 0},
        {4, 2, "1010" "0101", 4},
        {20, 10, nullptr, 1},  // every cell of the view grid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cells != nullptr ? c.cells : "all");
        std::vector<uint8_t> cells(size_t(c.columns * c.rows), 1);
        if (c.cells != nullptr)
            for (size_t i = 0; i < cells.size(); ++i) cells[i] = c.cells[i] == '1';
        std::vector<float> rects(size_t(4 * c.rows * (c.columns / 2 + 1)));
        const int count = RenderShadowMaps::_MergeCells(cells.data(), c.columns, c.rows, rects.data());
        EXPECT_EQ(count, c.rects);
        for (int r = 0; r < c.rows; ++r)
            for (int col = 0; col < c.columns; ++col) {
                const float x = (float(col) + 0.5f) / float(c.columns), y = (float(r) + 0.5f) / float(c.rows);
                int covering = 0;
                for (int i = 0; i < count; ++i)
                    covering += x > rects[size_t(4 * i)] && x < rects[size_t(4 * i + 2)] && y > rects[size_t(4 * i + 1)] &&
                                y < rects[size_t(4 * i + 3)];
                EXPECT_EQ(covering, int(cells[size_t(col + r * c.columns)])) << col << "," << r;
            }
    }
}

// A simple frame's depth resolve copies only the cells its entries read.
TEST_F(ShadowApplication, TheDepthResolveCoversOnlyTheDrawnEntriesCells) {
    ZqMeshUtil::Initialize();  // dynamic vertices for the cell quads
    LightInstance* sun = Light(RenderShadowMaps::kDirectionalShadows);
    LightInstance* lamp = Light(RenderShadowMaps::kDirectionalShadows);
    Layers(2, 6, {{sun}, {lamp}});
    ShadowGridResult results[2];
    ShadowGridResultCell cells[2][200];
    for (auto& grid : cells)
        for (ShadowGridResultCell& c : grid) c = {Vector2(1, 1), Vector2(-1, -1), 3.4028235e38f, -1.0f};
    cells[0][0] = cells[0][1] = {Vector2(0, 0), Vector2(1, 1), 10.0f, 20.0f};   // row 0, columns 0-1
    cells[1][21] = cells[1][1] = {Vector2(0, 0), Vector2(1, 1), 10.0f, 20.0f};  // column 1, rows 0-1
    cells[1][5] = {Vector2(0, 0), Vector2(1, 1), 500.0f, 600.0f};              // past the entry's range
    ShadowmapEntry* entries[2] = {Entry(sun, eDeferredLightPass_Shadow), Entry(lamp, eDeferredLightPass_Shadow)};
    for (int i = 0; i < 2; ++i) {
        results[i].mpCells = cells[i];
        results[i].mCellCountX = 20;
        results[i].mCellCountY = 10;
        entries[i]->mpGridResult = &results[i];
        entries[i]->mDepthNear = 1.0f;
        entries[i]->mDepthFar = 100.0f;
    }
    Apply(false);
    const RenderPassParams& params = entries[0]->mpApplyPass->mParams;
    ASSERT_EQ(params.mResolveRectCount, 2);
    const float expected[8] = {0.0f, 0.0f, 0.1f, 0.1f, 0.05f, 0.1f, 0.1f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(params.mpResolveRects[i], expected[i], 1e-6f) << i;
    EXPECT_EQ(entries[1]->mpApplyPass->mParams.mResolveRectCount, 0);
    for (ShadowGridResult& r : results) r.mpCells = nullptr;
}

// Two colour gobos in the main view's alpha pass, planned over a wall: in key order each light's marks come
// right before its own draw, so the second light's marks do not overwrite the first's before it draws.
TEST_F(ShadowApplication, ColorGobosSharingTheAlphaPassKeepTheirOwnMarks) {
    ZqMeshUtil::Initialize();  // dynamic vertices for the cell quads; the fixture's TearDown uninstalls them
    LightInstance* first = Light(RenderShadowMaps::kGoboColor);
    LightInstance* second = Light(RenderShadowMaps::kGoboColor);
    for (LightInstance* l : {first, second}) {
        l->mSpotOuterRadius = 40.0f;
        l->mSpotBlendMode.mVal = 6;
        l->mCachedWorldTransform = Transform(Quaternion(), Vector3(0.0f, 0.0f, 10.0f));
        Texture(l, 16);
    }
    Layers(2, 6, {{first}, {second}});
    Object(Vector3(0.0f, 0.0f, 40.0f), Vector3(20.0f, 20.0f, 1.0f), false, true);
    RenderPassParams alpha;
    alpha.mPass = eRenderPass_Main_Alpha;
    RenderViewPass* pass = mpMain->PushPass(alpha, mTargets);
    ASSERT_TRUE(Plan());
    Apply(false);
    std::vector<const ZqRenderInst*> draws;
    for (const ZqRenderInst* i = pass->mRenderInsts.GetHead(); i != nullptr; i = i->mpNext) draws.push_back(i);
    std::stable_sort(draws.begin(), draws.end(), [](const ZqRenderInst* a, const ZqRenderInst* b) {
        return a->GetSortKey() < b->GetSortKey();
    });
    ASSERT_EQ(draws.size(), 4u);
    const uint32_t layerBit[2] = {1, 2};
    for (int light = 0; light < 2; ++light) {
        SCOPED_TRACE(light);
        const ZqRenderInst* mark = draws[size_t(2 * light)];
        EXPECT_EQ(mark->mRenderState.InternalGetRenderState(eRenderState_StencilPass), 2u);
        EXPECT_EQ(mark->mRenderState.InternalGetRenderState(eRenderState_StencilReadMask), layerBit[light]);
        EXPECT_EQ(draws[size_t(2 * light + 1)]->mRenderState.InternalGetRenderState(eRenderState_StencilPass), 0u);
        EXPECT_NE(draws[size_t(2 * light + 1)]->mPrimitiveType, eGFXPlatformPrimitive_None);
    }
}

// Sixty-four light groups with a light each: the scene keeps 63 layers, and no light's marks reach the
// render-mask bit (6) or above through the layer codes.
TEST_F(ShadowApplication, SixtyFourShadowGroupsWriteNoStencilBitAboveFive) {
    // Plain scene groups: a mesh light group wants receiving meshes before it asks for a layer.
    const SceneLightGroup::Maker savedMaker = SceneLightGroup::spMake;
    SceneLightGroup::spMake = nullptr;
    std::vector<ShadowmapEntry*> entries;
    for (int g = 0; g < 64; ++g) {
        LightInstance* light = Light(RenderShadowMaps::kDirectionalShadows);
        SceneLightGroup* group = mScene.CreateLightGroup(Symbol(("g" + std::to_string(g)).c_str()));
        group->AddLight(light);
        entries.push_back(Entry(light, eDeferredLightPass_Shadow));
    }
    SceneLightGroup::spMake = savedMaker;
    ASSERT_TRUE(mScene.PrepareToRenderShadows());
    EXPECT_LE(mScene.GetShadowLayers().size(), 63u);
    for (SceneLightGroup* g = mScene.mLightGroupList.GetHead(); g != nullptr; g = LinkedList<SceneLightGroup, 0>::Next(g))
        EXPECT_LT(g->mShadowLayerMask, 64u);
    Apply(false);
    int marked = 0;
    for (ShadowmapEntry* e : entries) {
        for (const ZqRenderInst* m : Marks(e->mpApplyPass)) {
            ++marked;
            EXPECT_EQ(m->mRenderState.InternalGetRenderState(eRenderState_StencilRef) & 0x7Fu,
                      m->mRenderState.InternalGetRenderState(eRenderState_StencilRef) & 0x3Fu);
            EXPECT_LT(m->mRenderState.InternalGetRenderState(eRenderState_StencilReadMask), 64u);
        }
    }
    EXPECT_EQ(marked, 63);
    mScene.ClearLightGroups();
}

// ---- Grid jobs on a real scheduler ----

class ShadowJobs : public ShadowPlanning {
protected:
    void SetUp() override {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        ShadowPlanning::SetUp();
    }
    void TearDown() override {
        ShadowPlanning::TearDown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        Thread::Shutdown();
    }
};

TEST_F(ShadowJobs, JobsOfAFrameThatPlannedNothingAreDroppedAndWaitReturnsAtOnce) {
    LightInstance* light = Light(RenderShadowMaps::kDirectionalSceneShadows);
    light->mShadowCascadeCount = 2;
    // Casters far beside every cascade: their jobs are queued, but no cascade fits them.
    for (int i = 0; i < 5; ++i) Object(Vector3(50000.0f + 10.0f * i, 0.0f, 50.0f), Vector3(1, 1, 1), true, false);
    EXPECT_FALSE(Plan());
    EXPECT_EQ(RenderShadowMaps::sShadowJobCount.load(), 0);
    EXPECT_EQ(mShadows->mJobContext.TryWait(), 1);
    EXPECT_TRUE(mShadows->mJobContext.Wait());
}

TEST_F(ShadowJobs, WaitReturnsOnceEveryQueuedJobHasRunExactlyOnce) {
    Light(RenderShadowMaps::kDirectionalShadows);
    Light(RenderShadowMaps::kDirectionalSceneShadows)->mShadowCascadeCount = 3;
    Casters(40);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        mShadows = std::make_unique<RenderShadowContext>();
        ASSERT_TRUE(Plan());
        EXPECT_TRUE(mShadows->mJobContext.Wait());  // a consume too many would count as a failure
        EXPECT_EQ(mShadows->mJobContext.TryWait(), 1);
        EXPECT_EQ(RenderShadowMaps::sShadowJobCount.load(), 0);
        for (ShadowmapEntry* e : Entries(eDeferredLightPass_Shadow))
            EXPECT_GT(e->mpGridResult->GetFilledCountRange(e->mDepthNear, e->mDepthFar), -1);
        GameRender::GetMainThreadHeap()->FreeAll();
    }
}

// ---- The shadow effects compile and link on the software renderer ----

TEST_F(GFXPlatformOnContext, EveryShadowProgramOfTheGamePackageCompilesAndLinks) {
    StartPlatform();
    struct EffectTables {  // the effect cache they start goes with them, whichever way the test ends
        EffectTables() { ZqEffectUtil::Initialize(); }
        ~EffectTables() { ZqEffectUtil::Shutdown(); }
    } tables;
    const ShaderPack::Package package = ShaderPack::BuildGamePackage();
    int checked = 0;
    for (const ShaderPack::Program& program : package.mPrograms) {
        const uint32_t type = program.mEffectType;
        if (type != eEffectType_FX_Null && (type < eEffectType_DirectionalLightShadow ||
                                            type > eEffectType_ProjectedTextureColor))
            continue;
        SCOPED_TRACE(::testing::Message() << "type " << type << " features " << program.mFeatures[1]);
        ShaderSource vertex{package.mShaders[size_t(program.mPasses[0].mShaders[0])].mCode};
        ShaderSource pixel{package.mShaders[size_t(program.mPasses[0].mShaders[1])].mCode};
        GFXPlatformProgramParams params;
        params.mpVertexShader = vertex.Create(false);
        params.mpPixelShader = pixel.Create(true);
        ASSERT_NE(params.mpVertexShader, nullptr);
        ASSERT_NE(params.mpPixelShader, nullptr);
        GFXPlatformProgram* linked = GFXPlatform::CreateProgram(params, String());
        EXPECT_NE(linked, nullptr);
        if (linked != nullptr) GFXPlatform::DestroyProgram(linked);
        GFXPlatform::DestroyShader(params.mpVertexShader);
        GFXPlatform::DestroyShader(params.mpPixelShader);
        ++checked;
    }
    EXPECT_GE(checked, 5 * 2);
}

}  // namespace
