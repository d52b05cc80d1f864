#include "foundation/math/Quaternion.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void Quaternion::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Quaternion>(d,
                             {},
                             META_MEMBER(Quaternion, x, 0),
                             META_MEMBER(Quaternion, y, 0),
                             META_MEMBER(Quaternion, z, 0),
                             META_MEMBER(Quaternion, w, 0),
                             MetaOp{eMetaOpSerializeAsync,
                                    &MetaValueOperations::SerializeFloats<Quaternion, &Quaternion::x,
                                                                          &Quaternion::y, &Quaternion::z,
                                                                          &Quaternion::w>},
                             MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Quaternion>},
                             MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Quaternion>},
                             MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Quaternion>});
    // clang-format on
}
