#include "foundation/text/BinaryBuffer.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult BinaryBufferSerializeAsyncOperation(void* obj, const MetaClassDescription*,
                                                 const MetaMemberDescription*, void* userData) {
    auto* buffer = static_cast<BinaryBuffer*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream->IsWrite()) {
        int size = buffer->mpData != nullptr ? buffer->mDataSize : 0;
        stream->serialize_int(size);
        if (size > 0) stream->serialize_bytes(buffer->mpData, static_cast<unsigned int>(size));
        return eMetaOpResultSuccess;
    }
    buffer->Clear();
    int size = 0;
    stream->serialize_int(size);
    if (size == 0) return eMetaOpResultSuccess;
    // A stored size that is negative or larger than what remains is damage: refuse it before anything
    // is allocated or skipped (skipping a negative count would move the stream backwards).
    if (size < 0 || static_cast<uint64_t>(size) > stream->GetBytesLeftToRead()) return eMetaOpResultFailure;
    if (!buffer->SetData(size, nullptr, 16)) {
        stream->Advance(size);
        return eMetaOpResultOutOfMemory;
    }
    stream->serialize_bytes(buffer->mpData, static_cast<unsigned int>(size));
    return eMetaOpResultSuccess;
}

}  // namespace

void BinaryBuffer::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<BinaryBuffer>(d,
                               {},
                               META_MEMBER(BinaryBuffer, mDataSize, 0),
                               MetaOp{eMetaOpSerializeAsync, &BinaryBufferSerializeAsyncOperation});
    // clang-format on
}
