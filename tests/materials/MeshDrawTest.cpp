// The mesh object's frame: culling per view, fog and camera-facing per view, texture streaming, motion blur,
// the cached transform, quality changes, the view limit. Views and passes are recorded; nothing needs GL.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "../support/SkeletonSupport.h"
#include "../support/WidthsRun.h"
#include "MeshTestSupport.h"
#include "core/GameWindow.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "mesh/LightGroup.h"
#include "mesh/MeshCulling.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaOperations.h"
#include "render/RenderConfiguration.h"
#include "render/GameRender.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqTexture.h"
#include "scene/Camera.h"
#include "skeleton/SkeletonInstance.h"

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
    void MakeMesh(float textureArea = -1.0f, const char* name = "crate") {
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        const String file = String(name) + ".d3dmesh";
        mesh->mName = file;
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
            texture->mhTexture = Texture(name);
            texture->mMaxObjAreaPerUVArea = textureArea;
        }
        mesh->InitializePropertySet();
        mpObject->mhMesh = Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(file), ResourceAddress::kCache), mesh, type));
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
        ZqMaterialInstance& m = mpObject->mMaterialInstances.emplace_back();
        m.mpOwner = mpObject;
        m.mFlags |= ZqMaterialInstance::eFlag_Visible;
        DCArray<int>& indices = mpObject->mMeshInstanceList[0].mMaterialInstanceIndices;
        indices.Clear(0);
        indices.Push_Back(0);
    }
    Handle<ZqTexture> Texture(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        return Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(String(name) + ".d3dtx"), ResourceAddress::kCache), type->New(), type));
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
    // Draws the object alone, or (mbTogether) as the game render step draws a scene's objects: culled
    // together with the scene first (GameRender::RenderScene calls the culling through its hook).
    void Draw() {
        RenderParameters params;
        params.mpFrame = mpFrame.get();
        params.mFrameIndex = mFrameIndex;
        if (mbTogether) {
            EXPECT_EQ(GameRender::spCullScene, &MeshCullingFrame::CullScene);
            RenderSceneContext::Entry entry;
            entry.mpObject = mpObject;
            entry.mViews = mViews;
            RenderSceneContext context;
            context.mpEntries = &entry;
            context.mCount = context.mCapacity = 1;
            MeshCullingFrame::CullScene(context, params);
            EXPECT_NE(mpObject->mpCullingFrame, nullptr) << "gathered";
        }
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
    bool mbTogether = false;
};

}  // namespace

TEST_F(MeshDraw, FogReachesTheObjectWhenItsNearDistanceIsWithinDepthPlusRadius) {
    MakeMesh();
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

TEST_F(MeshDraw, CullingDecidesTheViewsAndWhetherTheObjectCountsAsDrawn) {
    MakeMesh();
    Camera away(mCamera);
    away.LookAt(Vector3(0, 0, 0), Vector3(0, 0, -1));
    const struct {
        Vector3 mPosition;
        Vector3 mAxisScale;
        bool mbSceneAway;  // the scene view looks away; the shadow-map view always looks at +z
        size_t mVisible;
        bool mbDrawn;
    } cases[] = {
        {{0, 0, 5}, {1, 1, 1}, false, 2, true},    // in front: both views
        {{0, 0, -5}, {1, 1, 1}, false, 0, false},  // behind: culled in both
        {{0, 0, -3}, {1, 1, 10}, false, 2, true},  // the box is scaled per axis: it reaches in front
        {{0, 0, 5}, {1, 1, 1}, true, 1, false},    // seen by the shadow-map view only
    };
    for (bool together : {false, true})
    for (const auto& c : cases) {
        SCOPED_TRACE(together ? "culled with the scene" : "culled alone");
        mbTogether = together;
        mpObject->SetAxisScale(c.mAxisScale);
        Place(c.mPosition);
        BeginFrame();
        RenderSceneView* scene = View(c.mbSceneAway ? away : mCamera, 0);
        View(mCamera, 1);
        mpObject->mbDrawnLastFrame = true;
        mpObject->SetRenderDirty(0x200);
        Draw();
        EXPECT_EQ(gSeen.size(), c.mVisible) << c.mPosition.z;
        EXPECT_EQ(mpObject->mbDrawnLastFrame, c.mbDrawn) << c.mPosition.z;
        if (c.mVisible == 0) {
            EXPECT_EQ(Pushes(scene), 0);
            EXPECT_NE(mpObject->GetRenderDirty() & 0x200, 0u) << "a culled frame keeps the dirty mask";
        } else {
            EXPECT_EQ(mpObject->GetRenderDirty(), 0u);
            EXPECT_TRUE(gSeen[0].mbTested);
        }
    }
}

TEST_F(MeshDraw, AnimatedRootCarriesTheCullingVolume) {
    MakeMesh();
    Place(Vector3(0, 0, -5));  // behind the camera; its skeleton's root stands 20 units ahead of the agent
    Handle<Skeleton> skeleton = testsupport::CacheSkeleton("crate.skl", {{"root", -1, {0, 0, 20}}});
    auto* instance = new SkeletonInstance();
    ASSERT_TRUE(instance->Initialize(mAgent.get(), mAgent->GetNode(), skeleton));
    mAgent->GetNode()->AddObjData(instance, Symbol());
    DrawOnce();
    EXPECT_EQ(gSeen.size(), 1u);
    mbTogether = true;  // the scene's culling poses the root before it gathers the object
    mpObject->mbDrawnLastFrame = false;
    DrawOnce();
    EXPECT_EQ(gSeen.size(), 1u);
    delete static_cast<SkeletonInstance*>(mAgent->GetNode()->RemoveObjDataBlind(
        Symbol(), MetaClassDescription_Typed<SkeletonInstance>::GetMetaClassDescription()));
    DrawOnce();
    EXPECT_TRUE(gSeen.empty()) << "without the root the object stays behind the camera";
}

// The light-probe sample node is a bone of the agent's skeleton instance, held weakly: when the instance
// builds its nodes anew the old one is gone (nothing touches it again, ASan) and the new bone is found; an
// agent without that bone samples at its own node.
TEST_F(MeshDraw, TheLightProbeNodeFollowsARebuiltSkeleton) {
    MakeMesh();
    mpObject->SetLightEnvNode(Symbol("Head"));
    Handle<Skeleton> first = testsupport::CacheSkeleton("probe_a.skl", {{"root", -1, {0, 0, 0}}, {"Head", 0, {0, 1, 0}}});
    Handle<Skeleton> second = testsupport::CacheSkeleton("probe_b.skl", {{"Head", -1, {0, 2, 0}}});
    auto* instance = new SkeletonInstance();
    ASSERT_TRUE(instance->Initialize(mAgent.get(), mAgent->GetNode(), first));
    mAgent->GetNode()->AddObjData(instance, Symbol());
    mpObject->_UpdateLightProbe(mpScene);
    EXPECT_EQ(mpObject->mpLightEnvNode.get(), instance->GetNode(Symbol("Head")));

    ASSERT_TRUE(instance->Initialize(mAgent.get(), mAgent->GetNode(), second));  // the old nodes are freed
    EXPECT_EQ(mpObject->mpLightEnvNode.get(), nullptr);
    mpObject->_UpdateLightProbe(mpScene);
    EXPECT_EQ(mpObject->mpLightEnvNode.get(), instance->GetNode(Symbol("Head")));

    delete static_cast<SkeletonInstance*>(mAgent->GetNode()->RemoveObjDataBlind(
        Symbol(), MetaClassDescription_Typed<SkeletonInstance>::GetMetaClassDescription()));
    mpObject->_UpdateLightProbe(mpScene);
    EXPECT_EQ(mpObject->mpLightEnvNode.get(), nullptr);
    EXPECT_TRUE(mpObject->mbLightEnvOnAgentNode);
}

// The scene's objects culled together: every mask bit as the object's own test of that view answers, views
// without frustum culling and objects without culling untested, by the plain code and the eight-lane code
// where the processor has it; a mask is read on its own frame only.
TEST_F(MeshDraw, CullingTogetherMatchesEachObjectsOwnTestAndExpiresWithItsFrame) {
    Camera cameras[3] = {mCamera, mCamera, mCamera};
    cameras[1].LookAt(Vector3(0, 0, 0), Vector3(1, 0, 0));
    cameras[2].LookAt(Vector3(0, 0, 0), Vector3(0.6f, 0, -0.8f));
    LinearHeap heap(0x80000);
    std::vector<std::unique_ptr<RenderObject_Mesh>> objects;
    uint32_t seed = 7;
    auto next = [&seed] { return float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
    for (int i = 0; i < 300; ++i) {
        auto& object = objects.emplace_back(new RenderObject_Mesh(nullptr));
        object->mBoundingSphere = Sphere(Vector3(0, 0.5f, 0), 1.0f);
        // Boxes off the sphere centre, some poking out of it, every 17th empty.
        const Vector3 shift(next() - 0.5f, next() - 0.5f, next() - 0.5f);
        object->mBoundingBox = i % 17 == 0 ? BoundingBox(Vector3(1, 1, 1), Vector3(-1, -1, -1))
                                           : BoundingBox(Vector3(-0.5f, 0, -0.5f) + shift, Vector3(0.5f, 1, 0.5f) + shift);
        object->mCombinedScale = Vector3(1.0f + next(), 1.0f, 0.5f + 3.0f * next());
        object->mMaxCombinedScale = std::fmax(object->mCombinedScale.x, object->mCombinedScale.z);
        object->mbCulling = i % 10 != 0;
        Quaternion rotation;
        rotation.SetEuler(0.0f, next() * 6.28f, 0.0f);
        MatrixTransformation(object->mWorldMatrix, rotation,
                             Vector3((next() - 0.5f) * 60, (next() - 0.5f) * 4, (next() - 0.5f) * 60));
    }
    WidthsRun ran("culling lanes");
    struct WidestAgain {
        ~WidestAgain() { MeshCullingFrame::LimitLanes(8); }
    } widestAgain;
    for (int lanes : {1, 8}) {
        MeshCullingFrame::LimitLanes(lanes);
        if (MeshCullingFrame::LanesInUse() != lanes) {
            ran.Lacked(std::to_string(lanes), "processor lacks AVX2");
            continue;
        }
        ran.Ran(lanes == 1 ? "plain" : std::to_string(lanes));
        SCOPED_TRACE(testing::Message() << lanes << " lanes");
        MeshCullingFrame frame(heap, 300, 77);
        for (Camera& camera : cameras) EXPECT_GE(frame.AddView(&camera, &camera, true), 0);
        const int untestedView = frame.AddView(&mTargets, &mCamera, false);
        EXPECT_EQ(frame.AddView(&cameras[1], &cameras[1], true), 1)
            << "a view already present keeps its slot";
        for (int i = 0; i < 150; ++i) ASSERT_EQ(frame.Add(*objects[i], objects[i]->mWorldMatrix), i);
        // The second half gathered at once, as the scene's culling does; a full frame takes no more.
        std::vector<RenderObject_Mesh*> rest;
        std::vector<MeshCullingFrame::FrameStart> starts;
        for (int i = 150; i < 300; ++i) {
            rest.push_back(objects[i].get());
            starts.push_back({objects[i]->mWorldMatrix, objects[i]->mWorldTransform, nullptr});
        }
        ASSERT_EQ(frame.AddAll(rest.data(), starts.data(), 150), 150);
        EXPECT_EQ(frame.AddAll(rest.data(), starts.data(), 1), 0);
        EXPECT_EQ(frame.GetCount(), 300);
        frame.Cull();
        int seen = 0, hidden = 0;
        for (int i = 0; i < 300; ++i) {
            RenderObject_Mesh& object = *objects[i];
            EXPECT_EQ(object.mpCullingFrame, &frame);
            EXPECT_EQ(object.mCullingIndex, i);
            Sphere sphere;
            BoundingBox box;
            object._GetCullingVolume(object.mWorldMatrix, sphere, box);
            for (int v = 0; v < 3; ++v) {
                FrustumBase<6> planes;
                const bool own = !object.mbCulling ||
                                 object._CullView(cameras[v], object.mWorldMatrix, sphere, box, planes);
                EXPECT_EQ((frame.GetVisibleMask(i) >> v & 1u) != 0, own) << i << " view " << v;
                EXPECT_EQ((frame.GetTestedMask(i) >> v & 1u) != 0, object.mbCulling) << i;
                (own ? seen : hidden)++;
            }
            EXPECT_NE(frame.GetVisibleMask(i) >> untestedView & 1u, 0u);
            EXPECT_EQ(frame.GetTestedMask(i) >> untestedView & 1u, 0u);
        }
        EXPECT_GT(seen, 100);
        EXPECT_GT(hidden, 300);
    }
    ran.Print();

    // Gathered in front of the camera on one frame, drawn behind it on the next: the object tests again.
    MakeMesh();
    Place(Vector3(0, 0, 5));
    BeginFrame();
    MeshCullingFrame stale(heap, 1, mFrameIndex);
    stale.AddView(&mCamera, &mCamera, true);
    const MeshCullingFrame::FrameStart start{mpObject->mWorldMatrix, mpObject->mWorldTransform, nullptr};
    stale.Add(*mpObject, start.mCulling, &start);
    stale.Cull();
    ASSERT_NE(stale.GetVisibleMask(0) & 1u, 0u);
    Place(Vector3(0, 0, -5));
    BeginFrame();
    View(mCamera);
    Draw();
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(mpObject->mpCullingFrame, nullptr);
}

TEST_F(MeshDraw, AttachedToABorrowedSkeletonFollowsTheLendersBone) {
    MakeMesh();
    // "Body" draws with the skeleton of "Rig"; the crate hangs one unit below Body's node, whose name the rig's
    // bone shares. Rig stands at x = 10 with that bone 2 units along x; Body stands at z = 5.
    Ptr<Agent> body = mpScene->CreateAgent("Body", Cached("body_kind.prop"));
    Ptr<Agent> rig = mpScene->CreateAgent("Rig", Cached("rig_kind.prop"));
    rig->GetNode()->mLocalXform.mTrans = Vector3(10, 0, 0);
    rig->GetNode()->Invalidate();
    body->GetNode()->mLocalXform.mTrans = Vector3(0, 0, 5);
    body->GetNode()->Invalidate();
    Handle<Skeleton> skeleton = testsupport::CacheSkeleton("rig.skl", {{"Body", -1, {2, 0, 0}}});
    auto* bones = new SkeletonInstance();
    ASSERT_TRUE(bones->Initialize(rig.get(), rig->GetNode(), skeleton));
    bones->UpdateAnimation(false, true);
    rig->GetNode()->AddObjData(bones, Symbol());
    auto* bodyMesh = new RenderObject_Mesh(Ptr<Scene>(mpScene));
    bodyMesh->mSharedSkeletonAgentName = Symbol("Rig");
    body->GetNode()->AddObjData(bodyMesh, Symbol());
    mAgent->GetNode()->mLocalXform.mTrans = Vector3(0, 1, 0);
    mAgent->GetNode()->AttachTo(body->GetNode(), false);

    DrawOnce();
    const Vector3 position = mpObject->mWorldTransform.mTrans;
    EXPECT_NEAR(position.x, 2.0f, 1e-4f);
    EXPECT_NEAR(position.y, 1.0f, 1e-4f);
    EXPECT_NEAR(position.z, 5.0f, 1e-4f);
    EXPECT_EQ(mpObject->mTransformChangeCount, 1) << "held open: refreshed again next frame";

    mAgent->GetNode()->UnAttach(false);
    body->GetNode()->RemoveObjDataBlind(Symbol(), MetaClassDescription_Typed<RenderObject_Mesh>::GetMetaClassDescription());
    delete bodyMesh;
    rig->GetNode()->RemoveObjDataBlind(Symbol(), MetaClassDescription_Typed<SkeletonInstance>::GetMetaClassDescription());
    delete bones;
}

TEST_F(MeshDraw, StreamingRenewsOnlyForEnoughChangeAndLevelsFollowTheAreaRatio) {
    const struct {
        float mArea;
        float mDistance;  // camera to the sphere's surface; the last decision was at 10
        int mRequests;
        float mLevel;
    } cases[] = {
        {1.0f, 10.3f, 0, 0.0f},        // 0.3 farther: kept
        {1.0f, 9.9995f, 0, 0.0f},      // less than 0.001 nearer: kept
        {1.0f, 9.998f, 1, 7.0003f},    // nearer by 0.002: renewed
        {1.0f, 10.0f, 0, 0.0f},        // (back at 10 for the next row)
        {1.0f, 10.5f, 1, 6.9307f},     // 0.5 farther: renewed
        {0.0f, 10.0f, 1, 1024.0f},     // no area: the whole chain
    };
    bool made = false;
    float area = -1.0f;
    for (const auto& c : cases) {
        if (!made || c.mArea != area) {
            if (made) mpObject->mhMesh = Handle<D3DMesh>();
            MakeMesh(c.mArea, c.mArea == 0.0f ? "flat" : "crate");
            made = true;
            area = c.mArea;
        }
        Place(Vector3(0, 0, c.mDistance + 1.0f));
        BeginFrame();
        mpObject->_UpdateCachedTransform(mAgent->GetWorldTransform());
        mpObject->mTransformChangeCount = 2;
        mpObject->_UpdateCachedTransform(mAgent->GetWorldTransform());
        mpObject->ClearRenderDirty();
        if (c.mArea == 0.0f) mpObject->mTextureStreamingDistance = 0.0f;
        else if (c.mDistance != 10.0f) mpObject->mTextureStreamingDistance = 10.0f;
        mpObject->_UpdateTextureStreaming(*mpList, true, &mCamera);
        ApplyStreaming();
        ASSERT_EQ(int(gStreamed.size()), c.mRequests) << c.mDistance;
        if (c.mRequests == 0) continue;
        EXPECT_EQ(gStreamed[0].first, 1);
        EXPECT_NEAR(gStreamed[0].second, c.mLevel, 2e-3f) << c.mDistance;
        EXPECT_NEAR(mpObject->mTextureStreamingDistance, c.mDistance, 1e-4f);
    }
}

TEST_F(MeshDraw, CulledObjectStillRequestsItsTexturesAtPriorityZero) {
    MakeMesh(1.0f);
    Place(Vector3(0, 0, -20));
    DrawOnce();
    EXPECT_TRUE(gSeen.empty());
    ApplyStreaming();
    ASSERT_EQ(gStreamed.size(), 1u);
    EXPECT_EQ(gStreamed[0].first, 0);
    mpObject->SetRenderDirty(0x4);
    BeginFrame();
    View(mCamera, 1);  // no camera of kind 0: no streaming
    Draw();
    ApplyStreaming();
    EXPECT_TRUE(gStreamed.empty());
}

TEST_F(MeshDraw, MotionBlurWaitsFortyDecisionsAfterEveryCameraChange) {
    MakeMesh();
    Place(Vector3(0, 0, 5));
    mCamera.SetFXMotionBlurActive(true);
    Camera other(mCamera);
    auto run = [&](Camera& camera) {
        int out = 0;
        for (int frame = 0; frame < 41; ++frame) {
            BeginFrame();
            View(camera, 0, {eRenderPass_Velocity});
            Draw();
            camera.FinishFrame();
            if (gSeenMotionBlur) break;
            ++out;
        }
        return out;
    };
    EXPECT_EQ(run(mCamera), 40);
    EXPECT_EQ(run(mCamera), 0);
    EXPECT_EQ(run(other), 40);
    // A camera that moved past its threshold resets the wait too.
    other.SetFXMotionBlurMovementThresholdActive(true);
    other.SetFXMotionBlurMovementThreshold(0.5f);
    other.FinishFrame();
    other.SetWorldPosition(Vector3(0, 0, -1));
    EXPECT_EQ(run(other), 40);
}

TEST_F(MeshDraw, OneMoveRefreshesTheCachedTransformTwice) {
    MakeMesh();
    Place(Vector3(1, 2, 3));
    const Matrix4 old = mpObject->mWorldMatrix;
    mpObject->ClearRenderDirty();
    const Transform world = mAgent->GetWorldTransform();
    ASSERT_EQ(mpObject->mTransformChangeCount, 2);

    mpObject->_UpdateCachedTransform(world);
    EXPECT_EQ(std::memcmp(&mpObject->mPrevWorldMatrix, &old, sizeof(Matrix4)), 0);
    EXPECT_FLOAT_EQ(mpObject->mWorldMatrix.m[3][2], 3.0f);
    EXPECT_FLOAT_EQ(mpObject->mInverseWorldMatrix.m[3][2], -3.0f);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x1u);

    mpObject->ClearRenderDirty();
    mpObject->_UpdateCachedTransform(world);
    EXPECT_EQ(std::memcmp(&mpObject->mPrevWorldMatrix, &mpObject->mWorldMatrix, sizeof(Matrix4)), 0);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x1u);

    mpObject->ClearRenderDirty();
    mpObject->_UpdateCachedTransform(world);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0u) << "the third frame writes no object buffer";
}

TEST_F(MeshDraw, QualityChangeRaisesEveryBitAndClearsTheLightSelections) {
    MakeMesh();
    Place(Vector3(0, 0, 5));
    DrawOnce();
    LightInstance light{Ptr<Agent>()};
    LightGroupInstance* instance = mpObject->mLightGroupInstances.Push_Back();
    instance->mGroupName = Symbol("nowhere");
    TriangleSetInstance& set = mpObject->mMeshInstanceList[0].mLODs[0].mTriangleSets[0];
    auto frameWith = [&](int quality) {
        instance->mpShadowLight = &light;
        instance->mbDirty = false;
        set.mDirtyFlags = 0;
        mpObject->ClearRenderDirty();
        mpObject->mRenderQuality = quality;
        DrawOnce();
    };
    DrawOnce();  // the move's second refresh
    frameWith(int(RenderConfiguration::GetQuality()));
    EXPECT_EQ(instance->mpShadowLight, &light);
    EXPECT_EQ(set.mDirtyFlags & 0x3abu, 0u);
    frameWith(int(RenderConfiguration::GetQuality()) + 1);
    EXPECT_EQ(instance->mpShadowLight, nullptr);
    // 1023 reached the batch, less 0x40 (acted on at once) and 0x4 and 0x10 (acted on by the batch).
    EXPECT_EQ(set.mDirtyFlags & 0x3abu, 0x3abu);
    EXPECT_EQ(mpObject->mRenderQuality, int(RenderConfiguration::GetQuality()));
}

TEST_F(MeshDraw, FogOverrideMakesAViewSceneGroupOnlyWhenItDiffers) {
    MakeMesh();
    Place(Vector3(0, 0, 5));
    mpScene->mbFogEnabled = true;
    mpScene->mFogStartDistance = 10.0f;
    mpScene->mFogEndDistance = 40.0f;
    mpObject->mbFogOverride = true;
    mpObject->mbFogEnabled = true;
    mpObject->mFogMinDistance = 10.0f;
    mpObject->mFogMaxDistance = 40.0f;
    DrawOnce();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_EQ(ViewGroup(gSeen[0], eEffectParameter_BufferScene), nullptr);

    mpObject->mFogMinDistance = 2.0f;
    mpObject->mFogColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    DrawOnce();
    ASSERT_EQ(gSeen.size(), 1u);
    EXPECT_NE(gSeen[0].mFeatures & 0x40, 0u) << "the object's own near distance decides";
    ZqEffectParameterGroup* group = ViewGroup(gSeen[0], eEffectParameter_BufferScene);
    ASSERT_NE(group, nullptr);
    ZqEffectParameter_BufferScene expected;
    ZqEffectSceneParams params = mpFrameScene->mParams;
    params.mFogColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
    params.mFogStart = 2.0f;
    params.mFogEnd = 40.0f;
    ZqEffectSceneUtil::SetParameters(expected, params);
    const auto& data =
        *static_cast<ZqEffectParameter_BufferScene*>(group->GetParameterBufferData(eEffectParameter_BufferScene));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(data.sFogColor[i], expected.sFogColor[i]) << i;
    for (int i = 0; i < 2; ++i) EXPECT_FLOAT_EQ(data.sFogParams[i], expected.sFogParams[i]) << i;
    EXPECT_NE(expected.sFogParams[0], 0.0f);
}

TEST_F(MeshDraw, CameraFacingOutsideItsTypesUsesTheIdentity) {
    MakeMesh();
    Place(Vector3(0, 0, 5));
    mpObject->SetGlobalScale(2.0f);
    mCamera.LookAt(Vector3(0, 0, 0), Vector3(1, 0, 1));
    mpObject->mbCameraFacing = true;
    mpObject->mCamFacingType.mCameraFacingType = 3;
    DrawOnce();
    ASSERT_EQ(gSeen.size(), 1u);
    ZqEffectParameterGroup* group = ViewGroup(gSeen[0], eEffectParameter_BufferObject);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetParameterBufferData(eEffectParameter_BufferObject), nullptr);
    const auto& data =
        *static_cast<ZqEffectParameter_BufferObject*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
    Matrix4 world;
    MatrixTransformation(world, Vector3(2, 2, 2), Vector3(0, 0, 5));
    ZqEffectParameter_BufferObject expected;
    ZqEffectObjectUtil::SetParameters(expected, world, ZqEffectObjectParams());
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(data.sWorldMatrix[i], expected.sWorldMatrix[i]) << i;
}

TEST_F(MeshDraw, ViewsPastThirtyTwoAreSkippedWithOneLine) {
    MakeMesh();
    Place(Vector3(0, 0, 5));
    meshtest::ConsoleCapture console;
    BeginFrame();
    std::vector<RenderSceneView*> views;
    for (int i = 0; i < 33; ++i) views.push_back(View(mCamera));
    Draw();
    EXPECT_EQ(gSeen.size(), 32u);
    for (const SeenView& seen : gSeen) EXPECT_NE(seen.mpView, views.back());
    EXPECT_EQ(Pushes(views.back()), 0);
    EXPECT_GT(Pushes(views.front()), 0);
    int lines = 0;
    for (const std::string& line : console.Lines()) lines += line.find("views past") != std::string::npos;
    EXPECT_EQ(lines, 1);
}

TEST(MeshDebugRenderType, FromStringTakesTheStoredSpellingOnly) {
    EnumMeshDebugRenderType value;
    String stored("eMeshRender_Wirefame"), other("eMeshRender_Wireframe");
    EXPECT_EQ(PerformMetaOperation(&value, eMetaOpFromString, &Meta::MetaOperation_FromString, &stored), eMetaOpResultSuccess);
    EXPECT_EQ(value.mVal, 2);
    value.mVal = 1;
    EXPECT_NE(PerformMetaOperation(&value, eMetaOpFromString, &Meta::MetaOperation_FromString, &other), eMetaOpResultSuccess);
    EXPECT_EQ(value.mVal, 1);
}
