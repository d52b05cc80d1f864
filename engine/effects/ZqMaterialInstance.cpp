#include "effects/ZqMaterialInstance.h"

#include <cstring>
#include <new>

#include "effects/MaterialEnums.h"
#include "foundation/math/Vector.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderTexture.h"
#include "render/RenderUtility.h"
#include "render/TextureMatrix.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqTexture.h"
#include "scene/RenderObjectInterface.h"

namespace {

using Instance = ZqMaterialInstance;

// How deep the walks over nested materials go; a material already on the walk's path is not entered again.
constexpr int kMaxDepth = ZqMaterialInternal::kMaxNestingDepth;

// The object of a handle, loaded on demand (stamping its last-used frame); null when empty or unloadable.
void* LoadObject(const HandleBase& handle) {
    if (handle.GetHandleObjectInfo() == nullptr || handle.IsNotFound()) return nullptr;
    return handle.GetHandleObjectPointer();
}
PropertySet* LoadInstanceSet(const HandleBase& handle) { return static_cast<PropertySet*>(LoadObject(handle)); }
ZqTexture* LoadInstanceTexture(const HandleBase& handle) { return static_cast<ZqTexture*>(LoadObject(handle)); }

bool IsHandleType(const MetaClassDescription* type) {
    return (type->mClassFlags.load(std::memory_order_relaxed) & eClassFlagHandle) != 0;
}

// A comparison with a NaN on either side counts as equal.
bool ValueDiffers(float a, float b) { return a < b || a > b; }

int ValueComponents(int32_t valueType) {
    return valueType >= eMaterialValue_Float && valueType <= eMaterialValue_Float4 ? valueType + 1 : 0;
}

template <class T>
const MetaClassDescription* ArgTypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// The floats of a property value (up to four); the rest stay 0. Other value types give nothing.
bool ReadFloats(const void* value, const MetaClassDescription* type, float out[4]) {
    if (value == nullptr || type == nullptr) return false;
    if (type == ArgTypeOf<float>()) {
        out[0] = *static_cast<const float*>(value);
    } else if (type == ArgTypeOf<int32_t>()) {
        out[0] = float(*static_cast<const int32_t*>(value));
    } else if (type == ArgTypeOf<bool>()) {
        out[0] = *static_cast<const bool*>(value) ? 1.0f : 0.0f;
    } else if (type == ArgTypeOf<Vector2>()) {
        const auto* v = static_cast<const Vector2*>(value);
        out[0] = v->x;
        out[1] = v->y;
    } else if (type == ArgTypeOf<Vector3>()) {
        const auto* v = static_cast<const Vector3*>(value);
        out[0] = v->x;
        out[1] = v->y;
        out[2] = v->z;
    } else if (type == ArgTypeOf<Vector4>()) {
        const auto* v = static_cast<const Vector4*>(value);
        for (int i = 0; i < 4; ++i) out[i] = (*v)[i];
    } else if (type == ArgTypeOf<Color>()) {
        const auto* c = static_cast<const Color*>(value);
        out[0] = c->r;
        out[1] = c->g;
        out[2] = c->b;
        out[3] = c->a;
    } else {
        return false;
    }
    return true;
}

// The function objects an instance registers on its materials' keys. Their bound object is the instance, so
// removing the instance's callbacks from a set removes them.
class MaterialParameterFunction final : public FunctionBase {
public:
    MaterialParameterFunction(const MetaClassDescription* type, Instance* instance, int index)
        : mpValueType(type), mpInstance(instance), mIndex(index) {}
    ~MaterialParameterFunction() override { mpInstance = nullptr; }
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MaterialParameterFunction*>(&other);
        return o != nullptr && o->mpInstance == mpInstance && o->mIndex == mIndex;
    }
    void* GetMethodObj() const override { return mpInstance; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override { return mpValueType; }
    void Call(void* value, const MetaClassDescription* type) override {
        float floats[4] = {};
        if (mpInstance != nullptr && ReadFloats(value, type, floats)) mpInstance->SetParameter(mIndex, floats, 4);
    }
    using FunctionBase::Call;

private:
    const MetaClassDescription* mpValueType;
    Instance* mpInstance;
    int mIndex;
};

class MaterialTextureFunction final : public FunctionBase {
public:
    MaterialTextureFunction(Instance* instance, int index) : mpInstance(instance), mIndex(index) {}
    ~MaterialTextureFunction() override { mpInstance = nullptr; }
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MaterialTextureFunction*>(&other);
        return o != nullptr && o->mpInstance == mpInstance && o->mIndex == mIndex;
    }
    void* GetMethodObj() const override { return mpInstance; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override { return ArgTypeOf<Handle<ZqTexture>>(); }
    void Call(void* value, const MetaClassDescription* type) override {
        // Any handle names a texture; other values are not textures.
        if (mpInstance == nullptr || value == nullptr || type == nullptr || !IsHandleType(type)) return;
        Handle<ZqTexture> texture;
        texture.SetObject(static_cast<const HandleBase*>(value)->GetHandleObjectInfo());
        mpInstance->SetTextureFromProperty(mIndex, texture);
    }
    using FunctionBase::Call;

private:
    Instance* mpInstance;
    int mIndex;
};

class MaterialTransform2DFunction final : public FunctionBase {
public:
    MaterialTransform2DFunction(Instance* instance, int component, int transform)
        : mpInstance(instance), mComponent(component), mTransform(transform) {}
    ~MaterialTransform2DFunction() override { mpInstance = nullptr; }
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MaterialTransform2DFunction*>(&other);
        return o != nullptr && o->mpInstance == mpInstance && o->mComponent == mComponent &&
               o->mTransform == mTransform;
    }
    void* GetMethodObj() const override { return mpInstance; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override { return ArgTypeOf<float>(); }
    void Call(void* value, const MetaClassDescription* type) override {
        float floats[4] = {};
        if (mpInstance != nullptr && ReadFloats(value, type, floats))
            mpInstance->SetTransformComponent(mTransform, mComponent, floats[0]);
    }
    using FunctionBase::Call;

private:
    Instance* mpInstance;
    int mComponent;
    int mTransform;
};

// A texture's deletion callbacks pass the texture itself.
class TextureDeletedFunction final : public FunctionBase {
public:
    explicit TextureDeletedFunction(Instance* instance) : mpInstance(instance) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const TextureDeletedFunction*>(&other);
        return o != nullptr && o->mpInstance == mpInstance;
    }
    void* GetMethodObj() const override { return mpInstance; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override { return ArgTypeOf<ZqTexture>(); }
    void Call(void* value, const MetaClassDescription*) override {
        if (mpInstance != nullptr) mpInstance->OnTextureDeleted(static_cast<ZqTexture*>(value));
    }
    using FunctionBase::Call;

private:
    Instance* mpInstance;
};

template <class Arg>
FunctionBase* NewMethod(Instance* instance, void (Instance::*setter)(Arg)) {
    return new MethodOptimizedImpl<Instance, void(Arg)>(instance, setter);
}

void RegisterCallback(PropertySet* set, const Symbol& key, FunctionBase* function) {
    if (function == nullptr) return;
    if (set == nullptr) {
        delete function;
        return;
    }
    set->AddCallbackBase(key, function);
}

// What the registration of one material needs: the instance, the owner's set, and the material (set, data).
struct Binding {
    Instance& mInstance;
    PropertySet* mpOwnerSet;
    PropertySet* mpSet;
    const ZqMaterialData* mpData;

    // Registers on the owner's set under the key's runtime name when the material has one, else on the
    // material's set under the key.
    void Routed(const Symbol& key, FunctionBase* function) const {
        const Symbol& runtime = ZqMaterialUtil::GetRuntimeProperty(*mpData, key, true);
        if (runtime.GetCRC() != 0)
            RegisterCallback(mpOwnerSet, runtime, function);
        else
            RegisterCallback(mpSet, key, function);
    }
};

// A material reached along the current nested walk.
bool OnNestedPath(const ZqMaterialData* const* path, int depth, const ZqMaterialData* data) {
    for (int i = 0; i < depth; ++i)
        if (path[i] == data) return true;
    return false;
}

// Visits (set, data) and then every nested material of the data at the quality, depth first, entering no
// material that is already on the path to it.
template <class Visit>
void VisitNested(PropertySet& set, const ZqMaterialData& data, ZqEffectQuality quality, Visit& visit,
                 const ZqMaterialData** path, int depth) {
    visit(set, data);
    path[depth] = &data;
    if (depth + 1 >= kMaxDepth) return;
    const auto& nested = data.mCompiledData[quality].mNestedMaterials;
    for (int i = 0; i < nested.GetSize(); ++i) {
        PropertySet* nestedSet = LoadInstanceSet(nested[i].mhMaterial);
        if (nestedSet == nullptr) continue;
        const ZqMaterialData* nestedData = ZqMaterialUtil::GetData(*nestedSet);
        if (nestedData == nullptr || OnNestedPath(path, depth + 1, nestedData)) continue;
        VisitNested(*nestedSet, *nestedData, quality, visit, path, depth + 1);
    }
}

template <class Visit>
void VisitMaterials(PropertySet& set, const ZqMaterialData& data, ZqEffectQuality quality, Visit visit) {
    const ZqMaterialData* path[kMaxDepth];
    VisitNested(set, data, quality, visit, path, 0);
}

bool ValidInstanceQuality(ZqEffectQuality quality) { return quality == eEffectQuality_High || quality == eEffectQuality_Low; }

void WriteFloats(ZqMaterialInstanceConstants& constants, int32_t offset, const float* values, int count,
                 bool& changed) {
    if (offset < 0 || constants.mpData == nullptr || offset + count > constants.mScalarCount) return;
    float* at = constants.mpData + offset;
    bool differs = false;
    for (int i = 0; i < count && !differs; ++i) differs = ValueDiffers(at[i], values[i]);
    if (!differs) return;
    std::memcpy(at, values, sizeof(float) * size_t(count));
    changed = true;
}

// Writes without comparing; true when the range lies inside the array.
bool StoreFloats(ZqMaterialInstanceConstants& constants, int32_t offset, const float* values, int count) {
    if (offset < 0 || constants.mpData == nullptr || offset + count > constants.mScalarCount) return false;
    std::memcpy(constants.mpData + offset, values, sizeof(float) * size_t(count));
    return true;
}

}  // namespace

// ---- Setters ----

ZqMaterialInstance::~ZqMaterialInstance() { ZqMaterialUtil::ShutdownInstance(*this); }

const ZqMaterialCompiledData* ZqMaterialInstance::GetCompiledData() const {
    if (mpMaterialData == nullptr || !ValidInstanceQuality(mQuality)) return nullptr;
    return &mpMaterialData->mCompiledData[mQuality];
}

int ZqMaterialInstance::ParameterIndex(ZqMaterialPropertyType type) const {
    const ZqMaterialCompiledData* c = GetCompiledData();
    return c != nullptr ? c->mParameterIndexByProperty[type] : -1;
}

void ZqMaterialInstance::MarkOwnerDirty(uint32_t mask) {
    if (mpOwner != nullptr) mpOwner->SetRenderDirty(mask);
}

void ZqMaterialInstance::UpdateAllowedFeatures() {
    ZqEffectDynamicFeatures allowed = ZqEffectDynamicFeatures::All();
    if (mLightModel >= 0 && mLightModel < eMaterialLightModel_Count)
        allowed.Remove(ZqMaterialUtil::GetLightModelDesc(ZqMaterialLightModelType(mLightModel)).mExcludedFeatures);
    if ((mFlags & eFlag_RimLight) == 0) allowed.Clear(eEffectFeature_VAR_RIM_LIGHT);
    mAllowedDynamicFeatures = allowed;
}

void ZqMaterialInstance::SetMaterialOverride(const Handle<PropertySet>& material) {
    Handle<PropertySet> candidate = mhBaseMaterial;
    if (material.GetObjectName().GetCRC() != 0) {
        if (mpOwner == nullptr || !mpOwner->CheckMaterialOverride(*this, material)) return;
        candidate = material;
    }
    if (candidate.EqualTo(mhMaterial)) return;
    mhMaterial = candidate;
    MarkOwnerDirty(0x120);
}

void ZqMaterialInstance::SetLightGroupKey(const Symbol& key) {
    if (key == mLightGroupKey) return;
    mLightGroupKey = key;
    MarkOwnerDirty(0x40);
}

void ZqMaterialInstance::SetBlendMode(const BlendMode& mode) {
    if (mode.mVal == mBlendMode) return;
    mBlendMode = mode.mVal;
    mFlags |= eFlag_BlendModeDirty;
}

void ZqMaterialInstance::SetAlphaRef(float value) {
    if (!ValueDiffers(value, mAlphaRef)) return;
    mAlphaRef = value;
    MarkOwnerDirty(0x12);
}

void ZqMaterialInstance::SetOutlineColor(const Color& color) {
    if (color == mOutlineColor) return;
    mOutlineColor = color;
    mFlags |= eFlag_OutlineColorDirty;
}

void ZqMaterialInstance::SetDoubleSided(bool on) {
    if (((mFlags & eFlag_DoubleSided) != 0) == on) return;
    SetFlag(eFlag_DoubleSided, on);
    MarkOwnerDirty(0x10);
}

void ZqMaterialInstance::SetRimLightEnable(bool on) {
    if (((mFlags & eFlag_RimLight) != 0) == on) return;
    SetFlag(eFlag_RimLight, on);
    UpdateAllowedFeatures();
}

void ZqMaterialInstance::SetCastShadowsEnable(bool on) { SetFlag(eFlag_CastShadows, on); }
void ZqMaterialInstance::SetShadowEnabled(bool on) { SetFlag(eFlag_ReceiveShadows, on); }
void ZqMaterialInstance::SetVisible(bool on) { SetFlag(eFlag_Visible, on); }

void ZqMaterialInstance::SetSelected(bool on) {
    SetFlag(eFlag_Selected, on);
    mFlags |= eFlag_ConstantsDirty;
}

void ZqMaterialInstance::SetToonShades(int shades) {
    const ZqMaterialCompiledData* c = GetCompiledData();
    if (c == nullptr) return;
    const int toon = c->mTextureIndexByProperty[eMaterialTextureProperty_Toon];
    if (toon < 0) return;
    const int slot = c->mTextures[toon].mTextureIndex;
    if (slot < 0 || slot >= kSlotCount) return;
    DropResolvedTexture(slot);
    mSlots[slot].mToonShades = shades;
    const int cutoff = c->mParameterIndexByProperty[eMaterialProperty_ToonGradientCutoff];
    if (cutoff >= 0) {
        const float value = 1.0f / float(shades) + 0.00390625f;
        SetParameter(cutoff, &value, 1);
    }
    mFlags |= eFlag_TexturesDirty;
}

bool ZqMaterialInstance::EnsureRenderTexture() {
    if (mpRenderTexture != nullptr) return true;
    mpRenderTexture = new (std::nothrow) RenderTexture(mpOwner != nullptr ? mpOwner->GetScene() : nullptr);
    if (mpRenderTexture == nullptr) return false;
    MarkOwnerDirty(0x4);
    return true;
}

void ZqMaterialInstance::SetRenderScene(const Symbol& name) {
    if (mpRenderTexture == nullptr && name.GetCRC() == 0) return;
    if (EnsureRenderTexture()) mpRenderTexture->SetSceneName(name);
}

void ZqMaterialInstance::SetRenderCamera(const Symbol& name) {
    if (mpRenderTexture == nullptr && name.GetCRC() == 0) return;
    if (EnsureRenderTexture()) mpRenderTexture->SetCameraName(name);
}

void ZqMaterialInstance::SetRenderResolution(const EnumRenderTextureResolution& resolution) {
    if (mpRenderTexture == nullptr && resolution.mVal == 3) return;
    if (EnsureRenderTexture()) mpRenderTexture->SetResolution(resolution.mVal);
}

void ZqMaterialInstance::SetRenderClearColor(const Color& color) {
    if (mpRenderTexture == nullptr && color == RenderTexture::kDefaultClearColor) return;
    if (EnsureRenderTexture()) mpRenderTexture->SetClearColor(color);
}

void ZqMaterialInstance::OnTextureDeleted(ZqTexture* texture) {
    if (texture == nullptr) return;
    for (ZqMaterialTextureSlot& slot : mSlots) {
        if (slot.mpTexture != texture) continue;
        slot.mpTexture = nullptr;
        mFlags |= eFlag_TexturesDirty;
    }
}

void ZqMaterialInstance::DropResolvedTexture(int slot) {
    ZqTexture* texture = mSlots[slot].mpTexture;
    if (texture == nullptr) return;
    mSlots[slot].mpTexture = nullptr;
    for (const ZqMaterialTextureSlot& other : mSlots)
        if (other.mpTexture == texture) return;
    texture->mDestroyCallbacks.RemoveCallbacks(this);
}

void ZqMaterialInstance::SetParameter(int index, const float* values, int count) {
    const ZqMaterialCompiledData* c = GetCompiledData();
    if (c == nullptr || index < 0 || index >= c->mParameters.GetSize()) return;
    const ZqMaterialParameter& p = c->mParameters[index];
    const int n = ValueComponents(p.mValueType);
    if (n == 0) return;
    float floats[4] = {};
    const float scale = p.mPropertyType == eMaterialProperty_SpecularPower ? 3.321928f : 1.0f;
    for (int i = 0; i < n && i < count; ++i) floats[i] = values[i] * scale;
    if (p.mPropertyType == eMaterialProperty_GlowIntensity)
        SetFlag(eFlag_Glow, !(floats[0] <= 0.000001f));
    bool changed = false;
    WriteFloats(mConstants[eStage_Vertex], p.mScalarOffset[0], floats, n, changed);
    WriteFloats(mConstants[eStage_Pixel], p.mScalarOffset[1], floats, n, changed);
    bool preShader = false;
    WriteFloats(mConstants[eStage_PreShader], p.mPreShaderScalarOffset, floats, n, preShader);
    if (changed) mFlags |= eFlag_ConstantsDirty;
    if (preShader) mFlags |= eFlag_PreShadersDirty | eFlag_ConstantsDirty;
}

void ZqMaterialInstance::SetTextureFromProperty(int textureIndex, const Handle<ZqTexture>& handle) {
    const ZqMaterialCompiledData* c = GetCompiledData();
    if (c == nullptr || textureIndex < 0 || textureIndex >= c->mTextures.GetSize()) return;
    const ZqMaterialTexture& t = c->mTextures[textureIndex];
    const int slot = t.mTextureIndex;
    if (slot < 0 || slot >= kSlotCount) return;
    if (handle.EqualTo(mSlots[slot].mhPropertyTexture)) return;

    const int cutoff = c->mParameterIndexByProperty[eMaterialProperty_ToonGradientCutoff];
    if (t.mPropertyType == eMaterialTextureProperty_Toon && cutoff >= 0) {
        if (ZqTexture* texture = LoadInstanceTexture(handle)) SetParameter(cutoff, &texture->mToonGradientCutoff, 1);
    }
    static const float kZeros[4] = {};
    for (uint32_t i = 0; i < t.mParamCount; ++i) {
        const uint32_t at = t.mFirstParamIndex + i;
        if (at >= uint32_t(c->mTextureParams.GetSize())) break;
        const ZqMaterialTextureParam& param = c->mTextureParams[int(at)];
        const int n = ValueComponents(param.mValueType);
        if (n == 0) continue;
        if (StoreFloats(mConstants[eStage_Vertex], param.mScalarOffset[0], kZeros, n)) mFlags |= eFlag_ConstantsDirty;
        if (StoreFloats(mConstants[eStage_Pixel], param.mScalarOffset[1], kZeros, n)) mFlags |= eFlag_ConstantsDirty;
    }
    DropResolvedTexture(slot);
    mSlots[slot].mhPropertyTexture = handle;
    mFlags |= eFlag_TexturesDirty;
}

void ZqMaterialInstance::SetTransformComponent(int transform, int component, float value) {
    if (transform < 0 || transform >= mTransforms.GetSize() || component < 0 || component >= eMaterialTransform2D_Count)
        return;
    float& stored = mTransforms[transform].mValues[component];
    const bool changed = ValueDiffers(stored, value);
    stored = value;
    if (changed) mFlags |= eFlag_TransformsDirty;
}

// ---- Instance functions ----

void ZqMaterialUtil::SetRenderDirty(const ZqMaterialData& data, unsigned mask) {
    for (ZqMaterialInstance* i = data.mInstances.GetHead(); i != nullptr; i = i->mpNext)
        if (i->mpOwner != nullptr) i->mpOwner->SetRenderDirty(mask);
}

void ZqMaterialUtil::SetAlphaOverrideEnable(ZqMaterialInstance& instance, bool on) {
    if (((instance.mFlags & ZqMaterialInstance::eFlag_AlphaOverride) != 0) == on) return;
    instance.mFlags ^= ZqMaterialInstance::eFlag_AlphaOverride;
    instance.mFlags |= ZqMaterialInstance::eFlag_BlendModeDirty;
}

bool ZqMaterialUtil::InitializeInstance(ZqMaterialInstance& instance, const ZqMaterialInstanceInitializeParams& params) {
    using I = ZqMaterialInstance;
    if (instance.mhMaterial.GetHandleObjectInfo() == instance.mhLockedMaterial.GetHandleObjectInfo() &&
        instance.mhMaterial.GetHandleObjectInfo() != nullptr && instance.mQuality == params.mQuality &&
        instance.mpMaterialData != nullptr) {
        SetAlphaOverrideEnable(instance, params.mbAlphaOverride);
        return false;
    }
    if (!ValidInstanceQuality(params.mQuality)) return false;
    PropertySet* owner = LoadInstanceSet(instance.mhOwnerProperties);
    if (owner == nullptr) return false;
    ShutdownInstance(instance);

    PropertySet* material = LoadInstanceSet(instance.mhMaterial);
    if (material == nullptr) return false;
    ZqMaterialData* data = UpdateMaterial(*material);
    if (data == nullptr) return false;

    data->mInstances.PushFront(&instance);
    instance.mQuality = params.mQuality;
    instance.mhLockedMaterial = instance.mhMaterial;
    instance.mpMaterialData = data;
    instance.mLightModel = data->mCachedLightModel;
    instance.mBlendMode = data->mCachedBlendMode;

    const ZqMaterialCompiledData& c = data->mCompiledData[params.mQuality];
    instance.mMaterialBlendModes.mWords[0] = c.mMaterialBlendModes.mWords[0] & 0xFu;
    instance.mMaterialPasses = c.mMaterialPasses.mWords[0];
    instance.mConstants[I::eStage_Vertex].mScalarCount = int32_t(c.mParameterBufferScalarSize[0]);
    instance.mConstants[I::eStage_Pixel].mScalarCount = int32_t(c.mParameterBufferScalarSize[1]);
    instance.mConstants[I::eStage_PreShader].mScalarCount = int32_t(c.mPreShaderParameterBufferScalarSize);
    if (params.mbAlphaOverride)
        instance.mFlags |= I::eFlag_AlphaOverride;
    else
        instance.mFlags &= ~uint32_t(I::eFlag_AlphaOverride);
    if ((c.mFlags.mFlags & 1) != 0) instance.mUsedParameterTypes.Set(eEffectParameter_BufferMaterialVertex);
    if ((c.mFlags.mFlags & 2) != 0) instance.mUsedParameterTypes.Set(eEffectParameter_BufferMaterialPixel);

    // The keys of the instance's own settings.
    I* self = &instance;
    const Binding own{instance, owner, material, data};
    RegisterCallback(owner, GetFullAttributeName(instance.mAttributeName, "Material Override"),
             NewMethod<const Handle<PropertySet>&>(self, &I::SetMaterialOverride));
    const Symbol renderBase =
        data->mLegacyRenderTextureProperty.GetCRC() != 0 ? data->mLegacyRenderTextureProperty : data->mMaterialName;
    RegisterCallback(owner, GetFullAttributeName(renderBase, "Render Scene"), NewMethod<const Symbol&>(self, &I::SetRenderScene));
    RegisterCallback(owner, GetFullAttributeName(renderBase, "Render Camera"),
             NewMethod<const Symbol&>(self, &I::SetRenderCamera));
    RegisterCallback(owner, GetFullAttributeName(renderBase, "Render Resolution"),
             NewMethod<const EnumRenderTextureResolution&>(self, &I::SetRenderResolution));
    RegisterCallback(owner, GetFullAttributeName(renderBase, "Render Clear Color"),
             NewMethod<const Color&>(self, &I::SetRenderClearColor));
    own.Routed(kPropKeyLightGroupKey, NewMethod<const Symbol&>(self, &I::SetLightGroupKey));
    own.Routed(kPropKeyAlphaRef, NewMethod<float>(self, &I::SetAlphaRef));
    own.Routed(kPropKeyDoubleSided, NewMethod<bool>(self, &I::SetDoubleSided));
    own.Routed(kPropKeyRimLightEnable, NewMethod<bool>(self, &I::SetRimLightEnable));
    own.Routed(kPropKeyCastShadowEnable, NewMethod<bool>(self, &I::SetCastShadowsEnable));
    own.Routed(kPropKeyShadowEnable, NewMethod<bool>(self, &I::SetShadowEnabled));
    own.Routed(kPropKeyVisible, NewMethod<bool>(self, &I::SetVisible));
    if (c.mParameterIndexByProperty[eMaterialProperty_OutlineColor] >= 0)
        own.Routed(kPropKeyOutlineColor, NewMethod<const Color&>(self, &I::SetOutlineColor));
    if ((c.mOptionalPropertyTypes.mWords[0] & (1u << eMaterialOptionalProperty_ToonShades)) != 0)
        own.Routed(kPropKeyToonShades, NewMethod<int>(self, &I::SetToonShades));
    if (data->mLegacyBlendModeRuntimeProperty.GetCRC() != 0)
        RegisterCallback(owner, data->mLegacyBlendModeRuntimeProperty, NewMethod<const BlendMode&>(self, &I::SetBlendMode));
    else
        own.Routed(kPropKeyBlendMode, NewMethod<const BlendMode&>(self, &I::SetBlendMode));

    // The material's parameters, textures and transforms, each in the material it belongs to.
    auto resolve = [&](int nestedIndex, Binding& binding) {
        binding.mpSet = material;
        binding.mpData = data;
        return ZqMaterialInternal::GetNestedMaterial(binding.mpData, binding.mpSet, nestedIndex, params.mQuality);
    };
    for (int i = 0; i < c.mParameters.GetSize(); ++i) {
        const ZqMaterialParameter& p = c.mParameters[i];
        if (p.mPreShaderScalarOffset < 0 && p.mScalarOffset[0] < 0 && p.mScalarOffset[1] < 0) continue;
        Binding at{instance, owner, nullptr, nullptr};
        if (p.mName.GetCRC() == 0 || !resolve(p.mNestedMaterialIndex, at)) continue;
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* holder = nullptr;
        at.mpSet->GetKeyInfo(p.mName, key, holder, PropertySet::eKeySearchParents);
        const MetaClassDescription* type = key != nullptr ? key->mValue.GetType() : nullptr;
        at.Routed(p.mName, new MaterialParameterFunction(type, self, i));
    }
    for (int i = 0; i < c.mTextures.GetSize(); ++i) {
        const ZqMaterialTexture& t = c.mTextures[i];
        const int slot = t.mTextureIndex;
        if (slot < 0 || slot >= I::kSlotCount) continue;
        ZqMaterialTextureSlot& s = instance.mSlots[slot];
        s.mTextureTypes = t.mTextureTypes;
        if ((t.mTextureTypes.mWords[0] & (1u << eMaterialTexture_PrimaryColor)) != 0 && instance.mPrimaryColorSlot < 0)
            instance.mPrimaryColorSlot = slot;
        instance.mUsedParameterTypes.Set(ZqEffectParameterType(eEffectParameter_SamplerMaterialInput0 + slot));
        Binding at{instance, owner, nullptr, nullptr};
        if (t.mName.GetCRC() == 0 || !resolve(t.mNestedMaterialIndex, at)) continue;
        PropertySet::KeyInfo* key = nullptr;
        PropertySet* holder = nullptr;
        at.mpSet->GetKeyInfo(t.mName, key, holder, PropertySet::eKeySearchParents);
        const MetaClassDescription* type = key != nullptr ? key->mValue.GetType() : nullptr;
        if (type != nullptr && IsHandleType(type) && key->mValue.GetDataPtr() != nullptr)
            s.mhMaterialTexture.SetObject(static_cast<const HandleBase*>(key->mValue.GetDataPtr())->GetHandleObjectInfo());
        at.Routed(t.mName, new MaterialTextureFunction(self, i));
    }
    instance.mTransforms.Clear(0);
    for (int k = 0; k < c.mTransforms.GetSize(); ++k) {
        const ZqMaterialTransform2D& t = c.mTransforms[k];
        instance.mTransforms.Push_Back();
        Binding at{instance, owner, nullptr, nullptr};
        if (!resolve(t.mNestedMaterialIndex, at)) continue;
        for (int component = 0; component < eMaterialTransform2D_Count; ++component)
            at.Routed(GetTransform2DParameter(t.mParameterPrefix, ZqMaterialTransform2DComponent(component)),
                      new MaterialTransform2DFunction(self, component, k));
    }
    instance.UpdateAllowedFeatures();
    return true;
}

void ZqMaterialUtil::CallAllCallbacks(ZqMaterialInstance& instance) {
    PropertySet* material = LoadInstanceSet(instance.mhLockedMaterial);
    if (material == nullptr || instance.mpMaterialData == nullptr) return;
    VisitMaterials(*material, *instance.mpMaterialData, instance.mQuality,
                   [&](PropertySet& set, const ZqMaterialData&) { set.CallAllCallbacks(&instance); });
}

void ZqMaterialUtil::ShutdownInstance(ZqMaterialInstance& instance) {
    PropertySet* material = LoadInstanceSet(instance.mhLockedMaterial);
    if (instance.mpMaterialData != nullptr) {
        if (material != nullptr && ValidInstanceQuality(instance.mQuality))
            VisitMaterials(*material, *instance.mpMaterialData, instance.mQuality,
                           [&](PropertySet& set, const ZqMaterialData&) { set.RemoveAllCallbacks(&instance, Symbol()); });
        instance.mpMaterialData->mInstances.RemoveIfLinked(&instance);
    }
    // The owner's set may hold callbacks of the instance even when the material is gone.
    if (PropertySet* owner = LoadInstanceSet(instance.mhOwnerProperties)) owner->RemoveAllCallbacks(&instance, Symbol());
    instance.mpMaterialData = nullptr;
    instance.mhLockedMaterial.Clear();

    for (int s = 0; s < ZqMaterialInstance::kSlotCount; ++s) {
        ZqMaterialTextureSlot& slot = instance.mSlots[s];
        if (slot.mpTexture != nullptr) slot.mpTexture->mDestroyCallbacks.RemoveCallbacks(&instance);
        slot = ZqMaterialTextureSlot();
    }
    if (instance.mMaterialToolBufferRef != kEffectParameterCacheRefNone) {
        if (ZqEffectParameterCache* cache = ZqEffectParameterCache::Get())
            cache->ReleaseMaterialToolReference(instance.mMaterialToolBufferRef);
        instance.mMaterialToolBufferRef = kEffectParameterCacheRefNone;
    }
    delete instance.mpRenderTexture;
    instance.mpRenderTexture = nullptr;

    instance.mMaterialPasses = 0;
    instance.mUsedParameterTypes.ClearAll();
    instance.mLightModel = eMaterialLightModel_Default;
    instance.mTransforms.Clear(0);
    instance.mPrimaryColorSlot = -1;
    for (ZqMaterialInstanceConstants& constants : instance.mConstants) constants = ZqMaterialInstanceConstants();
}

void ZqMaterialUtil::ResetInstance(ZqMaterialInstance& instance) {
    if (instance.mpOwner != nullptr) {
        instance.mpOwner->SetRenderDirty(0x120);
        instance.mpOwner->OnMaterialDirty(instance);
    }
    ShutdownInstance(instance);
}

void ZqMaterialUtil::ResetTextureInstances(ZqMaterialInstance& instance) {
    // A slot that loses its property texture also forgets what it resolved to, so that the next update
    // binds the override or the material texture instead of the cached property texture.
    for (int s = 0; s < ZqMaterialInstance::kSlotCount; ++s) {
        ZqMaterialTextureSlot& slot = instance.mSlots[s];
        if (slot.mhPropertyTexture.GetHandleObjectInfo() == nullptr) continue;
        slot.mhPropertyTexture.Clear();
        instance.DropResolvedTexture(s);
        instance.mFlags |= ZqMaterialInstance::eFlag_TexturesDirty;
    }
}

namespace {
// Sets (or, with an empty handle, clears) the override of every slot `matches` picks.
template <class Matches>
void OverrideSlots(ZqMaterialInstance& instance, const Handle<ZqTexture>& texture, Matches matches) {
    bool changed = false;
    for (int s = 0; s < ZqMaterialInstance::kSlotCount; ++s) {
        ZqMaterialTextureSlot& slot = instance.mSlots[s];
        if (!matches(slot)) continue;
        instance.DropResolvedTexture(s);
        slot.mhOverrideTexture = texture;
        changed = true;
    }
    if (changed) instance.mFlags |= ZqMaterialInstance::eFlag_TexturesDirty;
}
}  // namespace

void ZqMaterialUtil::ClearTextureOverrides(ZqMaterialInstance& instance) {
    OverrideSlots(instance, Handle<ZqTexture>(),
                  [](const ZqMaterialTextureSlot& slot) { return slot.mhOverrideTexture.GetObjectName().GetCRC() != 0; });
}

void ZqMaterialUtil::SetOverrideTextureByName(ZqMaterialInstance& instance, const Handle<ZqTexture>& texture,
                                              const Symbol& name) {
    OverrideSlots(instance, texture, [&name](const ZqMaterialTextureSlot& slot) {
        return slot.mhMaterialTexture.GetHandleObjectInfo() != nullptr && slot.mhMaterialTexture.GetObjectName() == name;
    });
}

void ZqMaterialUtil::SetOverrideTextureByType(ZqMaterialInstance& instance, const Handle<ZqTexture>& texture,
                                              ZqMaterialTextureType type) {
    if (type < 0 || type >= eMaterialTexture_Count) return;
    OverrideSlots(instance, texture,
                  [type](const ZqMaterialTextureSlot& slot) { return (slot.mTextureTypes.mWords[0] >> type & 1u) != 0; });
}

ZqTexture* ZqMaterialUtil::GetTexturePtr(ZqMaterialInstance& instance, unsigned slotIndex, RenderFrameUpdateList& list) {
    if (slotIndex >= unsigned(ZqMaterialInstance::kSlotCount)) return nullptr;
    ZqMaterialTextureSlot& slot = instance.mSlots[slotIndex];
    if (slot.mpTexture != nullptr) return slot.mpTexture;
    ZqTexture* found = nullptr;
    if (slot.mToonShades > 0) {
        found = RenderUtility::GetToonTexture(list, slot.mToonShades);
    } else {
        for (const Handle<ZqTexture>* h : {&slot.mhOverrideTexture, &slot.mhPropertyTexture, &slot.mhMaterialTexture}) {
            ZqTexture* texture = LoadInstanceTexture(*h);
            if (texture != nullptr && !texture->IsEmpty()) {
                found = texture;
                break;
            }
        }
    }
    if (found == nullptr) return nullptr;
    bool shared = false;
    for (const ZqMaterialTextureSlot& other : instance.mSlots) shared |= other.mpTexture == found;
    slot.mpTexture = found;
    if (!shared) found->mDestroyCallbacks.AddCallbackBase(new TextureDeletedFunction(&instance));
    return found;
}

void ZqMaterialUtil::UpdateInstance(ZqMaterialInstance& instance, RenderFrameUpdateList& list,
                                    ZqEffectParameterBuffer* buffer, const ZqMaterialInstanceUpdateParams& update,
                                    const ZqMaterialPreShaderParams& preShader) {
    using I = ZqMaterialInstance;
    const ZqMaterialCompiledData* c = instance.GetCompiledData();
    if (c == nullptr) return;
    const uint32_t ownerDirty = instance.mpOwner != nullptr ? instance.mpOwner->GetRenderDirty() : 0;

    // 1. Outline colour.
    const int outline = c->mParameterIndexByProperty[eMaterialProperty_OutlineColor];
    if (outline >= 0) {
        if (update.mbUseOutlineColor) {
            const float rgba[4] = {update.mOutlineColor.r, update.mOutlineColor.g, update.mOutlineColor.b,
                                   update.mOutlineColor.a};
            instance.SetParameter(outline, rgba, 4);
        } else if ((instance.mFlags & I::eFlag_OutlineColorDirty) != 0) {
            const Color& color = instance.mOutlineColor;
            const float rgba[4] = {color.r, color.g, color.b, color.a};
            instance.SetParameter(outline, rgba, 4);
            instance.mFlags &= ~uint32_t(I::eFlag_OutlineColorDirty);
        }
    }

    // 2. Blend mode.
    if ((instance.mFlags & I::eFlag_BlendModeDirty) != 0) {
        int32_t mode = instance.mBlendMode != -1 ? instance.mBlendMode
                                                 : (instance.mpMaterialData != nullptr ? instance.mpMaterialData->mCachedBlendMode : -1);
        if ((instance.mFlags & I::eFlag_AlphaOverride) != 0) {
            const ZqBlendMode alpha = ZqBlendMode_EnableAlphaBlend(ZqBlendMode(mode));
            if (instance.mMaterialBlendModes.Test(GetMaterialBlendMode(alpha))) mode = alpha;
        }
        if (mode != instance.mEffectiveBlendMode) {
            const bool sameClass =
                GetMaterialBlendMode(ZqBlendMode(mode)) == GetMaterialBlendMode(ZqBlendMode(instance.mEffectiveBlendMode));
            instance.mEffectiveBlendMode = mode;
            instance.MarkOwnerDirty(sameClass ? 0x10 : 0x30);
        }
        instance.mFlags &= ~uint32_t(I::eFlag_BlendModeDirty);
    }

    // 3. Texture transforms.
    if ((instance.mFlags & I::eFlag_TransformsDirty) != 0) {
        const int count = c->mTransforms.GetSize() < instance.mTransforms.GetSize() ? c->mTransforms.GetSize()
                                                                                     : instance.mTransforms.GetSize();
        for (int k = 0; k < count; ++k) {
            const ZqMaterialTransform2D& t = c->mTransforms[k];
            TextureMatrix matrix;
            BuildTransform2DMatrix(matrix, instance.mTransforms[k].mValues);
            const float row0[4] = {matrix.mA, matrix.mB, matrix.mC, matrix.mD};
            const float row1[2] = {matrix.mE, matrix.mF};
            auto write = [&](I::Stage stage, int32_t offset0, int32_t offset1) {
                if (offset0 < 0 || offset1 < 0) return false;
                const bool a = StoreFloats(instance.mConstants[stage], offset0, row0, 4);
                const bool b = StoreFloats(instance.mConstants[stage], offset1, row1, 2);
                return a || b;
            };
            if (write(I::eStage_Vertex, t.mScalarOffset0[0], t.mScalarOffset1[0])) instance.mFlags |= I::eFlag_ConstantsDirty;
            if (write(I::eStage_Pixel, t.mScalarOffset0[1], t.mScalarOffset1[1])) instance.mFlags |= I::eFlag_ConstantsDirty;
            if (write(I::eStage_PreShader, t.mPreShaderScalarOffset0, t.mPreShaderScalarOffset1))
                instance.mFlags |= I::eFlag_ConstantsDirty | I::eFlag_PreShadersDirty;
        }
        instance.mFlags &= ~uint32_t(I::eFlag_TransformsDirty);
    }

    // 4. Pre-shaders, one context for all of them.
    if ((instance.mFlags & I::eFlag_PreShadersDirty) != 0) {
        const ZqMaterialInstanceConstants& inputs = instance.mConstants[I::eStage_PreShader];
        ZqMaterialPreShaderContext context;
        context.mpScalars = inputs.mpData;
        context.mScalarCount = inputs.mpData != nullptr ? uint32_t(inputs.mScalarCount) : 0;
        const uint8_t* program = c->mPreShaderBuffer.mpData;
        const int32_t size = c->mPreShaderBuffer.mDataSize;
        for (int i = 0; i < c->mPreShaders.GetSize(); ++i) {
            const ZqMaterialPreShader& p = c->mPreShaders[i];
            const int n = ValueComponents(p.mValueType);
            if (n == 0 || p.mPreShaderOffset < 0 || p.mPreShaderOffset >= size || program == nullptr) continue;
            Vector4 result;
            EvaluatePreShader(result, context, preShader, program + p.mPreShaderOffset,
                              uint32_t(size - p.mPreShaderOffset));
            const float values[4] = {result.x, result.y, result.z, result.w};
            StoreFloats(instance.mConstants[I::eStage_Vertex], p.mScalarParameterOffset[0], values, n);
            StoreFloats(instance.mConstants[I::eStage_Pixel], p.mScalarParameterOffset[1], values, n);
        }
        instance.mFlags &= ~uint32_t(I::eFlag_PreShadersDirty);
        instance.mFlags |= I::eFlag_ConstantsDirty;
    }

    // 5. Texture bindings. A slot that names a texture not loaded yet keeps the step pending, so that the
    // texture is bound on the first frame it is there rather than never.
    if ((instance.mFlags & I::eFlag_TexturesDirty) != 0 || (ownerDirty & 0x4) != 0) {
        ZqEffectParameterTextures textures;
        bool pending = false;
        for (unsigned s = 0; s < unsigned(I::kSlotCount); ++s) {
            if (ZqTexture* texture = GetTexturePtr(instance, s, list)) {
                textures.SetTexture(ZqEffectParameterType(eEffectParameter_SamplerMaterialInput0 + int(s)), texture);
                continue;
            }
            const ZqMaterialTextureSlot& slot = instance.mSlots[s];
            pending = pending || slot.mToonShades > 0 || !slot.mhOverrideTexture.IsEmpty() ||
                      !slot.mhPropertyTexture.IsEmpty() || !slot.mhMaterialTexture.IsEmpty();
        }
        instance.mParameterGroup.SetTextures(textures);
        if (!pending) instance.mFlags &= ~uint32_t(I::eFlag_TexturesDirty);
    }

    // 6. Constant buffers.
    if ((instance.mFlags & I::eFlag_ConstantsDirty) != 0) {
        for (int stage = I::eStage_Vertex; stage <= I::eStage_Pixel; ++stage) {
            const ZqMaterialInstanceConstants& constants = instance.mConstants[stage];
            if (constants.mScalarCount <= 0 || constants.mpData == nullptr || buffer == nullptr) continue;
            const int32_t type = GetShaderDesc(ZqMaterialShaderType(stage)).mMaterialBufferType;
            void* staging = list.UpdateParameterBuffer(buffer, unsigned(constants.mScalarOffset) * 4u,
                                                       unsigned(constants.mScalarCount) * 4u, ZqEffectParameterType(type));
            if (staging != nullptr) std::memcpy(staging, constants.mpData, size_t(constants.mScalarCount) * 4u);
        }
        instance.mFlags &= ~uint32_t(I::eFlag_ConstantsDirty);
    }

    // 7. The parameter group is used on this frame.
    if ((instance.mFlags & I::eFlag_Visible) != 0) instance.mParameterGroup.SetUsedOnFrame(list.GetFrameIndex());
}

// ---- Descriptions

void ZqMaterialTransformInstance::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMaterialTransformInstance>(d, {});
    MetaClassDescription_Typed<DCArray<ZqMaterialTransformInstance>>::GetMetaClassDescription();
}

void ZqMaterialInstance::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<ZqMaterialInstance>(d, {}); }
