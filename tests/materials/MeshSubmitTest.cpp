// Triangle-set submission of the mesh object, recorded without GL: the game's shader package is loaded into
// the effect cache (its programs marked built, so lookups resolve without jobs), batches of a test-made mesh
// are submitted into views with chosen passes, and the pushed render instances are read back per pass.
#include <functional>
#include <string>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../scene/SceneTestSupport.h"
#include "MeshTestSupport.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqGFXResource.h"
#include "render/ZqTexture.h"
#include "render/ZqMeshVertexFormat.h"
#include "render/ZqRenderInst.h"
#include "stream/DataStreamFactory.h"

namespace {

using I = ZqMaterialInstance;
using M = RenderObject_Mesh;

// One pushed render instance: its pass, the effect type of its program and the instance.
struct Pushed {
    int mPass;
    int mType;
    ZqRenderInst* mpInst;
};

class MeshSubmit : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        ZqRenderStateBlock::Initialize();
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        ZqGFXResourceUtil::Initialize();
        ZqEffectParameterCache::Initialize();
        mPackage = testsupport::GamePackageBytes();
        ZqEffectCacheContext& cache = *ZqEffectCacheInternal::GetContext();
        ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
            cache, DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack"));
        // Built programs resolve without creation jobs: nothing here draws.
        while (ZqEffectCacheProgram* p = cache.mPrograms[eProgramStatus_NotBuilt].mpHead)
            ZqEffectCacheInternal::SetProgramStatus(cache, *p, eProgramStatus_Built);

        mpScene = MakeScene("Room");
        mAgent = mpScene->CreateAgent("Statue", Cached("statue_kind.prop"));
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mAgent);
        mpObject->mhMesh = Mesh("cube", 2);
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
        ASSERT_EQ(mpObject->mMaterialInstances.size(), 1u);
        ASSERT_EQ(Record().mLODs[0].mTriangleSets.GetSize(), 2);
        for (int b = 0; b < 2; ++b)
            for (int slot = 0; slot < TriangleSetInstance::kEffectCount; ++slot) {
                const int type = ZqMaterialUtil::GetPassDesc(ZqMaterialPassType(slot)).mEffectType;
                Record().mLODs[0].mTriangleSets[b].mEffects[slot] = ZqEffectCache::GetRef(ZqEffectType(type), {}, 0, eEffectQuality_Low);
            }
        Material().mFlags = I::eFlag_Visible;
        Material().mEffectiveBlendMode = eBlendMode_Normal;
        mpObject->mbRenderToonOutline = false;
    }
    void TearDown() override {
        mpFrame.reset();
        mpList.reset();
        delete mpObject;
        mAgent = nullptr;
        ZqEffectParameterCache::Shutdown();
        ZqGFXResourceUtil::Shutdown();
        ZqEffectCache::Shutdown();
        SceneFixture::TearDown();
        ZqMeshUtil::Shutdown();
    }

    // A mesh of one LOD whose batches share one material; batch i sits at x = 5 (i even) or -5 (i odd).
    // Batch 0 has a light map (scale 2, 4, offset 0.25, 0.5, intensity 3); texture-coordinate transform 1 is
    // scale 3, 1, offset 0, 0.5.
    Handle<D3DMesh> Mesh(const char* name, int batches) {
        Handle<PropertySet> material = Cached("cube_material");
        {
            PropertySet& set = *material.GetObject();
            ZqMaterialData value;
            value.mMaterialName = Symbol("cube_material");
            set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);
            ZqMaterialData& installed = *ZqMaterialUtil::GetLocalData(set);
            installed.mpPropertySet = &set;
            ZqMaterialInternal::UpdateMaterialDataPropertyIndices(installed);
            installed.mhRuntimeProperties = Cached("cube_material.runtime");
        }
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        mesh->mName = String(name) + ".d3dmesh";
        ZqMeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol(name);
        d.mBoundingBox = BoundingBox(Vector3(-6, -1, -1), Vector3(6, 1, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 0, 0), 6.0f);
        ZqMeshMaterial* m = d.mMaterials.Push_Back();
        m->mhMaterial = material;
        m->mBaseMaterialName = Symbol("cube_material");
        {
            const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
            auto* texture = static_cast<ZqTexture*>(textureType->New());
            texture->mWidth = texture->mHeight = texture->mNumMipLevels = 1;
            texture->mUVScale = Vector2(2.0f, 4.0f);
            texture->mUVOffset = Vector2(0.25f, 0.5f);
            texture->mHDRLightmapScale = 3.0f;
            ZqMeshTexture* t = d.mTextures.Push_Back();
            t->mTextureType = 0;
            t->mhTexture = Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Symbol("cube_lightmap.d3dtx"), ResourceAddress::kCache), texture, textureType));
        }
        d.mTexCoordTransforms[1].mScale = Vector2(3.0f, 1.0f);
        d.mTexCoordTransforms[1].mOffset = Vector2(0.0f, 0.5f);
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        for (int i = 0; i < batches; ++i) {
            ZqMeshBatch* batch = lod->mBatches.Push_Back();
            batch->mMaterialIndex = 0;
            batch->mNumPrimitives = 12;
            batch->mMaxVertIndex = 23;
            batch->mBoundingSphere = Sphere(Vector3(i % 2 == 0 ? 5.0f : -5.0f, 0, 0), 1.0f);
            if (i == 0) batch->mTextureIndices.mIndex[0] = 0;
        }
        mesh->InitializePropertySet();
        return Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol((std::string(name) + ".d3dmesh").c_str()), ResourceAddress::kCache), mesh, type));
    }
    MeshInstance& Record() { return mpObject->mMeshInstanceList[0]; }
    ZqMeshData& Data() { return Record().mhD3DMesh.GetObject()->mMeshData; }
    I& Material() { return mpObject->mMaterialInstances[0]; }

    // A new frame holding `count` views with the given passes (all of `kind`), their contexts at depth 3.
    void NewViews(int count, std::initializer_list<int> passes, int kind = 0) {
        mpFrame.reset();
        mpList = std::make_unique<RenderFrameUpdateList>(mFrameHeap, 3);
        mpFrame = std::make_unique<RenderFrame>(mFrameHeap, 3, *mpList);
        mViews.assign(size_t(count), M::SceneViewContext());
        for (int v = 0; v < count; ++v) {
            RenderViewParams params;
            params.mpCamera = &mCamera;
            RenderSceneView* view = mpFrame->PushView(*mpFrame->AllocateEmptyScene(), params);
            view->mSceneViewKind = kind;
            for (int pass : passes) {
                RenderPassParams p;
                p.mPass = ZqRenderPass(pass);
                p.mbRenderToDevice = true;
                view->PushPass(p, mTargets);
            }
            mViews[size_t(v)].mpView = view;
            mViews[size_t(v)].mDepth = 3.0f;
        }
    }
    bool Submit(int batch, const M::FrameContext& frame = M::FrameContext(), int viewCount = -1) {
        RenderParameters params;
        params.mpFrame = mpFrame.get();
        params.mFrameIndex = 3;
        MeshLODInstance& lod = Record().mLODs[0];
        return mpObject->_RenderTriangleSetInstance(params, "", Record(), lod, Data().mLODs[0].mBatches[batch],
                                                    lod.mTriangleSets[batch], frame, M::FrameInstanceContext(), nullptr,
                                                    mViews.data(), viewCount < 0 ? int(mViews.size()) : viewCount,
                                                    nullptr, batch + 2);
    }
    // Every push of a view, pass by pass, each pass oldest first.
    std::vector<Pushed> Pushes(int v = 0) const {
        std::vector<Pushed> out;
        for (int pass = 0; pass < eRenderPass_TableCount; ++pass) {
            const RenderViewPass* p = mViews[size_t(v)].mpView->GetScenePass(ZqRenderPass(pass));
            if (p == nullptr) continue;
            const size_t at = out.size();
            for (ZqRenderInst* i = p->mRenderInsts.GetHead(); i != nullptr; i = i->mpNext) {
                const int type = i->mEffectRef ? int(i->mEffectRef.mpProgram->mpBucket->mEffectType) : -1;
                out.insert(out.begin() + long(at), Pushed{pass, type, i});
            }
        }
        return out;
    }
    static uint32_t State(const ZqRenderInst* inst, int state) { return inst->mRenderState.InternalGetRenderState(state); }

    Scene* mpScene = nullptr;
    Ptr<Agent> mAgent;
    RenderObject_Mesh* mpObject = nullptr;
    std::vector<uint8_t> mPackage;
    LinearHeap mFrameHeap{1 << 20};
    std::unique_ptr<RenderFrameUpdateList> mpList;
    std::unique_ptr<RenderFrame> mpFrame;
    ZqRenderTargetContext mTargets{mFrameHeap};
    Camera mCamera;
    std::vector<M::SceneViewContext> mViews;
};

enum KeyKind { eKey_Opaque, eKey_GBuffer, eKey_Depth, eKey_Alpha0, eKey_AlphaBatch, eKey_Outline };

struct Expect {
    int mPass;
    int mType;
    KeyKind mKey;
    std::vector<std::pair<int, uint32_t>> mStates;
};

struct SubmitCase {
    const char* mpName;
    int mBlend;
    std::function<void(RenderObject_Mesh&, I&, M::FrameContext&)> mSetup;
    std::initializer_list<int> mPasses;
    int mViewKind;
    std::vector<Expect> mExpected;
};

// What each combination of blend mode, object and material settings and view passes pushes: passes, effect
// types (0 Mesh, 5 PreZ, 8 ShadowMap, 9 GBuffer), sort-key kinds and the states that matter.
TEST_F(MeshSubmit, BlendModesFlagsAndViewPassesChooseThePushes) {
    using S = std::vector<std::pair<int, uint32_t>>;
    auto none = [](RenderObject_Mesh&, I&, M::FrameContext&) {};
    const SubmitCase cases[] = {
        {"opaque deferred", eBlendMode_Normal, none, {0, 4}, 0,
         {{0, 9, eKey_GBuffer, S{{18, 1}, {21, 2}, {23, 0}, {25, 0x3f}, {2, 1}}},
          {4, 0, eKey_Opaque, S{{3, 2}, {6, 0}, {2, 0}}}}},
        {"opaque deferred, linear depth without brush: PreZ", eBlendMode_Normal,
         [](RenderObject_Mesh&, I&, M::FrameContext& f) { f.mbLinearDepthFeature = true; }, {0, 4}, 0,
         {{0, 5, eKey_GBuffer, S{{2, 1}}}, {4, 0, eKey_Opaque, S{{3, 2}}}}},
        {"alpha test deferred: no alpha test in the main draw", eBlendMode_AlphaTest,
         [](RenderObject_Mesh&, I& m, M::FrameContext&) { m.mAlphaRef = 0.5f; }, {0, 4}, 0,
         {{0, 9, eKey_GBuffer, S{{8, 127}}}, {4, 0, eKey_Opaque, S{{3, 2}, {6, 0}, {8, 127}}}}},
        {"after post effects", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mbRenderAfterPostEffects = true; }, {0, 4, 6}, 0,
         {{6, 0, eKey_Opaque, S{{2, 1}, {3, 3}}}}},
        {"3D alpha without alpha depth write", eBlendMode_Alpha,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mbZ3DAlpha = true; }, {5}, 0,
         {{5, 5, eKey_Alpha0, S{{2, 1}}}, {5, 0, eKey_AlphaBatch, S{{2, 0}, {9, 1}, {13, 7}}}}},
        {"mask write Set on a forward batch", eBlendMode_Alpha,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mMaskWrite = 2; }, {0, 5}, 0,
         {{0, 5, eKey_Depth, S{{2, 0}, {18, 1}, {22, 7}, {21, 2}, {23, 0x40}, {25, 0x40}}},
          {5, 0, eKey_AlphaBatch, S{{18, 0}}}}},
        {"mask write Set on a deferred batch marks the G-buffer", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mMaskWrite = 2; }, {0, 4}, 0,
         {{0, 9, eKey_GBuffer, S{{23, 0x40}, {25, 0x7f}}}, {4, 0, eKey_Opaque, S{}}}},
        {"mask test Set", eBlendMode_Alpha,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mMaskTest = 2; }, {5}, 0,
         {{5, 0, eKey_AlphaBatch, S{{18, 1}, {22, 2}, {24, 0x40}, {23, 0x40}}}}},
        {"forward opaque at render quality 1 marks the shadow bits", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mZFunc.mZTestType = 7; }, {4}, 0,
         {{4, 0, eKey_Opaque, S{{2, 1}, {3, 6}, {18, 1}, {21, 2}, {25, 0x3f}}}}},
        {"without colour write the main draw writes depth only", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mbColorWrite = false; }, {4}, 0,
         {{4, 0, eKey_Opaque, S{{13, 0}, {2, 1}}}}},
        {"toon outline after the main draw", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mbRenderToonOutline = true; }, {4}, 0,
         {{4, 0, eKey_Opaque, S{{4, 1}}}, {4, 11, eKey_Outline, S{{2, 1}}}}},
        {"shadow caster", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I& m, M::FrameContext&) {
             o.mbCastShadows = true;
             m.mFlags |= I::eFlag_CastShadows;
         },
         {11}, 1, {{11, 8, eKey_Depth, S{{5, 0}}}}},
        {"shadow view without the object's cast flag", eBlendMode_Normal,
         [](RenderObject_Mesh&, I& m, M::FrameContext&) { m.mFlags |= I::eFlag_CastShadows; }, {11}, 1, {}},
        {"shadow view without the material's cast flag", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I&, M::FrameContext&) { o.mbCastShadows = true; }, {11}, 1, {}},
        {"shadow view without a shadow-map effect", eBlendMode_Normal,
         [](RenderObject_Mesh& o, I& m, M::FrameContext&) {
             o.mbCastShadows = true;
             m.mFlags |= I::eFlag_CastShadows;
             o.mMeshInstanceList[0].mLODs[0].mTriangleSets[0].mEffects[eMaterialPass_ShadowMap] = ZqEffectCacheRef();
         },
         {11}, 1, {}},
    };
    for (const SubmitCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Reset what the rows change.
        RenderObject_Mesh& o = *mpObject;
        o.mbRenderAfterPostEffects = o.mbZ3DAlpha = o.mbCastShadows = o.mbRenderToonOutline = false;
        o.mbColorWrite = true;
        o.mMaskWrite = o.mMaskTest = 1;
        o.mZFunc.mZTestType = 4;
        o.mRenderQuality = 1;
        Material().mFlags = I::eFlag_Visible;
        Material().mEffectiveBlendMode = c.mBlend;
        Material().mAlphaRef = -1.0f;
        TriangleSetInstance& set = Record().mLODs[0].mTriangleSets[0];
        set.mEffects[eMaterialPass_ShadowMap] = ZqEffectCache::GetRef(eEffectType_SceneShadowMap, {}, 0, eEffectQuality_Low);
        M::FrameContext frame;
        c.mSetup(o, Material(), frame);
        set.mDirtyFlags = TriangleSetInstance::kAllDirty;
        NewViews(1, c.mPasses, c.mViewKind);
        EXPECT_TRUE(Submit(0, frame));
        EXPECT_EQ(set.mDirtyFlags & 0x16u, 0x2u);  // 0x4 and 0x10 cleared, 0x2 kept

        const std::vector<Pushed> pushes = Pushes();
        ASSERT_EQ(pushes.size(), c.mExpected.size());
        for (size_t i = 0; i < pushes.size(); ++i) {
            const Expect& e = c.mExpected[i];
            const ZqRenderInst* inst = pushes[i].mpInst;
            SCOPED_TRACE(i);
            EXPECT_EQ(pushes[i].mPass, e.mPass);
            ASSERT_EQ(pushes[i].mType, e.mType);
            const int mode = c.mBlend == eBlendMode_Alpha ? 2 : c.mBlend == eBlendMode_AlphaTest ? 1 : 0;
            uint64_t key = 0;
            switch (e.mKey) {
                case eKey_Opaque:
                    key = ZqRenderInst::GetOpaqueSortKey(ZqTransparencyMode(mode), 0, inst->mEffectRef, inst->mpVertexState);
                    break;
                case eKey_GBuffer:
                    key = ZqRenderInst::GetGBufferSortyKey(false, 0, o.mMaskWrite != 1, 3.0f, inst->mEffectRef);
                    break;
                case eKey_Depth: key = ZqRenderInst::GetDepthSortKey(3.0f); break;
                case eKey_Alpha0: key = ZqRenderInst::GetAlphaSortKey(ZqTransparencyMode(mode), 0, 0, 3.0f); break;
                case eKey_AlphaBatch: key = ZqRenderInst::GetAlphaSortKey(ZqTransparencyMode(mode), 0, 2, 3.0f); break;
                case eKey_Outline:
                    key = ZqRenderInst::GetOpaqueSortKey(eTransparencyMode_Opaque, -32768, inst->mEffectRef,
                                                         inst->mpVertexState);
                    break;
            }
            EXPECT_EQ(inst->GetSortKey(), key);
            for (const auto& [state, value] : e.mStates) EXPECT_EQ(State(inst, state), value) << "state " << state;
            EXPECT_EQ(inst->mPrimitiveCount, 12u);
            // Deferred main draws never ask for the alpha test.
            if (e.mPass == 4 && c.mPasses.size() == 2) {
                EXPECT_FALSE(inst->mEffectRef.mpProgram->mDynamicFeatures.Test(eEffectFeature_ALPHA_TEST));
            }
        }
    }
}

// The alpha-test reference becomes a state value: clamped to 255 from 1 on; a negative material reference
// takes the object's sorted reference.
TEST_F(MeshSubmit, AlphaReferenceReachesTheRenderState) {
    const struct {
        float mMaterial;
        float mSorted;
        uint32_t mState;
    } cases[] = {{0.5f, 0.0f, 127}, {1.2f, 0.0f, 255}, {-1.0f, 0.25f, 63}, {-0.5f, -2.0f, 0}};
    Material().mEffectiveBlendMode = eBlendMode_AlphaTest;
    for (const auto& c : cases) {
        Material().mAlphaRef = c.mMaterial;
        mpObject->mSortedAlphaRef = c.mSorted;
        Record().mLODs[0].mTriangleSets[0].mDirtyFlags = 0x10;
        NewViews(1, {4});
        ASSERT_TRUE(Submit(0));
        ASSERT_EQ(Pushes().size(), 1u);
        EXPECT_EQ(State(Pushes()[0].mpInst, eRenderState_AlphaRef), c.mState) << c.mMaterial << " / " << c.mSorted;
    }
}

// Batches are culled in the views where the object was tested, one mask bit per view, unless the mesh is
// deformable; views past the 32nd are never drawn.
TEST_F(MeshSubmit, BatchCullingFollowsTheTestedViewsAndDeformableMeshesAreNeverCulled) {
    FrustumBase<6> positiveX;  // x >= 0; the other planes pass everything
    positiveX.mPlanes[0].mNormal = Vector3(1, 0, 0);
    for (bool deformable : {false, true}) {
        SCOPED_TRACE(deformable);
        Data().mFlags = deformable ? ZqMeshData::kFlagDeformable : 0u;
        NewViews(33, {4});
        mViews[2].mbFrustumTested = true;
        mViews[2].mFrustum = positiveX;
        EXPECT_TRUE(Submit(0));  // at x = 5
        EXPECT_TRUE(Submit(1));  // at x = -5
        for (int v = 0; v < 33; ++v) {
            const size_t expected = v == 32 ? 0 : v == 2 && !deformable ? 1 : 2;
            EXPECT_EQ(Pushes(v).size(), expected) << "view " << v;
        }
        // Culled in every view it was tested in: nothing, and false.
        NewViews(1, {4});
        mViews[0].mbFrustumTested = true;
        mViews[0].mFrustum = positiveX;
        EXPECT_EQ(Submit(1), deformable);
        EXPECT_EQ(Pushes().size(), deformable ? 1u : 0u);
    }
}

// Batch parameters are sent every frame (0x2 stays raised) with the light map's transform and intensity, the
// mesh's texture-coordinate transforms and the alpha reference; 0x4 puts the light map in its sampler.
TEST_F(MeshSubmit, BatchParametersCarryTheMapTransformsAndStayRaised) {
    Material().mAlphaRef = 0.3f;
    TriangleSetInstance& set = Record().mLODs[0].mTriangleSets[0];
    set.mDirtyFlags = 0x2 | 0x4;
    NewViews(1, {4});
    ASSERT_TRUE(Submit(0));
    EXPECT_EQ(set.mDirtyFlags, 0x2u);
    ZqEffectBatchParams expected;
    const float lightMap[4] = {2.0f, 4.0f, 0.25f, 0.5f}, identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        expected.mLightmapTransform[i] = lightMap[i];
        expected.mShadowmapTransform[i] = identity[i];
        for (int t = 0; t < 4; ++t) expected.mTexCoordTransform[t][i] = identity[i];
    }
    expected.mTexCoordTransform[1][0] = 3.0f;
    expected.mTexCoordTransform[1][3] = 0.5f;
    expected.mLightmapIntensity = 3.0f;
    expected.mAlphaRef = 0.3f;
    // Identical parameters share one slot of the cache.
    ZqEffectParameterGroup group;
    ZqEffectParameterCacheRef ref = -1;
    ZqEffectParameterCache::Get()->SetBatchParameters(ref, group, *mpList, expected);
    EXPECT_NE(ref, -1);
    EXPECT_EQ(ref, set.mParameterCacheRef);
    ZqEffectParameterCache::Get()->ReleaseBatchReference(ref);
    const int sampler = set.mParameterGroup.GetIndexForParameter(ZqEffectParameterType(eEffectParameter_SamplerDiffuseMap + 1));
    ASSERT_GE(sampler, 0);
    EXPECT_EQ(set.mParameterGroup.GetParameterStorage(sampler), eEffectParameterStorage_Texture);
}

// A batch without a usable material draws nothing.
TEST_F(MeshSubmit, ABatchWithoutAUsableMaterialIsSkipped) {
    NewViews(1, {4});
    Material().mFlags = 0;
    EXPECT_FALSE(Submit(0));
    Material().mFlags = I::eFlag_Visible;
    Data().mLODs[0].mBatches[0].mMaterialIndex = 3;
    EXPECT_FALSE(Submit(0));
    EXPECT_TRUE(Pushes().empty());
}

// A deformed batch (usage 0x1) whose bone palette is past the records and whose mesh has no local-transform
// palettes is skipped, with one console line for the mesh, instead of reading a missing array. Usage 0x2
// alone only refines 0x1: such a batch draws rigid.
TEST_F(MeshSubmit, APaletteBatchWithoutAnyPaletteIsSkippedWithOneLine) {
    meshtest::ConsoleCapture console;
    auto setUsage = [this](uint32_t usage) {
        for (int b = 0; b < 2; ++b) {
            ZqMeshBatch& batch = Data().mLODs[0].mBatches[b];
            batch.mBatchUsage = usage;
            batch.mBonePaletteIndex = 4;
            batch.mLocalTransformIndex = 0;
            ZqMeshUtil::UpdateBatchFeatures(batch);
        }
    };
    NewViews(1, {4});
    RenderParameters params;
    params.mpFrame = mpFrame.get();
    params.mFrameIndex = 3;
    ZqMeshPixelSizeParams pixels;
    setUsage(0x2);
    mpObject->_RenderMeshInstance(params, "", Record(), M::FrameContext(), mViews.data(), 1, nullptr, pixels);
    EXPECT_EQ(Pushes().size(), 2u) << "usage 0x2 alone is no deformed batch";
    EXPECT_TRUE(console.Lines().empty());
    NewViews(1, {4});
    params.mpFrame = mpFrame.get();
    setUsage(0x1);
    mpObject->_RenderMeshInstance(params, "", Record(), M::FrameContext(), mViews.data(), 1, nullptr, pixels);
    EXPECT_TRUE(Pushes().empty());
    EXPECT_EQ(console.Lines().size(), 1u);
    // With a local-transform palette in the mesh the batches draw, each with its palette on the stack.
    ZqMeshLocalTransformEntry entry;
    entry.mTransform.mTrans = Vector3(1, 2, 3);
    Data().mLocalTransformPalettes.Push_Back()->Push_Back(entry);
    Data().mFlags = ZqMeshData::kFlagDeformable;
    mpObject->_RenderMeshInstance(params, "", Record(), M::FrameContext(), mViews.data(), 1, nullptr, pixels);
    const std::vector<Pushed> pushes = Pushes();
    ASSERT_EQ(pushes.size(), 2u);
    const auto* bones = static_cast<const float*>(
        pushes[0].mpInst->mParameters.mpTop->GetParameterBufferData(eEffectParameter_BufferSkinning));
    ASSERT_NE(bones, nullptr);
    // The entry's own transform: its translation in the fourth element of each row.
    EXPECT_FLOAT_EQ(bones[3], 1.0f);
    EXPECT_FLOAT_EQ(bones[7], 2.0f);
    EXPECT_FLOAT_EQ(bones[11], 3.0f);
    EXPECT_EQ(console.Lines().size(), 1u);
}

TEST_F(MeshSubmit, TransparentBatchesWriteDepthByTheAlphaSettings) {
    const struct {
        bool mConstant, m3D, mZWrite, mForce, mZWriteAlpha;
        float mStream;
        bool mExpected;
    } cases[] = {
        {true, true, true, false, false, 1.0f, true},    // exact 1
        {true, true, true, false, false, 0.0f, true},    // exact 0
        {true, true, true, false, false, 0.5f, false},   // in between: the alpha setting
        {false, false, true, true, false, 0.5f, true},   // forced as alpha: depth write
        {false, false, false, true, true, 0.5f, false},  // forced as alpha without depth write
        {false, false, true, false, true, 0.5f, true},   // the alpha depth write
    };
    for (const auto& c : cases) {
        mpObject->mbConstantAlpha = c.mConstant;
        mpObject->mbZ3DAlpha = c.m3D;
        mpObject->mbZWrite = c.mZWrite;
        mpObject->mbForceAsAlpha = c.mForce;
        mpObject->mbZWriteAlpha = c.mZWriteAlpha;
        mpObject->mAlphaMultiply = 1.0f;
        mpObject->mAlphaStreamValue = c.mStream;
        EXPECT_EQ(mpObject->GetZWriteAlpha(), c.mExpected) << &c - cases;
        EXPECT_EQ(mpObject->GetForceAsAlphaPass(), c.mConstant || c.mForce);
    }
}

}  // namespace
