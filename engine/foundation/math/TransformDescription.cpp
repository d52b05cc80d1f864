#include "foundation/math/Transform.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

void Transform::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Transform>(d,
                            {},
                            META_MEMBER(Transform, mRot, 0),
                            META_MEMBER(Transform, mTrans, 0),
                            MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Transform>},
                            MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Transform>});
    // clang-format on
}
