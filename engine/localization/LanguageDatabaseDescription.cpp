#include "localization/LanguageDatabase.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void LanguageDatabase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LanguageDatabase>(d, {.mpExtension = "langdb"});
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageDatabase)
