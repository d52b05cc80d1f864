#include "foundation/math/Transform.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult TransformToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    *static_cast<String*>(userData) = static_cast<const Transform*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult TransformFromStringOperation(void* obj, const MetaClassDescription*,
                                          const MetaMemberDescription*, void* userData) {
    static_cast<Transform*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

}  // namespace

void Transform::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Transform>(d,
                            {},
                            META_MEMBER(Transform, mRot, 0),
                            META_MEMBER(Transform, mTrans, 0),
                            MetaOp{eMetaOpToString, &TransformToStringOperation},
                            MetaOp{eMetaOpFromString, &TransformFromStringOperation});
    // clang-format on
}
