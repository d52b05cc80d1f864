#include "localization/LanguageDatabase.h"
#include "reflection/MetaDescribe.h"

void LanguageDatabase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LanguageDatabase>(d, {.mpExtension = "langdb"});
}
