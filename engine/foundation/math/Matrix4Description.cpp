#include "foundation/math/Matrix4.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult Matrix4SerializeAsyncOperation(void* obj, const MetaClassDescription*,
                                            const MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (obj == nullptr || stream == nullptr) return eMetaOpResultFailure;
    Matrix4& matrix = *static_cast<Matrix4*>(obj);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) stream->serialize_float(matrix.m[r][c]);
    return eMetaOpResultSuccess;
}

}  // namespace

void Matrix4::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Matrix4>(d,
                          {.mClassFlags = eClassFlagNoBlock},
                          MetaOp{eMetaOpSerializeAsync, &Matrix4SerializeAsyncOperation});
    // clang-format on
}
