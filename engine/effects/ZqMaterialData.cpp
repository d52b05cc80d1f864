#include "effects/ZqMaterialData.h"

#include <cstddef>
#include <vector>

#include "containers/Map.h"
#include "containers/Set.h"
#include "effects/MaterialEnums.h"
#include "effects/ZqMaterialInstance.h"
#include "foundation/math/Vector.h"
#include "particles/BlendMode.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/address/ResourceAddress.h"
#include "stream/MetaStream.h"

// A member written with an index in its name: "mScalarOffset[0]" is the first int of mScalarOffset.
#define VH_MATERIAL_ELEMENT(Host, text, member, index)                                                    \
    MetaMemberSpec {                                                                                      \
        text, static_cast<int32_t>(META_MEMBER_OFFSET(Host, member) + (index) * sizeof(Host::member[0])), 0, \
            &MetaClassDescription_Typed<std::remove_extent_t<decltype(Host::member)>>::GetMetaClassDescription \
    }

namespace {

constexpr uint32_t kEnumMember = 0x40;

HandleObjectInfo* Info(const HandleBase& handle) { return handle.GetHandleObjectInfo(); }

// The object of a handle, loaded on demand (stamping its last-used frame); null when empty or unloadable.
PropertySet* LoadSet(const HandleBase& handle) {
    if (Info(handle) == nullptr || handle.IsNotFound()) return nullptr;
    return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
}

MetaClassDescription* PropertySetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

bool InRange(int32_t offset, uint32_t width, uint32_t size) {
    return offset >= 0 && uint64_t(offset) + width <= size;
}

uint32_t Components(int32_t valueType) {
    return valueType >= eMaterialValue_Float && valueType <= eMaterialValue_Float4 ? uint32_t(valueType) + 1 : 0;
}

// Marks the entries of one compiled record that would read or write outside its arrays and buffers.
void ValidateRecord(ZqMaterialCompiledData& c) {
    const int nested = c.mNestedMaterials.GetSize();
    auto checkNested = [nested](int32_t& index) {
        if (index < -1 || index >= nested) index = -1;
    };
    auto checkOffset = [](int32_t& offset, uint32_t width, uint32_t size) {
        if (offset != -1 && !InRange(offset, width, size)) offset = -1;
    };
    for (int i = 0; i < c.mParameters.GetSize(); ++i) {
        ZqMaterialParameter& p = c.mParameters[i];
        if (p.mPropertyType < -1 || p.mPropertyType >= eMaterialProperty_Count) p.mPropertyType = -1;
        const uint32_t width = Components(p.mValueType);
        if (width == 0) {
            p.mValueType = -1;
            p.mScalarOffset[0] = p.mScalarOffset[1] = p.mPreShaderScalarOffset = -1;
        }
        checkOffset(p.mScalarOffset[0], width, c.mParameterBufferScalarSize[0]);
        checkOffset(p.mScalarOffset[1], width, c.mParameterBufferScalarSize[1]);
        checkOffset(p.mPreShaderScalarOffset, width, c.mPreShaderParameterBufferScalarSize);
        checkNested(p.mNestedMaterialIndex);
    }
    const int textureParams = c.mTextureParams.GetSize();
    for (int i = 0; i < c.mTextures.GetSize(); ++i) {
        ZqMaterialTexture& t = c.mTextures[i];
        if (t.mPropertyType < -1 || t.mPropertyType >= eMaterialTextureProperty_Count) t.mPropertyType = -1;
        if (t.mTextureIndex < -1 || t.mTextureIndex >= ZqMaterialTexture::kSlotCount) t.mTextureIndex = -1;
        if (uint64_t(t.mFirstParamIndex) + t.mParamCount > uint64_t(textureParams)) {
            t.mFirstParamIndex = 0;
            t.mParamCount = 0;
        }
        checkNested(t.mNestedMaterialIndex);
    }
    for (int i = 0; i < c.mTransforms.GetSize(); ++i) {
        ZqMaterialTransform2D& t = c.mTransforms[i];
        for (int b = 0; b < 2; ++b) {
            checkOffset(t.mScalarOffset0[b], 4, c.mParameterBufferScalarSize[b]);
            checkOffset(t.mScalarOffset1[b], 4, c.mParameterBufferScalarSize[b]);
        }
        checkOffset(t.mPreShaderScalarOffset0, 4, c.mPreShaderParameterBufferScalarSize);
        checkOffset(t.mPreShaderScalarOffset1, 4, c.mPreShaderParameterBufferScalarSize);
        checkNested(t.mNestedMaterialIndex);
    }
    const int32_t bufferSize = c.mPreShaderBuffer.mDataSize;
    for (int i = 0; i < c.mPreShaders.GetSize(); ++i) {
        ZqMaterialPreShader& p = c.mPreShaders[i];
        const uint32_t width = Components(p.mValueType);
        if (width == 0 || p.mPreShaderOffset < 0 || p.mPreShaderOffset >= bufferSize) {
            // Not run at all.
            p.mValueType = -1;
            p.mPreShaderOffset = -1;
        }
        checkOffset(p.mScalarParameterOffset[0], width, c.mParameterBufferScalarSize[0]);
        checkOffset(p.mScalarParameterOffset[1], width, c.mParameterBufferScalarSize[1]);
    }
    for (int i = 0; i < c.mStaticParameters.GetSize(); ++i) checkNested(c.mStaticParameters[i].mNestedMaterialIndex);
    for (int i = 0; i < c.mTextureParams.GetSize(); ++i) {
        ZqMaterialTextureParam& p = c.mTextureParams[i];
        const uint32_t width = Components(p.mValueType);
        if (width == 0) p.mValueType = p.mScalarOffset[0] = p.mScalarOffset[1] = -1;
        checkOffset(p.mScalarOffset[0], width, c.mParameterBufferScalarSize[0]);
        checkOffset(p.mScalarOffset[1], width, c.mParameterBufferScalarSize[1]);
    }
}

MetaOpResult SerializeRecord(ZqMaterialCompiledData& record, MetaStream& stream) {
    return PerformMetaOperation(&record, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

// Depth-first over the parents of `set`, each loaded on demand; stops when visit answers true.
template <class Visit>
bool ForEachParent(PropertySet& set, Visit visit) {
    for (const PropertySet::ParentInfo& parent : set.GetParentList()) {
        PropertySet* p = LoadSet(parent.mhParent);
        if (p != nullptr && visit(*p)) return true;
    }
    return false;
}

void RuntimePropertySets(Set<Handle<PropertySet>>& sets, const ZqMaterialData& data, ZqEffectQuality quality,
                         int depth) {
    if (!sets.insert(data.mhRuntimeProperties).second && Info(data.mhRuntimeProperties) != nullptr) return;
    if (depth >= ZqMaterialInternal::kMaxNestingDepth) return;
    const auto& nested = data.mCompiledData[quality].mNestedMaterials;
    for (int i = 0; i < nested.GetSize(); ++i) {
        PropertySet* set = LoadSet(nested[i].mhMaterial);
        if (set == nullptr) continue;
        if (const ZqMaterialData* inner = ZqMaterialUtil::GetData(*set)) {
            if (inner != &data) RuntimePropertySets(sets, *inner, quality, depth + 1);
        }
    }
}

}  // namespace

// ---- Registration ----

void ZqMaterialRuntimeProperty::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMaterialRuntimeProperty>(d, {}, META_MEMBER(ZqMaterialRuntimeProperty, mName, 0),
                                            META_MEMBER(ZqMaterialRuntimeProperty, mRuntimeName, 0));
}

void ZqMaterialParameter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using P = ZqMaterialParameter;
    MetaDescribe<P>(d, {}, META_MEMBER(P, mName, 0), META_MEMBER(P, mPropertyType, kEnumMember),
                    META_MEMBER(P, mValueType, kEnumMember), META_MEMBER(P, mFlags, 0),
                    VH_MATERIAL_ELEMENT(P, "mScalarOffset[0]", mScalarOffset, 0),
                    VH_MATERIAL_ELEMENT(P, "mScalarOffset[1]", mScalarOffset, 1),
                    META_MEMBER(P, mPreShaderScalarOffset, 0), META_MEMBER(P, mNestedMaterialIndex, 0));
}

void ZqMaterialTexture::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using T = ZqMaterialTexture;
    MetaDescribe<T>(d, {}, META_MEMBER(T, mName, 0), META_MEMBER(T, mTextureName, 0),
                    META_MEMBER(T, mTextureNameWithoutExtension, 0), META_MEMBER(T, mPropertyType, kEnumMember),
                    META_MEMBER(T, mTextureTypes, 0), META_MEMBER(T, mFirstParamIndex, 0),
                    META_MEMBER(T, mParamCount, 0), META_MEMBER(T, mTextureIndex, 0),
                    META_MEMBER(T, mNestedMaterialIndex, 0));
}

void ZqMaterialTransform2D::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using T = ZqMaterialTransform2D;
    MetaDescribe<T>(d, {}, META_MEMBER(T, mParameterPrefix, 0),
                    VH_MATERIAL_ELEMENT(T, "mScalarOffset0[0]", mScalarOffset0, 0),
                    VH_MATERIAL_ELEMENT(T, "mScalarOffset1[0]", mScalarOffset1, 0),
                    VH_MATERIAL_ELEMENT(T, "mScalarOffset0[1]", mScalarOffset0, 1),
                    VH_MATERIAL_ELEMENT(T, "mScalarOffset1[1]", mScalarOffset1, 1),
                    META_MEMBER(T, mPreShaderScalarOffset0, 0), META_MEMBER(T, mPreShaderScalarOffset1, 0),
                    META_MEMBER(T, mNestedMaterialIndex, 0));
}

void ZqMaterialNestedMaterial::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMaterialNestedMaterial>(d, {}, META_MEMBER(ZqMaterialNestedMaterial, mhMaterial, 0));
}

void ZqMaterialPreShader::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using P = ZqMaterialPreShader;
    MetaDescribe<P>(d, {}, META_MEMBER(P, mValueType, kEnumMember), META_MEMBER(P, mPreShaderOffset, 0),
                    VH_MATERIAL_ELEMENT(P, "mScalarParameterOffset[0]", mScalarParameterOffset, 0),
                    VH_MATERIAL_ELEMENT(P, "mScalarParameterOffset[1]", mScalarParameterOffset, 1));
}

void ZqMaterialStaticParameter::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMaterialStaticParameter>(d, {}, META_MEMBER(ZqMaterialStaticParameter, mName, 0),
                                            META_MEMBER(ZqMaterialStaticParameter, mNestedMaterialIndex, 0));
}

void ZqMaterialTextureParam::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using P = ZqMaterialTextureParam;
    MetaDescribe<P>(d, {}, META_MEMBER(P, mParamType, kEnumMember), META_MEMBER(P, mValueType, kEnumMember),
                    VH_MATERIAL_ELEMENT(P, "mScalarOffset[0]", mScalarOffset, 0),
                    VH_MATERIAL_ELEMENT(P, "mScalarOffset[1]", mScalarOffset, 1));
}

void ZqMaterialPassData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using P = ZqMaterialPassData;
    MetaDescribe<P>(d, {}, META_MEMBER(P, mPassType, kEnumMember), META_MEMBER(P, mBlendMode, kEnumMember),
                    META_MEMBER(P, mMaterialCrc, 0));
}

void ZqMaterialTextureImport::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using T = ZqMaterialTextureImport;
    MetaDescribe<T>(d, {}, META_MEMBER(T, mImportType, kEnumMember), META_MEMBER(T, mTextureName, 0),
                    META_MEMBER(T, mImportPath, 0), META_MEMBER(T, mSolidColor, 0), META_MEMBER(T, mhTexture, 0),
                    META_MEMBER(T, mFlags, 0), META_MEMBER(T, mScale, 0));
}

void ZqMaterialCompiledData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using C = ZqMaterialCompiledData;
    MetaDescribe<C>(d, {}, META_MEMBER(C, mParameters, 0), META_MEMBER(C, mTextures, 0),
                    META_MEMBER(C, mTransforms, 0), META_MEMBER(C, mNestedMaterials, 0),
                    META_MEMBER(C, mPreShaders, 0), META_MEMBER(C, mStaticParameters, 0),
                    META_MEMBER(C, mTextureParams, 0), META_MEMBER(C, mPasses, 0),
                    META_MEMBER(C, mMaterialBlendModes, 0), META_MEMBER(C, mMaterialPasses, 0),
                    META_MEMBER(C, mMaterialChannels, 0), META_MEMBER(C, mShaderInputs, 0),
                    META_MEMBER(C, mOptionalPropertyTypes, 0), META_MEMBER(C, mPreShaderBuffer, 0),
                    META_MEMBER(C, mFlags, 0),
                    VH_MATERIAL_ELEMENT(C, "mParameterBufferScalarSize[0]", mParameterBufferScalarSize, 0),
                    VH_MATERIAL_ELEMENT(C, "mParameterBufferScalarSize[1]", mParameterBufferScalarSize, 1),
                    META_MEMBER(C, mPreShaderParameterBufferScalarSize, 0));
}

void ZqMaterialRequirements::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqMaterialRequirements>(d, {}, META_MEMBER(ZqMaterialRequirements, mPasses, 0),
                                         META_MEMBER(ZqMaterialRequirements, mChannels, 0),
                                         META_MEMBER(ZqMaterialRequirements, mInputs, 0));
}

void ZqMaterialData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using M = ZqMaterialData;
    MetaDescribe<M>(d, {.mClassFlags = 0x20}, META_MEMBER(M, mMaterialName, 0),
                    META_MEMBER(M, mRuntimePropertiesName, 0), META_MEMBER(M, mLegacyRenderTextureProperty, 0),
                    META_MEMBER(M, mLegacyBlendModeRuntimeProperty, 0), META_MEMBER(M, mRuntimeProperties, 0),
                    META_MEMBER(M, mFlags, 0), META_MEMBER(M, mVersion, 0),
                    MetaOp{eMetaOpSerializeAsync, &M::MetaOperation_SerializeAsync},
                    MetaOp{eMetaOpSetupPropertyValue, &M::MetaOperation_SetupPropertyValue});
    // The compiled records stream through their own description.
    MetaClassDescription_Typed<ZqMaterialCompiledData>::GetMetaClassDescription();
}

VH_DEFINE_STARTUP_REGISTRATION(ZqMaterialData)
VH_DEFINE_STARTUP_REGISTRATION(ZqMaterialTextureImport)

// ---- Life ----

ZqMaterialData::ZqMaterialData(const ZqMaterialData& other)
    : mMaterialName(other.mMaterialName),
      mRuntimePropertiesName(other.mRuntimePropertiesName),
      mLegacyRenderTextureProperty(other.mLegacyRenderTextureProperty),
      mLegacyBlendModeRuntimeProperty(other.mLegacyBlendModeRuntimeProperty),
      mRuntimeProperties(other.mRuntimeProperties),
      mFlags(other.mFlags),
      mVersion(other.mVersion),
      mpPropertySet(other.mpPropertySet),
      mhRuntimeProperties(other.mhRuntimeProperties),
      mCachedLightModel(other.mCachedLightModel),
      mCachedNormalSpace(other.mCachedNormalSpace),
      mCachedBlendMode(other.mCachedBlendMode),
      mCompiledData{other.mCompiledData[0], other.mCompiledData[1]} {}

ZqMaterialData::~ZqMaterialData() {
    while (ZqMaterialInstance* instance = mInstances.GetHead()) {
        mInstances.Remove(instance);
        instance->mpMaterialData = nullptr;
    }
    ZqMaterialUtil::ClearData(*this);
    mpPropertySet = nullptr;
}

// ---- Stream ----

MetaOpResult ZqMaterialData::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    auto* data = static_cast<ZqMaterialData*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (data == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool writing = stream->IsWrite();
    if (writing) data->mVersion = 1;
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) return members;

    if (writing) {
        uint32_t count = eEffectQuality_Count;
        stream->serialize_uint32(count);
        for (uint32_t q = 0; q < count; ++q) {
            uint32_t index = q;
            stream->serialize_uint32(index);
            const MetaOpResult result = SerializeRecord(data->mCompiledData[q], *stream);
            if (result != eMetaOpResultSuccess) return result;
        }
    } else {
        uint32_t count = 0;
        stream->serialize_uint32(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index = ~0u;
            stream->serialize_uint32(index);
            if (index >= eEffectQuality_Count) return eMetaOpResultFailure;
            const MetaOpResult result = SerializeRecord(data->mCompiledData[index], *stream);
            if (result != eMetaOpResultSuccess) return result;
        }
        if (stream->CheckForErrors()) return eMetaOpResultFailure;
    }
    ZqMaterialInternal::UpdateMaterialDataPropertyIndices(*data);
    return eMetaOpResultSuccess;
}

MetaOpResult ZqMaterialData::MetaOperation_SetupPropertyValue(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    auto* data = static_cast<ZqMaterialData*>(obj);
    const auto* info = static_cast<const PropertySet::SetupValueInfo*>(userData);
    if (data == nullptr || info == nullptr) return eMetaOpResultFailure;
    data->mpPropertySet = info->mpSet;
    ZqMaterialInternal::SetupMaterialData(*data);
    return eMetaOpResultSuccess;
}

// ---- Set-up and runtime properties ----

void ZqMaterialInternal::UpdateMaterialDataPropertyIndices(ZqMaterialData& data) {
    for (ZqMaterialCompiledData& c : data.mCompiledData) {
        ValidateRecord(c);
        for (int32_t& i : c.mParameterIndexByProperty) i = -1;
        for (int32_t& i : c.mTextureIndexByProperty) i = -1;
        for (int i = 0; i < c.mParameters.GetSize(); ++i)
            if (c.mParameters[i].mPropertyType != -1) c.mParameterIndexByProperty[c.mParameters[i].mPropertyType] = i;
        for (int i = 0; i < c.mTextures.GetSize(); ++i)
            if (c.mTextures[i].mPropertyType != -1) c.mTextureIndexByProperty[c.mTextures[i].mPropertyType] = i;
    }
}

void ZqMaterialInternal::AddRuntimeProperty(ZqMaterialData& data, PropertySet* runtime, const Symbol& name,
                                            const Symbol& runtimeName, unsigned flags) {
    if (data.mpPropertySet == nullptr || runtime == nullptr) return;
    PropertySet::KeyInfo* key = nullptr;
    PropertySet* holder = nullptr;
    data.mpPropertySet->GetKeyInfo(name, key, holder,
                                   (flags & 2) != 0 ? PropertySet::eKeySearchParents : PropertySet::eKeyOwnOnly);
    if (key == nullptr || key->mValue.GetType() == nullptr) return;
    if ((flags & 1) == 0 && runtime->ExistKey(runtimeName, true)) return;
    PropertySet::KeyInfo* target = nullptr;
    PropertySet* targetHolder = nullptr;
    runtime->GetKeyInfo(runtimeName, target, targetHolder, PropertySet::eKeyCreate);
    if (target != nullptr) target->SetValue(targetHolder, key->mValue.GetDataPtr(), key->mValue.GetType());
}

void ZqMaterialInternal::SetupMaterialData(ZqMaterialData& data) {
    PropertySet* set = data.mpPropertySet;
    if (set == nullptr) return;
    const auto* lightModel = set->FindKeyValue<EnumZqMaterialLightModelType>(ZqMaterialUtil::kPropKeyLightModel);
    data.mCachedLightModel = lightModel != nullptr ? lightModel->mVal : -1;
    const auto* normalSpace = set->FindKeyValue<EnumZqMaterialNormalSpaceType>(ZqMaterialUtil::kPropKeyNormalSpace);
    data.mCachedNormalSpace = normalSpace != nullptr ? normalSpace->mVal : 0;
    const auto* blendMode = set->FindKeyValue<BlendMode>(ZqMaterialUtil::kPropKeyBlendMode);
    data.mCachedBlendMode = blendMode != nullptr ? blendMode->mVal : -1;

    if ((uint32_t(set->mPropertyFlags.mFlags) & kHasRuntimePropertiesFlag) == 0) return;
    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    if (cache == nullptr) return;

    const ResourceAddress address(data.mRuntimePropertiesName, ResourceAddress::kCache);
    if (Info(data.mhRuntimeProperties) == nullptr) {
        const HandleBase cached = cache->FindCachedObject(address);
        if (!cached.IsNotFound() && Info(cached) != nullptr) data.mhRuntimeProperties = cached;
    }
    PropertySet* runtime = LoadSet(data.mhRuntimeProperties);
    if (runtime != nullptr) {
        runtime->ClearParents();
        runtime->ClearKeys(true);
    } else {
        const MetaClassDescription* type = PropertySetType();
        auto* fresh = static_cast<PropertySet*>(type->New());
        if (fresh == nullptr) return;
        fresh->mPropertyFlags.mFlags |= int32_t(kRuntimePropertiesSetFlag);
        data.mhRuntimeProperties = cache->AddCachedObject(address, fresh, type);
        runtime = LoadSet(data.mhRuntimeProperties);
        if (runtime == nullptr) return;
    }

    // Runtime keys inherited from parent materials; their runtime sets become parents of this one.
    Map<Symbol, Symbol> inherited;
    ForEachParent(*set, [&](PropertySet& parent) {
        const ZqMaterialData* parentData = ZqMaterialUtil::GetData(parent);
        if (parentData == nullptr || parentData == &data) return false;
        ZqMaterialUtil::GetRuntimePropertyMap(inherited, *parentData, true);
        if (Info(parentData->mhRuntimeProperties) != nullptr)
            runtime->AddParent(Handle<PropertySet>(parentData->mhRuntimeProperties), false, true, false, false);
        return false;
    });
    for (int i = 0; i < data.mRuntimeProperties.GetSize(); ++i) {
        const ZqMaterialRuntimeProperty& p = data.mRuntimeProperties[i];
        inherited.erase(p.mName);
        AddRuntimeProperty(data, runtime, p.mName, p.mRuntimeName, 3);
    }
    for (const auto& [name, runtimeName] : inherited) AddRuntimeProperty(data, runtime, name, runtimeName, 1);

    // Render-texture keys.
    const Symbol base = data.mLegacyRenderTextureProperty.GetCRC() != 0 ? data.mLegacyRenderTextureProperty
                                                                       : data.mMaterialName;
    auto key = [&base](const char* suffix) { return ZqMaterialUtil::GetFullAttributeName(base, suffix); };
    runtime->SetKeyValue(key("Render Scene"), Symbol(), true);
    runtime->SetKeyValue(key("Render Camera"), Symbol(), true);
    EnumRenderTextureResolution resolution;
    resolution.mVal = 3;
    runtime->SetKeyValue(key("Render Resolution"), resolution, true);
    runtime->SetKeyValue(key("Render Clear Color"), kRenderTextureDefaultClearColor, true);
    if (data.mLegacyBlendModeRuntimeProperty.GetCRC() != 0) {
        BlendMode mode;
        mode.mVal = -1;
        runtime->SetKeyValue(data.mLegacyBlendModeRuntimeProperty, mode, true);
    }
}

bool ZqMaterialInternal::GetNestedMaterial(const ZqMaterialData*& data, PropertySet*& set, int index,
                                           ZqEffectQuality quality) {
    if (index < 0) return true;
    const auto& nested = data->mCompiledData[quality].mNestedMaterials;
    if (index >= nested.GetSize()) return false;
    PropertySet* nestedSet = LoadSet(nested[index].mhMaterial);
    if (nestedSet == nullptr) return false;
    const ZqMaterialData* nestedData = ZqMaterialUtil::GetData(*nestedSet);
    if (nestedData == nullptr) return false;
    set = nestedSet;
    data = nestedData;
    return true;
}

// ---- Lookups ----

ZqMaterialData* ZqMaterialUtil::GetData(PropertySet& set) {
    return set.GetKeyValuePtr<ZqMaterialData>(ZqMaterialInternal::kPropKeyMaterialData, PropertySet::eSearchParents);
}

ZqMaterialData* ZqMaterialUtil::GetData(const Handle<PropertySet>& handle) {
    PropertySet* set = LoadSet(handle);
    return set != nullptr ? GetData(*set) : nullptr;
}

ZqMaterialData* ZqMaterialUtil::GetLocalData(PropertySet& set) {
    return set.GetKeyValuePtr<ZqMaterialData>(ZqMaterialInternal::kPropKeyMaterialData, PropertySet::eSearchOwn);
}

ZqMaterialData* ZqMaterialUtil::GetLocalData(const Handle<PropertySet>& handle) {
    PropertySet* set = LoadSet(handle);
    return set != nullptr ? GetLocalData(*set) : nullptr;
}

const Symbol& ZqMaterialUtil::GetRuntimeProperty(const ZqMaterialData& data, const Symbol& name, bool searchParents) {
    static const Symbol kNone;
    const int size = data.mRuntimeProperties.GetSize();
    int low = 0;
    int high = size;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (data.mRuntimeProperties[mid].mName.GetCRC() < name.GetCRC())
            low = mid + 1;
        else
            high = mid;
    }
    if (low < size && data.mRuntimeProperties[low].mName == name) return data.mRuntimeProperties[low].mRuntimeName;
    return searchParents ? GetRuntimePropertyFromParents(data, name) : kNone;
}

const Symbol& ZqMaterialUtil::GetRuntimePropertyFromParents(const ZqMaterialData& data, const Symbol& name) {
    static const Symbol kNone;
    const Symbol* found = &kNone;
    if (data.mpPropertySet == nullptr) return kNone;
    ForEachParent(*data.mpPropertySet, [&](PropertySet& parent) {
        const ZqMaterialData* parentData = GetData(parent);
        if (parentData == nullptr || parentData == &data) return false;
        const Symbol& r = GetRuntimeProperty(*parentData, name, true);
        if (r.GetCRC() == 0) return false;
        found = &r;
        return true;
    });
    return *found;
}

void ZqMaterialUtil::GetRuntimePropertyMap(Map<Symbol, Symbol>& map, const ZqMaterialData& data,
                                           bool includeParents) {
    for (int i = 0; i < data.mRuntimeProperties.GetSize(); ++i)
        map.insert({data.mRuntimeProperties[i].mName, data.mRuntimeProperties[i].mRuntimeName});
    if (!includeParents || data.mpPropertySet == nullptr) return;
    ForEachParent(*data.mpPropertySet, [&](PropertySet& parent) {
        const ZqMaterialData* parentData = GetData(parent);
        if (parentData != nullptr && parentData != &data) GetRuntimePropertyMap(map, *parentData, true);
        return false;
    });
}

void ZqMaterialUtil::GetRuntimePropertySets(Set<Handle<PropertySet>>& sets, const ZqMaterialData& data,
                                            ZqEffectQuality quality) {
    RuntimePropertySets(sets, data, quality, 0);
}

const ZqMaterialPassData* ZqMaterialUtil::FindPass(const ZqMaterialData& data, ZqMaterialPassType pass,
                                                   ZqEffectQuality quality) {
    const auto& passes = data.mCompiledData[quality].mPasses;
    for (int i = 0; i < passes.GetSize(); ++i)
        if (passes[i].mPassType == pass) return &passes[i];
    return nullptr;
}

const ZqMaterialTexture* ZqMaterialUtil::FindTextureByTextureName(const ZqMaterialData& data,
                                                                  const Symbol& textureName, ZqEffectQuality quality) {
    const auto& textures = data.mCompiledData[quality].mTextures;
    for (int i = 0; i < textures.GetSize(); ++i)
        if (textures[i].mTextureName == textureName) return &textures[i];
    const ZqMaterialTexture* found = nullptr;
    if (data.mpPropertySet == nullptr) return nullptr;
    ForEachParent(*data.mpPropertySet, [&](PropertySet& parent) {
        const ZqMaterialData* parentData = GetData(parent);
        if (parentData == nullptr || parentData == &data) return false;
        found = FindTextureByTextureName(*parentData, textureName, quality);
        return found != nullptr;
    });
    return found;
}

void ZqMaterialUtil::CopyData(ZqMaterialData& dst, const ZqMaterialData& src) {
    dst.mRuntimeProperties = src.mRuntimeProperties;
    dst.mLegacyRenderTextureProperty = src.mLegacyRenderTextureProperty;
    dst.mLegacyBlendModeRuntimeProperty = src.mLegacyBlendModeRuntimeProperty;
}

void ZqMaterialUtil::ClearData(ZqMaterialData& data) {
    if (data.mpPropertySet != nullptr) data.mpPropertySet->RemoveAllCallbacks(&data, Symbol());
    for (ZqMaterialCompiledData& c : data.mCompiledData) {
        for (int i = 0; i < c.mNestedMaterials.GetSize(); ++i) {
            HandleObjectInfo* info = Info(c.mNestedMaterials[i].mhMaterial);
            if (info == nullptr) continue;
            auto* set = static_cast<PropertySet*>(info->mpObject.load(std::memory_order_acquire));
            if (set == nullptr) continue;
            set->RemoveAllCallbacks(&data, Symbol());
            if (ZqMaterialData* nested = GetLocalData(*set); nested != nullptr && nested != &data)
                nested->mCallbacks.RemoveCallbacks(&data);
        }
        c.mParameters.Clear(0);
        c.mTextures.Clear(0);
        c.mTransforms.Clear(0);
        c.mNestedMaterials.Clear(0);
        c.mPreShaders.Clear(0);
        c.mStaticParameters.Clear(0);
        c.mTextureParams.Clear(0);
        c.mPasses.Clear(0);
        c.mPreShaderBuffer.Clear();
        c.mFlags.mFlags = 0;
    }
}
