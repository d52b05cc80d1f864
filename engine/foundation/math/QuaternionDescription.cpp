#include "foundation/math/Quaternion.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

MetaOpResult Quaternion::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Quaternion*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Quaternion::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    static_cast<Quaternion*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Quaternion::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Equivalent(*static_cast<const Quaternion*>(obj), *static_cast<const Quaternion*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult Quaternion::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* q = static_cast<Quaternion*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    stream->serialize_float(q->x);
    stream->serialize_float(q->y);
    stream->serialize_float(q->z);
    stream->serialize_float(q->w);
    return eMetaOpResultSuccess;
}

void Quaternion::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Quaternion>(d,
                             {},
                             META_MEMBER(Quaternion, x, 0),
                             META_MEMBER(Quaternion, y, 0),
                             META_MEMBER(Quaternion, z, 0),
                             META_MEMBER(Quaternion, w, 0),
                             MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                             MetaOp{eMetaOpToString, &MetaOperation_ToString},
                             MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                             MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
    // clang-format on
}
