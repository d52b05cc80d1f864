// The tools' material (MaterialWriter.h).
#include "MaterialWriter.h"

#include "effects/MaterialEnums.h"
#include "foundation/math/Color.h"
#include "effects/ZqMaterialData.h"
#include "particles/BlendMode.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"

namespace vhpack {

constexpr Symbol kSpecularColorKey{"Material - Specular Color"};

void MakeMaterial(const std::string& name, const std::string& texture, PropertySet& set,
                  const MaterialSpecular* specular) {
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
            // The main draw, the G-buffer draw that lays an opaque batch's depth (and shadow layer) before it
            // where a frame has a G-buffer pass (the main draw then tests for equal depth: without this pass
            // nothing would pass that test), and the depth the material writes into the shadow maps of the
            // lights it is lit by.
            for (const ZqMaterialPassType type : {eMaterialPass_Main, eMaterialPass_GBuffer, eMaterialPass_ShadowMap}) {
                ZqMaterialPassData* pass = record.mPasses.Push_Back();
                pass->mPassType = type;
                pass->mBlendMode = eMaterialBlendMode_Opaque;
            }
            record.mMaterialPasses.mWords[0] =
                1u << eMaterialPass_Main | 1u << eMaterialPass_GBuffer | 1u << eMaterialPass_ShadowMap;
            record.mMaterialBlendModes.mWords[0] = 1u << eMaterialBlendMode_Opaque;
            if (specular != nullptr) {
                // The pixel constants: the specular colour, then the power.
                ZqMaterialParameter* colour = record.mParameters.Push_Back();
                colour->mName = kSpecularColorKey;
                colour->mValueType = eMaterialValue_Float3;
                colour->mScalarOffset[1] = 0;
                ZqMaterialParameter* power = record.mParameters.Push_Back();
                power->mName = ZqMaterialUtil::kPropKeySpecularPower;
                power->mPropertyType = eMaterialProperty_SpecularPower;
                power->mValueType = eMaterialValue_Float;
                power->mScalarOffset[1] = 3;
                record.mParameterIndexByProperty[eMaterialProperty_SpecularPower] = 1;
                record.mParameterBufferScalarSize[1] = 4;
                record.mMaterialChannels.mWords[0] = 1u << eMaterialChannel_SpecularColor;
                record.mFlags.mFlags |= 2;  // the material has pixel constants
            }
        }
        set.SetKeyValue(ZqMaterialInternal::kPropKeyMaterialData, data);
    }
    if (!texture.empty()) {
        Handle<ZqTexture> diffuse;
        diffuse = Symbol(texture.c_str());
        set.SetKeyValue(diffuseKey, diffuse);
    }
    EnumZqMaterialLightModelType lightModel;
    lightModel.mVal = specular != nullptr ? eMaterialLightModel_Phong : eMaterialLightModel_Diffuse;
    set.SetKeyValue(ZqMaterialUtil::kPropKeyLightModel, lightModel);
    if (specular != nullptr) {
        set.SetKeyValue(kSpecularColorKey, Color(specular->mColor[0], specular->mColor[1], specular->mColor[2], 1.0f));
        set.SetKeyValue<float>(ZqMaterialUtil::kPropKeySpecularPower, specular->mPower);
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
