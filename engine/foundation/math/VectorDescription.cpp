#include "foundation/math/Vector.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

MetaOpResult Vector2::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Vector2*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Vector2::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    static_cast<Vector2*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector2::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Equivalent(*static_cast<const Vector2*>(obj), *static_cast<const Vector2*>(info->mpOther));
    return eMetaOpResultSuccess;
}

void Vector2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector2>(d,
                          {.mClassFlags = eClassFlagNoBlock},
                          META_MEMBER(Vector2, x, 0),
                          META_MEMBER(Vector2, y, 0),
                          MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                          MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                          MetaOp{eMetaOpToString, &MetaOperation_ToString});
    // clang-format on
}

MetaOpResult Vector3::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Vector3*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                               const MetaMemberDescription*, void* userData) {
    static_cast<Vector3*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Equivalent(*static_cast<const Vector3*>(obj), *static_cast<const Vector3*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* v = static_cast<Vector3*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    stream->serialize_float(v->x);
    stream->serialize_float(v->y);
    stream->serialize_float(v->z);
    return eMetaOpResultSuccess;
}

void Vector3::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector3>(d,
                          {.mClassFlags = 0x6},
                          META_MEMBER(Vector3, x, 0),
                          META_MEMBER(Vector3, y, 0),
                          META_MEMBER(Vector3, z, 0),
                          MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                          MetaOp{eMetaOpToString, &MetaOperation_ToString},
                          MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                          MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
    // clang-format on
}
