// The mesh object's frame: culling per view, fog and camera-facing per view, texture streaming, motion blur,
// the cached transform, quality changes, the view limit. Views and passes are recorded; nothing needs GL.
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "MeshTestSupport.h"
#include "core/GameWindow.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaOperations.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqTexture.h"
#include "scene/Camera.h"

namespace {

// What the last drawn frame handed to the submission, per visible view.
struct SeenView {
    RenderSceneView* mpView;
    float mDepth;
    uint32_t mFeatures;
    bool mbTested;
    ZqEffectParameterGroupStack mStack;
};
std::vector<SeenView> gSeen;
bool gSeenMotionBlur = false;

// Streaming requests as the render thread applies them: priority (0 requested, 1 required, 2 full), level.
std::vector<std::pair<int, float>> gStreamed;

class MeshDraw : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        ZqEffectParameterUtil::Initialize();
        ZqRenderStateBlock::Initialize();
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        mSavedPrefs = RenderDevice::mRenderPrefs;
        mSavedWindow = GameWindow::smpGameWin;
        GameWindow::smpGameWin = reinterpret_cast<GameWindow*>(&mWindowStandIn);  // only tested for null
        mSavedWidth = RenderDevice::mGameWidth;
        mSavedHeight = RenderDevice::mGameHeight;
        RenderDevice::mGameWidth = 640;
        RenderDevice::mGameHeight = 480;
        RenderFrameUpdateServices& s = RenderFrameUpdateServices::sServices;
        s.mpTextureIsStreaming = [](ZqTexture*) { return true; };
        s.mpTextureIsEmpty = [](ZqTexture*) { return false; };
        s.mpTextureSetRequiredMipLevel = [](ZqTexture*, float level) { return gStreamed.push_back({1, level}), true; };
        s.mpTextureSetRequestedMipLevel = [](ZqTexture*, float level) { return gStreamed.push_back({0, level}), true; };
        s.mpTextureSetRequireFullTexture = [](ZqTexture*) { return gStreamed.push_back({2, 0.0f}), true; };
        RenderObject_Mesh::spViewContextsObserver = [](const RenderObject_Mesh&, const MeshFrameContext& frame,
                                                       const MeshSceneViewContext* views, int count) {
            gSeenMotionBlur = frame.mbMotionBlur;
            for (int i = 0; i < count; ++i)
                gSeen.push_back({views[i].mpView, views[i].mDepth, views[i].mFeatures.mWords[0],
                                 views[i].mbFrustumTested, views[i].mParameterStack});
        };

        mpScene = MakeScene("Hall");
        mAgent = mpScene->CreateAgent("Crate", Cached("crate_kind.prop"));
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mAgent);
        MakeMesh();
        mCamera.SetHFOV(90.0f);
        mCamera.SetAspectRatio(4.0f / 3.0f);
        mCamera.SetNearClip(0.1f);
        mCamera.SetFarClip(100.0f);
        mCamera.LookAt(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f));
    }
    void TearDown() override {
        EndFrame();
        delete mpObject;
        mAgent = nullptr;
        RenderObject_Mesh::spViewContextsObserver = nullptr;
        RenderFrameUpdateServices::sServices = RenderFrameUpdateServices::kDefaults;
        gSeen.clear();
        gStreamed.clear();
        GameWindow::smpGameWin = mSavedWindow;
        RenderDevice::mGameWidth = mSavedWidth;
        RenderDevice::mGameHeight = mSavedHeight;
        RenderDevice::mRenderPrefs = mSavedPrefs;
        ZqEffectCache::Shutdown();
        SceneFixture::TearDown();
        ZqEffectParameterUtil::Shutdown();
        ZqMeshUtil::Shutdown();
    }

    // A unit mesh (sphere radius 1 and box +-1 around the origin) of one LOD and one batch, with one usable
    // material instance and, with `texture`, one texture of that area ratio.
    void MakeMesh(float textureArea = -1.0f) {
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        mesh->mName = "crate.d3dmesh";
        ZqMeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol("crate");
        d.mBoundingBox = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 0, 0), 1.0f);
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        ZqMeshBatch* batch = lod->mBatches.Push_Back();
        batch->mMaterialIndex = 0;
        batch->mBoundingSphere = d.mBoundingSphere;
        batch->mNumPrimitives = 12;
        if (textureArea >= 0.0f) {
            ZqMeshTexture* texture = d.mTextures.Push_Back();
            texture->mTextureType = 0;
            texture->mhTexture = Texture();
            texture->mMaxObjAreaPerUVArea = textureArea;
        }
        mesh->InitializePropertySet();
        mpObject->mhMesh = Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("crate.d3dmesh"), ResourceAddress::kCache), mesh, type));
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
        ZqMaterialInstance& m = mpObject->mMaterialInstances.emplace_back();
        m.mpOwner = mpObject;
        m.mFlags |= ZqMaterialInstance::eFlag_Visible;
        DCArray<int>& indices = mpObject->mMeshInstanceList[0].mMaterialInstanceIndices;
        indices.Clear(0);
        indices.Push_Back(0);
    }
    Handle<ZqTexture> Texture() {
        const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        return Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("crate.d3dtx"), ResourceAddress::kCache), type->New(), type));
    }

    // A new frame: its heap, list and frame scene; the previous one is dropped.
    void BeginFrame() {
        EndFrame();
        mpHeap = std::make_unique<LinearHeap>(0x40000);
        mpList = std::make_unique<RenderFrameUpdateList>(*mpHeap, ++mFrameIndex);
        mpFrame = std::make_unique<RenderFrame>(*mpHeap, mFrameIndex, *mpList);
        RenderSceneParams params;
        params.mpScene = mpScene;
        mpFrameScene = mpFrame->AllocateScene(params);
        mViews = PagedList<RenderSceneView*, 4>();
        gSeen.clear();
    }
    void EndFrame() {
        mpFrame.reset();
        mpList.reset();
        mpHeap.reset();
    }
    // A view of the camera with the default passes (3 to 7), plus these.
    RenderSceneView* View(Camera& camera, int kind = 0, std::initializer_list<ZqRenderPass> more = {}) {
        RenderViewParams params;
        params.mpCamera = &camera;
        RenderSceneView* view = mpFrame->PushView(*mpFrameScene, params);
        view->mSceneViewKind = kind;
        view->PushDefaultPasses(ZqRenderClear());
        ZqRenderTargetContext* context = nullptr;
        for (ZqRenderPass pass : more) {
            RenderPassParams p;
            p.mPass = pass;
            if (context == nullptr) context = &mTargets;
            view->PushPass(p, *context);
        }
        mViews.Add(*mpHeap, view);
        return view;
    }
    void Draw() {
        RenderParameters params;
        params.mpFrame = mpFrame.get();
        params.mFrameIndex = mFrameIndex;
        mpObject->Render(mViews, params);
    }
    // One frame with one default view of the camera; returns what it saw.
    void DrawOnce(std::initializer_list<ZqRenderPass> more = {}) {
        BeginFrame();
        View(mCamera, 0, more);
        Draw();
    }
    // Applies the frame's streaming requests as the render thread does.
    void ApplyStreaming() {
        RenderUpdateListResult result;
        gStreamed.clear();
        mpList->BeginFrame(result, eRenderFrameWait_Block, mFrameIndex);
    }
    int Pushes(RenderSceneView* view) {
        int count = 0;
        for (int p = 0; p < eRenderPass_TableCount; ++p)
            if (RenderViewPass* pass = view->GetScenePass(ZqRenderPass(p))) count += pass->mRenderInsts.GetCount();
        return count;
    }
    void Place(const Vector3& position) {
        mAgent->GetNode()->mLocalXform.mTrans = position;
        mAgent->GetNode()->Invalidate();
    }
    // The per-view group of a type above the object group, or null.
    static ZqEffectParameterGroup* ViewGroup(const SeenView& seen, ZqEffectParameterType type) {
        for (const ZqEffectParameterGroupStack* s = &seen.mStack; s != nullptr && s->mpTop != nullptr; s = s->mpRest)
            if (s->mpTop->GetParameterBufferData(type) != nullptr) return s->mpTop;
        return nullptr;
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mAgent;
    RenderObject_Mesh* mpObject = nullptr;
    Camera mCamera;
    RenderDevice::RenderPrefs mSavedPrefs;
    GameWindow* mSavedWindow = nullptr;
    int mWindowStandIn = 0;
    int32_t mSavedWidth = 0, mSavedHeight = 0;
    std::unique_ptr<LinearHeap> mpHeap;
    std::unique_ptr<RenderFrameUpdateList> mpList;
    std::unique_ptr<RenderFrame> mpFrame;
    RenderFrameScene* mpFrameScene = nullptr;
    PagedList<RenderSceneView*, 4> mViews;
    LinearHeap mTargetHeap{0x10000};
    ZqRenderTargetContext mTargets{mTargetHeap};
    uint32_t mFrameIndex = 10;
};

}  // namespace

TEST_F(MeshDraw, FogReachesTheObjectWhenItsNearDistanceIsWithinDepthPlusRadius) {
    mpScene->mbFogEnabled = true;
    mpScene->mFogStartDistance = 5.0f;
    mpScene->mFogEndDistance = 50.0f;
    const struct {
        float mDepth;
        bool mbFog;
    } cases[] = {{3.0f, false}, {4.0f, true}, {5.0f, true}};
    for (const auto& c : cases) {
        Place(Vector3(0.0f, 0.0f, c.mDepth));
        DrawOnce();
        ASSERT_EQ(gSeen.size(), 1u);
        EXPECT_NEAR(gSeen[0].mDepth, c.mDepth, 1e-4f);
        EXPECT_EQ((gSeen[0].mFeatures & 0x40) != 0, c.mbFog) << "depth " << c.mDepth;
    }
}
