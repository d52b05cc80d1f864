#include "font/FontTool.h"

#include "reflection/EnumWrapper.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaStartupRegistration.h"

void FontTool::EnumLanguageSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"EFIGS", 1}, {"Russian", 2}, {"Chinese", 3}};
    RegisterEnumWrapper<EnumLanguageSet>(d, kValues);
}

void FontConfig::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FontConfig>(d, {}, META_MEMBER(FontConfig, mExportLocation, 0), META_MEMBER(FontConfig, mExportName, 0),
                             META_MEMBER(FontConfig, mCreateParams, 0));
}

VH_DEFINE_STARTUP_REGISTRATION(FontTool::EnumLanguageSet)

// The map's element names are its keys' texts (the language set's own ToString: "EFIGS", "Russian",
// "Chinese", or nothing).
template void PerformMeta_ToString<FontTool::EnumLanguageSet>(String* out, const FontTool::EnumLanguageSet& value);

// The start-up list (a floor below) registers the map through this; the map's value, DCArray<FontConfig>,
// and its element record are described with it.
template <>
MetaClassDescription* MetaStartupRegistration<MetaTypeName<FontConfigsByLanguageSet>::value>() {
    MetaClassDescription_Typed<DCArray<FontConfig>>::GetMetaClassDescription();
    MetaClassDescription_Typed<FontConfig>::GetMetaClassDescription();
    return MetaClassDescription_Typed<FontConfigsByLanguageSet>::GetMetaClassDescription();
}
