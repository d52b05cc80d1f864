// The mesh object's textures, materials and effects: shared texture records and material instances, the one
// parameter block and GPU buffer, the material, texture and alpha overrides, effects per pass, texture
// deletion, and the small helpers (frustum test of a box, blended text values, legacy animation records).
#include <cmath>
#include <limits>
#include <string>

#include "../scene/SceneTestSupport.h"
#include "MeshTestSupport.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "effects/ZqMaterialInstance.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqTexture.h"
#include "scene/Camera.h"

namespace {

using I = ZqMaterialInstance;

class MeshMaterials : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ZqMeshUtil::Initialize();
        ZqEffectParameterUtil::Initialize();
        mpScene = MakeScene("Room");
        mAgent = mpScene->CreateAgent("Statue", Cached("statue_kind.prop"));
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mAgent);
    }
    void TearDown() override {
        delete mpObject;
        mAgent = nullptr;
        SceneFixture::TearDown();
        ZqEffectParameterUtil::Shutdown();
        ZqMeshUtil::Shutdown();
    }

    // A material set with compiled data of the given constant sizes (both qualities alike).
    Handle<PropertySet> Material(const char* name, uint32_t vertex, uint32_t pixel, uint32_t pre, bool linearDepth = false) {
        Handle<PropertySet> handle = Cached(name);
        PropertySet& set = *handle.GetObject();
        ZqMaterialData value;
        value.mMaterialName = Symbol(name);
        for (ZqMaterialCompiledData& c : value.mCompiledData) {
            c.mParameterBufferScalarSize[0] = vertex;
            c.mParameterBufferScalarSize[1] = pixel;
            c.mPreShaderParameterBufferScalarSize = pre;
            c.mFlags.mFlags = (vertex ? 1u : 0u) | (pixel ? 2u : 0u);
            if (linearDepth) c.mShaderInputs.mWords[0] = 1u << 16;
            ZqMaterialPassData* pass = c.mPasses.Push_Back();  // a pass for another blend class only
            pass->mPassType = 0;
            pass->mBlendMode = eMaterialBlendMode_AlphaBlend;
        }
        set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, value);
        ZqMaterialData& installed = *ZqMaterialUtil::GetLocalData(set);
        installed.mpPropertySet = &set;
        ZqMaterialInternal::UpdateMaterialDataPropertyIndices(installed);
        installed.mhRuntimeProperties = Cached((std::string(name) + ".runtime").c_str());
        return handle;
    }

    static Handle<ZqTexture> Texture(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        auto* texture = static_cast<ZqTexture*>(type->New());
        texture->mWidth = texture->mHeight = texture->mNumMipLevels = 1;
        return Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), texture, type));
    }

    // A mesh of one LOD with one batch per material, in the cache under "<name>.d3dmesh".
    Handle<D3DMesh> Mesh(const char* name, std::initializer_list<Handle<PropertySet>> materials) {
        const MetaClassDescription* type = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(type->New());
        mesh->mName = String(name) + ".d3dmesh";
        ZqMeshData& d = mesh->mMeshData;
        d.mPropertyKeyBase = Symbol(name);
        d.mBoundingBox = BoundingBox(Vector3(-1, 0, 0), Vector3(1, 2, 1));
        d.mBoundingSphere = Sphere(Vector3(0, 1, 0), 2.0f);
        ZqMeshLOD* lod = d.mLODs.Push_Back();
        int index = 0;
        for (const Handle<PropertySet>& material : materials) {
            ZqMeshMaterial* m = d.mMaterials.Push_Back();
            m->mhMaterial = material;
            m->mBaseMaterialName = Symbol((std::string(name) + std::to_string(index)).c_str());
            lod->mBatches.Push_Back()->mMaterialIndex = index++;
        }
        mesh->InitializePropertySet();
        return Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol((std::string(name) + ".d3dmesh").c_str()), ResourceAddress::kCache), mesh, type));
    }
    static ZqMeshData& Data(const Handle<D3DMesh>& mesh) { return mesh.GetObject()->mMeshData; }
    static ZqMeshTexture& AddTexture(const Handle<D3DMesh>& mesh, const Handle<ZqTexture>& texture, int type,
                                     const BoundingBox& box) {
        ZqMeshTexture& t = *Data(mesh).mTextures.Push_Back();
        t.mhTexture = texture;
        t.mTextureType = type;
        t.mBoundingBox = box;
        t.mBoundingSphere = Sphere(box.GetCenter(), 1.0f);
        return t;
    }
    void Draw(const Handle<D3DMesh>& mesh, std::initializer_list<Handle<D3DMesh>> list = {}) {
        mpObject->mhMesh = mesh;
        mpObject->mMeshList.Clear(0);
        for (const Handle<D3DMesh>& h : list) mpObject->mMeshList.Push_Back(h);
        mpObject->mbPreparedToDraw = false;
        mpObject->PrepareToDraw();
    }
    I& Instance(int i) { return mpObject->mMaterialInstances[size_t(i)]; }

    Scene* mpScene = nullptr;
    Ptr<Agent> mAgent;
    RenderObject_Mesh* mpObject = nullptr;
};

TEST_F(MeshMaterials, MeshesShareInstancesAndTextureRecords) {
    Handle<PropertySet> shared = Material("shared.prop", 4, 4, 0), own = Material("own.prop", 0, 4, 0);
    Handle<D3DMesh> a = Mesh("a", {shared}), b = Mesh("b", {own, shared});
    Handle<ZqTexture> lightMap = Texture("lm.d3dtx");
    AddTexture(a, lightMap, 0, BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    AddTexture(b, lightMap, 1, BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1)));  // another type: own record
    AddTexture(b, lightMap, 0, BoundingBox(Vector3(-2, 0, 0), Vector3(0, 3, 1))).mMaxObjAreaPerUVArea = 5.0f;
    Draw(a, {b});

    ASSERT_EQ(mpObject->mMaterialInstances.size(), 2u);
    EXPECT_EQ(mpObject->mMeshInstanceList[0].mMaterialInstanceIndices[0], 0);
    EXPECT_EQ(mpObject->mMeshInstanceList[1].mMaterialInstanceIndices[0], 1);
    EXPECT_EQ(mpObject->mMeshInstanceList[1].mMaterialInstanceIndices[1], 0);
    EXPECT_TRUE(Instance(0).mhBaseMaterial.EqualTo(shared));
    EXPECT_EQ(Instance(0).mpOwner, static_cast<RenderObjectInterface*>(mpObject));
    EXPECT_NE(Instance(0).mpMaterialData, nullptr);

    ASSERT_EQ(mpObject->mTextureInstances.GetSize(), 2);
    EXPECT_EQ(mpObject->mMeshInstanceList[1].mTextureInstanceIndices[0], 1);
    EXPECT_EQ(mpObject->mMeshInstanceList[1].mTextureInstanceIndices[1], 0);
    const TextureInstance& merged = mpObject->mTextureInstances[0];
    EXPECT_EQ(merged.mBoundingBox.mMin, Vector3(-2, 0, 0));
    EXPECT_EQ(merged.mBoundingBox.mMax, Vector3(1, 3, 1));
    EXPECT_EQ(merged.mMaxObjAreaPerUVArea, 5.0f);
    EXPECT_EQ(merged.mpOwner, mpObject);
    EXPECT_EQ(GetParameterForMeshTexture(0), ZqEffectParameterType(17));
    EXPECT_EQ(GetParameterForMeshTexture(1), ZqEffectParameterType(18));
    EXPECT_EQ(GetParameterForMeshTexture(2), ZqEffectParameterType(-1));

    // The instances' runtime sets are parents of the scene properties while a drawn mesh uses them.
    PropertySet* scene = mAgent->FindTopmostSceneProperties().GetObject();
    ASSERT_NE(scene, nullptr);
    const Handle<PropertySet> sharedRuntime = Cached("shared.prop.runtime"), ownRuntime = Cached("own.prop.runtime");
    EXPECT_EQ(mpObject->mMaterialPropertySets.size(), 2u);
    EXPECT_TRUE(scene->IsMyParent(sharedRuntime, false) && scene->IsMyParent(ownRuntime, false));
    Draw(a);
    EXPECT_EQ(mpObject->mMaterialPropertySets.size(), 1u);
    EXPECT_TRUE(scene->IsMyParent(sharedRuntime, false));
    EXPECT_FALSE(scene->IsMyParent(ownRuntime, false));
    EXPECT_EQ(mpObject->mTextureInstances.GetSize(), 1);
}

TEST_F(MeshMaterials, OneBlockAndOneBufferHoldEveryInstancesParameters) {
    Handle<D3DMesh> mesh = Mesh("m", {Material("x.prop", 3, 5, 3), Material("y.prop", 0, 2, 2)});
    Draw(mesh);
    ASSERT_EQ(mpObject->mMaterialInstances.size(), 2u);
    const I* before[2] = {&Instance(0), &Instance(1)};
    const struct {
        int mVertex, mPixel, mPre;
    } offsets[2] = {{0, 4, 0}, {12, 12, 3}};
    uint32_t tables = 0;
    for (int i = 0; i < 2; ++i) tables += Instance(i).mParameterGroup.GetSizeWords() * 4;
    const BinaryBuffer& block = mpObject->mMaterialParameterData;
    ASSERT_EQ(uint32_t(block.mDataSize), tables + 84);
    ASSERT_NE(mpObject->mpMaterialParameters.get(), nullptr);
    EXPECT_EQ(mpObject->mpMaterialParameters->mSize, 16u);
    const auto* scalars = reinterpret_cast<const float*>(block.mpData + tables);
    for (int i = 0; i < 2; ++i) {
        I& instance = Instance(i);
        EXPECT_EQ(&instance, before[i]) << "instances never move";
        EXPECT_EQ(instance.GetConstants(I::eStage_Vertex).mScalarOffset, offsets[i].mVertex) << i;
        EXPECT_EQ(instance.GetConstants(I::eStage_Pixel).mScalarOffset, offsets[i].mPixel) << i;
        EXPECT_EQ(instance.GetConstants(I::eStage_PreShader).mScalarOffset, offsets[i].mPre) << i;
        EXPECT_EQ(instance.GetConstants(I::eStage_Vertex).mpData, scalars + offsets[i].mVertex) << i;
        EXPECT_EQ(instance.GetConstants(I::eStage_PreShader).mpData, scalars + 16 + offsets[i].mPre) << i;
        const auto* entries = reinterpret_cast<const uint8_t*>(instance.mParameterGroup.GetEntries());
        EXPECT_TRUE(entries >= block.mpData && entries < block.mpData + tables) << i;
        EXPECT_EQ(instance.mFlags & 0x3f00u, 0x3f00u) << i;
        // The pixel constants are bound from the shared buffer at the instance's offset.
        const auto* slot = static_cast<const ZqEffectParameterBufferSlot*>(
            instance.mParameterGroup.GetParameterByType(eEffectParameter_BufferMaterialPixel));
        ASSERT_NE(slot, nullptr) << i;
        EXPECT_EQ(slot->mpPointer, mpObject->mpMaterialParameters.get()) << i;
        EXPECT_EQ(slot->mValue, uint32_t(offsets[i].mPixel)) << i;
    }
    EXPECT_EQ(Instance(1).mParameterGroup.GetParameterByType(eEffectParameter_BufferMaterialVertex), nullptr);

    // A new layout (after a material override) replaces block and buffer; the instances stay put and point
    // into the new block.
    const ZqEffectParameterBuffer* oldBuffer = mpObject->mpMaterialParameters.get();
    Instance(0).mhMaterial = Material("z.prop", 8, 0, 0);
    mpObject->_OverrideMaterialInstances();
    EXPECT_NE(mpObject->mpMaterialParameters.get(), oldBuffer);
    EXPECT_EQ(mpObject->mpMaterialParameters->mSize, 12u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(&Instance(i), before[i]);
        const auto* data = reinterpret_cast<const uint8_t*>(Instance(i).GetConstants(I::eStage_Pixel).mpData);
        EXPECT_TRUE(data >= block.mpData && data <= block.mpData + block.mDataSize) << i;
    }
}

TEST_F(MeshMaterials, ConstantAlphaReachesEveryInstance) {
    Draw(Mesh("m", {Material("x.prop", 0, 4, 0), Material("y.prop", 0, 4, 0)}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float mStream, mMultiply;
        bool mOn;
    } cases[] = {{0.5f, 1.0f, true}, {0.5f, 2.0f, false}, {-1.0f, 1.0f, false}, {0.5f, nan, false}, {0.0f, 1.0f, true}};
    for (const auto& c : cases) {
        mpObject->mbConstantAlpha = true;
        mpObject->mAlphaStreamValue = c.mStream;
        mpObject->mAlphaMultiply = c.mMultiply;
        mpObject->ClearRenderDirty();
        mpObject->_UpdateMaterialAlphaOverride();
        EXPECT_EQ(mpObject->IsRenderConstantAlpha(), c.mOn) << c.mStream << " x " << c.mMultiply;
        EXPECT_EQ(mpObject->GetRenderDirty(), 0x11u);
        for (int i = 0; i < 2; ++i) EXPECT_EQ((Instance(i).mFlags & I::eFlag_AlphaOverride) != 0, c.mOn) << i;
    }
    mpObject->mbConstantAlpha = false;
    EXPECT_FALSE(mpObject->IsRenderConstantAlpha());
    EXPECT_FALSE(mpObject->HasAlpha());
    mpObject->mbForceAsAlpha = true;
    EXPECT_TRUE(mpObject->HasAlpha());
}

TEST_F(MeshMaterials, OverridesNeedEveryMeshSharingTheInstance) {
    Handle<PropertySet> shared = Material("shared.prop", 0, 4, 0), other = Material("other.prop", 0, 4, 0);
    Handle<D3DMesh> a = Mesh("a", {shared}), b = Mesh("b", {shared});
    Data(a).mMaterialOverrides.Push_Back()->mhOverrideMaterial = other;
    Draw(a, {b});
    ASSERT_EQ(mpObject->mMaterialInstances.size(), 1u);
    RenderObjectInterface& base = *mpObject;
    EXPECT_FALSE(base.CheckMaterialOverride(Instance(0), other));  // listed for a only
    Data(b).mMaterialOverrides.Push_Back()->mhOverrideMaterial = other;
    EXPECT_TRUE(base.CheckMaterialOverride(Instance(0), other));
    I stranger;
    EXPECT_FALSE(mpObject->CheckMaterialOverride(stranger, other));  // no mesh material maps to it

    // An accepted override is drawn after the next override pass.
    Instance(0).SetMaterialOverride(other);
    EXPECT_NE(mpObject->GetRenderDirty() & 0x120u, 0u);
    mpObject->_OverrideMaterialInstances();
    EXPECT_TRUE(Instance(0).mhLockedMaterial.EqualTo(other));
}

TEST_F(MeshMaterials, TextureOverridesTouchOnlyTheSlotsTheyName) {
    Handle<D3DMesh> mesh = Mesh("m", {Material("x.prop", 0, 4, 0)});
    Draw(mesh);
    Handle<ZqTexture> replacement = Texture("r.d3dtx");
    I& instance = Instance(0);
    instance.mSlots[0].mhMaterialTexture = Texture("wood.d3dtx");
    instance.mFlags = 0;
    mpObject->SetOverrideTextureByName(replacement, Symbol("stone.d3dtx"));
    EXPECT_EQ(instance.mFlags, 0u);
    EXPECT_TRUE(instance.mSlots[0].mhOverrideTexture.IsEmpty());
    mpObject->SetOverrideTextureByName(replacement, Symbol("wood.d3dtx"));
    EXPECT_TRUE(instance.mSlots[0].mhOverrideTexture.EqualTo(replacement));
    EXPECT_NE(instance.mFlags & I::eFlag_TexturesDirty, 0u);
    instance.mFlags = 0;
    mpObject->ClearTextureOverrides();
    EXPECT_TRUE(instance.mSlots[0].mhOverrideTexture.IsEmpty());
    EXPECT_NE(instance.mFlags & I::eFlag_TexturesDirty, 0u);
}

TEST_F(MeshMaterials, LinearDepthFeatureFollowsTheDrawnMaterials) {
    Handle<D3DMesh> plain = Mesh("plain", {Material("x.prop", 0, 4, 0)});
    Handle<D3DMesh> deep = Mesh("deep", {Material("d.prop", 0, 4, 0, true)});
    const bool expected[] = {false, true, false};
    const Handle<D3DMesh>* order[] = {&plain, &deep, &plain};
    for (int i = 0; i < 3; ++i) {
        Draw(*order[i]);
        EXPECT_EQ((mpObject->GetRenderFeatureVotes() & 1u) != 0, expected[i]) << i;
    }
}

TEST_F(MeshMaterials, BatchesWithoutAPassOrAMaterialDrawNothing) {
    Handle<D3DMesh> mesh = Mesh("m", {Material("x.prop", 0, 4, 0)});
    Data(mesh).mLODs[0].mBatches.Push_Back()->mMaterialIndex = 0;
    Draw(mesh);
    MeshInstance& record = mpObject->mMeshInstanceList[0];
    DCArray<TriangleSetInstance>& sets = record.mLODs[0].mTriangleSets;
    ASSERT_EQ(sets.GetSize(), 2);
    auto* fake = reinterpret_cast<ZqEffectCacheBucket*>(&record);  // never dereferenced
    for (int s = 0; s < 2; ++s)
        for (ZqEffectCacheRef& effect : sets[s].mEffects) effect.mpBucket = fake;
    // The only pass is for alpha blending; the material is opaque. The second batch's material slot is gone
    // (as after a shutdown): one console line for the mesh.
    record.mMaterialInstanceIndices.SetSize(1);
    Data(mesh).mLODs[0].mBatches[1].mMaterialIndex = 3;
    meshtest::ConsoleCapture console;
    mpObject->_UpdateEffects(eEffectQuality_High);
    for (int s = 0; s < 2; ++s)
        for (const ZqEffectCacheRef& effect : sets[s].mEffects) EXPECT_FALSE(effect) << s;
    EXPECT_EQ(console.Lines().size(), 1u);
}

TEST_F(MeshMaterials, ADeletedTextureDirtiesTheObjectAndItsTriangleSets) {
    Handle<D3DMesh> mesh = Mesh("m", {Material("x.prop", 0, 4, 0)});
    Handle<ZqTexture> texture = Texture("lm.d3dtx");
    AddTexture(mesh, texture, 0, BoundingBox(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    Draw(mesh);
    TextureInstance& record = mpObject->mTextureInstances[0];
    ASSERT_EQ(record.GetTexturePtr(), texture.GetObject());
    EXPECT_EQ(record.GetTexturePtr(), texture.GetObject());  // cached: one deletion callback
    mpObject->ClearRenderDirty();
    TriangleSetInstance& set = mpObject->mMeshInstanceList[0].mLODs[0].mTriangleSets[0];
    set.mDirtyFlags = 0;
    texture->Free();
    EXPECT_EQ(record.mpTexture, nullptr);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x4u);
    EXPECT_EQ(set.mDirtyFlags, 0x4u);

    // Pointing the record elsewhere drops the cache and raises 0x1c; the same handle does nothing.
    Handle<ZqTexture> other = Texture("other.d3dtx");
    ASSERT_NE(record.GetTexturePtr(), nullptr);
    mpObject->ClearRenderDirty();
    record.SetTexture(record.mhTexture);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0u);
    record.SetTexture(other);
    EXPECT_EQ(record.mpTexture, nullptr);
    EXPECT_EQ(mpObject->GetRenderDirty(), 0x1cu);
    ASSERT_EQ(record.GetTexturePtr(), other.GetObject());
}

// A record assigned over leaves its old texture's deletion callback behind no more: the texture freed after
// the record has gone calls nothing (ASan).
TEST_F(MeshMaterials, AnAssignedRecordLeavesNoCallbackOnItsOldTexture) {
    Handle<ZqTexture> texture = Texture("old.d3dtx");
    auto* record = new TextureInstance();
    record->mpOwner = mpObject;
    record->mhTexture = texture;
    ASSERT_EQ(record->GetTexturePtr(), texture.GetObject());
    TextureInstance other;
    other.mpOwner = mpObject;
    other.mhTexture = Texture("new.d3dtx");
    *record = other;
    EXPECT_EQ(record->mpTexture, nullptr);
    delete record;
    texture->Free();
    EXPECT_EQ(other.mpTexture, nullptr);
}

// A drawn mesh deleted takes the object's material instances down with its record: unlinked from their
// material and their runtime sets no longer parents of the scene properties.
TEST_F(MeshMaterials, ADeletedMeshShutsTheMaterialInstancesDown) {
    Handle<PropertySet> material = Material("x.prop", 0, 4, 0);
    Handle<D3DMesh> mesh = Mesh("m", {material});
    Draw(mesh);
    ASSERT_EQ(mpObject->mMaterialInstances.size(), 1u);
    ZqMaterialData& data = *ZqMaterialUtil::GetLocalData(*material.GetObject());
    ASSERT_EQ(data.mInstances.GetCount(), 1);
    PropertySet* scene = mAgent->FindTopmostSceneProperties().GetObject();
    const Handle<PropertySet> runtime = Cached("x.prop.runtime");
    ASSERT_TRUE(scene->IsMyParent(runtime, false));

    mesh->FreeResources();
    EXPECT_TRUE(mpObject->mMaterialInstances.empty());
    EXPECT_TRUE(mpObject->mMaterialPropertySets.empty());
    EXPECT_EQ(data.mInstances.GetCount(), 0);
    EXPECT_FALSE(scene->IsMyParent(runtime, false));
    EXPECT_FALSE(mpObject->mbPreparedToDraw);
}

// ---- Helpers

TEST(MeshMaterialHelpers, FrustumKeepsABoxUnlessOnePlaneHasItWhollyBehind) {
    FrustumBase<6> frustum;
    for (int i = 0; i < 6; ++i) frustum.mPlanes[i] = {Vector3(1, 0, 0), 10.0f};  // x >= -10
    frustum.mPlanes[5] = {Vector3(-1, 0, 0), 0.0f};                            // x <= 0
    EXPECT_TRUE(frustum.Visible(BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 1))));
    EXPECT_FALSE(frustum.Visible(BoundingBox(Vector3(0, 0, 0), Vector3(2, 1, 1))));  // touching counts as out
    EXPECT_FALSE(frustum.Visible(BoundingBox(Vector3(-14, 0, 0), Vector3(-11, 1, 1))));
}

// A text value computing "b" with a set contribution.
class TextValue : public AnimatedValueInterface<String> {
public:
    explicit TextValue(float contribution) : mContribution(contribution) {}
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        auto* value = static_cast<ComputedValue<String>*>(out);
        value->mValue = "b";
        value->mContribution = mContribution * contributions[0];
    }
    float mContribution;
};

TEST(MeshMaterialHelpers, BlendedTextNeedsHalfAContribution) {
    Animation::Initialize();  // the default contributions
    const struct {
        float mContribution;
        const char* mExpected;
    } cases[] = {{1.0f, "b"}, {0.5f, "b"}, {0.4f, "a"}};
    for (const auto& c : cases) {
        TextValue value(c.mContribution);
        EXPECT_EQ(value.GetBlendedValue<String>(String("a"), 0.0f), String(c.mExpected)) << c.mContribution;
    }
}

TEST(MeshMaterialHelpers, LegacyTextureAnimationDefaults) {
    LegacyTextureAnimatedValues values;
    EXPECT_TRUE(values.mbVisible);
    for (int i = 0; i < LegacyTextureAnimatedValues::kTransformCount; ++i)
        EXPECT_EQ(values.mTransformValues[i], i == 2 || i == 3 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(values.mTextureMixer.get(), nullptr);
    EXPECT_NE(MetaClassDescription_Typed<DCArray<LegacyTextureAnimatedValues>>::GetMetaClassDescription(), nullptr);
    EXPECT_STREQ(MetaClassDescription_Typed<ZqMaterialInstance>::GetMetaClassDescription()->mpTypeName,
                 "ZqMaterialInstance");
    EXPECT_NE(MetaClassDescription_Typed<DCArray<ZqMaterialTransformInstance>>::GetMetaClassDescription(), nullptr);
}

}  // namespace
