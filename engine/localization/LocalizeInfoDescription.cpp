#include "localization/LocalizeInfo.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult LocalizeInfo::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<LocalizeInfo*>(obj);
    auto* source = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info == nullptr || source == nullptr) return eMetaOpResultFailure;
    info->Clear();
    if (source->mpSource != nullptr &&
        source->mpSourceDescription == MetaClassDescription_Typed<Symbol>::GetMetaClassDescription()) {
        const LanguageT language = EnumerateLanguage(*static_cast<const Symbol*>(source->mpSource));
        info->SetLanguage(language != eLanguage_None ? language : eLanguage_English);
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

void LocalizeInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LocalizeInfo>(d, {},
        META_MEMBER(LocalizeInfo, mFlags, 0),
        MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom});
    // clang-format on
}
