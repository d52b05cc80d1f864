// The mesh object's textures, materials and effects: one texture record per distinct (type, texture) of its
// meshes, one material instance per distinct material set with one shared parameter block and GPU buffer,
// the material sets as parents of the scene properties, the material, texture and alpha overrides, and the
// effect of every material pass of every batch. docs/mesh-rendering.md, "Materials and textures".
#include <cmath>
#include <cstring>
#include <vector>

#include "animation/AnimationMixer.h"
#include "animation/ComputedValue.h"
#include "effects/ZqMaterialInstance.h"
#include "mesh/D3DMesh.h"
#include "mesh/RenderObject_Mesh.h"
#include "mesh/ZqMeshData.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Agent.h"

namespace {

constexpr uint32_t kMaterialUpdateBits = 0x3f00u;

// The loaded mesh of a record, or null; dereferencing loads what can be loaded.
D3DMesh* LoadedMesh(const MeshInstance& instance) {
    if (!instance.mhD3DMesh.Loaded()) return nullptr;
    return instance.mhD3DMesh.GetObject();
}

// A texture's deletion callbacks pass the texture itself. The closure is bound to one record and equals any
// closure bound to the same record.
class TextureRecordDeleted final : public FunctionBase {
public:
    explicit TextureRecordDeleted(TextureInstance* record) : mpRecord(record) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const TextureRecordDeleted*>(&other);
        return o != nullptr && o->mpRecord == mpRecord;
    }
    void* GetMethodObj() const override { return mpRecord; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
    }
    void Call(void* value, const MetaClassDescription*) override {
        mpRecord->_OnTextureDeleted(static_cast<ZqTexture*>(value));
    }
    using FunctionBase::Call;

private:
    TextureInstance* mpRecord;
};

uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace

static void UpdateMaterialInstances(RenderObject_Mesh& object, PropertySet* sceneProperties,
                             RenderObject_Mesh::CallbackOwnerSet& owners);

// ---- Texture records

ZqEffectParameterType GetParameterForMeshTexture(int meshTextureType) {
    switch (meshTextureType) {
        case 0: return ZqEffectParameterType(17);  // "Sampler_sLightMap"
        case 1: return ZqEffectParameterType(18);  // "Sampler_sStaticShadowMap"
        default: return ZqEffectParameterType(-1);
    }
}

TextureInstance::~TextureInstance() {
    DropCachedTexture();
    mpOwner = nullptr;
}

void TextureInstance::Initialize(RenderObject_Mesh* owner, const ZqMeshTexture& texture) {
    mpOwner = owner;
    mhTexture = texture.mhTexture;
    mBoundingBox = texture.mBoundingBox;
    mBoundingSphere = texture.mBoundingSphere;
    mMaxObjAreaPerUVArea = texture.mMaxObjAreaPerUVArea;
    mTextureType = texture.mTextureType;
}

void TextureInstance::Merge(const ZqMeshTexture& texture) {
    const BoundingBox& box = texture.mBoundingBox;
    mBoundingBox.mMin = Vector3(std::fmin(mBoundingBox.mMin.x, box.mMin.x), std::fmin(mBoundingBox.mMin.y, box.mMin.y),
                                std::fmin(mBoundingBox.mMin.z, box.mMin.z));
    mBoundingBox.mMax = Vector3(std::fmax(mBoundingBox.mMax.x, box.mMax.x), std::fmax(mBoundingBox.mMax.y, box.mMax.y),
                                std::fmax(mBoundingBox.mMax.z, box.mMax.z));
    mBoundingSphere.Merge(texture.mBoundingSphere);
    if (texture.mMaxObjAreaPerUVArea > mMaxObjAreaPerUVArea) mMaxObjAreaPerUVArea = texture.mMaxObjAreaPerUVArea;
}

void TextureInstance::DropCachedTexture() {
    if (mpTexture == nullptr) return;
    TextureRecordDeleted like(this);
    mpTexture->mDestroyCallbacks.RemoveCallbackBase(&like);
    mpTexture = nullptr;
}

void TextureInstance::Shutdown(Handle<PropertySet>& agentProperties) {
    if (PropertySet* props = agentProperties.GetObject()) props->RemoveAllCallbacks(static_cast<void*>(this), Symbol());
    DropCachedTexture();
    mpOwner = nullptr;
}

ZqTexture* TextureInstance::GetTexturePtr() {
    if (mpTexture != nullptr) {
        if (HandleObjectInfo* info = mhTexture.GetHandleObjectInfo())
            info->mLastUsedFrame.store(HandleObjectInfo::smCurrentFrame.load(std::memory_order_relaxed),
                                       std::memory_order_relaxed);
        return mpTexture;
    }
    ZqTexture* texture = mhTexture.GetObject();
    if (texture == nullptr) return nullptr;
    texture->mDestroyCallbacks.AddCallbackBase(new TextureRecordDeleted(this));
    mpTexture = texture;
    return texture;
}

void TextureInstance::SetTexture(const Handle<ZqTexture>& texture) {
    if (mhTexture.EqualTo(texture)) return;
    DropCachedTexture();
    mhTexture = texture;
    if (mpOwner != nullptr) mpOwner->SetRenderDirty(0x1c);
}

void TextureInstance::_OnTextureDeleted(ZqTexture*) {
    mpTexture = nullptr;
    if (mpOwner == nullptr) return;
    mpOwner->SetRenderDirty(0x4);
    mpOwner->_UpdateTriangleSetDirty();
}

void RenderObject_Mesh::_InitializeTextureInstances(CallbackOwnerSet&) {
    _ShutdownTextureInstances();
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        MeshInstance& instance = mMeshInstanceList[i];
        D3DMesh* mesh = LoadedMesh(instance);
        if (mesh == nullptr) continue;
        const DCArray<ZqMeshTexture>& textures = mesh->mMeshData.mTextures;
        instance.mTextureInstanceIndices.SetSize(textures.GetSize());
        for (int t = 0; t < textures.GetSize(); ++t) instance.mTextureInstanceIndices[t] = _AllocateTextureInstance(textures[t]);
    }
    SetRenderDirty(0x4);
}

int RenderObject_Mesh::_AllocateTextureInstance(const ZqMeshTexture& texture) {
    for (int i = 0; i < mTextureInstances.GetSize(); ++i) {
        TextureInstance& record = mTextureInstances[i];
        if (record.mTextureType == texture.mTextureType && record.mhTexture.EqualTo(texture.mhTexture)) {
            record.Merge(texture);
            return i;
        }
    }
    const int size = mTextureInstances.GetSize();
    if (size == mTextureInstances.mCapacity) mTextureInstances.Resize(size > 4 ? size : 4);
    TextureInstance* record = mTextureInstances.Push_Back();
    record->Initialize(this, texture);
    return size;
}

void RenderObject_Mesh::_UpdateTriangleSetDirty() {
    const uint32_t mask = GetRenderDirty();
    for (int m = 0; m < mMeshInstanceList.GetSize(); ++m) {
        MeshInstance& instance = mMeshInstanceList[m];
        for (int l = 0; l < instance.mLODs.GetSize(); ++l) {
            DCArray<TriangleSetInstance>& sets = instance.mLODs[l].mTriangleSets;
            for (int t = 0; t < sets.GetSize(); ++t) {
                TriangleSetInstance& set = sets[t];
                set.mDirtyFlags |= mask;
                const int group = set.mLightGroupInstanceIndex;
                if (group >= 0 && group < mLightGroupInstances.GetSize())
                    set.mDirtyFlags |= uint32_t(mLightGroupInstances[group].mRenderDirtyBits);
            }
        }
    }
}

// ---- Material instances

void RenderObject_Mesh::_InitializeMaterialInstances(CallbackOwnerSet& owners) {
    Handle<PropertySet> sceneProps;
    if (mpAgent) sceneProps = mpAgent->FindTopmostSceneProperties();
    _ShutdownMaterialInstances();
    // Instances are linked into their materials' lists and named by callbacks: the deque never moves them
    // when it grows, so no room has to be set aside before the first one.
    for (int i = 0; i < mMeshInstanceList.GetSize(); ++i) {
        MeshInstance& instance = mMeshInstanceList[i];
        D3DMesh* mesh = LoadedMesh(instance);
        if (mesh == nullptr) continue;
        const DCArray<ZqMeshMaterial>& materials = mesh->mMeshData.mMaterials;
        instance.mMaterialInstanceIndices.SetSize(materials.GetSize());
        for (int m = 0; m < materials.GetSize(); ++m)
            instance.mMaterialInstanceIndices[m] =
                _AllocateMaterialInstance(mpAgent ? mpAgent->mhAgentProps : Handle<PropertySet>(), materials[m]);
    }
    UpdateMaterialInstances(*this, sceneProps.GetObject(), owners);
}

int RenderObject_Mesh::_AllocateMaterialInstance(const Handle<PropertySet>& agentProperties,
                                                 const ZqMeshMaterial& material) {
    for (size_t i = 0; i < mMaterialInstances.size(); ++i)
        if (mMaterialInstances[i].mhBaseMaterial.EqualTo(material.mhMaterial)) return int(i);
    const int index = int(mMaterialInstances.size());
    ZqMaterialInstance& instance = mMaterialInstances.emplace_back();
    instance.mpOwner = static_cast<RenderObjectInterface*>(this);
    instance.mhOwnerProperties = agentProperties;
    instance.mAttributeName = material.mBaseMaterialName;
    instance.mhBaseMaterial = material.mhMaterial;
    instance.mhMaterial = material.mhMaterial;
    const BoundingBox& box = material.mBoundingBox;
    const Sphere& sphere = material.mBoundingSphere;
    const float bounds[10] = {box.mMin.x,       box.mMin.y,       box.mMin.z,       box.mMax.x, box.mMax.y,
                              box.mMax.z,       sphere.mCenter.x, sphere.mCenter.y, sphere.mCenter.z, sphere.mRadius};
    std::memcpy(instance.mOwnerBounds, bounds, sizeof(bounds));
    ZqMaterialUtil::InitializeInstance(instance, {ZqEffectUtil::GetEffectQuality(mRenderQuality), IsRenderConstantAlpha()});
    return index;
}

void RenderObject_Mesh::_UpdateMaterialInstances(PropertySet& sceneProperties, CallbackOwnerSet& owners) {
    UpdateMaterialInstances(*this, &sceneProperties, owners);
}

// The layout and the parent synchronisation; without scene properties (an agent outside a scene) the sets
// are only collected.
static void UpdateMaterialInstances(RenderObject_Mesh& object, PropertySet* sceneProperties,
                             RenderObject_Mesh::CallbackOwnerSet& owners) {
    using I = ZqMaterialInstance;
    auto& mMaterialInstances = object.mMaterialInstances;
    auto& mMaterialParameterData = object.mMaterialParameterData;
    auto& mMaterialPropertySets = object.mMaterialPropertySets;
    const size_t count = mMaterialInstances.size();

    // 1. The entry table of each instance.
    std::vector<ZqEffectParameterGroupHeader> headers(count);
    std::vector<uint32_t> tableBytes(count, 0);
    uint32_t tableArea = 0;
    uint32_t maxAlign = 1;
    for (size_t i = 0; i < count; ++i) {
        ZqEffectParameterGroupHeader& header = headers[i];
        for (int32_t& offset : header.mParameterOffset) offset = -1;
        tableBytes[i] = ZqEffectParameterGroup::InitializeHeader(header, mMaterialInstances[i].mUsedParameterTypes);
        tableArea += tableBytes[i];
        if (header.mMaxAlign > maxAlign) maxAlign = header.mMaxAlign;
    }

    // 2. Scalar runs start at multiples of four; pre-shader values follow one another.
    uint32_t scalars = 0;
    uint32_t preShaders = 0;
    for (I& instance : mMaterialInstances) {
        ZqMaterialInstanceConstants& vertex = instance.GetConstants(I::eStage_Vertex);
        ZqMaterialInstanceConstants& pixel = instance.GetConstants(I::eStage_Pixel);
        ZqMaterialInstanceConstants& pre = instance.GetConstants(I::eStage_PreShader);
        vertex.mScalarOffset = int32_t(scalars);
        scalars += RoundUp4(uint32_t(vertex.mScalarCount));
        pixel.mScalarOffset = int32_t(scalars);
        scalars += RoundUp4(uint32_t(pixel.mScalarCount));
        pre.mScalarOffset = int32_t(preShaders);
        preShaders += uint32_t(pre.mScalarCount);
    }

    // 3. A new GPU buffer replaces the old one as a whole.
    Ptr<ZqEffectParameterBuffer> buffer(new ZqEffectParameterBuffer());
    object.mpMaterialParameters = buffer;
    ZqEffectParameterUtil::Initialize(*buffer, scalars, eGFXPlatformUsage_Dynamic);

    // 4. One block: tables, scalar constants, pre-shader values.
    const uint32_t total = tableArea + 4 * scalars + 4 * preShaders;
    const bool haveBlock = total == 0 ? (mMaterialParameterData.Clear(), false)
                                      : mMaterialParameterData.SetData(int32_t(total), nullptr, int32_t(maxAlign * 4));
    uint8_t* table = haveBlock ? mMaterialParameterData.mpData : nullptr;
    float* scalarArea = haveBlock ? reinterpret_cast<float*>(table + tableArea) : nullptr;
    float* preShaderArea = haveBlock ? scalarArea + scalars : nullptr;

    // 5. Every instance points into the block.
    Set<Handle<PropertySet>> collected;
    BitSetBase<1> shaderInputs;
    shaderInputs.mWords[0] = 0;
    for (size_t i = 0; i < count; ++i) {
        I& instance = mMaterialInstances[i];
        ZqMaterialInstanceConstants& vertex = instance.GetConstants(I::eStage_Vertex);
        ZqMaterialInstanceConstants& pixel = instance.GetConstants(I::eStage_Pixel);
        ZqMaterialInstanceConstants& pre = instance.GetConstants(I::eStage_PreShader);
        if (haveBlock) {
            vertex.mpData = scalarArea + vertex.mScalarOffset;
            pixel.mpData = scalarArea + pixel.mScalarOffset;
            pre.mpData = preShaderArea + pre.mScalarOffset;
            instance.mParameterGroup.Initialize(table, headers[i]);
            table += tableBytes[i];
        } else {
            // Without a block an instance keeps no constants rather than pointers into freed memory.
            vertex.mpData = pixel.mpData = pre.mpData = nullptr;
            instance.mParameterGroup = ZqEffectParameterGroup();
        }
        ZqMaterialUtil::ResetTextureInstances(instance);
        if (instance.mUsedParameterTypes.Test(eEffectParameter_BufferMaterialVertex))
            instance.mParameterGroup.SetBuffer(eEffectParameter_BufferMaterialVertex, buffer.get(),
                                               uint32_t(vertex.mScalarOffset));
        if (instance.mUsedParameterTypes.Test(eEffectParameter_BufferMaterialPixel))
            instance.mParameterGroup.SetBuffer(eEffectParameter_BufferMaterialPixel, buffer.get(),
                                               uint32_t(pixel.mScalarOffset));
        owners.insert(static_cast<void*>(&instance));
        if (instance.mpMaterialData != nullptr && instance.mQuality >= 0 && instance.mQuality < eEffectQuality_Count) {
            ZqMaterialUtil::GetRuntimePropertySets(collected, *instance.mpMaterialData, instance.mQuality);
            shaderInputs.mWords[0] |= instance.mpMaterialData->mCompiledData[instance.mQuality].mShaderInputs.mWords[0];
        }
        ZqMaterialUtil::CallAllCallbacks(instance);
        instance.mFlags |= kMaterialUpdateBits;
    }

    // 6. The material property sets follow the collection (matched by resource name).
    for (auto it = mMaterialPropertySets.begin(); it != mMaterialPropertySets.end();) {
        auto found = collected.find(*it);
        if (found != collected.end()) {
            collected.erase(found);
            ++it;
        } else {
            if (sceneProperties != nullptr) sceneProperties->RemoveParent(*it, PropertySet::eKeepLocalKeys, false);
            it = mMaterialPropertySets.erase(it);
        }
    }
    for (const Handle<PropertySet>& set : collected) {
        if (set.IsEmpty()) continue;  // a material without runtime properties names none
        if (sceneProperties != nullptr) sceneProperties->AddParent(set, false, true, false, false);
        mMaterialPropertySets.insert(set);
    }

    // 7. Scene render feature 0 while a material reads the destination's linear depth ("DstLinearDepth").
    object.SetRenderFeatureEnabled(eRenderObjectFeature_Mesh, (shaderInputs.mWords[0] >> 16 & 1u) != 0);
}

void RenderObject_Mesh::_OverrideMaterialInstances() {
    Handle<PropertySet> sceneProps;
    if (mpAgent) sceneProps = mpAgent->FindTopmostSceneProperties();
    PropertySet* scene = sceneProps.GetObject();
    bool changed = false;
    if ((GetRenderDirty() & 0x200u) != 0 && !mMaterialPropertySets.empty()) {
        if (scene != nullptr)
            for (const Handle<PropertySet>& set : mMaterialPropertySets) scene->RemoveParent(set, PropertySet::eKeepLocalKeys, false);
        mMaterialPropertySets.clear();
        changed = true;
    }
    const ZqMaterialInstanceInitializeParams params{ZqEffectUtil::GetEffectQuality(mRenderQuality), IsRenderConstantAlpha()};
    for (ZqMaterialInstance& instance : mMaterialInstances)
        if (ZqMaterialUtil::InitializeInstance(instance, params)) changed = true;
    if (!changed) return;
    CallbackOwnerSet owners;
    UpdateMaterialInstances(*this, scene, owners);
    if (PropertySet* agentProps = mpAgent ? mpAgent->GetAgentProps() : nullptr) agentProps->CallAllCallbacks(owners);
}

void RenderObject_Mesh::_SetMaterialDirty(unsigned bits) {
    for (ZqMaterialInstance& instance : mMaterialInstances) instance.mFlags |= bits;
}

bool RenderObject_Mesh::CheckMaterialOverride(const ZqMaterialInstance& material, const Handle<PropertySet>& props) {
    int index = -1;
    for (size_t i = 0; i < mMaterialInstances.size(); ++i)
        if (&mMaterialInstances[i] == &material) index = int(i);
    if (index < 0) return false;
    bool any = false;
    for (int m = 0; m < mMeshInstanceList.GetSize(); ++m) {
        const MeshInstance& instance = mMeshInstanceList[m];
        D3DMesh* mesh = LoadedMesh(instance);
        if (mesh == nullptr) continue;
        for (int k = 0; k < instance.mMaterialInstanceIndices.GetSize(); ++k) {
            if (instance.mMaterialInstanceIndices[k] != index) continue;
            any = true;
            if (!ZqMeshUtil::CheckMaterialOverride(instance.mhD3DMesh, mesh->mMeshData, unsigned(k), props)) return false;
        }
    }
    return any;
}

// ---- Alpha

bool RenderObject_Mesh::IsRenderConstantAlpha() const {
    if (!mbConstantAlpha) return false;
    const float product = mAlphaMultiply * mAlphaStreamValue;
    return product >= 0.0f && product < 1.0f;  // false for a product that is not a number
}

bool RenderObject_Mesh::HasAlpha() { return mbHasAlpha || mbForceAsAlpha || mbConstantAlpha; }

void RenderObject_Mesh::_UpdateMaterialAlphaOverride() {
    const bool on = IsRenderConstantAlpha();
    for (ZqMaterialInstance& instance : mMaterialInstances) ZqMaterialUtil::SetAlphaOverrideEnable(instance, on);
    SetRenderDirty(0x11);
}

// ---- Texture overrides

void RenderObject_Mesh::SetOverrideTextureByName(const Handle<ZqTexture>& texture, const Symbol& name) {
    PrepareToDraw();
    for (ZqMaterialInstance& instance : mMaterialInstances) ZqMaterialUtil::SetOverrideTextureByName(instance, texture, name);
}

void RenderObject_Mesh::SetOverrideTextureByType(const Handle<ZqTexture>& texture, ZqMaterialTextureType type) {
    PrepareToDraw();
    for (ZqMaterialInstance& instance : mMaterialInstances) ZqMaterialUtil::SetOverrideTextureByType(instance, texture, type);
}

void RenderObject_Mesh::ClearTextureOverrides() {
    for (ZqMaterialInstance& instance : mMaterialInstances) ZqMaterialUtil::ClearTextureOverrides(instance);
}

// ---- Effects

void RenderObject_Mesh::_UpdateEffects(ZqEffectQuality quality) {
    for (int m = 0; m < mMeshInstanceList.GetSize(); ++m) {
        MeshInstance& instance = mMeshInstanceList[m];
        D3DMesh* mesh = LoadedMesh(instance);
        if (mesh == nullptr) continue;
        const ZqMeshData& data = mesh->mMeshData;
        bool reported = false;
        const int lodCount = instance.mLODs.GetSize() < data.mLODs.GetSize() ? instance.mLODs.GetSize() : data.mLODs.GetSize();
        for (int l = 0; l < lodCount; ++l) {
            DCArray<TriangleSetInstance>& sets = instance.mLODs[l].mTriangleSets;
            const DCArray<ZqMeshBatch>& batches = data.mLODs[l].mBatches;
            const int batchCount = sets.GetSize() < batches.GetSize() ? sets.GetSize() : batches.GetSize();
            for (int b = 0; b < batchCount; ++b) {
                TriangleSetInstance& set = sets[b];
                const ZqMeshBatch& batch = batches[b];
                // A material index past the record's lists (a record shut down since) reads as none.
                const int slot = batch.mMaterialIndex;
                const int index = slot >= 0 && slot < instance.mMaterialInstanceIndices.GetSize()
                                      ? instance.mMaterialInstanceIndices[slot]
                                      : -1;
                if (index < 0 || index >= int(mMaterialInstances.size())) {
                    for (ZqEffectCacheRef& effect : set.mEffects) effect = ZqEffectCacheRef();
                    if (!reported) {
                        Console_Printf("Mesh %s: a batch names material %d, which the object does not hold; it draws nothing\n",
                                       instance.mhD3DMesh.GetObjectName().CRCAsCstr(), slot);
                        reported = true;
                    }
                    continue;
                }
                _UpdateBatchEffects(set, batch, mMaterialInstances[size_t(index)], quality);
            }
        }
    }
}

void RenderObject_Mesh::_UpdateBatchEffects(TriangleSetInstance& triangleSet, const ZqMeshBatch& batch,
                                            const ZqMaterialInstance& material, ZqEffectQuality quality) {
    for (ZqEffectCacheRef& effect : triangleSet.mEffects) effect = ZqEffectCacheRef();
    if (material.mpMaterialData == nullptr || material.mQuality < 0 || material.mQuality >= eEffectQuality_Count) return;
    const ZqMaterialBlendModeType blendClass = ZqMaterialUtil::GetMaterialBlendMode(ZqBlendMode(material.mEffectiveBlendMode));
    ZqEffectStaticFeatures features;
    features.mWords[0] = batch.mBatchFeatures;
    const DCArray<ZqMaterialPassData>& passes = material.mpMaterialData->mCompiledData[material.mQuality].mPasses;
    for (int p = 0; p < passes.GetSize(); ++p) {
        const ZqMaterialPassData& pass = passes[p];
        if (pass.mPassType < 0 || pass.mPassType > 8 || pass.mBlendMode != int32_t(blendClass)) continue;
        const ZqMaterialPassDesc& desc = ZqMaterialUtil::GetPassDesc(ZqMaterialPassType(pass.mPassType));
        triangleSet.mEffects[pass.mPassType] =
            ZqEffectCache::GetRef(ZqEffectType(desc.mEffectType), features, pass.mMaterialCrc, quality);
    }
}

// ---- Animation and culling helpers

template <>
String AnimationValueInterfaceBase::GetBlendedValue<String>(const String& base, float time) {
    ComputedValue<String> value;
    ComputeValue(&value, nullptr, time, kDefaultContribution);
    return value.mContribution >= 0.5f ? value.mValue : base;
}
