#include "foundation/math/Polar.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult Polar::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                           const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Polar*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Polar::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    static_cast<Polar*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Polar::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual = Equivalent(*static_cast<const Polar*>(obj), *static_cast<const Polar*>(info->mpOther));
    return eMetaOpResultSuccess;
}

void Polar::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Polar>(d,
                        {},
                        META_MEMBER(Polar, mR, 0),
                        META_MEMBER(Polar, mTheta, 0),
                        META_MEMBER(Polar, mPhi, 0),
                        MetaOp{eMetaOpToString, &MetaOperation_ToString},
                        MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                        MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
    // clang-format on
}
