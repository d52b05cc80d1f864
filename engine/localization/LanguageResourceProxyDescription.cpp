#include "localization/LanguageDatabase.h"
#include "localization/LanguageResourceProxy.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult LanguageResourceProxy::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                                const MetaMemberDescription* member,
                                                                void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    // A proxy just read (or written) holds the values of the game's current database.
    if (result == eMetaOpResultSuccess && obj != nullptr)
        static_cast<LanguageResourceProxy*>(obj)->Initialize(Handle<LanguageDatabase>());
    return result;
}

void LanguageResourceProxy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageResourceProxy>(d, {},
        META_MEMBER(LanguageResourceProxy, mLangID, 0),
        MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &MetaOperation_SerializeMain});
    // clang-format on
}
