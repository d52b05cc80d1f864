// A render frame's records (scenes, views, passes, names), the parameters each frame scene shares with its
// passes, the passes every drawn scene gets, and the scene buffer's fog colour drawn by a program.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GFXPlatformSupport.h"
#include "foundation/memory/LinearHeap.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderScenePasses.h"
#include "render/ZqPostEffectUtil.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace {

// The device, configuration and preference state the frame reads, set for one test and put back after.
class RenderFrameRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ZqEffectParameterUtil::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };  // a platform whose lowest quality is 0
        RenderConfiguration::Initialize();
        RenderDevice::mDeviceWidth = 640;
        RenderDevice::mDeviceHeight = 480;
        RenderDevice::mGameWidth = 640;
        RenderDevice::mGameHeight = 480;
    }
    void TearDown() override {
        RenderConfiguration::Shutdown();
        RenderConfiguration::spGetPlatformType = mPlatformType;
        RenderDevice::mDeviceWidth = mSaved.mDeviceWidth;
        RenderDevice::mDeviceHeight = mSaved.mDeviceHeight;
        RenderDevice::mGameWidth = mSaved.mGameWidth;
        RenderDevice::mGameHeight = mSaved.mGameHeight;
        RenderDevice::mRenderCaps = mSaved.mCaps;
        RenderDevice::mRenderPrefs = mSaved.mPrefs;
        ZqPostEffectUtil::spProgramSource = nullptr;
        ZqRenderTargetUtil::Initialize(eRenderQuality_None);
    }

    RenderFrameScene* SceneOf(Scene& scene) {
        RenderSceneParams params;
        params.mpScene = &scene;
        params.mbPostEffects = scene.mbAfterEffectEnabled;
        return mFrame.AllocateScene(params);
    }
    RenderPassParams PassOn(ZqRenderPass pass, ZqRenderTargetID target) {
        RenderPassParams params;
        params.mPass = pass;
        params.mRenderTargets.SetRenderTarget(target, 0, 0);
        return params;
    }
    std::vector<RenderViewEntry*> Entries(const RenderSceneView& view) {
        std::vector<RenderViewEntry*> entries;
        for (RenderViewEntry* e = view.mEntries.mpFirst; e != nullptr; e = e->mpNextEntry)
            entries.push_back(e);
        return entries;
    }

    struct Saved {
        int32_t mDeviceWidth = RenderDevice::mDeviceWidth;
        int32_t mDeviceHeight = RenderDevice::mDeviceHeight;
        int32_t mGameWidth = RenderDevice::mGameWidth;
        int32_t mGameHeight = RenderDevice::mGameHeight;
        uint32_t mCaps = RenderDevice::mRenderCaps;
        RenderDevice::RenderPrefs mPrefs = RenderDevice::mRenderPrefs;
    } mSaved;
    int (*mPlatformType)() = nullptr;
    LinearHeap mHeap{0x10000};
    RenderFrameUpdateList mList{mHeap, 7};
    RenderFrame mFrame{mHeap, 7, mList};
    ZqRenderTargetContext mContext{mHeap};
};

TEST_F(RenderFrameRecords, AViewWithoutCameraGetsTheOrthographicUnitCamera) {
    Scene scene;
    RenderFrameScene* frameScene = SceneOf(scene);
    RenderSceneView* view = mFrame.PushView(*frameScene, RenderViewParams());
    Camera* camera = view->GetCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->mbOrthographic);
    EXPECT_EQ(camera->mNearClip, 0.0f);
    EXPECT_EQ(camera->GetFarClip(), 1.0f);
    EXPECT_EQ(camera->mOrthoLeft, 0.0f);
    EXPECT_EQ(camera->mOrthoRight, 1.0f);
    EXPECT_EQ(view->GetScene(), &scene);
    EXPECT_STREQ(view->mpName, "View");
    EXPECT_EQ(view->mTag, 0u);
    EXPECT_EQ(mFrame.mViews.mCount, 1);

    // A sub-view of it shares its parameters and that camera, and sits in its entry list.
    RenderSubViewParams subParams;
    subParams.mbSwapTargets = true;
    RenderSceneView* sub = view->PushSubView(subParams);
    ASSERT_EQ(view->mEntries.mCount, 1);
    EXPECT_EQ(view->mEntries.mpFirst->mKind, RenderViewEntry::eKind_SubView);
    EXPECT_EQ(static_cast<RenderSubViewEntry*>(view->mEntries.mpFirst)->mpView, sub);
    EXPECT_EQ(sub->GetCamera(), camera);
    EXPECT_EQ(sub->mpScene, frameScene);
    EXPECT_EQ(mFrame.mViews.mCount, 1);  // not in the frame's list
}

TEST_F(RenderFrameRecords, PassesFillTheirOwnersTableAndMaskAndTheReceiversEntryList) {
    Scene scene;
    RenderFrameScene* frameScene = SceneOf(scene);
    RenderSceneView* view = mFrame.PushView(*frameScene, RenderViewParams());
    RenderSceneView* other = mFrame.PushView(*frameScene, RenderViewParams());

    RenderViewPass* first =
        view->PushPass(PassOn(eRenderPass_Main_Alpha, eRenderTargetID_BackBufferHDR), mContext);
    RenderViewPass* second =
        view->PushPass(PassOn(eRenderPass_Main_Alpha, eRenderTargetID_BackBufferHDR), mContext);
    RenderViewPass* clear = view->PushPass(PassOn(eRenderPass_None, eRenderTargetID_GBuffer0), mContext);
    EXPECT_EQ(Entries(*view), (std::vector<RenderViewEntry*>{first, second, clear}));
    EXPECT_EQ(view->GetScenePass(eRenderPass_Main_Alpha), second);
    EXPECT_TRUE(view->mPasses.Test(eRenderPass_None));
    EXPECT_EQ(view->GetScenePass(eRenderPass_None), nullptr);
    EXPECT_EQ(view->GetScenePass(ZqRenderPass(14)), nullptr);
    EXPECT_EQ(view->GetScenePass(ZqRenderPass(-1)), nullptr);
    EXPECT_EQ(view->PushRenderInst(eRenderPass_Glow), nullptr);  // no glow pass
    EXPECT_EQ(frameScene->mPasses.mCount, 3);
    // Each pass reserved its target in the context.
    EXPECT_EQ(mContext.mConstantReferences[eRenderTargetID_BackBufferHDR], 2);
    EXPECT_EQ(mContext.mConstantReferences[eRenderTargetID_GBuffer0], 1);
    // Target size and viewport come from the targets at the game resolution.
    EXPECT_EQ(second->mWidth, 640);
    EXPECT_EQ(second->mViewport.mHeight, 480);

    // Allocated by the other view: its table and mask change, this view's entry list grows.
    const ZqRenderPassMask before = view->mPasses;
    RenderViewPass* borrowed =
        view->PushPass(other, PassOn(eRenderPass_Glow, eRenderTargetID_GBuffer0), mContext);
    EXPECT_EQ(borrowed->mpOwner, other);
    EXPECT_EQ(view->GetScenePass(eRenderPass_Glow), nullptr);
    EXPECT_TRUE(view->mPasses == before);
    EXPECT_EQ(other->GetScenePass(eRenderPass_Glow), borrowed);
    EXPECT_TRUE(other->mPasses.Test(eRenderPass_Glow));
    EXPECT_EQ(Entries(*view).back(), borrowed);
    EXPECT_EQ(other->mEntries.mCount, 0);

    // Passes start with every tag bit set; naming clears it.
    EXPECT_EQ(first->mTag, ~uint64_t(0));
    first->SetName("%s", "named");
    EXPECT_EQ(first->mTag, 0u);
    EXPECT_STREQ(first->mpName, "named");
    EXPECT_STREQ(second->mpName, "Pass");

    // Instances: the pass's stack, or the pass's with the given groups on top.
    ZqRenderInst* plain = view->PushRenderInst(eRenderPass_Main_Alpha);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->mParameters.mpTop, second->mParameters.mpTop);
    ZqEffectParameterGroupStack extra;
    ZqEffectParameterTypes objectOnly;
    objectOnly.Set(eEffectParameter_BufferObject);
    ZqEffectParameterGroup* group = extra.AllocateParameters(mHeap, objectOnly);
    ZqRenderInst source;
    source.mParameters = extra;
    ZqRenderInst* copy = view->PushRenderInst(eRenderPass_Main_Alpha, source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mParameters.mpTop, group);
    ASSERT_NE(copy->mParameters.mpRest, nullptr);
    EXPECT_EQ(copy->mParameters.mpRest->mpTop, second->mParameters.mpTop);
    EXPECT_EQ(second->mRenderInsts.GetCount(), 2);

    // Clear unlinks everything; the records stay on the heap.
    mFrame.Clear();
    EXPECT_EQ(mFrame.mViews.mCount, 0);
    EXPECT_EQ(mFrame.mScenes.mCount, 0);
    EXPECT_EQ(view->mEntries.mCount, 0);
    EXPECT_EQ(frameScene->mPasses.mCount, 0);
    EXPECT_EQ(first->mpNextEntry, nullptr);
}

TEST_F(RenderFrameRecords, NamesAreCutAt1023CharactersAndDataIsNeverTheFormat) {
    const std::string long1500(1500, 'x');
    const char* name = mFrame.AllocateName("%s", long1500.c_str());
    EXPECT_EQ(std::strlen(name), 1023u);
    const char* data = "%n%s";
    EXPECT_STREQ(mFrame.AllocateName("%s", data), "%n%s");
    EXPECT_STREQ(mFrame.AllocateName("Scene \"%s\" %d", "a", 3), "Scene \"a\" 3");
    Scene scene;
    RenderFrameScene* frameScene = SceneOf(scene);
    EXPECT_STREQ(frameScene->mpName, "Scene");
    frameScene->SetName("%s", long1500.c_str());
    EXPECT_EQ(std::strlen(frameScene->mpName), 1023u);
}

TEST_F(RenderFrameRecords, DefaultPassesDrawToTheDeviceAndOnlyTheFirstClears) {
    Scene scene;
    RenderViewParams viewParams;
    viewParams.mViewport.mWidth = 0.5f;
    RenderSceneView* view = mFrame.PushView(*SceneOf(scene), viewParams);
    ZqRenderClear clear;
    clear.mbClearColor = clear.mbClearDepth = true;
    clear.mColor[1] = 0.25f;
    view->PushDefaultPasses(clear);
    const char* names[5] = {"Main_Shadows", "Main_NoShadows", "Main_Alpha", "Main_AfterPostEffects",
                            "Main_AfterAntialiasing"};
    const std::vector<RenderViewEntry*> entries = Entries(*view);
    ASSERT_EQ(entries.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const RenderViewPass* pass = static_cast<const RenderViewPass*>(entries[size_t(i)]);
        EXPECT_EQ(pass->mParams.mPass, eRenderPass_Main_Shadows + i);
        EXPECT_STREQ(pass->mpName, names[i]);
        EXPECT_TRUE(pass->mParams.mbRenderToDevice);
        EXPECT_EQ(pass->mParams.mPassType, eRenderPassType_Main);
        EXPECT_TRUE(pass->mReferences.mList.IsEmpty());
        EXPECT_EQ(pass->mParams.mClear.mbClearColor, i == 0) << i;
        EXPECT_EQ(pass->mParams.mClear.mColor[1], i == 0 ? 0.25f : 0.0f);
        EXPECT_EQ(pass->mViewport.mWidth, 320);  // the view's viewport on the device
        EXPECT_EQ(view->GetScenePass(ZqRenderPass(eRenderPass_Main_Shadows + i)), pass);
    }
    for (int32_t count : mContext.mConstantReferences) EXPECT_EQ(count, 0);
}

TEST_F(RenderFrameRecords, EveryFrameOfThisDeviceCarriesTheNoLinearDepthFlag) {
    ASSERT_FALSE(RenderConfiguration::TestFeature(eRenderFeature_LinearDepth));
    RenderFrame frame(mHeap, 8, mList);
    EXPECT_EQ(frame.mFlags & RenderFrame::kFlag_NoLinearDepth, RenderFrame::kFlag_NoLinearDepth);
    Scene scene;
    scene.mbLightEnvReflectionEnabled = true;
    scene.SetFXColorActive(true);
    RenderSceneParams params;
    params.mpScene = &scene;
    RenderFrameScene* frameScene = frame.AllocateScene(params);
    EXPECT_EQ(frameScene->mParams.mFlags,
              RenderFrame::kFlag_NoLinearDepth | RenderFrame::kFlag_Reflection | RenderFrame::kFlag_FXColor);
    EXPECT_EQ(frame.PushView(*frameScene, RenderViewParams())->mFlags, frameScene->mParams.mFlags);

    // The global group names the linear depth and occlusion targets for every draw.
    frame.PrepareGlobalParameters();
    ASSERT_NE(frame.mpGlobalGroup, nullptr);
    const int depth =
        frame.mpGlobalGroup->GetIndexForParameter(ZqEffectParameterType(eEffectParameter_FirstSampler + 11));
    const int occlusion =
        frame.mpGlobalGroup->GetIndexForParameter(ZqEffectParameterType(eEffectParameter_FirstSampler + 15));
    ASSERT_GE(depth, 0);
    ASSERT_GE(occlusion, 0);
    EXPECT_EQ(frame.mpGlobalGroup->GetParameterStorage(depth), eEffectParameterStorage_RenderTarget);
    EXPECT_EQ(static_cast<ZqEffectParameterSamplerSlot*>(frame.mpGlobalGroup->GetParameterByIndex(occlusion))
                  ->mRenderTarget,
              eRenderTargetID_Occlusion);
    // A frame scene made afterwards stacks its scene group on it.
    RenderFrameScene* second = frame.AllocateScene(params);
    ASSERT_NE(second->mParameters.mpRest, nullptr);
    EXPECT_EQ(second->mParameters.mpRest->mpTop, frame.mpGlobalGroup);
    EXPECT_EQ(frame.AllocateEmptyScene()->mParameters.mpTop, frame.mpGlobalGroup);
}

// ---- Parameters.

TEST_F(RenderFrameRecords, PassesShareOneRecordPerCameraSizeAndViewport) {
    Scene scene;
    scene.mbAfterEffectEnabled = true;
    Camera camera;
    RenderFrameScene* frameScene = SceneOf(scene);
    RenderViewParams params;
    params.mpCamera = &camera;
    RenderSceneView* a = mFrame.PushView(*frameScene, params);
    RenderSceneView* b = mFrame.PushView(*frameScene, params);
    RenderViewPass* full =
        a->PushPass(PassOn(eRenderPass_Main_Alpha, eRenderTargetID_BackBufferHDR), mContext);
    RenderViewPass* quarter =
        a->PushPass(PassOn(eRenderPass_Downsampled, eRenderTargetID_BackBufferQuarter), mContext);
    RenderViewPass* shared =
        b->PushPass(PassOn(eRenderPass_Main_Alpha, eRenderTargetID_BackBufferHDR), mContext);
    EXPECT_EQ(frameScene->mRecords.mCount, 2);
    EXPECT_NE(full->mParameters.mpTop, quarter->mParameters.mpTop);
    EXPECT_EQ(full->mParameters.mpTop, shared->mParameters.mpTop);
    const ZqEffectParameterGroup* group = full->mParameters.mpTop;
    EXPECT_GE(group->GetIndexForParameter(eEffectParameter_BufferPost), 0);
    EXPECT_GE(group->GetIndexForParameter(eEffectParameter_BufferBrush), 0);
    EXPECT_EQ(full->mParameters.mpRest->mpTop, frameScene->mpSceneGroup);

    // Without post effects only the camera buffer.
    Scene plainScene;
    RenderSceneView* plain = mFrame.PushView(*SceneOf(plainScene), params);
    const ZqEffectParameterGroup* plainGroup =
        plain->PushPass(PassOn(eRenderPass_Main_Alpha, eRenderTargetID_BackBufferHDR), mContext)
            ->mParameters.mpTop;
    EXPECT_EQ(plainGroup->GetParameterCount(), 1);
    EXPECT_GE(plainGroup->GetIndexForParameter(eEffectParameter_BufferCamera), 0);

    // Finalize writes the camera block with the record's target size.
    mFrame.Finalize(mContext);
    const auto* cameraBuffer = static_cast<const ZqEffectParameter_BufferCamera*>(
        quarter->mParameters.mpTop->GetParameterBufferData(eEffectParameter_BufferCamera));
    ASSERT_NE(cameraBuffer, nullptr);
    EXPECT_EQ(cameraBuffer->sInvGameSize[0], 1.0f / 640.0f);
    const auto* brush = static_cast<const ZqEffectParameter_BufferBrush*>(
        group->GetParameterBufferData(eEffectParameter_BufferBrush));
    EXPECT_EQ(brush->sBrushFilterMax[0], 320.0f / 640.0f);
}

// Depth of field from the scene (or the camera when `mCameraDOF`), and the post value expected.
struct FramePostCase {
    const char* mpName;
    float ZqEffectPostParams::*mpField;
    float mExpected;
    bool mSceneDOF = true;
    bool mCameraDOF = false;
    bool mAutoFocus = false;
    float mCoverage = 1.5f;
    float mNearFalloff = 1.0f;
    float mFar = 10.0f;
    float mFarFalloff = 1.0f;
};

void FrameApplyPostCase(const FramePostCase& c, Scene& scene, Camera& camera) {
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    scene.mbFXDOFEnabled = c.mSceneDOF;
    scene.mbFXDOFAutoFocusEnabled = c.mAutoFocus;
    scene.mFXDOFNear = 2.0f;
    scene.mFXDOFFar = c.mFar;
    scene.mFXDOFNearFallOff = c.mNearFalloff;
    scene.mFXDOFFarFallOff = c.mFarFalloff;
    scene.mFXDOFCoverageBoost = c.mCoverage;
    camera.mbDOFEnabled = c.mCameraDOF;
    camera.mDOFCoverageBoost = 2.0f;
}

TEST_F(RenderFrameRecords, PostValuesFollowTheDepthOfFieldLimitsAndKernel) {
    RenderDevice::mGameWidth = 1920;
    RenderDevice::mGameHeight = 1080;
    using P = ZqEffectPostParams;
    const FramePostCase cases[] = {
        {.mpName = "coverage 3 stays",
         .mpField = &P::mDOFCoverageBoost,
         .mExpected = 3.0f,
         .mCoverage = 3.0f},
        {.mpName = "coverage -1 becomes 0",
         .mpField = &P::mDOFCoverageBoost,
         .mExpected = 0.0f,
         .mCoverage = -1.0f},
        {.mpName = "the camera's depth of field first",
         .mpField = &P::mDOFCoverageBoost,
         .mExpected = 2.0f,
         .mCameraDOF = true},
        {.mpName = "near falloff 0 becomes 0.01",
         .mpField = &P::mDOFNearFalloff,
         .mExpected = 0.01f,
         .mNearFalloff = 0.0f},
        {.mpName = "near blur scale with falloff 0",
         .mpField = &P::mNearBlurScale,
         .mExpected = 100.0f,
         .mNearFalloff = 0.0f},
        {.mpName = "far 0 becomes the far clip", .mpField = &P::mDOFFar, .mExpected = 100.0f, .mFar = 0.0f},
        {.mpName = "far blurry plane",
         .mpField = &P::mFarBlurryPlaneZ,
         .mExpected = -12.0f,
         .mFarFalloff = 2.0f},
        {.mpName = "empty auto-focus range: from 0",
         .mpField = &P::mDOFFocusNear,
         .mExpected = 0.0f,
         .mAutoFocus = true},
        {.mpName = "empty auto-focus range: to the far clip",
         .mpField = &P::mDOFFocusFar,
         .mExpected = 100.0f,
         .mAutoFocus = true},
        {.mpName = "kernel ratio", .mpField = &P::mDOFKernelRatio, .mExpected = 1.0f},
        {.mpName = "kernel size", .mpField = &P::mDOFKernelSize, .mExpected = 5.0f},
        {.mpName = "kernel reciprocal", .mpField = &P::mDOFInvKernelSize, .mExpected = 0.2f},
        {.mpName = "kernel base", .mpField = &P::mDOFKernelBase, .mExpected = 5.0f},
        {.mpName = "near blur scale at falloff 1", .mpField = &P::mNearBlurScale, .mExpected = 1.0f},
        {.mpName = "no depth of field: no kernel",
         .mpField = &P::mDOFKernelSize,
         .mExpected = 0.0f,
         .mSceneDOF = false},
        {.mpName = "no depth of field: far stays 0",
         .mpField = &P::mDOFFar,
         .mExpected = 0.0f,
         .mSceneDOF = false},
        {.mpName = "quality 0: factor A", .mpField = &P::mQualityFactorA, .mExpected = 1.0f},
        {.mpName = "quality 0: blur width", .mpField = &P::mQualityBlurWidth, .mExpected = 4.0f},
    };
    for (const FramePostCase& c : cases) {
        Scene scene;
        Camera camera;
        FrameApplyPostCase(c, scene, camera);
        ZqEffectPostParams post;
        ZqEffectBrushParams brush;
        RenderFrameScene::_GetPostParameters(scene, camera, 1920, 1080, post, brush);
        EXPECT_FLOAT_EQ(post.*c.mpField, c.mExpected) << c.mpName;
        EXPECT_EQ(post.mZRange, 99.5f) << c.mpName;
        EXPECT_EQ(brush.mDistanceScale, 100.0f) << c.mpName;
    }

    // A game size of 0 (no device yet) gives finite values.
    RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
    Scene scene;
    Camera camera;
    FrameApplyPostCase(cases[0], scene, camera);
    ZqEffectPostParams post;
    ZqEffectBrushParams brush;
    RenderFrameScene::_GetPostParameters(scene, camera, 0, 0, post, brush);
    for (float value : {post.mDOFKernelRatio, post.mDOFKernelSize, post.mDOFInvKernelSize,
                        post.mNearBlurScale, post.mFarBlurScale})
        EXPECT_TRUE(std::isfinite(value)) << value;
}

TEST_F(RenderFrameRecords, TheSceneBlockTakesFogShadowAndFXColourLinearUnderGammaCorrect) {
    Scene scene;
    scene.mbFogEnabled = true;
    scene.mFogColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    scene.mFogStartDistance = 2.0f;
    scene.mFogEndDistance = 6.0f;
    const ZqEffectParameter_BufferScene* buffer = static_cast<const ZqEffectParameter_BufferScene*>(
        SceneOf(scene)->mpSceneGroup->GetParameterBufferData(eEffectParameter_BufferScene));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->sFogColor[0], 0.5f);
    EXPECT_EQ(buffer->sFogParams[0], 2.0f);
    EXPECT_EQ(buffer->sFogParams[1], 0.25f);

    scene.mbFogEnabled = false;
    buffer = static_cast<const ZqEffectParameter_BufferScene*>(
        SceneOf(scene)->mpSceneGroup->GetParameterBufferData(eEffectParameter_BufferScene));
    EXPECT_EQ(buffer->sFogColor[3], 0.0f);
    EXPECT_EQ(buffer->sFogParams[0], 0.0f);

    scene.mbFogEnabled = true;
    RenderDevice::mRenderPrefs.mbGammaCorrect = true;
    Color linear = scene.mFogColor;
    linear.GammaToLinear();
    ASSERT_NE(linear.r, 0.5f);
    buffer = static_cast<const ZqEffectParameter_BufferScene*>(
        SceneOf(scene)->mpSceneGroup->GetParameterBufferData(eEffectParameter_BufferScene));
    EXPECT_EQ(buffer->sFogColor[0], linear.r);
}

// A texture named by a record of its own, as a scene's texture handle names it.
struct FrameNamedTexture {
    ZqTexture texture;
    HandleObjectInfo* info = nullptr;
    explicit FrameNamedTexture(const char* name) {
        info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)),
                                       MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(),
                                       &texture);
        info->ModifyHandleCount(1);
    }
    ~FrameNamedTexture() {
        info->mpObject.store(nullptr);
        info->ModifyHandleCount(-1);
    }
};

TEST_F(RenderFrameRecords, SceneTexturesTakeSamplerEntriesFiveToSevenAndAreStampedUsed) {
    FrameNamedTexture far("brush_far.d3dtx");
    FrameNamedTexture reflection("reflection.d3dtx");
    far.info->mLastUsedFrame = -5;
    {
        Scene scene;
        scene.mhBrushFarTexture = HandleBase(far.info);
        scene.mhLightEnvReflectionTexture = HandleBase(reflection.info);
        const ZqEffectParameterGroup* group = SceneOf(scene)->mpSceneGroup;
        const auto entry = [&](int n) -> const ZqTextureBase* {
            const int index =
                group->GetIndexForParameter(ZqEffectParameterType(eEffectParameter_FirstSampler + n));
            if (index < 0) return nullptr;
            EXPECT_EQ(group->GetParameterStorage(index), eEffectParameterStorage_Texture);
            return static_cast<ZqEffectParameterSamplerSlot*>(group->GetParameterByIndex(index))->mpTexture;
        };
        EXPECT_EQ(entry(5), nullptr);  // no near brush texture
        EXPECT_EQ(entry(6), &far.texture);
        EXPECT_EQ(entry(7), &reflection.texture);
        EXPECT_EQ(far.info->mLastUsedFrame.load(), HandleObjectInfo::smCurrentFrame.load());
        EXPECT_EQ(far.info->mLockFrame, HandleObjectInfo::smCurrentLockFrame.load());
    }
}

// ---- Pass set-up.

TEST_F(RenderFrameRecords, ScenePassesGoToTheMainViewWithClearPassesForTheOthers) {
    Scene scene;
    RenderFrameScene* frameScene = SceneOf(scene);
    RenderSceneView* views[3];
    for (RenderSceneView*& v : views) v = mFrame.PushView(*frameScene, RenderViewParams());

    EXPECT_EQ(ScenePassSetup::_PrepareScenePass_Velocity(&scene, views, 0, mContext), nullptr);
    EXPECT_EQ(views[0]->mEntries.mCount, 0);

    // One view: no clear pass; the pass clears only when its kind clears the first view too.
    ScenePassSetup::_PrepareScenePass_Velocity(&scene, views, 1, mContext);
    ASSERT_EQ(views[0]->mEntries.mCount, 1);
    EXPECT_FALSE(views[0]->GetScenePass(eRenderPass_Velocity)->mParams.mClear.mbClearColor);
    views[0]->_Clear();

    RenderViewPass* last = ScenePassSetup::_PrepareScenePass_GBuffer(&scene, views, 3, mContext);
    const std::vector<RenderViewEntry*> entries = Entries(*views[0]);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back(), last);
    const RenderSceneView* owners[5] = {views[0], views[1], views[1], views[2], views[2]};
    for (size_t i = 0; i < 5; ++i) {
        const RenderViewPass* pass = static_cast<const RenderViewPass*>(entries[i]);
        const bool isClear = i == 1 || i == 3;
        EXPECT_EQ(pass->mpOwner, owners[i]) << i;
        EXPECT_EQ(pass->mParams.mPass, isClear ? eRenderPass_None : eRenderPass_GBuffer) << i;
        EXPECT_EQ(pass->mParams.mPassType, isClear ? eRenderPassType_Unchanged : eRenderPassType_GBuffer)
            << i;
        EXPECT_STREQ(pass->mpName, isClear ? "Scene Clear \"GBuffer\"" : "Scene \"GBuffer\"") << i;
        EXPECT_EQ(pass->mParams.mAnyOfPasses.Test(eRenderPass_GBuffer), isClear) << i;
        EXPECT_EQ(pass->mParams.mClear.mbClearDepth, i < 2 || isClear) << i;
        EXPECT_TRUE(pass->mParams.mbClearOnTargetChange);
    }
    EXPECT_EQ(views[2]->GetScenePass(eRenderPass_GBuffer), last);
    EXPECT_EQ(views[2]->mEntries.mCount, 0);

    // "lineardepth" is off; with the brush effect on the G-buffer pass writes four targets.
    scene.mbBrushOutlineEnable = true;
    const ZqRenderTargetIDSet& targets =
        ScenePassSetup::_PrepareScenePass_GBuffer(&scene, views, 1, mContext)->mParams.mRenderTargets;
    EXPECT_EQ(targets.mDepthID, eRenderTargetID_DepthBuffer);
    EXPECT_EQ(targets.mColor[0].mID, eRenderTargetID_GBuffer0);
    EXPECT_EQ(targets.mColor[1].mID, eRenderTargetID_GBuffer1);
    EXPECT_EQ(targets.mColor[2].mID, eRenderTargetID_LinearDepth);
    EXPECT_EQ(targets.mColor[3].mID, kRenderTargetID_None);

    // The shadowed main pass reserves the occlusion target.
    RenderViewPass* shadows =
        ScenePassSetup::_PrepareScenePass_Main_Shadows(&scene, views, 1, mContext, true, false);
    ASSERT_FALSE(shadows->mReferences.mList.IsEmpty());
    EXPECT_EQ(shadows->mReferences.mList.GetHead()->mID, eRenderTargetID_Occlusion);
    EXPECT_EQ(shadows->mParams.mRenderTargets.mColor[1].mID, kRenderTargetID_None);  // quality 0
}

TEST_F(RenderFrameRecords, TheForcedLinearDepthPassNeedsDepthOfFieldAndTheNewChain) {
    Camera camera;
    struct Case {
        const char* mpName;
        bool mLegacy, mDOFFeature, mCap16, mSceneDOF, mCameraDOF, mExpected;
    } const cases[] = {
        {"scene DOF", false, true, false, true, false, true},
        {"camera DOF", false, true, false, false, true, true},
        {"legacy DOF", true, true, false, true, true, false},
        {"no dof feature", false, false, false, true, true, false},
        {"capability 16", false, true, true, true, true, false},
        {"no DOF anywhere", false, true, false, false, false, false},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.mbFXDOFEnabled = c.mSceneDOF;
        camera.mbDOFEnabled = c.mCameraDOF;
        RenderDevice::mRenderPrefs.mbUseLegacyDOF = c.mLegacy;
        RenderDevice::mRenderCaps = c.mCap16 ? 1u << 16 : 0u;
        RenderConfiguration::SetFeatureEnabled(eRenderFeature_DOF, c.mDOFFeature);
        RenderSceneView* view = mFrame.PushView(*SceneOf(scene), RenderViewParams());
        RenderViewPass* pass =
            ScenePassSetup::_PrepareScenePass_ForceLinearDepth(&scene, &view, 1, mContext, &camera);
        EXPECT_EQ(pass != nullptr, c.mExpected) << c.mpName;
        if (pass != nullptr) {
            EXPECT_EQ(pass->mParams.mRenderTargets.mColor[0].mID, eRenderTargetID_AlphaMeshLinearDepth);
        }
    }
}

// A one-pass program that reads no parameters, for every post effect.
bool FrameOnePassProgram(RenderSceneView&, ZqEffectType, const ZqEffectStaticFeatures&, const ZqEffectDynamicFeatures&,
                         ZqEffectCacheVariantRef& program, ZqEffectCacheVariantDesc& desc) {
    static int sProgram;
    program.mpProgram = reinterpret_cast<ZqEffectCacheProgram*>(&sProgram);
    desc = ZqEffectCacheVariantDesc();
    desc.mPassCount = 1;
    return true;
}

TEST_F(RenderFrameRecords, TheDownsampledPassSitsBetweenItsTwoPostEffects) {
    ZqEffectUtil::Initialize();
    ZqPostEffectUtil::spProgramSource = &FrameOnePassProgram;
    Scene scene;
    RenderFrameScene* frameScene = SceneOf(scene);
    RenderSceneView* views[2] = {mFrame.PushView(*frameScene, RenderViewParams()),
                                 mFrame.PushView(*frameScene, RenderViewParams())};
    RenderViewPass* pass = ScenePassSetup::_PrepareScenePass_Downsampled(&scene, views, 2, mContext);
    std::vector<const RenderViewPass*> entries;
    for (RenderViewEntry* e = views[0]->mEntries.mpFirst; e != nullptr; e = e->mpNextEntry)
        entries.push_back(static_cast<const RenderViewPass*>(e));
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_STREQ(entries[0]->mpName, "Post Effect \"FX_LinearDownSampleDepth\", pass 0");
    EXPECT_STREQ(entries[4]->mpName, "Post Effect \"FX_CompositeQuarter\", pass 0");
    EXPECT_EQ(entries[0]->mParams.mRequiredPasses.mWords[0], 256u);
    EXPECT_EQ(entries[4]->mParams.mRequiredPasses.mWords[0], 256u);
    EXPECT_EQ(pass->mParams.mRenderTargets.mDepthID, kRenderTargetID_None);
    EXPECT_EQ(pass->mReferences.mList.GetHead()->mID, eRenderTargetID_LinearDepthQuarter);
}

// ---- Pixels.

class RenderFramePixels : public GFXPlatformOnContext {};

TEST_F(RenderFramePixels, AProgramDrawsTheSceneBuffersFogColour) {
    StartPlatform();
    ZqRenderStateBlock::Initialize();
    ZqSamplerStateBlock::Initialize();
    ZqEffectParameterUtil::Initialize();
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel =
        MakeShader("uniform vec4 U1_4;\nvoid main(){gl_FragColor=U1_4;}\n", true, {1u << 1}, {{1, 16}});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    {
        LinearHeap heap(0x10000);
        RenderFrameUpdateList list(heap, 1);
        RenderFrame frame(heap, 1, list);
        ZqRenderTargetContext context(heap);
        Scene scene;
        scene.mbFogEnabled = true;
        scene.mFogColor = Color(51 / 255.0f, 153 / 255.0f, 204 / 255.0f, 1.0f);
        RenderSceneParams params;
        params.mpScene = &scene;
        RenderFrameScene* frameScene = frame.AllocateScene(params);
        frame.Finalize(context);
        RenderUpdateListResult result;
        ASSERT_EQ(list.BeginFrame(result, eRenderFrameWait_Block, 1), 0);

        PositionGeometry quad(program, QuadCorners(-1, -1, 1, 1));
        gGL.ClearColor(0, 0, 0, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ZqEffectParameterBoundState state;
        GFXPlatform::BindProgram(program);
        ZqEffectParameterTypes needed;
        needed.Set(eEffectParameter_BufferScene);
        ZqEffectParameterUtil::BindEffectParameters(state, frameScene->mParameters, needed);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = quad.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
        draw.mPrimitiveCount = 1;
        GFXPlatform::Draw(draw);
        EXPECT_TRUE(GLRectHasColor(0, 0, 64, 64, GLTestColor{51, 153, 204, 255}, 0));
        list.EndFrame(1);
    }
    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

}  // namespace
