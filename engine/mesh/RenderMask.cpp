#include "mesh/RenderMask.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaStartupRegistration.h"

void EnumRenderMaskTest::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eRenderMaskTest_None", 1}, {"eRenderMaskTest_Set", 2}, {"eRenderMaskTest_Clear", 3}};
    RegisterEnumWrapper<EnumRenderMaskTest>(d, kValues);
}

void EnumRenderMaskWrite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eRenderMaskWrite_None", 1}, {"eRenderMaskWrite_Set", 2}, {"eRenderMaskWrite_Clear", 3}};
    RegisterEnumWrapper<EnumRenderMaskWrite>(d, kValues);
}

VH_DEFINE_STARTUP_REGISTRATION(EnumRenderMaskTest)
VH_DEFINE_STARTUP_REGISTRATION(EnumRenderMaskWrite)
