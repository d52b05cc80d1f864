#include "foundation/math/Color.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void Color::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Color>(d,
                        {.mClassFlags = eClassFlagNoBlock},
                        META_MEMBER(Color, r, 0),
                        META_MEMBER(Color, g, 0),
                        META_MEMBER(Color, b, 0),
                        META_MEMBER(Color, a, 0),
                        MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Color>},
                        MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Color>},
                        MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Color>});
    // clang-format on
}
