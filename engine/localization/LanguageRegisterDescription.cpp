#include "localization/LanguageRegister.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

MetaClassDescription* LanguageRegister::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<LanguageRegister>::GetMetaClassDescription();
}

void LanguageRegister::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LanguageRegister>(d, {.mpExtension = "lanreg"}, META_BASE_CLASS(LanguageRegister, UID::Generator));
}
