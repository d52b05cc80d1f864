#include "foundation/math/Color.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult ColorToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                    void* userData) {
    *static_cast<String*>(userData) = static_cast<const Color*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult ColorFromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    static_cast<Color*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult ColorEquivalenceOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Color::Equivalent(*static_cast<const Color*>(obj), *static_cast<const Color*>(info->mpOther));
    return eMetaOpResultSuccess;
}

}  // namespace

void Color::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Color>(d,
                        {.mClassFlags = eClassFlagNoBlock},
                        META_MEMBER(Color, r, 0),
                        META_MEMBER(Color, g, 0),
                        META_MEMBER(Color, b, 0),
                        META_MEMBER(Color, a, 0),
                        MetaOp{eMetaOpEquivalence, &ColorEquivalenceOperation},
                        MetaOp{eMetaOpFromString, &ColorFromStringOperation},
                        MetaOp{eMetaOpToString, &ColorToStringOperation});
    // clang-format on
}
