#include "foundation/math/Color.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult Color::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                           const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Color*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Color::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    static_cast<Color*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Color::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual = Equivalent(*static_cast<const Color*>(obj), *static_cast<const Color*>(info->mpOther));
    return eMetaOpResultSuccess;
}

void Color::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Color>(d,
                        {.mClassFlags = eClassFlagNoBlock},
                        META_MEMBER(Color, r, 0),
                        META_MEMBER(Color, g, 0),
                        META_MEMBER(Color, b, 0),
                        META_MEMBER(Color, a, 0),
                        MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                        MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                        MetaOp{eMetaOpToString, &MetaOperation_ToString});
    // clang-format on
}
