#include "foundation/math/Color.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void ColorHDR::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ColorHDR>(d,
                           {.mClassFlags = eClassFlagNoBlock},
                           META_MEMBER(ColorHDR, r, 0),
                           META_MEMBER(ColorHDR, g, 0),
                           META_MEMBER(ColorHDR, b, 0),
                           META_MEMBER(ColorHDR, intensity, 0),
                           MetaOp{eMetaOpToString, &MetaOperation_ToString},
                           MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                           MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
    // clang-format on
}

MetaOpResult ColorHDR::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<String*>(userData) = static_cast<const ColorHDR*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDR::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<ColorHDR*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDR::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual =
        Equivalent(*static_cast<const ColorHDR*>(obj), *static_cast<const ColorHDR*>(info->mpOther));
    return eMetaOpResultSuccess;
}
