#include "mesh/RenderMask.h"

void EnumRenderMaskTest::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {
        {"eRenderMaskTest_None", 1}, {"eRenderMaskTest_Set", 2}, {"eRenderMaskTest_Clear", 3}};
    RegisterEnumWrapper<EnumRenderMaskTest>(d, kValues);
}

void EnumRenderMaskWrite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {
        {"eRenderMaskWrite_None", 1}, {"eRenderMaskWrite_Set", 2}, {"eRenderMaskWrite_Clear", 3}};
    RegisterEnumWrapper<EnumRenderMaskWrite>(d, kValues);
}
