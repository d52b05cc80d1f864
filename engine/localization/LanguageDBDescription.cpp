#include "localization/LanguageDB.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleLockDescription.h"
#include "resource/HandleRegistration.h"
#include "stream/MetaStream.h"

template class HandleLock<LanguageDB>;

void ProjectDatabaseIDPair::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ProjectDatabaseIDPair>(d, {},
        META_MEMBER(ProjectDatabaseIDPair, mProjectID, 0),
        META_MEMBER(ProjectDatabaseIDPair, mDBID, 0));
    // clang-format on
}

MetaOpResult LanguageDB::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeMain(obj, type, member, userData);
    auto* db = static_cast<LanguageDB*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (db != nullptr && stream != nullptr && stream->IsRead()) {
        db->AddToGlobalList();
        db->GetActiveLocalizations();
    }
    return result;
}

void LanguageDB::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageDB>(d, {.mpExtension = "landb",
                                 .mpTypedOps = MetaClassDescription_Typed<LanguageDB>::GetVirtualVTable()},
        META_BASE_CLASS(LanguageDB, UID::Owner),
        META_BASE_CLASS(LanguageDB, UID::Generator),
        META_MEMBER(LanguageDB, mLanguageResources, 0),
        META_MEMBER(LanguageDB, mRegistry, 0),
        META_MEMBER(LanguageDB, mFlags, 0),
        META_MEMBER(LanguageDB, mProjectID, 0),
        META_MEMBER(LanguageDB, mExpandedIDRanges, 0),
        MetaOp{eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &MetaOperation_SerializeMain});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageDB)
