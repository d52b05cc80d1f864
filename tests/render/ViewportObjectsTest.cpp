// The viewport agent module and its render object, and render-to-texture targets: module defaults, set-up
// once per agent, the views they prepare per frame and the targets a render texture allocates.
#include <cstring>
#include <memory>
#include <string>

#include "../support/MissingNeed.h"
#include "../scene/SceneTestSupport.h"
#include "../support/GLTestHost.h"
#include "GFXPlatformSupport.h"
#include "foundation/memory/LinearHeap.h"
#include "render/GLEntryPoints.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderObject_Viewport.h"
#include "render/GameRender.h"
#include "render/RenderTexture.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"
#include "scene/Camera.h"

namespace {

PropertySet* gViewportDefaultsTarget = nullptr;
String gViewportDefaultsName;
void CopyViewportDefaults(const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& defaults) {
    gViewportDefaultsName = name;
    if (gViewportDefaultsTarget != nullptr) *gViewportDefaultsTarget = defaults;
}

// A scene with camera agents, the camera and viewport module sets, and a frame to prepare views in.
class ViewportObjects : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqEffectParameterUtil::Initialize();  // frame scenes make their parameter groups
        mSavedGameWidth = RenderDevice::mGameWidth;
        mSavedGameHeight = RenderDevice::mGameHeight;
        mCameraModule = ModuleSet(kCameraPropName);
        mViewportModule = ModuleSet(kViewportPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyViewportDefaults;
        gViewportDefaultsTarget = SetOf(mCameraModule);
        Camera::CreateModuleProps(nullptr);
        gViewportDefaultsTarget = SetOf(mViewportModule);
        Viewport::CreateModuleProps(nullptr);
        gViewportDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
    }
    void TearDown() override {
        SceneFixture::TearDown();
        RenderDevice::mGameWidth = mSavedGameWidth;
        RenderDevice::mGameHeight = mSavedGameHeight;
    }

    Ptr<Agent> MakeAgent(const char* name, std::initializer_list<Handle<PropertySet>> modules) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        for (const Handle<PropertySet>& module : modules) SetOf(kind)->AddParent(module);
        return mpScene->CreateAgent(name, kind);
    }
    static RenderObject_Viewport* ViewportOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), false);
    }
    static Camera* CameraOf(const Ptr<Agent>& agent) { return agent->GetNode()->GetObjData<Camera>(Symbol(), false); }
    RenderSceneContext ContextOf(Scene* scene, RenderFrameScene* frameScene) {
        RenderSceneContext context;
        context.mpScene = scene;
        context.mName = Symbol(scene->mName);
        context.mpFrameScene = frameScene;
        return context;
    }
    RenderFrameScene* FrameSceneOf(Scene* scene) {
        RenderSceneParams params;
        params.mpScene = scene;
        return mFrame.AllocateScene(params);
    }

    Handle<PropertySet> mCameraModule;
    Handle<PropertySet> mViewportModule;
    Scene* mpScene = nullptr;
    int32_t mSavedGameWidth = 0;
    int32_t mSavedGameHeight = 0;
    LinearHeap mHeap{0x40000};
    RenderFrameUpdateList mList{mHeap, 3};
    RenderFrame mFrame{mHeap, 3, mList};
    ZqRenderTargetContext mTargets{mHeap};
};

TEST_F(ViewportObjects, TheModuleWritesItsFourDefaults) {
    EXPECT_EQ(gViewportDefaultsName, String("module_viewport.prop"));
    PropertySet* d = SetOf(mViewportModule);
    const Vector2* origin = d->GetKeyValuePtr<Vector2>(Viewport::kPropKeyViewportOrigin);
    const Vector2* size = d->GetKeyValuePtr<Vector2>(Viewport::kPropKeyViewportSize);
    const Symbol* camera = d->GetKeyValuePtr<Symbol>(Viewport::kPropKeyViewportCamera);
    const bool* relative = d->GetKeyValuePtr<bool>(Viewport::kPropKeyViewportRelative);
    ASSERT_TRUE(origin && size && camera && relative);
    EXPECT_EQ(origin->x, 0.0f);
    EXPECT_EQ(origin->y, 0.0f);
    EXPECT_EQ(size->x, 0.2f);
    EXPECT_EQ(size->y, 0.2f);
    EXPECT_EQ(*camera, Symbol("cam_default"));
    EXPECT_TRUE(*relative);
}

TEST_F(ViewportObjects, AnAgentGetsOneViewportOnlyThroughTheModule) {
    Ptr<Agent> screen = MakeAgent("Screen", {mViewportModule});
    Ptr<Agent> plain = MakeAgent("Plain", {});
    ASSERT_NE(ViewportOf(screen), nullptr);
    EXPECT_EQ(ViewportOf(plain), nullptr);
    RenderObject_Viewport* first = ViewportOf(screen);
    Viewport::OnSetupAgent(screen, mViewportModule);
    EXPECT_EQ(ViewportOf(screen), first);
    EXPECT_EQ(mpScene->GetViewportCount(), 1);
    EXPECT_EQ(first->GetViewportAgent(), screen.get());
    // Lookups never make a viewport: it needs its scene.
    EXPECT_EQ(plain->GetNode()->GetObjData<RenderObject_Viewport>(Symbol(), true), nullptr);
    EXPECT_EQ(MetaClassDescription_Typed<RenderObject_Viewport>::GetMetaClassDescription()->New(), nullptr);
}

TEST_F(ViewportObjects, AViewportFollowsItsKeysAndPreparesAViewOfKindThree) {
    Ptr<Agent> camera = MakeAgent("cam_side", {mCameraModule});
    Ptr<Agent> screen = MakeAgent("Screen", {mViewportModule});
    RenderObject_Viewport* viewport = ViewportOf(screen);
    ASSERT_NE(viewport, nullptr);
    RenderFrameScene* frameScene = FrameSceneOf(mpScene);
    // The default camera agent does not exist: no view.
    EXPECT_EQ(viewport->PrepareView(*frameScene, mTargets), nullptr);

    PropertySet* props = screen->GetAgentProps();
    props->SetKeyValue<Symbol>(Viewport::kPropKeyViewportCamera, Symbol("cam_side"));
    props->SetKeyValue<Vector2>(Viewport::kPropKeyViewportOrigin, Vector2(0.5f, 0.25f));
    props->SetKeyValue<Vector2>(Viewport::kPropKeyViewportSize, Vector2(0.4f, 0.3f));
    props->SetKeyValue<bool>(Viewport::kPropKeyViewportRelative, false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(viewport->mbViewportRelative);

    RenderSceneView* view = viewport->PrepareView(*frameScene, mTargets);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetCamera(), CameraOf(camera));
    EXPECT_EQ(view->mParams.mViewKind, 3);
    EXPECT_TRUE(view->mParams.mbFlag);
    EXPECT_TRUE(view->mParams.mbEnabled);
    EXPECT_EQ(view->mParams.mViewport.mWidth, 0.4f);
    EXPECT_EQ(view->mParams.mViewport.mHeight, 0.3f);
    EXPECT_EQ(view->mParams.mViewport.mX, 0.5f);
    EXPECT_EQ(view->mParams.mViewport.mY, 0.25f);
    EXPECT_EQ(mFrame.mViews.mCount, 0);  // allocated, not pushed: the frame adds it

    // The same name keeps the cached camera; another name drops it.
    viewport->SetCamera(Symbol("cam_side"));
    EXPECT_EQ(viewport->GetCachedCamera(), CameraOf(camera));
    viewport->SetCamera(Symbol("cam_other"));
    EXPECT_EQ(viewport->GetCachedCamera(), nullptr);
}

TEST_F(ViewportObjects, RenderTextureTargetsFollowTheResolutionWithAMinimumOfSixteen) {
    struct Case {
        int32_t mResolution;
        int mGameWidth, mGameHeight, mWidth, mHeight;
    } cases[] = {
        {RenderTexture::kResolution_Small, 40, 30, 16, 16},
        {RenderTexture::kResolution_Small, 1280, 720, 320, 180},
        {RenderTexture::kResolution_Medium, 1280, 720, 640, 360},
        {RenderTexture::kResolution_Default, 1280, 720, 1280, 720},
        {RenderTexture::kResolution_Default, 0, 0, 16, 16},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        RenderTexture::GetTargetSize(c.mResolution, c.mGameWidth, c.mGameHeight, w, h);
        EXPECT_EQ(w, c.mWidth) << c.mResolution << " " << c.mGameWidth;
        EXPECT_EQ(h, c.mHeight) << c.mResolution << " " << c.mGameWidth;
    }
}

TEST_F(ViewportObjects, ARenderTexturePreparesOneHiddenViewPerFrameUntilItIsUsed) {
    RenderDevice::mGameWidth = 40;
    RenderDevice::mGameHeight = 30;
    Scene* other = MakeScene("Other");
    Ptr<Agent> camera = other->CreateAgent("cam_tex", [this] {
        Handle<PropertySet> kind = Cached("cam_tex_kind.prop");
        SetOf(kind)->AddParent(mCameraModule);
        return kind;
    }());
    RenderSceneContext contexts[2] = {ContextOf(mpScene, FrameSceneOf(mpScene)), ContextOf(other, FrameSceneOf(other))};

    RenderTexture texture(mpScene);
    EXPECT_EQ(mpScene->mRenderTextureList.GetHead(), &texture);
    EXPECT_EQ(texture.GetClearColor().a, 1.0f);
    texture.SetResolution(RenderTexture::kResolution_Small);
    texture.SetCameraName(Symbol("cam_tex"));

    // An unknown scene renders nothing.
    texture.SetSceneName(Symbol("Elsewhere"));
    texture.PrepareView(contexts[0], mTargets, contexts, 2);
    EXPECT_EQ(texture.GetView(), nullptr);
    EXPECT_EQ(texture.PrepareRenderTarget(), kRenderTargetID_None);

    texture.SetSceneName(Symbol("Other"));
    texture.PrepareView(contexts[0], mTargets, contexts, 2);
    texture.PrepareView(contexts[0], mTargets, contexts, 2);
    RenderSceneView* view = texture.GetView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(mFrame.mViews.mCount, 1);
    EXPECT_EQ(view->GetCamera(), CameraOf(camera));
    EXPECT_EQ(view->mParams.mViewKind, 2);
    EXPECT_FALSE(view->mParams.mbEnabled);
    // Five unnamed main passes into the colour target and a depth target of 16 x 16.
    ASSERT_EQ(view->mEntries.mCount, 5);
    int type = eRenderPass_Main_Shadows;
    for (RenderViewEntry* e = view->mEntries.mpFirst; e != nullptr; e = e->mpNextEntry, ++type) {
        const RenderViewPass* pass = static_cast<const RenderViewPass*>(e);
        EXPECT_EQ(pass->mParams.mPass, type);
        EXPECT_EQ(pass->mParams.mRenderTargets.mColor[0].mID, texture.mRenderTarget);
        EXPECT_NE(pass->mParams.mRenderTargets.mDepthID, kRenderTargetID_None);
        EXPECT_FALSE(pass->mParams.mClear.mbClearColor);
        EXPECT_FALSE(pass->mParams.mbRenderToDevice);
        EXPECT_EQ(pass->mWidth, 16);
        EXPECT_EQ(pass->mHeight, 16);
    }

    const ZqRenderTargetID target = texture.PrepareRenderTarget();
    EXPECT_GE(target, eRenderTargetID_ConstantCount);
    EXPECT_TRUE(view->mParams.mbEnabled);
    texture.RenderEnd();
    EXPECT_EQ(texture.GetView(), nullptr);
    EXPECT_EQ(texture.PrepareRenderTarget(), kRenderTargetID_None);

    // The same camera name keeps the cached camera.
    texture.SetCameraName(Symbol("cam_tex"));
    EXPECT_EQ(texture.mpCamera.get(), CameraOf(camera));
    texture.SetSceneName(Symbol());
    EXPECT_EQ(texture.mpCamera.get(), nullptr);
}

// ---- Pixels.

// The scenes above on the headless context with the device up.
class RenderTexturePixels : public ViewportObjects {
protected:
    void TearDown() override {
        if (mScope) {
            ZqRenderTargetManager::FreeAllRenderTargets();
            GFXUtility::Shutdown();
            RenderDevice::Shutdown();
            mHost.reset();
            mScope.reset();
        }
        ViewportObjects::TearDown();
    }
    bool Start() {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) return false;
        mHost = std::make_unique<GLTestHost>();
        // The state blocks first: the device and the platform apply the default block (colour writes on).
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        if (!RenderDevice::Initialize(0)) return false;
        // The scene fixture's thread bookkeeping: the device draws only on the thread that owns the context.
        GLThread::SetOwnerToCurrentThread();
        GFXUtility::Initialize();
        return true;
    }

    std::unique_ptr<ScopedGLTestContext> mScope;
    std::unique_ptr<GLTestHost> mHost;
};

// A render texture of a second scene, cleared to its colour by its first pass, sampled by a quad into another
// target: the quad reads back the colour exactly (the values survive the 5- and 6-bit channels of the target).
TEST_F(RenderTexturePixels, ASecondScenesTextureIsSampledWithItsClearColour) {
    if (!Start()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
    ASSERT_TRUE(GLThread::IsOwner());
    RenderDevice::mGameWidth = 64;
    RenderDevice::mGameHeight = 48;
    Scene* other = MakeScene("Other");
    Handle<PropertySet> kind = Cached("cam_tex_kind.prop");
    SetOf(kind)->AddParent(mCameraModule);
    other->CreateAgent("cam_tex", kind);
    RenderSceneContext contexts[2] = {ContextOf(mpScene, FrameSceneOf(mpScene)), ContextOf(other, FrameSceneOf(other))};

    RenderTexture texture(mpScene);
    texture.SetSceneName(Symbol("Other"));
    texture.SetCameraName(Symbol("cam_tex"));
    texture.SetClearColor(Color(206 / 255.0f, 49 / 255.0f, 16 / 255.0f, 1.0f));
    texture.SetResolution(RenderTexture::kResolution_Small);  // 16 x 12, raised to 16 x 16
    texture.PrepareView(contexts[0], mTargets, contexts, 2);
    const ZqRenderTargetID id = texture.PrepareRenderTarget();
    ASSERT_NE(id, kRenderTargetID_None);
    const auto* first = static_cast<const RenderViewPass*>(texture.GetView()->mEntries.mpFirst);

    // The first pass binds its targets with their own clear values, as the executing frame does.
    ZqRenderTargetList list;
    ASSERT_TRUE(ZqRenderTargetUtil::InitializeList(list, mHeap, mTargets));
    ZqRenderTargetUtil::ResetList(list);
    ZqRenderTargetSet set;
    ZqRenderTargetClear clear;
    ZqRenderTargetUtil::GetOutputTargetSet(list, set, clear, first->mParams.mRenderTargets, 0);
    ASSERT_NE(set.mColor[0].mpTexture, nullptr);
    EXPECT_EQ(set.mWidth, 16);
    EXPECT_EQ(set.mHeight, 16);
    EXPECT_EQ(clear.mColor[0], 206 / 255.0f);
    ZqRenderClear passClear;
    std::memcpy(passClear.mColor, clear.mColor, sizeof passClear.mColor);
    passClear.mColor[0] = 206 / 255.0f;
    passClear.mColor[1] = 49 / 255.0f;
    passClear.mColor[2] = 16 / 255.0f;
    passClear.mColor[3] = 1.0f;
    passClear.mbClearColor = passClear.mbClearDepth = true;
    RenderDevice::PushRenderTarget(set, passClear);
    EXPECT_EQ(gGL.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_TRUE(GLRectHasColor(0, 0, 16, 16, {206, 49, 16, 255}));
    RenderDevice::PopRenderTarget();

    // A quad sampling the texture's centre into an 8 x 8 target.
    ZqTexture* sampled = ZqRenderTargetUtil::GetInputTarget(list, id);
    ASSERT_EQ(sampled, set.mColor[0].mpTexture);
    ZqTexture* output = ZqRenderTargetManager::GetRenderTarget(eRenderTargetUsage_RGBA8, 8, 8, String("output"), 1);
    ASSERT_NE(output, nullptr);
    RenderDevice::PushRenderTarget(ZqRenderTargetSet(output, 0), ZqRenderClear());
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel = MakeShader(
        "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2D(S0,vec2(0.5));}\n", true, {1u << 16});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    {
        PositionGeometry quad(program, QuadCorners(-1.0f, -1.0f, 1.0f, 1.0f));
        GFXPlatform::BindProgram(program);
        GFXPlatform::BindProgramTexture(eEffectParameter_SamplerDiffuseMap, sampled, ZqSamplerStateBlock::kDefault);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = quad.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
        draw.mPrimitiveCount = 1;
        GFXPlatform::Draw(draw);
        EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, {206, 49, 16, 255}));
        GFXPlatform::EndFrame();
    }
    RenderDevice::PopRenderTarget();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(pixel);
    GFXPlatform::DestroyShader(vertex);
}

}  // namespace
