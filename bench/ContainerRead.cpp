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
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"
#include "support/StoredBytes.h"

namespace VH_BENCH_UNIT {

constexpr int kEntries = 10000;

using vhbench::OpenStoredBytes;
using vhbench::StoredBytes;
using vhbench::SetUpMetaStreams;

std::string EntryName(int i) { return "agent_" + std::to_string(i * 7919 % 100003); }

std::vector<uint8_t>& MapFile() {
    static std::vector<uint8_t> file = [] {
        Map<String, Vector3> map;
        for (int i = 0; i < kEntries; ++i) map[String(EntryName(i).c_str())] = Vector3(float(i), 1.0f, -float(i));
        return StoredBytes(map);
    }();
    return file;
}

std::vector<uint8_t>& ListFile() {
    static std::vector<uint8_t> file = [] {
        List<String> list;
        for (int i = 0; i < kEntries; ++i) list.push_back(String(EntryName(i).c_str()));
        return StoredBytes(list);
    }();
    return file;
}

void Count(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kEntries); }

void BM_ReadMapStringVector3(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<uint8_t>& file = MapFile();
    const MetaClassDescription* type = MetaClassDescription_Typed<Map<String, Vector3>>::GetMetaClassDescription();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
        Map<String, Vector3> map;
        PerformMetaOperation(&map, type, nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        if (map.size() != size_t(kEntries)) state.SkipWithError("short map");
        benchmark::DoNotOptimize(map.size());
    }
    Count(state);
}
BENCHMARK(BM_ReadMapStringVector3)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BaselineReadStdMapStringVector3(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<uint8_t>& file = MapFile();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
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
    SetUpMetaStreams();
    std::vector<uint8_t>& file = ListFile();
    const MetaClassDescription* type = MetaClassDescription_Typed<List<String>>::GetMetaClassDescription();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
        List<String> list;
        PerformMetaOperation(&list, type, nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        if (list.size() != size_t(kEntries)) state.SkipWithError("short list");
        benchmark::DoNotOptimize(list.size());
    }
    Count(state);
}
BENCHMARK(BM_ReadListString)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BaselineReadStdListString(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<uint8_t>& file = ListFile();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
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
