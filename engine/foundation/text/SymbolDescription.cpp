#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult SymbolConvertFromOperation(void* obj, const MetaClassDescription* type,
                                        const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
        *static_cast<Symbol*>(obj) = Symbol(*static_cast<const String*>(info->mpSource));
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

MetaOpResult SymbolEquivalenceOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        SymbolEquivalent(*static_cast<const Symbol*>(obj), *static_cast<const Symbol*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult SymbolFromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
    if (obj != nullptr) SymbolFromString(*static_cast<Symbol*>(obj), static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult SymbolToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                     void* userData) {
    SymbolToString(*static_cast<const Symbol*>(obj), static_cast<String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult SymbolSerializeAsyncOperation(void* obj, const MetaClassDescription*,
                                           const MetaMemberDescription*, void* userData) {
    static_cast<MetaStream*>(userData)->serialize_Symbol(*static_cast<Symbol*>(obj));
    return eMetaOpResultSuccess;
}

}  // namespace

void Symbol::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Symbol>(d,
                         {.mClassFlags = eClassFlagNoBlock},
                         META_MEMBER(Symbol, mCrc64, 0),
                         MetaOp{eMetaOpConvertFrom, &SymbolConvertFromOperation},
                         MetaOp{eMetaOpEquivalence, &SymbolEquivalenceOperation},
                         MetaOp{eMetaOpFromString, &SymbolFromStringOperation},
                         MetaOp{eMetaOpToString, &SymbolToStringOperation},
                         MetaOp{eMetaOpSerializeAsync, &SymbolSerializeAsyncOperation});
    // clang-format on
}
