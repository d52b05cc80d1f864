#include "foundation/math/Color.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult ColorHDRToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<String*>(userData) = static_cast<const ColorHDR*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDRFromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<ColorHDR*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult ColorHDREquivalenceOperation(void* obj, const MetaClassDescription*,
                                          const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual = ColorHDR::Equivalent(*static_cast<const ColorHDR*>(obj),
                                         *static_cast<const ColorHDR*>(info->mpOther));
    return eMetaOpResultSuccess;
}

}  // namespace

void ColorHDR::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ColorHDR>(d,
                           {.mClassFlags = eClassFlagNoBlock},
                           META_MEMBER(ColorHDR, r, 0),
                           META_MEMBER(ColorHDR, g, 0),
                           META_MEMBER(ColorHDR, b, 0),
                           META_MEMBER(ColorHDR, intensity, 0),
                           MetaOp{eMetaOpToString, &ColorHDRToStringOperation},
                           MetaOp{eMetaOpFromString, &ColorHDRFromStringOperation},
                           MetaOp{eMetaOpEquivalence, &ColorHDREquivalenceOperation});
    // clang-format on
}
