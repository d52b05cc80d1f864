// The binary meta stream moving a million ints: a DCArray<int> written and read through its SerializeAsync,
// beside what a std::vector<int> user writes for the same bytes (the count, then the ints in one bulk
// transfer, with the same size check when reading), and beside a plain memcpy of them. Bytes and values per
// second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"
#include "support/StoredBytes.h"

namespace VH_BENCH_UNIT {

constexpr int kCount = 1 << 20;

using vhbench::MemoryAddress;
using vhbench::OpenStoredBytes;
using vhbench::StoredBytes;
using vhbench::SetUpMetaStreams;

const MetaClassDescription* ArrayType() {
    return MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription();
}

DCArray<int>& SourceArray() {
    static DCArray<int> array = [] {
        DCArray<int> a;
        a.Resize(kCount);
        for (int i = 0; i < kCount; ++i) a.Push_Back(i * 7);
        return a;
    }();
    return array;
}

std::vector<int>& SourceVector() {
    static std::vector<int> vector = [] {
        std::vector<int> v(kCount);
        for (int i = 0; i < kCount; ++i) v[size_t(i)] = i * 7;
        return v;
    }();
    return vector;
}

// The stored file of the array (both forms store the same bytes), kept in memory.
std::vector<uint8_t>& StoredFile() {
    static std::vector<uint8_t> file = StoredBytes(SourceArray());
    return file;
}

void Count(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kCount * 4);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCount);
}

void BM_MetaStreamWriteDCArray(benchmark::State& state) {
    SetUpMetaStreams();
    DCArray<int>& array = SourceArray();
    for (auto _ : state) {
        MetaStream stream;
        stream.AttachToTempStream(MemoryAddress(), {});
        PerformMetaOperation(&array, ArrayType(), nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        Ptr<DataStream> file = stream.CloseAndDetachStream();
        benchmark::DoNotOptimize(file.get());
    }
    Count(state);
}
BENCHMARK(BM_MetaStreamWriteDCArray)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineMetaStreamWriteVector(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<int>& vector = SourceVector();
    for (auto _ : state) {
        MetaStream stream;
        stream.AttachToTempStream(MemoryAddress(), {});
        int count = int(vector.size());
        stream.serialize_int(count);
        stream.serialize_bytes(vector.data(), unsigned(vector.size() * sizeof(int)));
        Ptr<DataStream> file = stream.CloseAndDetachStream();
        benchmark::DoNotOptimize(file.get());
    }
    Count(state);
}
BENCHMARK(BM_BaselineMetaStreamWriteVector)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MetaStreamReadDCArray(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<uint8_t>& file = StoredFile();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
        DCArray<int> array;
        PerformMetaOperation(&array, ArrayType(), nullptr, eMetaOpSerializeAsync, nullptr, &stream);
        if (array.mSize != kCount) state.SkipWithError("short array");
        benchmark::DoNotOptimize(array.mSize);
    }
    Count(state);
}
BENCHMARK(BM_MetaStreamReadDCArray)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineMetaStreamReadVector(benchmark::State& state) {
    SetUpMetaStreams();
    std::vector<uint8_t>& file = StoredFile();
    for (auto _ : state) {
        MetaStream stream;
        OpenStoredBytes(stream, file);
        int count = 0;
        stream.serialize_int(count);
        const uint64_t bytes = uint64_t(count > 0 ? count : 0) * sizeof(int);
        if (count < 0 || stream.GetBytesLeftToRead() < bytes) {
            state.SkipWithError("damaged count");
            break;
        }
        std::vector<int> vector(static_cast<size_t>(count));
        stream.serialize_bytes(vector.data(), unsigned(bytes));
        if (count != kCount) state.SkipWithError("short vector");
        benchmark::DoNotOptimize(vector.data());
    }
    Count(state);
}
BENCHMARK(BM_BaselineMetaStreamReadVector)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpy(benchmark::State& state) {
    std::vector<int>& source = SourceVector();
    std::vector<int> dest(source.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), source.size() * sizeof(int));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    Count(state);
}
BENCHMARK(BM_BaselineMemcpy)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

VH_BENCH_RATIO("BM_MetaStreamReadDCArray/real_time", "BM_BaselineMetaStreamReadVector/real_time", 0.5);
