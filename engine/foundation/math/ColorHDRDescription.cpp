#include "foundation/math/Color.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void ColorHDR::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ColorHDR>(d,
                           {.mClassFlags = eClassFlagNoBlock},
                           META_MEMBER(ColorHDR, r, 0),
                           META_MEMBER(ColorHDR, g, 0),
                           META_MEMBER(ColorHDR, b, 0),
                           META_MEMBER(ColorHDR, intensity, 0),
                           MetaOp{eMetaOpToString, &MetaValueOperations::ToString<ColorHDR>},
                           MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<ColorHDR>},
                           MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<ColorHDR>});
    // clang-format on
}
