#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/Symbol.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

// Helpers of the version-record and serialization tests.
namespace serialization_test {

// Meta streams keep their sections in memory streams from the asynchronous heap.
inline void EnsureHeaps() {
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
}

inline Ptr<DataStream> NewMemory(const char* name = "serialization-test") {
    EnsureHeaps();
    return DataStreamFactory::CreateMemoryStream(Symbol(name), 0x1000, nullptr);
}

inline std::vector<uint8_t> AllBytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    if (bytes.empty()) return bytes;
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!stream->Read(op)) return {};
    bytes.resize(op.mProcessedBytes);
    return bytes;
}

// A stream over bytes it does not own (keep the vector alive while the stream is used).
inline Ptr<DataStream> StreamOver(std::vector<uint8_t>& bytes) {
    return DataStreamFactory::CreateMemoryStream(Symbol("serialization-bytes"), bytes.data(), bytes.size());
}

// The object written through the default SerializeAsync into a new meta stream: the stream's bytes, with
// or without the debug section.
template <class T>
std::vector<uint8_t> WriteObject(T& object, bool debugSection = true) {
    Ptr<DataStream> target = NewMemory();
    MetaStream stream;
    if (!stream.Attach(target, eMetaStream_Write, MetaStreamParams{})) return {};
    if (!debugSection) stream.DisableDebugSection();
    if (PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) !=
        eMetaOpResultSuccess)
        return {};
    stream.Close();
    return AllBytes(target);
}

// Reads the object back from such bytes through the default SerializeAsync; optionally answers the
// stream's runtime flags and asks a missing-member callback.
template <class T>
MetaOpResult ReadObject(std::vector<uint8_t>& bytes, T& object, uint32_t* runtimeFlags = nullptr,
                        MetaStream::MissingMemberCallback callback = nullptr, void* callbackData = nullptr) {
    MetaStream stream;
    if (!stream.Attach(StreamOver(bytes), eMetaStream_Read, MetaStreamParams{})) return eMetaOpResultFailure;
    if (callback != nullptr) stream.PushMissingMemberCallback(callback, callbackData);
    const MetaOpResult result =
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (runtimeFlags != nullptr) *runtimeFlags = stream.mRuntimeFlags;
    stream.Close();
    return result;
}

// ".vers" files by name, and a locator over them for SerializedVersionInfo::SetVersLocator.
inline std::map<std::string, std::vector<uint8_t>>& Files() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

inline Ptr<DataStream> LocateInFiles(const String& name) {
    auto found = Files().find(name.c_str());
    if (found == Files().end()) return Ptr<DataStream>();
    return StreamOver(found->second);
}

}  // namespace serialization_test
