#include "dialog/LanguageLookupMap.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"

void LanguageLookupMap::DlgIDSet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DlgIDSet>(d, {},
        META_MEMBER(DlgIDSet, mIDRange, 0),
        META_MEMBER(DlgIDSet, mAdditionalIDs, 0),
        META_MEMBER(DlgIDSet, mhDlg, 0));
    // clang-format on
}

void LanguageLookupMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LanguageLookupMap>(d, {.mpExtension = "llm"}, META_MEMBER(LanguageLookupMap, mIDSets, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageLookupMap)
