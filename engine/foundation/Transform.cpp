#include "foundation/Transform.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

const Transform Transform::kIdentity(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
const Transform Transform::kZero(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));

String Transform::ToString() const {
    String out = mRot.ToString();
    out += '|';
    out += mTrans.ToString();
    return out;
}

void Transform::FromString(const String& text) {
    String::size_type bar = text.find('|');
    if (bar == String::npos || bar == 0) return;
    mRot.FromString(text.substr(0, bar));
    mTrans.FromString(text.substr(bar + 1));
}

MetaOpResult Transform::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Transform*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Transform::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    static_cast<Transform*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

void Transform::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Transform>(d,
                            {},
                            META_MEMBER(Transform, mRot, 0),
                            META_MEMBER(Transform, mTrans, 0),
                            MetaOp{eMetaOpToString, &MetaOperation_ToString},
                            MetaOp{eMetaOpFromString, &MetaOperation_FromString});
    // clang-format on
}
