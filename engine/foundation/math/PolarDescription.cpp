#include "foundation/math/Polar.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult PolarToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                    void* userData) {
    *static_cast<String*>(userData) = static_cast<const Polar*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult PolarFromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    static_cast<Polar*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult PolarEquivalenceOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Polar::Equivalent(*static_cast<const Polar*>(obj), *static_cast<const Polar*>(info->mpOther));
    return eMetaOpResultSuccess;
}

}  // namespace

void Polar::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Polar>(d,
                        {},
                        META_MEMBER(Polar, mR, 0),
                        META_MEMBER(Polar, mTheta, 0),
                        META_MEMBER(Polar, mPhi, 0),
                        MetaOp{eMetaOpToString, &PolarToStringOperation},
                        MetaOp{eMetaOpFromString, &PolarFromStringOperation},
                        MetaOp{eMetaOpEquivalence, &PolarEquivalenceOperation});
    // clang-format on
}
