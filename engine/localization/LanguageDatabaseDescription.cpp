#include "localization/LanguageDatabase.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"

MetaOpResult LanguageDatabase::MetaOperation_OpenEditor(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void LanguageDatabase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageDatabase>(d, {.mpExtension = "langdb"},
        META_MEMBER(LanguageDatabase, mLanguageResources, 0),
        META_MEMBER(LanguageDatabase, mName, 0),
        MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpOpenEditor, &MetaOperation_OpenEditor});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageDatabase)
