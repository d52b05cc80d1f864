#pragma once
// Writes one object in its stored form (both serialization phases through a meta stream) to a file, which
// is replaced only when the whole object was written.
#include <string>

#include "VhpackTool.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace vhpack {

template <class T>
bool WriteStoredObjectFile(const std::string& path, T& object) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return false;
    if (PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out) != eMetaOpResultSuccess ||
        PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out) != eMetaOpResultSuccess)
        return false;
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return false;
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!bytes.empty() && (!file->Read(op) || op.mProcessedBytes != bytes.size())) return false;
    std::string error;
    return WriteWholeFile(path, bytes, error);
}

}  // namespace vhpack
