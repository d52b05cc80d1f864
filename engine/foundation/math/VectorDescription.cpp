#include "foundation/math/Vector.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult Vector2ToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    *static_cast<String*>(userData) = static_cast<const Vector2*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Vector2FromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    static_cast<Vector2*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector2EquivalenceOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Vector2::Equivalent(*static_cast<const Vector2*>(obj), *static_cast<const Vector2*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3ToStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    *static_cast<String*>(userData) = static_cast<const Vector3*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3FromStringOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    static_cast<Vector3*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3EquivalenceOperation(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual =
        Vector3::Equivalent(*static_cast<const Vector3*>(obj), *static_cast<const Vector3*>(info->mpOther));
    return eMetaOpResultSuccess;
}

MetaOpResult Vector3SerializeAsyncOperation(void* obj, const MetaClassDescription*,
                                            const MetaMemberDescription*, void* userData) {
    auto* v = static_cast<Vector3*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    stream->serialize_float(v->x);
    stream->serialize_float(v->y);
    stream->serialize_float(v->z);
    return eMetaOpResultSuccess;
}

}  // namespace

void Vector2::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector2>(d,
                          {.mClassFlags = eClassFlagNoBlock},
                          META_MEMBER(Vector2, x, 0),
                          META_MEMBER(Vector2, y, 0),
                          MetaOp{eMetaOpEquivalence, &Vector2EquivalenceOperation},
                          MetaOp{eMetaOpFromString, &Vector2FromStringOperation},
                          MetaOp{eMetaOpToString, &Vector2ToStringOperation});
    // clang-format on
}

void Vector3::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Vector3>(d,
                          {.mClassFlags = 0x6},
                          META_MEMBER(Vector3, x, 0),
                          META_MEMBER(Vector3, y, 0),
                          META_MEMBER(Vector3, z, 0),
                          MetaOp{eMetaOpSerializeAsync, &Vector3SerializeAsyncOperation},
                          MetaOp{eMetaOpToString, &Vector3ToStringOperation},
                          MetaOp{eMetaOpFromString, &Vector3FromStringOperation},
                          MetaOp{eMetaOpEquivalence, &Vector3EquivalenceOperation});
    // clang-format on
}
