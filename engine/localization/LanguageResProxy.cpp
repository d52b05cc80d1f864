#include "localization/LanguageResProxy.h"

#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"

namespace {
const Flags kNoFlags;
const Symbol kNoName;
}  // namespace

LanguageRes* LanguageResProxy::GetLanguageRes(LocalizeInfo& info, bool followAlias) const {
    if (mID == 0) return nullptr;
    Ptr<LanguageDB> db;
    LanguageRes* record = LanguageDB::FindResourceGlobal(mID, &db, followAlias);
    if (db) info = db->GetActiveLocalizations();
    return record;
}

const String& LanguageResProxy::GetText(bool followAlias, bool) const {
    LocalizeInfo info;
    const LanguageRes* record = GetLanguageRes(info, followAlias);
    return record != nullptr ? record->GetText(info, false) : String::EmptyString;
}

const String& LanguageResProxy::GetPrefix(bool followAlias, bool) const {
    LocalizeInfo info;
    const LanguageRes* record = GetLanguageRes(info, followAlias);
    return record != nullptr ? record->GetPrefix(info, false) : String::EmptyString;
}

bool LanguageResProxy::GetPrefixAndText(const String** prefix, const String** text, bool followAlias, bool) const {
    LocalizeInfo info;
    const LanguageRes* record = GetLanguageRes(info, followAlias);
    if (record == nullptr) return false;
    if (prefix != nullptr) *prefix = &record->GetPrefix(info, false);
    if (text != nullptr) *text = &record->GetText(info, false);
    return true;
}

const Flags& LanguageResProxy::GetFlags(bool followAlias, bool) const {
    LocalizeInfo info;
    const LanguageRes* record = GetLanguageRes(info, followAlias);
    return record != nullptr ? record->mFlags : kNoFlags;
}

const Symbol& LanguageResProxy::GetResourceName(bool followAlias) const {
    LocalizeInfo info;
    const LanguageRes* record = GetLanguageRes(info, followAlias);
    return record != nullptr ? record->mResName : kNoName;
}

bool LanguageResProxy::HasValidLanguageRes(bool followAlias) const {
    LocalizeInfo info;
    return GetLanguageRes(info, followAlias) != nullptr;
}

bool LanguageResProxy::IsAliased(unsigned int& alias, LanguageRes* record) const {
    if (record == nullptr) {
        LocalizeInfo info;
        record = GetLanguageRes(info, false);
    }
    if (record == nullptr) {
        alias = 0;
        return false;
    }
    alias = record->mIDAlias;
    return alias != 0;
}
