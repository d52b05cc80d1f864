#include "foundation/math/Vector.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void Vector2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector2>(d,
                          {.mClassFlags = eClassFlagNoBlock},
                          META_MEMBER(Vector2, x, 0),
                          META_MEMBER(Vector2, y, 0),
                          MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Vector2>},
                          MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Vector2>},
                          MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Vector2>});
    // clang-format on
}

void Vector3::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector3>(d,
                          {.mClassFlags = 0x6},
                          META_MEMBER(Vector3, x, 0),
                          META_MEMBER(Vector3, y, 0),
                          META_MEMBER(Vector3, z, 0),
                          MetaOp{eMetaOpSerializeAsync,
                                 &MetaValueOperations::SerializeFloats<Vector3, &Vector3::x, &Vector3::y,
                                                                       &Vector3::z>},
                          MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Vector3>},
                          MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Vector3>},
                          MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Vector3>});
    // clang-format on
}

void TRange<float>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TRange<float>>(d, {.mClassFlags = 0x6}, META_MEMBER(TRange<float>, min, 0),
                                META_MEMBER(TRange<float>, max, 0));
}

void TRange<unsigned int>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TRange<unsigned int>>(d, {}, META_MEMBER(TRange<unsigned int>, min, 0),
                                       META_MEMBER(TRange<unsigned int>, max, 0));
}
