// Executing a render frame on the headless context under a recording GL (target reuse, enable flags,
// sub-view levels, eligibility, clears), and the game render step building frames from scenes, cameras and
// recording render objects.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../support/GLTestHost.h"
#include "ConsoleLineCapture.h"
#include "GFXPlatformSupport.h"
#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "foundation/memory/LinearHeap.h"
#include "platform/posix/Event.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderShadow.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqPostEffectUtil.h"
#include "render/ZqRenderTargetManager.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneRenderRegistry.h"

namespace {

// ---- Execution -------------------------------------------------------------------------------------

// What each drawn instance saw: the GL call count so far, the device's target-stack depth, and the pass.
struct ExecDraw {
    size_t mCallsBefore;
    size_t mStackDepth;
    const ZqRenderInst* mpInst;
    ZqEffectDrawParams mParams;
};
std::vector<ExecDraw> gExecDraws;
GLRecorder* gExecRecorder = nullptr;

bool RecordDraw(const ZqRenderInst& inst, const ZqEffectDrawParams& params) {
    gExecDraws.push_back({gExecRecorder->Calls().size(), RenderDevice::mRenderTargetStack.size(), &inst, params});
    return true;
}

class FrameExecution : public ::testing::Test {
protected:
    void SetUp() override {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
        mHost = std::make_unique<GLTestHost>();
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        ZqEffectParameterUtil::Initialize();
        ASSERT_TRUE(RenderDevice::Initialize(0));
        ZqRenderTargetUtil::Initialize(eRenderQuality_1);
        mScene = mFrame.AllocateEmptyScene();
        RenderFrame::spDrawInstance = &RecordDraw;
        gExecDraws.clear();
    }
    void TearDown() override {
        RenderFrame::spDrawInstance = nullptr;
        gExecRecorder = nullptr;
        RenderDevice::mClearColor = mSavedClearColor;
        if (!mHost) return;
        ZqRenderTargetManager::FreeAllRenderTargets();
        GFXUtility::Shutdown();
        RenderDevice::Shutdown();
        ZqRenderTargetUtil::Initialize(eRenderQuality_None);
    }

    ZqRenderTargetID Target() {
        return ZqRenderTargetUtil::AllocateTemporaryTarget(mContext, 8, 8, eRenderTargetUsage_RGBA8,
                                                           ZqRenderTargetClear());
    }
    RenderSceneView* View() { return mFrame.PushView(*mScene, RenderViewParams()); }
    // A pass on the colour targets (slot order) with `instances` drawing instances.
    RenderViewPass* Pass(RenderSceneView* view, std::vector<ZqRenderTargetID> colors, int instances,
                         ZqRenderPass type = eRenderPass_Main_Shadows) {
        RenderPassParams params;
        params.mPass = type;
        for (size_t s = 0; s < colors.size(); ++s) params.mRenderTargets.SetRenderTarget(colors[s], int(s), 0);
        RenderViewPass* pass = view->PushPass(params, mContext);
        for (int i = 0; i < instances; ++i)
            pass->PushRenderInst()->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
        return pass;
    }
    // Finalizes and executes the frame under a recorder.
    bool Execute(GLRecorder& recorder) {
        mFrame.Finalize(mContext);
        gExecRecorder = &recorder;
        recorder.Clear();
        return mFrame.Execute(RenderFrameExecuteParams());
    }
    // Calls of `entry` among the recorded calls [from, to).
    static int Count(const std::vector<GLRecordedCall>& calls, GLEntryPointId entry, size_t from, size_t to) {
        int n = 0;
        for (size_t i = from; i < to && i < calls.size(); ++i) n += calls[i].mEntry == entry;
        return n;
    }

    Color mSavedClearColor = RenderDevice::mClearColor;
    std::unique_ptr<ScopedGLTestContext> mScope;
    std::unique_ptr<GLTestHost> mHost;
    LinearHeap mHeap{0x10000};
    RenderFrameUpdateList mList{mHeap, 3};
    RenderFrame mFrame{mHeap, 3, mList};
    ZqRenderTargetContext mContext{mHeap};
    RenderFrameScene* mScene = nullptr;
};

TEST_F(FrameExecution, APassWithoutInstancesClearsWhenItAsksAndTheDeviceReadsBackTheColour) {
    RenderDevice::mClearColor = Color(0.0f, 102.0f / 255.0f, 51.0f / 255.0f, 1.0f);
    RenderSceneView* view = View();
    RenderPassParams toDevice;
    toDevice.mPass = eRenderPass_Main_Shadows;
    toDevice.mbRenderToDevice = true;
    toDevice.mClear.mbClearColor = true;
    view->PushPass(toDevice, mContext);
    RenderViewPass* silent = Pass(view, {Target()}, 0);  // no instances, no clear: skipped
    (void)silent;
    GLRecorder recorder;
    EXPECT_TRUE(Execute(recorder));
    const auto clears = recorder.CallsOf(GLEntryPointId::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_NE(int(clears[0].mArgs[0]) & GL_COLOR_BUFFER_BIT, 0);

    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, {0, 102, 51, 255}));
}

TEST_F(FrameExecution, IdenticalTargetsAreNeitherSwitchedNorClearedAgain) {
    const ZqRenderTargetID a = Target();
    RenderSceneView* view = View();
    Pass(view, {a}, 1);
    Pass(view, {a}, 1, eRenderPass_Main_PostShadows);
    GLRecorder recorder;
    EXPECT_FALSE(Execute(recorder));
    ASSERT_EQ(gExecDraws.size(), 2u);
    const auto calls = recorder.Calls();
    EXPECT_EQ(Count(calls, GLEntryPointId::Clear, 0, gExecDraws[0].mCallsBefore), 1);  // new target: cleared
    for (GLEntryPointId entry : {GLEntryPointId::Clear, GLEntryPointId::BindFramebuffer,
                                 GLEntryPointId::FramebufferTexture2D, GLEntryPointId::DrawBuffers})
        EXPECT_EQ(Count(calls, entry, gExecDraws[0].mCallsBefore, gExecDraws[1].mCallsBefore), 0)
            << GLEntryPointName(entry);
}

TEST_F(FrameExecution, FewerColourSlotsOfTheSameTargetsOnlyChangeTheEnableFlags) {
    const ZqRenderTargetID a = Target();
    const ZqRenderTargetID b = Target();
    RenderSceneView* view = View();
    Pass(view, {a, b}, 1);
    Pass(view, {a}, 1, eRenderPass_Main_PostShadows);
    GLRecorder recorder;
    Execute(recorder);
    ASSERT_EQ(gExecDraws.size(), 2u);
    const auto calls = recorder.Calls();
    const size_t from = gExecDraws[0].mCallsBefore;
    const size_t to = gExecDraws[1].mCallsBefore;
    EXPECT_EQ(Count(calls, GLEntryPointId::Clear, from, to), 0);
    EXPECT_EQ(Count(calls, GLEntryPointId::DrawBuffers, from, to), 1);
    for (size_t i = from; i < to; ++i)  // only slot 1 is let go; nothing new is attached
        if (calls[i].mEntry == GLEntryPointId::FramebufferTexture2D) {
            EXPECT_EQ(calls[i].mArgs[1], double(GL_COLOR_ATTACHMENT1));
            EXPECT_EQ(calls[i].mArgs[3], 0.0);
        }
    EXPECT_EQ(gExecDraws[1].mParams.mColorFormats[0], int(eSurface_ARGB8));
    EXPECT_EQ(gExecDraws[1].mParams.mColorFormats[1], -1);
}

TEST_F(FrameExecution, ASwappingSubViewUnbindsTheParentPushesALevelAndPopsIt) {
    const ZqRenderTargetID a = Target();
    const ZqRenderTargetID b = Target();
    RenderSceneView* view = View();
    Pass(view, {a}, 1);
    RenderSubViewParams swap;
    swap.mbSwapTargets = true;
    RenderSceneView* sub = view->PushSubView(swap);
    Pass(sub, {b}, 1);
    Pass(view, {a}, 1, eRenderPass_Main_PostShadows);
    static ZqRenderTargetID sParent = -1;
    static std::vector<bool> sParentReadable;
    sParent = a;
    sParentReadable.clear();
    RenderFrame::spDrawInstance = [](const ZqRenderInst& inst, const ZqEffectDrawParams& params) {
        sParentReadable.push_back(params.mpRenderTargets->mpEntries[sParent].mpInput != nullptr);
        return RecordDraw(inst, params);
    };
    GLRecorder recorder;
    Execute(recorder);
    ASSERT_EQ(gExecDraws.size(), 3u);
    // The parent's target was swapped for the sub-view: what the first pass wrote became readable input.
    EXPECT_EQ(sParentReadable, (std::vector<bool>{false, true, true}));
    EXPECT_EQ(gExecDraws[0].mStackDepth, 0u);
    EXPECT_EQ(gExecDraws[1].mStackDepth, 1u);
    EXPECT_EQ(gExecDraws[2].mStackDepth, 0u);
    const auto calls = recorder.Calls();
    // Before the push every colour attachment is let go and everything is cleared once.
    bool detached = false;
    for (size_t i = gExecDraws[0].mCallsBefore; i < gExecDraws[1].mCallsBefore; ++i)
        detached |= calls[i].mEntry == GLEntryPointId::FramebufferTexture2D && calls[i].mArgs[3] == 0.0;
    EXPECT_TRUE(detached);
}

TEST_F(FrameExecution, UnmetRequiredPassesSkipAndReleaseUnlessTheAnyOfMaskHolds) {
    const ZqRenderTargetID a = Target();
    const ZqRenderTargetID skipped = Target();
    const ZqRenderTargetID taken = Target();
    RenderSceneView* view = View();
    Pass(view, {a}, 1);  // Main_Shadows has instances
    RenderViewPass* needsGlow = Pass(view, {skipped}, 1, eRenderPass_Main_Alpha);
    needsGlow->mParams.mRequiredPasses.Set(eRenderPass_Glow);
    RenderViewPass* glowOrShadows = Pass(view, {taken}, 1, eRenderPass_Main_AfterPostEffects);
    glowOrShadows->mParams.mRequiredPasses.Set(eRenderPass_Glow);
    glowOrShadows->mParams.mAnyOfPasses.Set(eRenderPass_Main_Shadows);
    static int sRemainingOfSkipped = -1;
    static ZqRenderTargetID sSkipped = -1;
    sSkipped = skipped;
    RenderFrame::spDrawInstance = [](const ZqRenderInst& inst, const ZqEffectDrawParams& params) {
        sRemainingOfSkipped = params.mpRenderTargets->mpEntries[sSkipped].mRemainingReferences;
        return RecordDraw(inst, params);
    };
    GLRecorder recorder;
    Execute(recorder);
    ASSERT_EQ(gExecDraws.size(), 2u);
    EXPECT_EQ(gExecDraws[1].mpInst, glowOrShadows->mRenderInsts.GetHead());
    EXPECT_EQ(sRemainingOfSkipped, 0);
}

TEST_F(FrameExecution, AllViewsDisabledStillRunTheDeviceFrameButAnEmptyFrameDoesNot) {
    RenderSceneView* view = View();
    Pass(view, {Target()}, 1);
    view->mParams.mbEnabled = false;
    GLRecorder recorder;
    EXPECT_FALSE(Execute(recorder));
    EXPECT_TRUE(gExecDraws.empty());
    EXPECT_GT(recorder.CallsOf(GLEntryPointId::BindVertexArray).size(), 0u);  // the platform's frame ended

    mFrame.Clear();
    recorder.Clear();
    EXPECT_FALSE(mFrame.Execute(RenderFrameExecuteParams()));
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::BindVertexArray).empty());
}

TEST_F(FrameExecution, AFifthTargetLevelIsRefusedAndItsDrawsSkipped) {
    RenderSceneView* view = View();
    Pass(view, {Target()}, 1);
    RenderSceneView* parent = view;
    for (int depth = 1; depth <= 4; ++depth) {
        parent = parent->PushSubView(RenderSubViewParams());
        Pass(parent, {Target()}, 1);
    }
    const int refusedBefore = RenderFrame::smRefusedSubViewPushes;
    GLRecorder recorder;
    Execute(recorder);
    ASSERT_EQ(gExecDraws.size(), 4u);  // the top view and three nested levels
    EXPECT_EQ(gExecDraws[3].mStackDepth, 3u);
    EXPECT_EQ(RenderFrame::smRefusedSubViewPushes, refusedBefore + 1);
    EXPECT_TRUE(RenderDevice::mRenderTargetStack.empty());
}

// ---- The game render step --------------------------------------------------------------------------

// A render object that keeps the views it was offered.
class RecordingObject : public RenderObjectInterface {
public:
    RecordingObject(Scene* scene, const char* name)
        : RenderObjectInterface(Ptr<Scene>(scene), eRenderObjectCategory_Mesh | eRenderObjectCategory_Visible) {
        SetName(Symbol(name));
    }
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override {
        ++mRenders;
        mViews.clear();
        views.ForEach([&](RenderSceneView* view) { mViews.push_back(view); });
        mpFrame = parameters.mpFrame;
    }
    int mRenders = 0;
    std::vector<RenderSceneView*> mViews;
    RenderFrame* mpFrame = nullptr;
};

class CountingRenderTexture : public SceneRenderTexture {
public:
    void RenderEnd() override { ++mEnds; }
    int mEnds = 0;
};

class TestViewport : public SceneViewport {
public:
    explicit TestViewport(Agent* agent) : mpAgent(agent) {}
    Agent* GetViewportAgent() const override { return mpAgent; }
    Agent* mpAgent;
};

// A frame slot of its own, filled on this thread (the render thread's single-threaded form).
struct TestFrameSource {
    static inline TestFrameSource* spActive = nullptr;
    LinearHeap mHeap{0x40000};
    std::optional<RenderFrameUpdateList> mList;
    std::optional<RenderFrame> mFrame;
    bool mbOffer = true;
    int mBegins = 0, mEnds = 0, mSubmits = 0;
    uint32_t mIndex = 10;

    TestFrameSource() {
        spActive = this;
        GameRenderFrameSource source;
        source.mpBeginFrame = [] {
            TestFrameSource& self = *spActive;
            if (!self.mbOffer) return false;
            ++self.mBegins;
            self.mFrame.reset();
            self.mList.reset();
            self.mHeap.FreeAll();
            ++self.mIndex;
            self.mList.emplace(self.mHeap, self.mIndex);
            self.mFrame.emplace(self.mHeap, self.mIndex, *self.mList);
            return true;
        };
        source.mpGetCurrentFrame = [] { return &*spActive->mFrame; };
        source.mpGetCurrentFrameIndex = [] { return spActive->mIndex; };
        source.mpEndFrame = [] { ++spActive->mEnds; };
        source.mpSubmitCurrentFrame = [] { ++spActive->mSubmits; };
        GameRender::sFrameSource = source;
    }
    ~TestFrameSource() {
        GameRender::sFrameSource = GameRenderFrameSource();
        mFrame.reset();
        spActive = nullptr;
    }
    std::vector<std::string> ViewNames() const {
        std::vector<std::string> names;
        for (RenderSceneView* v = mFrame->mViews.mpFirst; v != nullptr; v = v->mpNext) names.push_back(v->mpName);
        return names;
    }
};

struct PostDrawRecord {
    std::string mView;
    ZqPostEffectType mType;
    uint32_t mFlags;
    bool mbToBackBuffer;
};
std::vector<PostDrawRecord> gPostDraws;

class GameRenderStep : public ::testing::Test {
protected:
    void SetUp() override {
        ZqEffectParameterUtil::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = 640;
        RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = 480;
        GameRender::Initialize();
        GameRender::_ResetMotionBlur();
        gPostDraws.clear();
        GameRender::spDrawPostEffect = [](RenderSceneView& view, ZqRenderTargetContext&, ZqPostEffectType type,
                                      const ZqPostEffectParams& params) {
            gPostDraws.push_back({view.mpName, type, params.mStaticFeatures.mWords[0], params.mbToBackBuffer});
            return true;
        };
        GameRender::spPostEffectAvailable = [](ZqPostEffectType) { return true; };
    }
    void TearDown() override {
        for (Scene* scene : mScenes) {
            Scene::msActiveSceneList.RemoveIfLinked(scene);
            scene->mRenderTextureList.RemoveIfLinked(&mTexture);
        }
        mObjects.clear();
        mCameras.clear();
        mAgents.clear();
        GameRender::Shutdown();
        GameRender::_ResetMotionBlur();
        GameRender::spPrepareViewportView = nullptr;
        GameRender::spDrawPostEffect = &ZqPostEffectUtil::Draw;
        GameRender::spPostEffectAvailable = &ZqPostEffectUtil::HasProgram;
        ZqPostEffectUtil::spProgramSource = nullptr;
        RenderConfiguration::Shutdown();
        RenderConfiguration::spGetPlatformType = mPlatformType;
        RenderDevice::mDeviceWidth = mSaved[0];
        RenderDevice::mDeviceHeight = mSaved[1];
        RenderDevice::mGameWidth = mSaved[2];
        RenderDevice::mGameHeight = mSaved[3];
    }

    // An active scene with a camera whose agent is named `camera` (none for nullptr).
    Scene* MakeScene(const char* name, int layer, const char* camera, bool postEffects = false, bool aa = false) {
        mSceneStore.push_back(std::make_unique<Scene>());
        Scene* scene = mSceneStore.back().get();
        scene->mName = name;
        scene->SetRenderLayer(layer);
        scene->SetAfterEffectEnabled(postEffects);
        scene->SetFXAntialiased(aa);
        if (camera != nullptr) scene->mpCachedViewCamera = MakeCamera(camera);
        Scene::msActiveSceneList.PushBack(scene);
        mScenes.push_back(scene);
        return scene;
    }
    Camera* MakeCamera(const char* agentName) {
        mAgents.push_back(Ptr<Agent>(new Agent(String(agentName))));
        mAgents.back()->mpNode = Node::Allocate();
        mCameras.push_back(std::make_unique<Camera>());
        mCameras.back()->mpAgent = mAgents.back();
        return mCameras.back().get();
    }
    RecordingObject* Object(Scene* scene, const char* name) {
        mObjects.push_back(std::make_unique<RecordingObject>(scene, name));
        return mObjects.back().get();
    }
    int AntialiasDrawsAfter(const std::string& view) const {
        int n = 0;
        for (const PostDrawRecord& d : gPostDraws) n += d.mType == kPostEffect_FXAA && d.mView == view;
        return n;
    }

    int32_t mSaved[4] = {RenderDevice::mDeviceWidth, RenderDevice::mDeviceHeight, RenderDevice::mGameWidth,
                         RenderDevice::mGameHeight};
    int (*mPlatformType)() = nullptr;
    std::vector<std::unique_ptr<Scene>> mSceneStore;
    std::vector<Scene*> mScenes;
    std::vector<Ptr<Agent>> mAgents;
    std::vector<std::unique_ptr<Camera>> mCameras;
    std::vector<std::unique_ptr<RecordingObject>> mObjects;
    CountingRenderTexture mTexture;
    TestFrameSource mSource;
};

TEST_F(GameRenderStep, ScenesOfMixedLayersDrawInLayerOrderKeepingListOrderWithinALayer) {
    MakeScene("C", 2, "CamC");
    MakeScene("A", 0, "CamA");
    MakeScene("D", 2, "CamD");
    MakeScene("E", 1, "CamE");
    MakeScene("B", 0, "CamB");
    EXPECT_TRUE(GameRender::RenderFrame());
    std::vector<std::string> names = mSource.ViewNames();
    ASSERT_GE(names.size(), 5u);
    names.resize(5);  // the scenes' views come first
    EXPECT_EQ(names, (std::vector<std::string>{"CamA", "CamB", "CamE", "CamC", "CamD"}));
}

TEST_F(GameRenderStep, ScenesSortByLayerStablyAndOnlyTheFirstTakesThePostEffectPath) {
    MakeScene("A", 0, "CamA", true);
    MakeScene("B", 0, "CamB", true);
    EXPECT_TRUE(GameRender::RenderFrame());
    std::vector<std::string> names = mSource.ViewNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "CamA");
    EXPECT_EQ(names[1], "CamB");
    const RenderSceneView* first = mSource.mFrame->mViews.mpFirst;
    EXPECT_NE(first->GetScenePass(eRenderPass_Main_AfterAntialiasing), nullptr);  // post-effect path
    EXPECT_EQ(first->mpNext->GetScenePass(eRenderPass_GBuffer), nullptr);
    EXPECT_EQ(first->mpNext->GetScenePass(eRenderPass_GBuffer_Simple), nullptr);

    // A lower layer goes first and takes the first place; its plain path leaves the others plain too.
    MakeScene("C", -1, "CamC", false);
    EXPECT_TRUE(GameRender::RenderFrame());
    names = mSource.ViewNames();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 3)),
              (std::vector<std::string>{"CamC", "CamA", "CamB"}));
    for (const RenderSceneView* v = mSource.mFrame->mViews.mpFirst; v != nullptr; v = v->mpNext) {
        EXPECT_EQ(v->GetScenePass(eRenderPass_GBuffer), nullptr) << v->mpName;
        EXPECT_EQ(v->GetScenePass(eRenderPass_GBuffer_Simple), nullptr) << v->mpName;
    }
}

TEST_F(GameRenderStep, TwoAntialiasedScenesAreAntialiasedOnceUnscaledAndAfterEachScaled) {
    MakeScene("X", 0, "CamX", false, true);
    MakeScene("Y", 0, "CamY", false, true);
    GameRender::RenderFrame();
    EXPECT_EQ(AntialiasDrawsAfter("CamX"), 0);
    EXPECT_EQ(AntialiasDrawsAfter("CamY"), 1);

    gPostDraws.clear();
    RenderConfiguration::SetScale(0.5f);
    GameRender::RenderFrame();
    EXPECT_EQ(AntialiasDrawsAfter("CamX"), 1);
    EXPECT_EQ(AntialiasDrawsAfter("CamY"), 1);
}

// A post-effect program source for the step's own effects (one pass reading post input 0); the
// anti-aliasing program is missing, so its pass falls back to a copy.
bool ProgramsWithoutAntialiasing(RenderSceneView&, ZqEffectType type, const ZqEffectStaticFeatures&,
                                 const ZqEffectDynamicFeatures&, ZqEffectCacheVariantRef& program,
                                 ZqEffectCacheVariantDesc& desc) {
    if (type == eEffectType_FX_FXAA) return false;
    static int sProgram;
    program.mpProgram = reinterpret_cast<ZqEffectCacheProgram*>(&sProgram);
    desc = ZqEffectCacheVariantDesc();
    desc.mPassCount = 1;
    desc.mParameters.Set(ZqEffectParameterType(57));
    return true;
}

// Draws into the main passes after the post effects while `mbDraws`.
class AfterEffectsObject : public RecordingObject {
public:
    using RecordingObject::RecordingObject;
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters& parameters) override {
        RecordingObject::Render(views, parameters);
        if (mbDraws) views.ForEach([](RenderSceneView* view) { view->PushRenderInst(eRenderPass_Main_AfterPostEffects); });
    }
    bool mbDraws = false;
};

// Without the anti-aliasing program its pass is a copy of the back buffer to the device: the colour pass
// takes the copy's place unless something draws after the post effects (into the back buffer, over the
// scene's depth) or the program is there.
TEST_F(GameRenderStep, WithoutAnAntialiasingProgramTheColourPassTakesTheCopysPlaceUnlessSomethingDrawsAfter) {
    ZqEffectUtil::Initialize();  // the passes' names
    ZqPostEffectUtil::spProgramSource = &ProgramsWithoutAntialiasing;
    GameRender::spDrawPostEffect = &ZqPostEffectUtil::Draw;
    Scene* scene = MakeScene("Room", 0, "Cam", true);
    mObjects.push_back(std::make_unique<AfterEffectsObject>(scene, "After"));
    auto* after = static_cast<AfterEffectsObject*>(mObjects.back().get());
    struct Case {
        bool mbAvailable;
        bool mbDrawsAfter;
        bool mbFolded;
    };
    for (const Case& c : {Case{true, false, false}, Case{false, false, true}, Case{false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "available " << c.mbAvailable << ", draws after " << c.mbDrawsAfter);
        GameRender::spPostEffectAvailable = c.mbAvailable ? +[](ZqPostEffectType) { return true; }
                                                          : +[](ZqPostEffectType) { return false; };
        after->mbDraws = c.mbDrawsAfter;
        EXPECT_TRUE(GameRender::RenderFrame());
        const RenderViewPass* colour = nullptr;
        const RenderViewPass* copy = nullptr;
        for (RenderViewEntry* e = mSource.mFrame->mViews.mpFirst->mEntries.mpFirst; e != nullptr; e = e->mpNextEntry) {
            if (e->mKind != RenderViewEntry::eKind_Pass) continue;
            const auto* pass = static_cast<const RenderViewPass*>(e);
            if (std::string(pass->mpName) == "Post Effect \"FX_PostColor\", pass 0") colour = pass;
            if (std::string(pass->mpName) == "Post Effect \"FX_Copy\", pass 0") copy = pass;
        }
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(colour->mParams.mbRenderToDevice, c.mbFolded);
        EXPECT_EQ(copy->mParams.mbEnabled, !c.mbFolded);
        EXPECT_TRUE(copy->mParams.mbRenderToDevice);
        if (c.mbFolded) {
            EXPECT_EQ(colour->mViewport.mWidth, 640);  // the game area
            EXPECT_EQ(colour->mViewport.mHeight, 480);
            EXPECT_TRUE(colour->mParams.mClear.mbClearColor);
        }
    }
}

TEST_F(GameRenderStep, TheBrushOutlineFollowsTheBrushQualityOnASwappingSubView) {
    Scene* scene = MakeScene("Room", 0, "Cam", true);
    scene->mbBrushDOFEnable = true;
    struct Case {
        int mBrushQuality;
        std::vector<std::pair<ZqPostEffectType, uint32_t>> mOnMain;
    };
    const Case cases[] = {
        {0, {{32, 0x10000000u}}},
        {1, {{31, 0x10000000u}, {33, 0x20000000u}}},
        {2, {{31, 0x10000000u}, {33, 0x60000000u}}},
    };
    const int32_t saved = RenderDevice::smFXBrushQuality;
    for (const Case& c : cases) {
        RenderDevice::smFXBrushQuality = c.mBrushQuality;
        gPostDraws.clear();
        GameRender::RenderFrame();
        std::vector<std::pair<ZqPostEffectType, uint32_t>> onMain;
        std::vector<ZqPostEffectType> onOutline;
        for (const PostDrawRecord& d : gPostDraws) {
            if (d.mView == "Brush Outline") onOutline.push_back(d.mType);
            if (d.mView == "Cam" && d.mType >= 31 && d.mType <= 33) onMain.push_back({d.mType, d.mFlags});
        }
        EXPECT_EQ(onOutline, (std::vector<ZqPostEffectType>{24, 26, 29})) << c.mBrushQuality;
        EXPECT_EQ(onMain, c.mOnMain) << c.mBrushQuality;
        const RenderSceneView* main = mSource.mFrame->mViews.mpFirst;
        bool swappingSubView = false;
        for (const RenderViewEntry* e = main->mEntries.mpFirst; e != nullptr; e = e->mpNextEntry)
            if (e->mKind == RenderViewEntry::eKind_SubView)
                swappingSubView |= static_cast<const RenderSubViewEntry*>(e)->mParams.mbSwapTargets;
        EXPECT_TRUE(swappingSubView);
    }
    RenderDevice::smFXBrushQuality = saved;
}

TEST_F(GameRenderStep, ObjectsReceiveTheViewsThatShowThemAndHiddenViewportsMakeNone) {
    Scene* scene = MakeScene("Room", 0, "Cam");
    RecordingObject* shown = Object(scene, "Shown");
    RecordingObject* excluded = Object(scene, "Excluded");
    RecordingObject* invisible = Object(scene, "Invisible");
    invisible->SetVisible(false);
    Set<Symbol> exclude;
    exclude.insert(Symbol("Excluded"));
    mCameras[0]->SetExcludeAgents(exclude);
    mAgents.push_back(Ptr<Agent>(new Agent(String("Screen"))));
    mAgents.push_back(Ptr<Agent>(new Agent(String("Off"))));
    mAgents.back()->mbHidden = true;
    TestViewport visibleViewport(mAgents[mAgents.size() - 2].get());
    TestViewport hiddenViewport(mAgents.back().get());
    scene->AddRenderViewport(&visibleViewport);
    scene->AddRenderViewport(&hiddenViewport);
    GameRender::spPrepareViewportView = [](SceneViewport* viewport, RenderFrameScene& frameScene,
                                           ZqRenderTargetContext&) {
        RenderViewParams params;
        params.mViewKind = 3;
        RenderSceneView* view = frameScene.AllocateView(params);
        view->SetName("%s", viewport->GetViewportAgent()->GetName().c_str());
        return view;
    };
    GameRender::RenderFrame();
    scene->RemoveRenderViewport(&visibleViewport);
    scene->RemoveRenderViewport(&hiddenViewport);

    ASSERT_EQ(shown->mViews.size(), 2u);
    EXPECT_STREQ(shown->mViews[0]->mpName, "Cam");
    EXPECT_STREQ(shown->mViews[1]->mpName, "Screen");
    ASSERT_EQ(excluded->mViews.size(), 1u);  // only the viewport's view, which has no camera to exclude it
    EXPECT_STREQ(excluded->mViews[0]->mpName, "Screen");
    EXPECT_EQ(excluded->mRenders, 1);
    EXPECT_EQ(invisible->mRenders, 0);  // not selected: no entry
}

TEST_F(GameRenderStep, FiveViewsMakeTwoPagesWithTheFifthOnTheNewest) {
    Scene* scene = MakeScene("Room", 0, nullptr);
    Object(scene, "One");
    RenderSceneContext context;
    GameRender::PrepareSceneContext(context, mSource.mFrame.emplace(mSource.mHeap, 1, mSource.mList.emplace(mSource.mHeap, 1)),
                                    scene, eRenderObjectCategory_Visible);
    ASSERT_EQ(context.mCount, 1);
    RenderSceneView views[5];
    for (RenderSceneView& view : views) GameRender::AddRenderSceneView(context, &view);
    std::vector<RenderSceneView*> order;
    context.mpEntries[0].mViews.ForEach([&](RenderSceneView* v) { order.push_back(v); });
    EXPECT_EQ(order, (std::vector<RenderSceneView*>{&views[4], &views[0], &views[1], &views[2], &views[3]}));
    EXPECT_EQ(context.mpEntries[0].mViews.GetCount(), 5);
    GameRender::GetMainThreadHeap()->FreeAll();
}

TEST_F(GameRenderStep, NoSlotBeginsNothingAndNoVisibleSceneStillSubmits) {
    Scene* scene = MakeScene("Room", 0, "Cam");
    scene->AddRenderTexture(&mTexture);
    mSource.mbOffer = false;
    EXPECT_FALSE(GameRender::RenderFrame());
    EXPECT_EQ(mTexture.mEnds, 0);
    EXPECT_EQ(mSource.mSubmits, 0);

    mSource.mbOffer = true;
    EXPECT_TRUE(GameRender::RenderFrame());
    EXPECT_EQ(mTexture.mEnds, 1);
    EXPECT_EQ(mSource.mSubmits, 1);
    LinearHeap& heap = *GameRender::GetMainThreadHeap();
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), heap.GetPageSize());  // dropped at the end of the frame

    scene->SetHidden(true);
    EXPECT_FALSE(GameRender::RenderFrame());
    EXPECT_EQ(mSource.mSubmits, 2);
    EXPECT_EQ(mSource.mEnds, 2);
    EXPECT_TRUE(mSource.ViewNames().empty());
    EXPECT_EQ(mTexture.mEnds, 1);  // a hidden scene is not ended
    EXPECT_EQ(heap.GetCurrentPageBytesFree(), heap.GetPageSize());
}

// Without memory for the scene contexts the frame's scenes are skipped (nothing is written through the
// missing block: ASan), the empty frame is still submitted, and the console hears of it once.
TEST_F(GameRenderStep, NoScratchBlockForTheSceneContextsSkipsTheScenesAndSaysSoOnce) {
    MakeScene("Room", 0, "Cam");
    MakeScene("Hall", 1, "Cam2", true);
    RecordingObject* object = Object(mScenes[0], "Chair");
    const auto saved = GameRender::spAllocateSceneContexts;
    GameRender::spAllocateSceneContexts = [](TempBuffer&, int, int) -> void* { return nullptr; };
    ConsoleLineCapture console;
    EXPECT_FALSE(GameRender::RenderFrame());
    EXPECT_FALSE(GameRender::RenderFrame());
    GameRender::spAllocateSceneContexts = saved;
    EXPECT_EQ(mSource.mSubmits, 2);
    EXPECT_TRUE(mSource.ViewNames().empty());
    EXPECT_EQ(object->mRenders, 0);
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_NE(console.Lines()[0].find("2 scenes"), std::string::npos) << console.Lines()[0];

    EXPECT_TRUE(GameRender::RenderFrame());  // the block back: drawn as ever
    EXPECT_EQ(object->mRenders, 1);
}

TEST_F(GameRenderStep, ACameraSwitchSuppressesMotionBlurForOneFrame) {
    Camera* first = MakeCamera("First");
    Camera* second = MakeCamera("Second");
    for (Camera* c : {first, second}) {
        c->SetFXMotionBlurActive(true);
        c->SetFXMotionBlurMovementThresholdActive(true);
        c->SetFXMotionBlurMovementThreshold(5.0f);
    }
    EXPECT_FALSE(GameRender::_UpdateMotionBlur(nullptr, first));  // first sight
    EXPECT_TRUE(GameRender::_UpdateMotionBlur(nullptr, first));
    second->SetWorldPosition(Vector3(10.0f, 0.0f, 0.0f));
    EXPECT_FALSE(GameRender::_UpdateMotionBlur(nullptr, second));  // the switch
    // The next frame compares with the first camera's stored place: 10 units away, beyond the threshold.
    EXPECT_FALSE(GameRender::_UpdateMotionBlur(nullptr, second));
    EXPECT_TRUE(GameRender::_UpdateMotionBlur(nullptr, second));

    // A frame without time refuses the rotation test's blur instead of dividing by zero.
    second->SetFXMotionBlurRotationThresholdActive(true);
    second->SetFXMotionBlurRotationThreshold(30.0f);
    const float frameTime = Metrics::mFrameTime;
    Metrics::mFrameTime = 0.0f;
    EXPECT_FALSE(GameRender::_UpdateMotionBlur(nullptr, second));
    Metrics::mFrameTime = 1.0f / 30.0f;
    EXPECT_TRUE(GameRender::_UpdateMotionBlur(nullptr, second));
    Metrics::mFrameTime = frameTime;
}

}  // namespace

namespace {

// The step's frame executed on the headless context the way the render thread's single-threaded form does:
// the first scene's default passes bring the background colour to the device.
TEST_F(GameRenderStep, AFrameBuiltByTheStepExecutesAndShowsTheBackgroundColour) {
    auto scope = std::make_unique<ScopedGLTestContext>();
    if (!scope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
    GLTestHost host;
    ZqRenderStateBlock::Initialize();
    ZqSamplerStateBlock::Initialize();
    ASSERT_TRUE(RenderDevice::Initialize(0));
    const Color saved = RenderDevice::mClearColor;
    RenderDevice::mClearColor = Color(51.0f / 255.0f, 0.0f, 153.0f / 255.0f, 1.0f);
    MakeScene("Room", 0, "Cam");
    Object(mScenes[0], "Box");

    EXPECT_TRUE(GameRender::RenderFrame());
    ASSERT_EQ(mSource.mSubmits, 1);
    EXPECT_TRUE(mSource.mFrame->Execute(RenderFrameExecuteParams()));
    EXPECT_TRUE(GLRectHasColor(0, 0, GLTestContext::kWidth, GLTestContext::kHeight, {51, 0, 153, 255}));

    RenderDevice::mClearColor = saved;
    GFXUtility::Shutdown();
    RenderDevice::Shutdown();
}

}  // namespace

namespace {

// A render object that draws a solid debug box in the first view it is offered (the camera's main view).
class DebugBoxObject : public RenderObjectInterface {
public:
    DebugBoxObject(Scene* scene, const Color& color)
        : RenderObjectInterface(Ptr<Scene>(scene), eRenderObjectCategory_Mesh | eRenderObjectCategory_Visible),
          mColor(color) {
        SetName(Symbol("DebugBox"));
    }
    void Render(const PagedList<RenderSceneView*, 4>& views, const RenderParameters&) override {
        RenderSceneView* first = nullptr;
        views.ForEach([&](RenderSceneView* view) {
            if (first == nullptr) first = view;
        });
        if (first == nullptr) return;
        RenderPrimitiveParams params;
        params.mColor = mColor;
        params.mBlendMode = eBlendMode_Normal;
        params.mRenderState = FlatState();
        // In front of the camera (it looks along +z from the origin), over the middle of the picture.
        RenderUtility::DrawBox(*first, params, eRenderPrimitiveStyle_Solid, Vector3(-1.0f, -1.0f, 4.0f),
                               Vector3(1.0f, 1.0f, 6.0f));
        ++mRenders;
    }
    Color mColor;
    int mRenders = 0;
};

// The game render step drawing a scene through the render thread on the headless context, with the game's
// shader package: its camera sees a debug box in the main pass. The frame is drawn first with the hand-over
// off (the main thread prepares, executes and presents), then by the render thread; each time the box's
// colour reads back at the centre and the background colour at a corner (exact: colours k/255, no
// blending). Last the scene takes the post-effect path on the render thread: its programs are built by render
// jobs while the main thread builds the frame, which must not hang (a watchdog ends a stuck run) and must
// reach the render thread (its pixels are not checked here).
TEST_F(GameRenderStep, ADebugBoxShowsThroughTheSceneCameraOnEitherThread) {
    auto scope = std::make_unique<ScopedGLTestContext>();
    if (!scope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
    GLTestHost host;
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(2);
    ZqRenderStateBlock::Initialize();
    ZqSamplerStateBlock::Initialize();
    ASSERT_TRUE(RenderDevice::Initialize(0));
    RenderDevice::mDeviceWidth = RenderDevice::mGameWidth = GLTestContext::kWidth;
    RenderDevice::mDeviceHeight = RenderDevice::mGameHeight = GLTestContext::kHeight;
    ZqMeshUtil::Initialize();
    ZqEffectUtil::Initialize();
    ZqEffectCache::Initialize();
    std::vector<uint8_t> package = testsupport::GamePackageBytes();
    ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
        *ZqEffectCacheInternal::GetContext(),
        DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), package.data(), package.size()),
        "GameShaders.zqfxpack"));
    RenderUtility::Initialize();
    const Color savedClear = RenderDevice::mClearColor;
    const bool savedSwitch = gMultithreadRenderEnable.load();

    Scene* scene = MakeScene("Room", 0, "Cam");
    Camera& camera = *mCameras[0];
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(1.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100.0f);
    DebugBoxObject box(scene, Color(1.0f, 0.0f, 1.0f, 1.0f));

    // Executes counted by the thread that ran them.
    static std::atomic<int> sExecutesHere{0}, sExecutesElsewhere{0};
    static std::thread::id sMainThread;
    sMainThread = std::this_thread::get_id();
    sExecutesHere = sExecutesElsewhere = 0;
    const RenderThreadServices savedServices = RenderThreadServices::sServices;
    RenderThreadServices::sServices.mpExecute = [](RenderFrame* frame, RenderFrame* second) {
        ++(std::this_thread::get_id() == sMainThread ? sExecutesHere : sExecutesElsewhere);
        return RenderThreadServices::kDefaults.mpExecute(frame, second);
    };
    gMultithreadRenderEnable = true;
    RenderThread::Initialize();  // the step now builds its frames on the render thread's records
    RenderThread::SetMutlithreadEnabled(false);
    struct Case {
        bool mbMultithreaded;
        bool mbPostEffects;
        GLTestColor mBackground;
        GLTestColor mBox;
    };
    const Case cases[] = {{false, false, {51, 0, 153, 255}, {255, 0, 255, 255}},
                          {true, false, {0, 102, 51, 255}, {255, 255, 0, 255}},
                          {true, true, {0, 102, 51, 255}, {0, 255, 255, 255}}};
    // A frame build that waits for the render thread while holding its context never returns: end the run.
    Event watchdogDone;
    std::thread watchdog([&watchdogDone] {
        if (!watchdogDone.TimedWait(60000)) {
            std::fprintf(stderr, "GameRenderStep: a frame did not finish within 60 s (render thread hang)\n");
            std::abort();
        }
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mbPostEffects ? "post effects on the render thread"
                                     : (c.mbMultithreaded ? "render thread" : "hand-over off"));
        if (c.mbMultithreaded) RenderThread::SetMutlithreadEnabled(true);
        scene->SetAfterEffectEnabled(c.mbPostEffects);
        GameRender::spDrawPostEffect = &ZqPostEffectUtil::Draw;
        GameRender::spPostEffectAvailable = &ZqPostEffectUtil::HasProgram;
        RenderDevice::mClearColor =
            Color(c.mBackground.r / 255.0f, c.mBackground.g / 255.0f, c.mBackground.b / 255.0f, 1.0f);
        box.mColor = Color(c.mBox.r / 255.0f, c.mBox.g / 255.0f, c.mBox.b / 255.0f, 1.0f);
        const int renders = box.mRenders;
        EXPECT_TRUE(GameRender::RenderFrame());
        EXPECT_EQ(box.mRenders, renders + 1);
        for (int more = c.mbPostEffects ? 2 : 0; more > 0; --more) {
            EXPECT_TRUE(GameRender::RenderFrame());
        }
        RenderThread::FinishFrame();  // the frame is drawn and the context is back on this thread
        const int mid = GLTestContext::kWidth / 2;
        if (!c.mbPostEffects) {
            EXPECT_TRUE(GLRectHasColor(mid - 2, mid - 2, 4, 4, c.mBox));
            EXPECT_TRUE(GLRectHasColor(0, 0, 4, 4, c.mBackground));
        }
        EXPECT_GT((c.mbMultithreaded ? sExecutesElsewhere : sExecutesHere).load(), 0);
        if (!c.mbMultithreaded) {
            EXPECT_EQ(sExecutesElsewhere.load(), 0);
        }
    }
    watchdogDone.Signal();
    watchdog.join();
    RenderThread::Shutdown();
    RenderThreadServices::sServices = savedServices;
    gMultithreadRenderEnable = savedSwitch;
    RenderDevice::mClearColor = savedClear;
    RenderUtility::Shutdown();  // shuts the mesh utility down: started again for the effect cache's shutdown
    ZqMeshUtil::Initialize();
    ZqEffectCache::Shutdown();
    ZqMeshUtil::Shutdown();
    GFXUtility::Shutdown();
    RenderDevice::Shutdown();
    JobScheduler::Shutdown();
    EventPool::Shutdown();
    AsyncHeap::Shutdown();
    Memory::Shutdown();
    Thread::Shutdown();
}

}  // namespace

// The step's three shadow calls for the first scene: planning, the passes of both lists, and the application
// after the render jobs, each told whether the frame is deferred (quality 0). A frame that planned nothing
// adds no pass and applies nothing.
// At the low quality the linear depth that soft particles read (render-object feature 1) is made for them, into
// its target; only a device with framebuffer fetch, which keeps it in the back buffer, draws it to the device.
TEST_F(GameRenderStep, SoftParticlesGetTheLowQualityLinearDepthInItsTargetWithoutFramebufferFetch) {
    const uint32_t savedCaps = RenderDevice::mRenderCaps;
    RenderConfiguration::SetQuality(eRenderQuality_1);
    Scene* scene = MakeScene("Room", 0, "Cam", true);
    struct Case {
        bool mbSoft;
        bool mbFramebufferFetch;
        int mDraws;
        bool mbToBackBuffer;
    };
    for (const Case& c : {Case{false, false, 0, false}, Case{true, false, 1, false}, Case{true, true, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "soft " << c.mbSoft << ", framebuffer fetch " << c.mbFramebufferFetch);
        if (c.mbSoft) scene->SetRenderFeatureEnabled(eRenderObjectFeature_Particle, true);  // a counter
        RenderDevice::mRenderCaps = c.mbFramebufferFetch ? (savedCaps | (1u << 16)) : (savedCaps & ~(1u << 16));
        gPostDraws.clear();
        EXPECT_TRUE(GameRender::RenderFrame());
        int draws = 0;
        for (const PostDrawRecord& d : gPostDraws) {
            if (d.mType != kPostEffect_CreateLinearDepth) continue;
            ++draws;
            EXPECT_EQ(d.mbToBackBuffer, c.mbToBackBuffer);
        }
        EXPECT_EQ(draws, c.mDraws);
        if (c.mbSoft) scene->SetRenderFeatureEnabled(eRenderObjectFeature_Particle, false);
    }
    // A mesh that asks for linear depth on a device with framebuffer fetch still has it drawn to the device.
    RenderDevice::mRenderCaps = savedCaps | (1u << 16);
    scene->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, true);
    gPostDraws.clear();
    EXPECT_TRUE(GameRender::RenderFrame());
    int toDevice = 0;
    for (const PostDrawRecord& d : gPostDraws) toDevice += d.mType == kPostEffect_CreateLinearDepth && d.mbToBackBuffer;
    EXPECT_EQ(toDevice, 1);
    scene->SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, false);
    RenderDevice::mRenderCaps = savedCaps;
}

TEST_F(GameRenderStep, ShadowsArePlannedPlacedAndAppliedInOrderOnlyWhenPlanned) {
    static std::vector<std::string> sCalls;
    static bool sPlanned = false;
    const RenderShadowServices savedServices = RenderShadow::sServices;
    const uint32_t savedCaps = RenderDevice::mRenderCaps;
    RenderShadow::sServices.mpPrepareShadowmapsForScene = [](RenderSceneContext&, RenderSceneView& view,
                                                             ZqRenderTargetContext&, RenderShadowContext& shadows,
                                                             RenderJobManager*) {
        sCalls.push_back("prepare");
        if (sPlanned) shadows.mpMainView = &view;
        return sPlanned;
    };
    RenderShadow::sServices.mpAddShadowPasses = [](ZqRenderTargetContext&, RenderShadowContext&,
                                                   DeferredLightPass list, bool deferred) {
        sCalls.push_back("add " + std::to_string(int(list)) + (deferred ? " deferred" : " simple"));
    };
    RenderShadow::sServices.mpApplyShadowmaps = [](ZqRenderTargetContext&, RenderShadowContext&, bool deferred) {
        sCalls.push_back(deferred ? "apply deferred" : "apply simple");
    };
    RenderDevice::mRenderCaps |= (1u << 5) | (1u << 2);
    Scene* scene = MakeScene("Room", 0, "Cam", true);
    scene->mShadowLayers.assign(1, ShadowLayer());
    scene->mbShadowLayersDirty = false;
    struct Case {
        RenderQualityType mQuality;
        bool mbPlanned;
        std::vector<std::string> mCalls;
    };
    const Case cases[] = {
        {eRenderQuality_0, true, {"prepare", "add 0 deferred", "add 1 deferred", "apply deferred"}},
        {eRenderQuality_1, true, {"prepare", "add 0 simple", "add 1 simple", "apply simple"}},
        {eRenderQuality_1, false, {"prepare"}},
    };
    for (const Case& c : cases) {
        RenderConfiguration::SetQuality(c.mQuality);
        sPlanned = c.mbPlanned;
        sCalls.clear();
        EXPECT_TRUE(GameRender::RenderFrame());
        EXPECT_EQ(sCalls, c.mCalls) << c.mQuality << " " << c.mbPlanned;
    }
    RenderShadow::sServices = savedServices;
    RenderDevice::mRenderCaps = savedCaps;
}
