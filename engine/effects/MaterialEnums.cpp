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

VH_DEFINE_STARTUP_REGISTRATION(EnumZqMaterialLightModelType)
VH_DEFINE_STARTUP_REGISTRATION(EnumZqMaterialNormalSpaceType)
