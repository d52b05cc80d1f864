#pragma once
// Benchmarks of the binary meta stream: the engine services a stream needs, the in-memory address the
// benchmarks' streams carry, an object's stored bytes kept in memory, and a stream that reads them back.
#include <cstdint>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace vhbench {

// Threads, memory, the async heap and the intrinsic serializers, once per process.
inline void SetUpMetaStreams() {
    static const bool ready = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        return true;
    }();
    (void)ready;
}

inline const ResourceAddress& MemoryAddress() {
    static const ResourceAddress address(Symbol("bench"), ResourceAddress::kMemory);
    return address;
}

// The bytes `object` stores through its SerializeAsync.
template <class T>
std::vector<uint8_t> StoredBytes(T& object) {
    MetaStream stream;
    stream.AttachToTempStream(MemoryAddress(), {});
    PerformMetaOperation(&object, MetaClassDescription_Typed<T>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &stream);
    Ptr<DataStream> written = stream.CloseAndDetachStream();
    std::vector<uint8_t> bytes(written->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    written->Read(op);
    return bytes;
}

// `stream` attached for reading over `bytes`.
inline void OpenStoredBytes(MetaStream& stream, std::vector<uint8_t>& bytes) {
    stream.Attach(DataStreamFactory::CreateMemoryStream(MemoryAddress(), bytes.data(), bytes.size()),
                  eMetaStream_Read, {});
}

}  // namespace vhbench
