#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/ObjectCacheSupport.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "reflection/MetaOperations.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderTexture.h"
#include "render/RenderUtility.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/RenderObjectInterface.h"

namespace {

using I = ZqMaterialInstance;

// An owner that records what the instance tells it.
class Owner : public RenderObjectInterface {
public:
    bool CheckMaterialOverride(const ZqMaterialInstance&, const Handle<PropertySet>&) override { return mbAccept; }
    void OnMaterialDirty(const ZqMaterialInstance&) override { ++mMaterialDirtyCalls; }
    bool mbAccept = true;
    int mMaterialDirtyCalls = 0;
};

// Parameter indices of the test material's compiled record.
enum { kSpecular, kGlow, kCutoff, kOutline, kPlain };

// Property sets and textures in the object cache, an update list on a frame heap, one bound instance.
class MaterialInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AsyncHeap::IsInitialized()) {
            AsyncHeap::Initialize();
            mOwnHeap = true;
        }
        if (Memory::GetAsyncHeapAllocator() == nullptr) {
            Memory::Initialize();
            mOwnMemory = true;
        }
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mHeap.PushContext();
        mpList = new RenderFrameUpdateList(mHeap, 1);
        mOwnerProps = testsupport::CachedPropertySet("owner.prop");
        mTextureA = Texture("a.d3dtx");
        mTextureB = Texture("b.d3dtx");
        mTextureC = Texture("c.d3dtx");
    }
    void TearDown() override {
        ZqMaterialUtil::ShutdownInstance(mInstance);
        delete mpList;
        mHeap.PopContext();
        testsupport::EmptyAndDestroyObjectCache();
        HandleBase::Shutdown();
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }

    // A 1x1 texture object in the cache (nothing on a GPU).
    static Handle<ZqTexture> Texture(const char* name) {
        const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        auto* texture = static_cast<ZqTexture*>(type->New());
        texture->mWidth = texture->mHeight = texture->mNumMipLevels = 1;
        return Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), texture, type));
    }

    // A material set holding `data` (copied), its lookup tables rebuilt as a load does.
    static ZqMaterialData& Install(PropertySet& set, const ZqMaterialData& data) {
        set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, data);
        ZqMaterialData& installed = *ZqMaterialUtil::GetLocalData(set);
        installed.mpPropertySet = &set;
        ZqMaterialInternal::UpdateMaterialDataPropertyIndices(installed);
        return installed;
    }

    static ZqMaterialParameter& Param(ZqMaterialCompiledData& c, const Symbol& name, int property, int valueType,
                                      int pixelOffset) {
        ZqMaterialParameter& p = *c.mParameters.Push_Back();
        p.mName = name;
        p.mPropertyType = property;
        p.mValueType = valueType;
        p.mScalarOffset[1] = pixelOffset;
        return p;
    }

    // The test material: specular, glow, toon cutoff and outline parameters, a diffuse slot 0, a toon slot 1,
    // a "UV" transform, blend classes Opaque and AlphaBlend.
    ZqMaterialData& Material(const char* name, Handle<PropertySet>& handle, int blendMode = -1) {
        handle = testsupport::CachedPropertySet(name);
        PropertySet& set = *handle.GetObject();
        set.SetKeyValue(ZqMaterialUtil::kPropKeySpecularPower, 20.0f);
        set.SetKeyValue(ZqMaterialUtil::kPropKeyGlowIntensity, 0.5f);
        set.SetKeyValue(Symbol("Diffuse Texture"), mTextureA);
        ZqMaterialData value;
        value.mMaterialName = Symbol(name);
        ZqMaterialCompiledData& c = value.mCompiledData[0];
        c.mParameterBufferScalarSize[0] = 4;
        c.mParameterBufferScalarSize[1] = 16;
        c.mPreShaderParameterBufferScalarSize = 4;
        Param(c, ZqMaterialUtil::kPropKeySpecularPower, eMaterialProperty_SpecularPower, eMaterialValue_Float, 0);
        Param(c, ZqMaterialUtil::kPropKeyGlowIntensity, eMaterialProperty_GlowIntensity, eMaterialValue_Float, 1);
        Param(c, Symbol("Toon Cutoff"), eMaterialProperty_ToonGradientCutoff, eMaterialValue_Float, 2);
        Param(c, ZqMaterialUtil::kPropKeyOutlineColor, eMaterialProperty_OutlineColor, eMaterialValue_Float4, 4);
        ZqMaterialTexture& diffuse = *c.mTextures.Push_Back();
        diffuse.mName = Symbol("Diffuse Texture");
        diffuse.mTextureIndex = 0;
        diffuse.mTextureTypes.mWords[0] = 1u << eMaterialTexture_PrimaryColor;
        ZqMaterialTexture& toon = *c.mTextures.Push_Back();
        toon.mName = ZqMaterialUtil::kPropKeyToonTexture;
        toon.mTextureIndex = 1;
        toon.mPropertyType = eMaterialTextureProperty_Toon;
        ZqMaterialTransform2D& uv = *c.mTransforms.Push_Back();
        uv.mParameterPrefix = Symbol("UV");
        uv.mScalarOffset0[1] = 8;
        uv.mScalarOffset1[1] = 12;
        c.mOptionalPropertyTypes.mWords[0] = 1u << eMaterialOptionalProperty_ToonShades;
        c.mMaterialBlendModes.mWords[0] = (1u << eMaterialBlendMode_Opaque) | (1u << eMaterialBlendMode_AlphaBlend);
        c.mFlags.mFlags = 3;
        ZqMaterialData& data = Install(set, value);
        data.mCachedBlendMode = blendMode;
        return data;
    }

    // Points the instance at the material and hands it its constant arrays.
    void Bind(const Handle<PropertySet>& material) {
        mInstance.mpOwner = &mOwner;
        mInstance.mhOwnerProperties = mOwnerProps;
        mInstance.mhBaseMaterial = material;
        mInstance.mhMaterial = material;
    }
    bool Initialize(bool alphaOverride = false) {
        ZqMaterialInstanceInitializeParams params;
        params.mbAlphaOverride = alphaOverride;
        const bool result = ZqMaterialUtil::InitializeInstance(mInstance, params);
        float* arrays[3] = {mVertex, mPixel, mPreShader};
        for (int stage = 0; stage < 3; ++stage) {
            mInstance.mConstants[stage].mpData = arrays[stage];
            mInstance.mConstants[stage].mScalarOffset = stage * 16;
        }
        return result;
    }
    void Update(const ZqMaterialInstanceUpdateParams& params = {}) {
        ZqMaterialUtil::UpdateInstance(mInstance, *mpList, nullptr, params, ZqMaterialPreShaderParams());
    }
    // The texture bound to material input `slot` in the instance's parameter group.
    ZqTextureBase* Bound(int slot) const {
        void* entry = mInstance.mParameterGroup.GetParameterByType(
            ZqEffectParameterType(eEffectParameter_SamplerMaterialInput0 + slot));
        return entry != nullptr ? *static_cast<ZqTextureBase**>(entry) : nullptr;
    }

    bool mOwnHeap = false;
    bool mOwnMemory = false;
    LinearHeap mHeap{0x10000};
    RenderFrameUpdateList* mpList = nullptr;
    Owner mOwner;
    Handle<PropertySet> mOwnerProps;
    Handle<ZqTexture> mTextureA, mTextureB, mTextureC;
    float mVertex[16] = {};
    float mPixel[16] = {};
    float mPreShader[16] = {};
    I mInstance;
};

TEST_F(MaterialInstanceTest, BindsOnceAndDeliversOnlyRealChanges) {
    Handle<PropertySet> material;
    ZqMaterialData& data = Material("m.prop", material);
    Bind(material);
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(data.mInstances.GetHead(), &mInstance);
    EXPECT_TRUE(mInstance.mUsedParameterTypes.Test(eEffectParameter_BufferMaterialPixel));
    EXPECT_TRUE(mInstance.mUsedParameterTypes.Test(ZqEffectParameterType(eEffectParameter_SamplerMaterialInput0 + 1)));
    EXPECT_EQ(mInstance.mPrimaryColorSlot, 0);
    EXPECT_EQ(mInstance.mSlots[0].mhMaterialTexture.GetObjectName(), Symbol("a.d3dtx"));
    // A transform no key delivered is all zeros, not the components' defaults.
    ASSERT_EQ(mInstance.mTransforms.GetSize(), 1);
    for (float v : mInstance.mTransforms[0].mValues) EXPECT_EQ(v, 0.0f);

    // The same material and quality again: only the alpha override and the blend-mode flag move.
    const uint32_t before = mInstance.mFlags;
    EXPECT_FALSE(Initialize(true));
    EXPECT_EQ(mInstance.mFlags ^ before, uint32_t(I::eFlag_AlphaOverride | I::eFlag_BlendModeDirty));
    EXPECT_EQ(data.mInstances.GetCount(), 1);

    ZqMaterialUtil::CallAllCallbacks(mInstance);
    EXPECT_FLOAT_EQ(mPixel[0], 66.43856f);
    EXPECT_NE(mInstance.mFlags & I::eFlag_Glow, 0u);
    EXPECT_NE(mInstance.mFlags & I::eFlag_ConstantsDirty, 0u);
    Update();
    EXPECT_EQ(mInstance.mFlags & I::eFlag_ConstantsDirty, 0u);
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    EXPECT_EQ(mInstance.mFlags & I::eFlag_ConstantsDirty, 0u);

    material->SetKeyValue(ZqMaterialUtil::kPropKeyGlowIntensity, 0.0000005f);
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    EXPECT_EQ(mInstance.mFlags & I::eFlag_Glow, 0u);
    EXPECT_NE(mInstance.mFlags & I::eFlag_ConstantsDirty, 0u);

    // A transform component that arrives marks the matrices; the update writes both rows.
    material->SetKeyValue(ZqMaterialUtil::GetTransform2DParameter(Symbol("UV"), eMaterialTransform2D_ScaleU), 2.0f);
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    EXPECT_EQ(mInstance.mTransforms[0].mValues[eMaterialTransform2D_ScaleU], 2.0f);
    EXPECT_NE(mInstance.mFlags & I::eFlag_TransformsDirty, 0u);
    Update();
    EXPECT_EQ(mInstance.mFlags & (I::eFlag_TransformsDirty | I::eFlag_ConstantsDirty), 0u);

    // An outline colour of the instance waits while the update supplies one.
    mInstance.SetOutlineColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    ZqMaterialInstanceUpdateParams supplied;
    supplied.mbUseOutlineColor = true;
    supplied.mOutlineColor = Color(0.0f, 1.0f, 0.0f, 1.0f);
    Update(supplied);
    EXPECT_EQ(mPixel[5], 1.0f);
    EXPECT_NE(mInstance.mFlags & I::eFlag_OutlineColorDirty, 0u);
    Update();
    EXPECT_EQ(mPixel[4], 1.0f);
    EXPECT_EQ(mPixel[5], 0.0f);
    EXPECT_EQ(mInstance.mFlags & I::eFlag_OutlineColorDirty, 0u);

    ZqMaterialUtil::ShutdownInstance(mInstance);
    EXPECT_EQ(data.mInstances.GetCount(), 0);
    EXPECT_EQ(mInstance.mhLockedMaterial.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(material->GetKeyCallbacksList().mpFirst == nullptr ||
                  material->GetKeyCallbacksList().mpFirst->mCallbacks.GetNumCallbacks() == 0,
              true);
}

TEST_F(MaterialInstanceTest, OverridesRenderTexturesAndOwnerNotices) {
    Handle<PropertySet> material;
    Handle<PropertySet> other;
    Material("m.prop", material);
    Material("o.prop", other);
    Bind(material);
    mInstance.mAttributeName = Symbol("Body");
    ASSERT_TRUE(Initialize());
    mOwner.ClearRenderDirty();

    // A refused override changes nothing; an accepted one becomes the material in use.
    mOwner.mbAccept = false;
    mInstance.SetMaterialOverride(other);
    EXPECT_TRUE(mInstance.mhMaterial.EqualTo(material));
    EXPECT_EQ(mOwner.GetRenderDirty(), 0u);
    mOwner.mbAccept = true;
    mOwnerProps->SetKeyValue(ZqMaterialUtil::GetFullAttributeName(Symbol("Body"), "Material Override"), other);
    mOwnerProps->CallAllCallbacks(&mInstance);
    EXPECT_TRUE(mInstance.mhMaterial.EqualTo(other));
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x120u);
    mInstance.SetMaterialOverride(Handle<PropertySet>());
    EXPECT_TRUE(mInstance.mhMaterial.EqualTo(material));
    EXPECT_FALSE(Initialize());  // still bound to it

    // Default render settings make no render texture; the first other one does, on the owner's scene.
    mOwner.ClearRenderDirty();
    mInstance.SetRenderScene(Symbol());
    EnumRenderTextureResolution resolution;
    resolution.mVal = 3;
    mInstance.SetRenderResolution(resolution);
    mInstance.SetRenderClearColor(RenderTexture::kDefaultClearColor);
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);
    mInstance.SetRenderCamera(Symbol("cam"));
    ASSERT_NE(mInstance.mpRenderTexture, nullptr);
    EXPECT_EQ(mInstance.mpRenderTexture->GetCameraName(), Symbol("cam"));
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x4u);
    mInstance.SetRenderScene(Symbol());
    EXPECT_EQ(mInstance.mpRenderTexture->GetSceneName(), Symbol());

    // Owner notices of the simple setters.
    mOwner.ClearRenderDirty();
    mInstance.SetAlphaRef(0.5f);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x12u);
    mOwner.ClearRenderDirty();
    mInstance.SetAlphaRef(0.5f);
    mInstance.SetAlphaRef(NAN);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0u);
    mInstance.SetLightGroupKey(Symbol("lights"));
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x40u);
    ZqMaterialUtil::SetRenderDirty(*mInstance.mpMaterialData, 0x200);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x240u);
    ZqMaterialUtil::ResetInstance(mInstance);
    EXPECT_EQ(mOwner.mMaterialDirtyCalls, 1);
    EXPECT_EQ(mInstance.mpRenderTexture, nullptr);
    EXPECT_EQ(mInstance.mpMaterialData, nullptr);
}

TEST_F(MaterialInstanceTest, AlphaOverrideTakesTheAlphaBlendedVariantWhenTheMaterialHasItsClass) {
    Handle<PropertySet> material;
    Material("m.prop", material, /*Normal*/ 0);
    Bind(material);
    ASSERT_TRUE(Initialize());
    mOwner.ClearRenderDirty();
    ZqMaterialUtil::SetAlphaOverrideEnable(mInstance, true);
    Update();
    EXPECT_EQ(mInstance.mEffectiveBlendMode, 1);  // Alpha
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x30u);
    // Off again: back to Normal, another class change.
    mOwner.ClearRenderDirty();
    ZqMaterialUtil::SetAlphaOverrideEnable(mInstance, false);
    Update();
    EXPECT_EQ(mInstance.mEffectiveBlendMode, 0);
    EXPECT_EQ(mOwner.GetRenderDirty(), 0x30u);
}

TEST_F(MaterialInstanceTest, TexturesResolveOverrideThenPropertyThenMaterial) {
    Handle<PropertySet> material;
    Material("m.prop", material);
    Bind(material);
    ASSERT_TRUE(Initialize());
    ZqEffectParameterUtil::Initialize();
    ASSERT_TRUE(mInstance.mParameterGroup.Initialize(mHeap, mInstance.mUsedParameterTypes));
    material->SetKeyValue(Symbol("Diffuse Texture"), mTextureB);
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    ZqMaterialUtil::SetOverrideTextureByName(mInstance, mTextureC, Symbol("a.d3dtx"));
    Update();
    EXPECT_EQ(Bound(0), mTextureC.GetObject());

    ZqMaterialUtil::ClearTextureOverrides(mInstance);
    Update();
    EXPECT_EQ(Bound(0), mTextureB.GetObject());

    ZqMaterialUtil::ResetTextureInstances(mInstance);
    Update();
    EXPECT_EQ(Bound(0), mTextureA.GetObject());

    // Deleting the bound texture forgets it and rebuilds the bindings with the next source.
    ZqMaterialUtil::SetOverrideTextureByType(mInstance, mTextureC, eMaterialTexture_PrimaryColor);
    Update();
    ASSERT_EQ(Bound(0), mTextureC.GetObject());
    mTextureC->Free();
    EXPECT_EQ(mInstance.mSlots[0].mpTexture, nullptr);
    EXPECT_NE(mInstance.mFlags & I::eFlag_TexturesDirty, 0u);
    Update();
    EXPECT_EQ(Bound(0), mTextureA.GetObject());
}

// A texture that is not there yet at the first update (empty until loaded) is bound on the first update that
// finds it; until then the texture step stays pending.
TEST_F(MaterialInstanceTest, ATextureLoadedAfterTheFirstUpdateIsBoundWhenItArrives) {
    Handle<PropertySet> material;
    Material("m.prop", material);
    Bind(material);
    ASSERT_TRUE(Initialize());
    ZqEffectParameterUtil::Initialize();
    ASSERT_TRUE(mInstance.mParameterGroup.Initialize(mHeap, mInstance.mUsedParameterTypes));
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    mTextureA->mWidth = 0;
    Update();
    EXPECT_EQ(mInstance.mSlots[0].mpTexture, nullptr);
    EXPECT_NE(mInstance.mFlags & I::eFlag_TexturesDirty, 0u);
    mTextureA->mWidth = 1;
    Update();
    EXPECT_EQ(Bound(0), mTextureA.GetObject());
}

TEST_F(MaterialInstanceTest, ToonShadesBindTheGeneratedRampAndSetTheCutoff) {
    Handle<PropertySet> material;
    Material("m.prop", material);
    Bind(material);
    ASSERT_TRUE(Initialize());
    mInstance.SetToonShades(4);
    EXPECT_FLOAT_EQ(mPixel[2], 0.25390625f);
    EXPECT_EQ(mInstance.mSlots[1].mToonShades, 4);
    EXPECT_NE(mInstance.mFlags & I::eFlag_TexturesDirty, 0u);
    ZqTexture* ramp = ZqMaterialUtil::GetTexturePtr(mInstance, 1, *mpList);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp, RenderUtility::GetToonTexture(*mpList, 4));
    // Unchanged shades still apply and drop the resolved ramp.
    mInstance.mFlags = 0;
    mInstance.SetToonShades(4);
    EXPECT_NE(mInstance.mFlags & I::eFlag_TexturesDirty, 0u);
    EXPECT_EQ(mInstance.mSlots[1].mpTexture, nullptr);
    // The ramps are the render utility's; this one goes with the test.
    RenderUtility::mData.mToonTextures.erase(4);
    delete ramp;
}

TEST_F(MaterialInstanceTest, HostileCompiledEntriesAreSkipped) {
    Handle<PropertySet> material = testsupport::CachedPropertySet("h.prop");
    material->SetKeyValue(Symbol("p"), Vector4(1.0f, 2.0f, 3.0f, 4.0f));
    ZqMaterialData value;
    ZqMaterialCompiledData& c = value.mCompiledData[0];
    c.mParameterBufferScalarSize[0] = 4;
    c.mParameterBufferScalarSize[1] = 4;
    c.mPreShaderParameterBufferScalarSize = 4;
    Param(c, Symbol("p"), 40, eMaterialValue_Float4, 2).mNestedMaterialIndex = 7;  // past the buffer
    Param(c, Symbol("p"), -1, 9, 0);                                                 // no such value type
    ZqMaterialTexture& t = *c.mTextures.Push_Back();
    t.mName = Symbol("p");
    t.mTextureIndex = 9;
    t.mFirstParamIndex = 3;
    t.mParamCount = 100;
    ZqMaterialTransform2D& uv = *c.mTransforms.Push_Back();
    uv.mScalarOffset0[0] = 3;  // 3 + 4 > 4
    uv.mScalarOffset1[0] = 0;
    uv.mNestedMaterialIndex = 2;
    ZqMaterialPreShader& ps = *c.mPreShaders.Push_Back();
    ps.mValueType = eMaterialValue_Float4;
    ps.mPreShaderOffset = 64;
    ps.mScalarParameterOffset[0] = 0;
    Install(*material, value);
    Bind(material);
    ASSERT_TRUE(Initialize());
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    mInstance.SetToonShades(2);
    mInstance.SetTransformComponent(0, 0, 1.0f);
    mInstance.mFlags |= I::eFlag_PreShadersDirty | I::eFlag_TexturesDirty;
    Update();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(mVertex[i] + mPixel[i] + mPreShader[i], 0.0f) << i;
    for (const ZqMaterialTextureSlot& slot : mInstance.mSlots) EXPECT_EQ(slot.mpTexture, nullptr);
}

TEST_F(MaterialInstanceTest, CyclicNestedMaterialsDeliverAndShutDownOnce) {
    Handle<PropertySet> a = testsupport::CachedPropertySet("na.prop");
    Handle<PropertySet> b = testsupport::CachedPropertySet("nb.prop");
    b->SetKeyValue(Symbol("nested value"), 3.0f);
    ZqMaterialData aValue;
    ZqMaterialCompiledData& ca = aValue.mCompiledData[0];
    ca.mParameterBufferScalarSize[1] = 4;
    ca.mNestedMaterials.Push_Back()->mhMaterial = b;
    Param(ca, Symbol("nested value"), -1, eMaterialValue_Float, 0).mNestedMaterialIndex = 0;
    ZqMaterialData bValue;
    bValue.mCompiledData[0].mNestedMaterials.Push_Back()->mhMaterial = a;
    Install(*a, aValue);
    Install(*b, bValue);
    Bind(a);
    ASSERT_TRUE(Initialize());
    ZqMaterialUtil::CallAllCallbacks(mInstance);
    EXPECT_EQ(mPixel[0], 3.0f);
    ZqMaterialUtil::ShutdownInstance(mInstance);
    for (PropertySet* set : {a.GetObject(), b.GetObject()})
        for (auto* node = set->GetKeyCallbacksList().mpFirst; node != nullptr; node = node->mpNext)
            EXPECT_EQ(node->mCallbacks.GetNumCallbacks(), 0);
    ZqMaterialUtil::ClearData(*ZqMaterialUtil::GetLocalData(*a));
    ZqMaterialUtil::ClearData(*ZqMaterialUtil::GetLocalData(*b));
}

}  // namespace
