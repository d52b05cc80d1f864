// The mesh object's light-group binding (names, shared instances, lights buffers, shadow questions, dirty
// bits) and its animation (texture-animation keys, the skeleton pose and bounds, bone palettes).
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "../support/SkeletonSupport.h"
#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "animation/PlaybackController.h"
#include "effects/ZqMaterialData.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/D3DMesh.h"
#include "mesh/Light.h"
#include "mesh/LightGroup.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterType.h"
#include "skeleton/SkeletonInstance.h"

namespace {

// A value with a fixed result and contribution.
template <class T>
class Fixed : public AnimatedValueInterface<T> {
public:
    Fixed(const char* texture, int code, T value, float weight = 1.0f) : mValue(value), mWeight(weight) {
        this->mName = Symbol(texture);
        this->mFlags = code << 24;
    }
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* record = static_cast<ComputedValue<T>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0] * mWeight;
    }
    T mValue;
    float mWeight;
};

// A value whose class has no mixer.
struct Unmixable {
    static constexpr char kMetaTypeName[] = "MeshTestUnmixable";
    static void InternalGetMetaClassDescription(MetaClassDescription*) {}
};
class UnmixableValue : public AnimatedValueInterface<Unmixable> {
public:
    UnmixableValue() {
        mName = Symbol("wood.d3dtx");
        mFlags = 18 << 24;
    }
};

class MeshLightsAnimation : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        ZqEffectParameterUtil::Initialize();
        for (float& c : kDefaultContribution) c = 1.0f;
        Meta::MetaCreateAnimMixer_InitializeIntrinsics();
        mSavedPrefs = RenderDevice::mRenderPrefs;
        mpScene = MakeScene("Room");
        mAgent = mpScene->CreateAgent("Statue", Cached("statue_kind.prop"));
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mAgent);
    }
    void TearDown() override {
        delete mpObject;
        mControllers.clear();
        PlaybackController::GarbageCollect();
        mAgent = nullptr;
        SceneFixture::TearDown();
        RenderDevice::mRenderPrefs = mSavedPrefs;
        ZqEffectParameterUtil::Shutdown();
        ZqMeshUtil::Shutdown();
    }

    // A mesh of one LOD whose batches name these materials; a batch with `lightMapped` set has a light map.
    Handle<D3DMesh> DrawMesh(std::initializer_list<std::pair<int, bool>> batches) {
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        mesh->mName = "lit.d3dmesh";
        ZqMeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol("lit");
        d.mBoundingBox = BoundingBox(Vector3(-1, 0, 0), Vector3(1, 2, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 1, 0), 2.0f);
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        for (auto [material, lightMapped] : batches) {
            ZqMeshBatch* batch = lod->mBatches.Push_Back();
            batch->mMaterialIndex = material;
            if (lightMapped) batch->mTextureIndices.mIndex[0] = 0;
        }
        mesh->InitializePropertySet();
        Handle<D3DMesh> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("lit.d3dmesh"), ResourceAddress::kCache), mesh, type));
        mpObject->mhMesh = handle;
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
        return handle;
    }
    // Material instances with these keys and spheres (centre x, radius 1); the first mesh record maps its
    // material slots to them one to one.
    void Materials(std::initializer_list<std::pair<const char*, float>> materials) {
        for (auto [key, x] : materials) {
            ZqMaterialInstance& m = mpObject->mMaterialInstances.emplace_back();
            m.mpOwner = mpObject;
            m.mLightGroupKey = Symbol(key);
            m.mOwnerBounds[6] = x;
            m.mOwnerBounds[9] = 1.0f;
        }
        if (mpObject->mMeshInstanceList.GetSize() > 0) {
            DCArray<int>& indices = mpObject->mMeshInstanceList[0].mMaterialInstanceIndices;
            indices.Clear(0);
            for (int i = 0; i < int(materials.size()); ++i) indices.Push_Back(i);
        }
    }
    static Map<Symbol, Symbol> GroupMap(std::initializer_list<std::pair<const char*, const char*>> pairs) {
        Map<Symbol, Symbol> map;
        for (auto [k, v] : pairs) map[Symbol(k)] = Symbol(v);
        return map;
    }
    LightGroup* Group(const char* name, bool create = true) {
        return dynamic_cast<LightGroup*>(mpScene->GetLightGroup(Symbol(name), create));
    }
    LightInstance* LightIn(LightGroup* group) {
        mLights.push_back(std::make_unique<LightInstance>(Ptr<Agent>()));
        if (group != nullptr) group->AddLight(mLights.back().get());
        return mLights.back().get();
    }
    PlaybackController* Controller(float contribution = 1.0f) {
        mControllers.push_back(Ptr<PlaybackController>(new PlaybackController()));
        mControllers.back()->_SetCachedContribution(contribution, true);
        mControllers.back()->Play();
        return mControllers.back().get();
    }
    bool Add(AnimationValueInterfaceBase* value) {
        Ptr<PlaybackController> controller(Controller());
        mValues.push_back(std::unique_ptr<AnimationValueInterfaceBase>(value));
        return mpObject->AddAnimatedTextureValue(controller, Ptr<AnimationValueInterfaceBase>(value));
    }
    // Material data with the texture "wood.d3dtx" ("wood") at quality 0, bound to one material instance.
    void TexturedMaterial() {
        mMaterialData.mCompiledData[0].mTextures.Clear(0);
        ZqMaterialTexture* t = mMaterialData.mCompiledData[0].mTextures.Push_Back();
        t->mTextureName = Symbol("wood.d3dtx");
        t->mTextureNameWithoutExtension = Symbol("wood");
        ZqMaterialInstance& m = mpObject->mMaterialInstances.emplace_back();
        m.mpMaterialData = &mMaterialData;
        m.mQuality = ZqEffectQuality(0);
        mpObject->mbPreparedToDraw = true;
    }
    float RuntimeFloat(const char* key) {
        float v = -99.0f;
        mAgent->GetRuntimeProps()->GetKeyValue<float>(Symbol(key), v);
        return v;
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mAgent;
    RenderObject_Mesh* mpObject = nullptr;
    RenderDevice::RenderPrefs mSavedPrefs;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    std::vector<Ptr<PlaybackController>> mControllers;
    std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mValues;
    ZqMaterialData mMaterialData;
};

// ---- Light binding

TEST_F(MeshLightsAnimation, GroupNamesComeFromTheMapTheFallbackOrDefault) {
    const Symbol a("A"), b("B");
    const Symbol smaller = a.GetCRC() < b.GetCRC() ? a : b;
    const struct {
        Map<Symbol, Symbol> map;
        bool legacyDefault;
        std::vector<const char*> keys;
        std::vector<Symbol> names;
        Map<Symbol, Symbol> mapAfter;
    } cases[] = {
        {{}, false, {"k1", "k2", "k1"}, {Symbol("default"), Symbol("default"), Symbol("default")},
         GroupMap({{"k1", "default"}, {"k2", "default"}})},
        {GroupMap({{"k1", "A"}, {"k2", "B"}, {"k3", "B"}}), false, {"k4", "k1"}, {b, a},
         GroupMap({{"k1", "A"}, {"k2", "B"}, {"k3", "B"}, {"k4", "B"}})},
        {GroupMap({{"k1", "A"}, {"k2", "B"}, {"k3", "B"}}), true, {"k4"}, {Symbol("default")},
         GroupMap({{"k1", "A"}, {"k2", "B"}, {"k3", "B"}})},
        {GroupMap({{"k1", "A"}, {"k2", "B"}}), false, {"k9"}, {smaller}, GroupMap({{"k1", "A"}, {"k2", "B"}, {"k9", smaller == a ? "A" : "B"}})},
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        RenderDevice::mRenderPrefs.mbLegacyUseDefaultLightingGroup = cases[c].legacyDefault;
        mpObject->mMaterialInstances.clear();
        mpObject->mLightGroups = cases[c].map;
        for (const char* key : cases[c].keys) Materials({{key, 0.0f}});
        mpObject->_InitializeLightGroups();
        int i = 0;
        for (const ZqMaterialInstance& m : mpObject->mMaterialInstances) {
            EXPECT_EQ(m.mOwnerSymbol, cases[c].names[size_t(i)]) << c << " " << i;
            ASSERT_GE(m.mOwnerIndex, 0);
            EXPECT_EQ(mpObject->mLightGroupInstances[m.mOwnerIndex].mGroupName, m.mOwnerSymbol);
            LightGroup* group = mpObject->mLightGroupInstances[m.mOwnerIndex].mpLightGroup;
            ASSERT_NE(group, nullptr);
            EXPECT_EQ(group->mRenderObjects[eLightGroupMesh_Lit].count(mpObject), 1u);
            ++i;
        }
        Map<Symbol, Symbol> out;
        mpObject->GetLightingGroups(out);
        EXPECT_TRUE(out == cases[c].mapAfter) << c;
    }
}

TEST_F(MeshLightsAnimation, OneInstancePerNameWithLazyBuffersPerBatchKind) {
    RenderDevice::mRenderPrefs.mbLegacyUseDefaultLightingGroup = false;
    // Batches: material 0 plain, material 1 light-mapped, material 2 plain, a slot past the list.
    DrawMesh({{0, false}, {1, true}, {2, false}, {7, true}});
    mpObject->mLightGroups = GroupMap({{"k1", "A"}, {"k2", "B"}, {"k3", "A"}});
    Materials({{"k1", 0.0f}, {"k2", 10.0f}, {"k3", 4.0f}});
    mpObject->SetRenderDirty(0x3ff);
    mpObject->_InitializeLightGroups();
    EXPECT_EQ(mpObject->GetRenderDirty() & 0x40, 0u);

    ASSERT_EQ(mpObject->mLightGroupInstances.GetSize(), 2);
    LightGroupInstance& first = mpObject->mLightGroupInstances[0];
    LightGroupInstance& second = mpObject->mLightGroupInstances[1];
    EXPECT_EQ(first.mGroupName, Symbol("A"));
    EXPECT_EQ(second.mGroupName, Symbol("B"));
    EXPECT_EQ(mpObject->mMaterialInstances[2].mOwnerIndex, 0);
    EXPECT_FLOAT_EQ(first.mBoundingSphere.mCenter.x, 2.0f);  // encloses -1 .. 5
    EXPECT_FLOAT_EQ(first.mBoundingSphere.mRadius, 3.0f);
    EXPECT_TRUE(first.mpLightsBuffer && !first.mpLightmappedLightsBuffer);
    EXPECT_TRUE(!second.mpLightsBuffer && second.mpLightmappedLightsBuffer);

    const DCArray<TriangleSetInstance>& sets = mpObject->mMeshInstanceList[0].mLODs[0].mTriangleSets;
    const int expected[] = {0, 1, 0, -1};
    ZqEffectParameterBuffer* buffers[] = {first.mpLightsBuffer.get(), second.mpLightmappedLightsBuffer.get(),
                                          first.mpLightsBuffer.get(), nullptr};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sets[i].mLightGroupInstanceIndex, expected[i]) << i;
        auto* slot = static_cast<ZqEffectParameterBufferSlot*>(sets[i].mParameterGroup.GetParameterByType(eEffectParameter_BufferLights));
        ASSERT_NE(slot, nullptr);
        if (buffers[i] != nullptr) {
            EXPECT_EQ(slot->mpPointer, buffers[i]) << i;
        }
    }

    // A key change raises 0x40 alone and keeps the binding until the next build.
    mpObject->ClearRenderDirty();
    mpObject->mMaterialInstances[0].SetLightGroupKey(Symbol("k2"));
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x40u);
    mpObject->_UpdateLightGroups();
    EXPECT_EQ(mpObject->mMaterialInstances[0].mOwnerSymbol, Symbol("A"));
    EXPECT_TRUE(first.mbDirty);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0u);
    Set<Symbol> keys;
    keys.insert(Symbol("extra"));
    mpObject->GetLightGroupKeys(keys);
    EXPECT_EQ(keys.size(), 3u);  // extra, k2 (twice), k3

    // Turning light baking off forgets every baked entry.
    first.mPointLights[0].mbBaked = true;
    first.mSHPointLights.push_back({});
    first.mSHPointLights[0].mbBaked = true;
    mpObject->SetDisableLightBake(true);
    EXPECT_FALSE(first.mPointLights[0].mbBaked || first.mSHPointLights[0].mbBaked);
    EXPECT_TRUE(first.mbBakedLightsChanged && second.mbBakedLightsChanged);
}

TEST_F(MeshLightsAnimation, ToonAndNormalFlagsFollowTheMaterials) {
    ZqMaterialData toon;
    toon.mCompiledData[0].mMaterialChannels.mWords[0] = 1;
    mpObject->mLightGroups = GroupMap({{"k1", "A"}, {"k2", "B"}});
    Materials({{"k1", 0.0f}, {"k2", 0.0f}});
    ZqMaterialInstance& m = mpObject->mMaterialInstances[0];
    m.mpMaterialData = &toon;
    m.mQuality = ZqEffectQuality(0);
    m.mLightModel = eMaterialLightModel_Toon;
    mpObject->_InitializeLightGroups();
    EXPECT_TRUE(mpObject->mLightGroupInstances[0].mbToonLighting && mpObject->mLightGroupInstances[0].mbSurfaceNormals);
    mpObject->mLightGroupInstances[1].mbToonLighting = true;
    mpObject->_UpdateLightGroups();
    EXPECT_TRUE(mpObject->mLightGroupInstances[0].mbToonLighting);
    EXPECT_FALSE(mpObject->mLightGroupInstances[1].mbToonLighting);
    m.mpMaterialData = nullptr;
}

TEST_F(MeshLightsAnimation, ShadowQuestionsFollowTheNamedGroupOrTheLightingGroups) {
    mpObject->mLightGroups = GroupMap({{"k1", "A"}});
    Materials({{"k1", 0.0f}});
    mpObject->mbPreparedToDraw = true;
    LightInstance* lit = LightIn(Group("A"));
    LightInstance* elsewhere = LightIn(Group("Other"));
    LightInstance* caster = LightIn(Group("Casters"));

    mpObject->mShadowCastGroup = Symbol("X");
    mpObject->mShadowReceiveGroup = Symbol("Casters");
    mpObject->_InitializeLightGroups();
    EXPECT_FALSE(mpObject->CastShadowsFromLight(lit));
    EXPECT_EQ(Group("X", false), nullptr);
    EXPECT_TRUE(mpObject->ReceiveShadowsFromLight(caster));
    EXPECT_FALSE(mpObject->ReceiveShadowsFromLight(lit));
    EXPECT_EQ(Group("Casters")->mRenderObjects[eLightGroupMesh_ShadowReceive].count(mpObject), 1u);

    mpObject->mShadowCastGroup = Symbol();
    mpObject->_InitializeLightGroups();
    EXPECT_TRUE(mpObject->CastShadowsFromLight(lit));
    EXPECT_FALSE(mpObject->CastShadowsFromLight(elsewhere));
    EXPECT_TRUE(mpObject->_IsInfluencedByLight(lit));

    // A shadow group that died first is skipped when the object leaves its groups.
    mpScene->RemoveLightGroup(Symbol("Casters"));
    EXPECT_FALSE(mpObject->ReceiveShadowsFromLight(caster));
    delete mpObject;
    mpObject = nullptr;
    EXPECT_TRUE(Group("A")->mRenderObjects[eLightGroupMesh_Lit].empty());
    mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
}

// ---- Animation

TEST_F(MeshLightsAnimation, TextureValuesWriteRuntimeKeys) {
    TexturedMaterial();
    EXPECT_TRUE(Add(new Fixed<float>("wood.d3dtx", 19, 3.0f)));
    EXPECT_TRUE(Add(new Fixed<float>("wood.d3dtx", 17, 0.25f)));
    EXPECT_FALSE(Add(new Fixed<float>("wood.d3dtx", 16, 1.0f)));   // no texture component
    EXPECT_FALSE(Add(new Fixed<float>("stone.d3dtx", 19, 1.0f)));  // no material has it
    EXPECT_FALSE(Add(new UnmixableValue()));
    Ptr<PlaybackController> controller(Controller());
    EXPECT_FALSE(mpObject->AddAnimatedVertexValue(controller, Ptr<AnimationValueInterfaceBase>(mValues[0].get())));
    ASSERT_EQ(mpObject->mLegacyTextureAnimations.GetSize(), 1);

    mpObject->UpdateAnimation();
    EXPECT_FLOAT_EQ(RuntimeFloat("wood - Scale U"), 3.0f);
    EXPECT_FLOAT_EQ(RuntimeFloat("wood - Move U"), 0.25f);
    EXPECT_EQ(mAgent->GetRuntimeProps()->GetBlindKeyValue(Symbol("wood - Scale V"), true), nullptr);

    // Visibility: a contribution under 0.5 keeps the last value.
    const struct {
        bool value;
        float weight;
        bool visible;
    } steps[] = {{false, 0.4f, true}, {false, 0.5f, false}, {true, 0.6f, true}};
    for (const auto& step : steps) {
        for (auto& c : mControllers) mpObject->RemoveAnimation(c.get());
        ASSERT_TRUE(Add(new Fixed<bool>("wood.d3dtx", 23, step.value, step.weight)));
        mpObject->UpdateAnimation();
        bool visible = !step.visible;
        mAgent->GetRuntimeProps()->GetKeyValue<bool>(Symbol("wood - Visible"), visible);
        EXPECT_EQ(visible, step.visible) << step.weight;
    }

    // Texture text: a bare name writes a handle; an empty text or a path writes nothing.
    const struct {
        const char* text;
        bool written;
    } texts[] = {{"", false}, {"../secret.d3dtx", false}, {"bark.d3dtx", true}};
    for (const auto& t : texts) {
        mAgent->GetRuntimeProps()->RemoveKey(Symbol("wood - Texture"));
        for (auto& c : mControllers) mpObject->RemoveAnimation(c.get());
        ASSERT_TRUE(Add(new Fixed<String>("wood.d3dtx", 22, String(t.text))));
        mpObject->UpdateAnimation();
        Handle<ZqTexture> texture;
        const bool found = mAgent->GetRuntimeProps()->GetKeyValue(Symbol("wood - Texture"), texture);
        EXPECT_EQ(found, t.written) << t.text;
    }
}

class MeshSkeleton : public MeshLightsAnimation {
protected:
    void SetUp() override {
        MeshLightsAnimation::SetUp();
        mSkeleton = testsupport::CacheSkeleton("body.skl", {{"root", -1, {1, 0, 0}}, {"hip", 0, {0, 1, 0}}});
        Handle<D3DMesh> mesh = DrawMesh({{0, false}});
        auto& palettes = mesh->mMeshData.mBonePalettes;
        palettes.SetSize(1);
        const char* names[] = {"root", "hip", "tail"};
        for (const char* name : names) {
            ZqMeshBonePaletteEntry* e = palettes[0].Push_Back();
            e->mBoneName = Symbol(name);
            e->mBoundingSphere = Sphere(Vector3(0, 0, 0), 0.5f);
            e->mNumVerts = 4;
        }
        ASSERT_TRUE(mInstance.Initialize(mAgent.get(), mAgent->GetNode(), mSkeleton));
    }
    void TearDown() override {
        mInstance.~SkeletonInstance();
        new (&mInstance) SkeletonInstance();
        MeshLightsAnimation::TearDown();
    }
    Handle<Skeleton> mSkeleton;
    SkeletonInstance mInstance;
};

TEST_F(MeshSkeleton, PoseBoundsOncePerFrameAndRootOnlyMotion) {
    ++Metrics::mFrameNum;
    const BoundingBox before = mpObject->mAnimatedBoundingBox;
    mpObject->UpdateSkeletonAnimation(&mInstance, false, false);
    MeshInstance& record = mpObject->mMeshInstanceList[0];
    ASSERT_EQ(record.mBonePaletteInstances.GetSize(), 1);
    EXPECT_EQ(record.mBonePaletteInstances[0].mSkeletonEntries[2], -1);
    BoundingBox posed = mpObject->mAnimatedBoundingBox;
    EXPECT_FALSE(posed.mMin == before.mMin && posed.mMax == before.mMax);

    // Once a frame unless forced.
    mpObject->mAnimatedBoundingBox = before;
    mpObject->UpdateSkeletonAnimation(&mInstance, false, false);
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMin, before.mMin);
    mpObject->UpdateSkeletonAnimation(&mInstance, false, true);
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMin, posed.mMin);

    // No influenced vertex: the box stays.
    auto& entries = record.mhD3DMesh->mMeshData.mBonePalettes[0];
    for (int e = 0; e < entries.GetSize(); ++e) entries[e].mNumVerts = 0;
    mpObject->mAnimatedBoundingBox = before;
    mpObject->UpdateSkeletonAnimation(&mInstance, false, true);
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMax, before.mMax);

    // Root only: the box follows the root's motion.
    ++Metrics::mFrameNum;
    SklNodeData* root = mInstance.GetNode(Symbol("root"));
    ASSERT_NE(root, nullptr);
    const Vector3 rest = root->mNode.mLocalXform.mTrans;
    root->mNode.mLocalXform.mTrans = rest - Vector3(1, 0, 0);
    mpObject->mAnimatedBoundingBox = before;
    mpObject->UpdateSkeletonAnimation(&mInstance, true, true);
    const Vector3 moved = root->mNode.mLocalXform.mTrans - (rest - Vector3(1, 0, 0));
    EXPECT_EQ(moved, Vector3(1, 0, 0));
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMin, before.mMin + moved);
    EXPECT_EQ(mpObject->mAnimatedBoundingBox.mMax, before.mMax + moved);
}

TEST_F(MeshSkeleton, PalettesHoldThreeColumnsPerBoneAndIdentityForMissingBones) {
    ++Metrics::mFrameNum;
    mpObject->UpdateSkeletonAnimation(&mInstance, false, true);
    MeshInstance& record = mpObject->mMeshInstanceList[0];
    LinearHeap heap;
    RenderObject_Mesh::FrameInstanceContext context;
    for (SkeletonInstance* skeleton : {&mInstance, static_cast<SkeletonInstance*>(nullptr)}) {
        mpObject->_UpdateSkeletonParameters(heap, record, context, skeleton);
        ASSERT_EQ(context.mBonePaletteCount, 1);
        auto* slot = static_cast<ZqEffectParameterBufferSlot*>(
            context.mpBonePalettes[0].GetParameterByType(eEffectParameter_BufferSkinning));
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->mValue, 36u);
        const float* rows = static_cast<const float*>(slot->mpPointer);
        for (int bone = 0; bone < 3; ++bone) {
            const int index = record.mBonePaletteInstances[0].mSkeletonEntries[bone];
            Matrix4 expected;
            if (skeleton != nullptr && index >= 0) expected = mInstance.GetSkinningMatrices()[index];
            float want[12];
            ZqEffectSkinningUtil::SetBoneMatrix(want, 0, expected);
            EXPECT_EQ(std::memcmp(rows + bone * 12, want, sizeof want), 0) << bone << (skeleton ? " posed" : " rigid");
        }
    }
}

}  // namespace
