// The tools' material (MaterialWriter.h).
#include "MaterialWriter.h"

#include "effects/ZqMaterialData.h"
#include "particles/BlendMode.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"

namespace vhpack {

void MakeMaterial(const std::string& name, const std::string& texture, PropertySet& set) {
    const Symbol diffuseKey("Diffuse Texture");
    {
        ZqMaterialData data;
        data.mMaterialName = Symbol(name.c_str());
        for (ZqMaterialCompiledData& record : data.mCompiledData) {
            if (!texture.empty()) {
                ZqMaterialTexture* slot = record.mTextures.Push_Back();
                slot->mName = diffuseKey;
                slot->mTextureName = Symbol(texture.c_str());
                slot->mTextureNameWithoutExtension = Symbol(texture.substr(0, texture.size() - 6).c_str());
                slot->mTextureIndex = 0;
                slot->mTextureTypes.mWords[0] = 1u << eMaterialTexture_PrimaryColor;
                record.mShaderInputs.mWords[0] = 1u << eMaterialInput_TexCoord0;
            }
            // The main draw, and the depth the material writes into the shadow maps of the lights it is lit by.
            for (const ZqMaterialPassType type : {eMaterialPass_Main, eMaterialPass_ShadowMap}) {
                ZqMaterialPassData* pass = record.mPasses.Push_Back();
                pass->mPassType = type;
                pass->mBlendMode = eMaterialBlendMode_Opaque;
            }
            record.mMaterialPasses.mWords[0] = 1u << eMaterialPass_Main | 1u << eMaterialPass_ShadowMap;
            record.mMaterialBlendModes.mWords[0] = 1u << eMaterialBlendMode_Opaque;
        }
        set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, data);
    }
    if (!texture.empty()) {
        Handle<ZqTexture> diffuse;
        diffuse = Symbol(texture.c_str());
        set.SetKeyValue(diffuseKey, diffuse);
    }
    BlendMode normal;
    normal.mVal = 0;
    set.SetKeyValue(ZqMaterialUtil::kPropKeyBlendMode, normal);
    // A material instance draws only while its material says it is visible; the tools' materials have no
    // base material set to inherit that from.
    set.SetKeyValue<bool>(ZqMaterialUtil::kPropKeyVisible, true);
    // It casts and receives shadows; the mesh object decides whether it does ("Render Cast Shadow").
    set.SetKeyValue<bool>(ZqMaterialUtil::kPropKeyCastShadowEnable, true);
    set.SetKeyValue<bool>(ZqMaterialUtil::kPropKeyShadowEnable, true);
}

}  // namespace vhpack
