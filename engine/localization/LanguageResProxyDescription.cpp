#include "localization/LanguageResProxy.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult LanguageResProxy::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                                         const MetaMemberDescription* member, void* userData) {
    Meta::MetaOperation_ObjectState(obj, type, member, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResProxy::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* proxy = static_cast<LanguageResProxy*>(obj);
    auto* text = static_cast<String*>(userData);
    if (proxy == nullptr || text == nullptr) return eMetaOpResultFailure;
    *text = proxy->GetText(true, false);
    return eMetaOpResultSuccess;
}

void LanguageResProxy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageResProxy>(d, {},
        META_MEMBER(LanguageResProxy, mID, 0),
        MetaOp{eMetaOpObjectState, &MetaOperation_ObjectState},
        MetaOp{eMetaOpToString, &MetaOperation_ToString});
    // clang-format on
}
