#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

MetaOpResult Symbol::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                               const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
        *static_cast<Symbol*>(obj) = Symbol(*static_cast<const String*>(info->mpSource));
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

MetaOpResult Symbol::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        SymbolEquivalent(*static_cast<const Symbol*>(obj), *static_cast<const Symbol*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult Symbol::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    if (obj != nullptr) SymbolFromString(*static_cast<Symbol*>(obj), static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Symbol::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                            const MetaMemberDescription*, void* userData) {
    SymbolToString(*static_cast<const Symbol*>(obj), static_cast<String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Symbol::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    static_cast<MetaStream*>(userData)->serialize_Symbol(*static_cast<Symbol*>(obj));
    return eMetaOpResultSuccess;
}

void Symbol::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Symbol>(d,
                         {.mClassFlags = eClassFlagNoBlock},
                         META_MEMBER(Symbol, mCrc64, 0),
                         MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
                         MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                         MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                         MetaOp{eMetaOpToString, &MetaOperation_ToString},
                         MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
    // clang-format on
}
