#include "text/FontTool.h"

void FontTool::EnumLanguageSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {{"EFIGS", 1}, {"Russian", 2}, {"Chinese", 3}};
    RegisterEnumWrapper<EnumLanguageSet>(d, kValues);
}
