#include "foundation/math/Quaternion.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult QuaternionToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    *static_cast<String*>(userData) = static_cast<const Quaternion*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult QuaternionFromStringOperation(void* obj, const MetaClassDescription*,
                                           const MetaMemberDescription*, void* userData) {
    static_cast<Quaternion*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult QuaternionEquivalenceOperation(void* obj, const MetaClassDescription*,
                                            const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual = Quaternion::Equivalent(*static_cast<const Quaternion*>(obj),
                                           *static_cast<const Quaternion*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult QuaternionSerializeAsyncOperation(void* obj, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    auto* q = static_cast<Quaternion*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    stream->serialize_float(q->x);
    stream->serialize_float(q->y);
    stream->serialize_float(q->z);
    stream->serialize_float(q->w);
    return eMetaOpResultSuccess;
}

}  // namespace

void Quaternion::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Quaternion>(d,
                             {},
                             META_MEMBER(Quaternion, x, 0),
                             META_MEMBER(Quaternion, y, 0),
                             META_MEMBER(Quaternion, z, 0),
                             META_MEMBER(Quaternion, w, 0),
                             MetaOp{eMetaOpSerializeAsync, &QuaternionSerializeAsyncOperation},
                             MetaOp{eMetaOpToString, &QuaternionToStringOperation},
                             MetaOp{eMetaOpFromString, &QuaternionFromStringOperation},
                             MetaOp{eMetaOpEquivalence, &QuaternionEquivalenceOperation});
    // clang-format on
}
