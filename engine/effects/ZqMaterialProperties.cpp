// Readers of material sets: light model, blend mode and gloss exponent with fallback 0, the parent search by
// name, the requirements a material adds to a mesh and the keys and textures a material uses.

#include "effects/ZqMaterialData.h"
#include "particles/BlendMode.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfo.h"
#include "resource/address/ResourceAddress.h"

namespace {

PropertySet* LoadMaterialSet(const HandleBase& handle) {
    if (handle.GetHandleObjectInfo() == nullptr || handle.IsNotFound()) return nullptr;
    return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
}

void AddRecordProperties(Set<Symbol>& out, PropertySet& set, const ZqMaterialCompiledData& record,
                         const ZqMaterialQuery& query) {
    const bool names = query.Test(eMaterialQuery_TextureProperties);
    const bool textures = query.Test(eMaterialQuery_Textures);
    if (names || textures) {
        for (int i = 0; i < record.mTextures.GetSize(); ++i) {
            const Symbol& key = record.mTextures[i].mName;
            if (names) out.insert(key);
            if (textures) {
                if (const auto* texture = set.FindKeyValue<Handle<ZqTexture>>(key)) out.insert(texture->GetObjectName());
            }
        }
    }
    if (query.Test(eMaterialQuery_Parameters))
        for (int i = 0; i < record.mParameters.GetSize(); ++i) out.insert(record.mParameters[i].mName);
    if (query.Test(eMaterialQuery_StaticParameters))
        for (int i = 0; i < record.mStaticParameters.GetSize(); ++i) out.insert(record.mStaticParameters[i].mName);
}

void GetPropertiesAt(Set<Symbol>& out, PropertySet& set, const ZqMaterialQuery& query, int depth) {
    if (const ZqMaterialData* data = ZqMaterialUtil::GetData(set)) {
        for (const ZqMaterialCompiledData& record : data->mCompiledData) AddRecordProperties(out, set, record, query);
    }
    // Parent graphs are acyclic, but a bound keeps a hostile one from recursing without end.
    if (depth >= ZqMaterialInternal::kMaxNestingDepth) return;
    for (const PropertySet::ParentInfo& parent : set.GetParentList()) {
        if (PropertySet* p = LoadMaterialSet(parent.mhParent)) GetPropertiesAt(out, *p, query, depth + 1);
    }
}

}  // namespace

Handle<PropertySet> ZqMaterialUtil::GetBaseMaterialProperties() {
    Handle<PropertySet> handle;
    handle = ResourceAddress(String(kMaterialPropName));
    return handle;
}

int32_t ZqMaterialUtil::GetLightModel(PropertySet& set) {
    const auto* value = set.FindKeyValue<EnumZqMaterialLightModelType>(kPropKeyLightModel);
    return value != nullptr ? value->mVal : 0;
}

int32_t ZqMaterialUtil::GetBlendMode(PropertySet& set) {
    const auto* value = set.FindKeyValue<BlendMode>(kPropKeyBlendMode);
    return value != nullptr ? value->mVal : 0;
}

int32_t ZqMaterialUtil::GetBlendMode(const Handle<PropertySet>& handle) {
    PropertySet* set = LoadMaterialSet(handle);
    return set != nullptr ? GetBlendMode(*set) : 0;
}

float ZqMaterialUtil::GetSpecularGlossExponent(PropertySet& set) {
    const float* value = set.FindKeyValue<float>(kPropKeyGlossExponent);
    return value != nullptr ? *value : 0.0f;
}

Handle<PropertySet> ZqMaterialUtil::FindParent(PropertySet& set, const Symbol& name) {
    for (const PropertySet::ParentInfo& parent : set.GetParentList())
        if (parent.mhParent.GetObjectName() == name) return parent.mhParent;
    return Handle<PropertySet>();
}

void ZqMaterialUtil::UpdateMaterialRequirements(ZqMaterialRequirements& requirements,
                                                const Handle<PropertySet>& material,
                                                const ZqEffectQualities& qualities) {
    PropertySet* set = LoadMaterialSet(material);
    if (set == nullptr) return;
    const ZqMaterialData* data = GetLocalData(*set);
    if (data == nullptr) return;
    for (int q = 0; q < eEffectQuality_Count; ++q) {
        if (!qualities.Test(ZqEffectQuality(q))) continue;
        const ZqMaterialCompiledData& record = data->mCompiledData[q];
        requirements.mPasses.mWords[0] |= record.mMaterialPasses.mWords[0];
        requirements.mChannels.mWords[0] |= record.mMaterialChannels.mWords[0];
        requirements.mInputs.mWords[0] |= record.mShaderInputs.mWords[0];
    }
}

void ZqMaterialUtil::GetProperties(Set<Symbol>& out, PropertySet& set, const ZqMaterialQuery& query) {
    GetPropertiesAt(out, set, query, 0);
}
