// Reading registered containers from a binary meta stream: a Map<String,Vector3> of 10,000 entries and a
// List<String> of 10,000 texts read through their SerializeAsync, each beside a hand-written loop that reads
// the same bytes from the same kind of stream into the standard container (the count, then each key and
// value as the engine stores them). Entries per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "containers/List.h"
#include "containers/Map.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kEntries = 10000;

const ResourceAddress& Address() {
    static const ResourceAddress address(Symbol("bench"), ResourceAddress::kMemory);
    return address;
}

void Setup() {
    static const bool ready = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        return true;
    }();
    (void)ready;
}

std::string EntryName(int i) { return "agent_" + std::to_string(i * 7919 % 100003); }

template <class T>
std::vector<uint8_t> Stored(T& object) {
    MetaStream stream;
    stream.AttachToTempStream(Address(), {});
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

std::vector<uint8_t>& MapFile() {
    static std::vector<uint8_t> file = [] {
        Map<String, Vector3> map;
        for (int i = 0; i < kEntries; ++i) map[String(EntryName(i).c_str())] = Vector3(float(i), 1.0f, -float(i));
        return Stored(map);
    }();
    return file;
}

std::vector<uint8_t>& ListFile() {
    static std::vector<uint8_t> file = [] {
        List<String> list;
        for (int i = 0; i < kEntries; ++i) list.push_back(String(EntryName(i).c_str()));
        return Stored(list);
    }();
    return file;
}

// The stream over a stored file, attached for reading.
void Open(MetaStream& stream, std::vector<uint8_t>& file) {
    stream.Attach(DataStreamFactory::CreateMemoryStream(Address(), file.data(), file.size()), eMetaStream_Read, {});
}

void Count(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kEntries); }

void BM_ReadMapStringVector3(benchmark::State& state) {
    Setup();
    std::vector<uint8_t>& file = MapFile();
    const MetaClassDescription* type = MetaClassDescription_Typed<Map<String, Vector3>>::GetMetaClassDescription();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream, file);
        Map<String, Vector3> map;
        PerformMetaOperation(&map, type, nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        if (map.size() != size_t(kEntries)) state.SkipWithError("short map");
        benchmark::DoNotOptimize(map.size());
    }
    Count(state);
}
BENCHMARK(BM_ReadMapStringVector3)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BaselineReadStdMapStringVector3(benchmark::State& state) {
    Setup();
    std::vector<uint8_t>& file = MapFile();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream, file);
        std::map<std::string, Vector3> map;
        int count = 0;
        stream.serialize_int(count);
        if (count < 0 || uint64_t(count) > stream.GetBytesLeftToRead()) state.SkipWithError("damaged count");
        for (int i = 0; i < count; ++i) {
            String key;
            stream.serialize_String(key);
            Vector3& value = map[std::string(key.c_str(), key.size())];
            stream.serialize_float(value.x);
            stream.serialize_float(value.y);
            stream.serialize_float(value.z);
        }
        if (map.size() != size_t(kEntries)) state.SkipWithError("short map");
        benchmark::DoNotOptimize(map.size());
    }
    Count(state);
}
BENCHMARK(BM_BaselineReadStdMapStringVector3)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadListString(benchmark::State& state) {
    Setup();
    std::vector<uint8_t>& file = ListFile();
    const MetaClassDescription* type = MetaClassDescription_Typed<List<String>>::GetMetaClassDescription();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream, file);
        List<String> list;
        PerformMetaOperation(&list, type, nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        if (list.size() != size_t(kEntries)) state.SkipWithError("short list");
        benchmark::DoNotOptimize(list.size());
    }
    Count(state);
}
BENCHMARK(BM_ReadListString)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BaselineReadStdListString(benchmark::State& state) {
    Setup();
    std::vector<uint8_t>& file = ListFile();
    for (auto _ : state) {
        MetaStream stream;
        Open(stream, file);
        std::list<std::string> list;
        int count = 0;
        stream.serialize_int(count);
        if (count < 0 || uint64_t(count) > stream.GetBytesLeftToRead()) state.SkipWithError("damaged count");
        for (int i = 0; i < count; ++i) {
            String text;
            stream.serialize_String(text);
            list.emplace_back(text.c_str(), text.size());
        }
        if (list.size() != size_t(kEntries)) state.SkipWithError("short list");
        benchmark::DoNotOptimize(list.size());
    }
    Count(state);
}
BENCHMARK(BM_BaselineReadStdListString)->UseRealTime()->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_ReadMapStringVector3/real_time", "BM_BaselineReadStdMapStringVector3/real_time", 0.5);
VH_BENCH_RATIO("BM_ReadListString/real_time", "BM_BaselineReadStdListString/real_time", 0.5);

}  // namespace VH_BENCH_UNIT
