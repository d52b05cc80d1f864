#include "foundation/math/Polar.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void Polar::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Polar>(d,
                        {},
                        META_MEMBER(Polar, mR, 0),
                        META_MEMBER(Polar, mTheta, 0),
                        META_MEMBER(Polar, mPhi, 0),
                        MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Polar>},
                        MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Polar>},
                        MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Polar>});
    // clang-format on
}
