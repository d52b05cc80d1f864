#include "font/FontTool.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaStartupRegistration.h"

void FontTool::EnumLanguageSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"EFIGS", 1}, {"Russian", 2}, {"Chinese", 3}};
    RegisterEnumWrapper<EnumLanguageSet>(d, kValues);
}

VH_DEFINE_STARTUP_REGISTRATION(FontTool::EnumLanguageSet)
