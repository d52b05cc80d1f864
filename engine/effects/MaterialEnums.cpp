#include "effects/MaterialEnums.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaStartupRegistration.h"

void EnumZqMaterialLightModelType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eMaterialLightModel_Default", -1}, {"eMaterialLightModel_Unlit", 0},
        {"eMaterialLightModel_Diffuse", 2},  {"eMaterialLightModel_VertexDiffuse", 1},
        {"eMaterialLightModel_Phong", 3},    {"eMaterialLightModel_PhongGloss", 4},
        {"eMaterialLightModel_Toon", 5}};
    RegisterEnumWrapper<EnumZqMaterialLightModelType>(d, kValues);
}

void EnumZqMaterialNormalSpaceType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eMaterialNormalSpace_Tangent", 0},
                                            {"eMaterialNormalSpace_World", 1}};
    RegisterEnumWrapper<EnumZqMaterialNormalSpaceType>(d, kValues);
}

void EnumZqMaterialSwizzleType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eMaterialSwizzle_None", 0}, {"eMaterialSwizzle_X", 1},
                                            {"eMaterialSwizzle_Y", 2},    {"eMaterialSwizzle_Z", 3},
                                            {"eMaterialSwizzle_W", 4},    {"eMaterialSwizzle_Zero", 5},
                                            {"eMaterialSwizzle_One", 6}};
    RegisterEnumWrapper<EnumZqMaterialSwizzleType>(d, kValues);
}

void EnumRenderTextureResolution::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eRenderTextureResolution_Small", 1},
                                            {"eRenderTextureResolution_Medium", 2},
                                            {"eRenderTextureResolution_Default", 3}};
    RegisterEnumWrapper<EnumRenderTextureResolution>(d, kValues);
}

VH_DEFINE_STARTUP_REGISTRATION(EnumZqMaterialLightModelType)
VH_DEFINE_STARTUP_REGISTRATION(EnumZqMaterialNormalSpaceType)
