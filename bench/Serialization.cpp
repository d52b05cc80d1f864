// Default serialization of a 20-member class through the binary meta stream, in MB/s and values/s,
// beside a hand-written reader and writer of the same record over the same stream (the goal) and a plain
// memcpy of the same bytes (for information); and a DCArray<int> read beside a std::vector<int> reading the
// same ints from the same stream in one bulk read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct Record20 {
    static constexpr auto kMetaTypeName = MetaName{"BenchRecord20"};
    int32_t a0 = 1, a1 = 2, a2 = 3, a3 = 4;
    uint32_t b0 = 5, b1 = 6, b2 = 7, b3 = 8;
    float c0 = 1.5f, c1 = 2.5f, c2 = 3.5f, c3 = 4.5f;
    double d0 = 1.25, d1 = 2.25;
    int64_t e0 = 9, e1 = 10;
    int16_t f0 = 11, f1 = 12;
    bool g0 = true;
    String h0{"a short text"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<Record20>(d, {}, META_MEMBER(Record20, a0, 0), META_MEMBER(Record20, a1, 0),
                               META_MEMBER(Record20, a2, 0), META_MEMBER(Record20, a3, 0),
                               META_MEMBER(Record20, b0, 0), META_MEMBER(Record20, b1, 0),
                               META_MEMBER(Record20, b2, 0), META_MEMBER(Record20, b3, 0),
                               META_MEMBER(Record20, c0, 0), META_MEMBER(Record20, c1, 0),
                               META_MEMBER(Record20, c2, 0), META_MEMBER(Record20, c3, 0),
                               META_MEMBER(Record20, d0, 0), META_MEMBER(Record20, d1, 0),
                               META_MEMBER(Record20, e0, 0), META_MEMBER(Record20, e1, 0),
                               META_MEMBER(Record20, f0, 0), META_MEMBER(Record20, f1, 0),
                               META_MEMBER(Record20, g0, 0), META_MEMBER(Record20, h0, 0));
    }
};

constexpr int kRecords = 1000;
constexpr int kValuesPerRecord = 20;
constexpr int kInts = 1000000;

void Setup() {
    static const bool once = [] {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        return true;
    }();
    (void)once;
}

Ptr<DataStream> NewTarget() {
    return DataStreamFactory::CreateMemoryStream(Symbol("bench-serialization"), 0x40000, nullptr);
}

std::vector<uint8_t> Bytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    stream->Read(op);
    return bytes;
}

uint64_t WriteRecords(std::vector<Record20>& records, const Ptr<DataStream>& target) {
    MetaStream stream;
    stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
    for (Record20& r : records) {
        PerformMetaOperation(&r, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    }
    return stream.Close();
}

// What a user would write by hand for the same file: the record's version entry once, then per record each
// member through the stream's own serialize function, the string inside its block as the reflected path
// stores it.
template <class T, class Stored>
void Value(MetaStream& stream, T& member, void (MetaStream::*fn)(Stored&)) {
    Stored value = static_cast<Stored>(member);
    (stream.*fn)(value);
    member = static_cast<T>(value);
}

void SerializeByHand(Record20& r, MetaStream& stream) {
    stream.serialize_int32(r.a0);
    stream.serialize_int32(r.a1);
    stream.serialize_int32(r.a2);
    stream.serialize_int32(r.a3);
    stream.serialize_uint32(r.b0);
    stream.serialize_uint32(r.b1);
    stream.serialize_uint32(r.b2);
    stream.serialize_uint32(r.b3);
    stream.serialize_float(r.c0);
    stream.serialize_float(r.c1);
    stream.serialize_float(r.c2);
    stream.serialize_float(r.c3);
    stream.serialize_double(r.d0);
    stream.serialize_double(r.d1);
    Value(stream, r.e0, &MetaStream::serialize_int64);
    Value(stream, r.e1, &MetaStream::serialize_int64);
    stream.serialize_int16(r.f0);
    stream.serialize_int16(r.f1);
    stream.serialize_bool(r.g0);
    stream.BeginBlock();
    stream.serialize_String(r.h0);
    stream.EndBlock();
}

uint64_t WriteRecordsByHand(std::vector<Record20>& records, const Ptr<DataStream>& target) {
    MetaStream stream;
    stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
    stream.AddVersion(SerializedVersionInfo::RetrieveCompiledVersionInfo(
        MetaClassDescription_Typed<Record20>::GetMetaClassDescription()));
    for (Record20& r : records) SerializeByHand(r, stream);
    return stream.Close();
}

const std::vector<uint8_t>& WrittenRecords() {
    static const std::vector<uint8_t> bytes = [] {
        Setup();
        std::vector<Record20> records(kRecords);
        Ptr<DataStream> target = NewTarget();
        WriteRecords(records, target);
        return Bytes(target);
    }();
    return bytes;
}

void BM_Write20Members(benchmark::State& state) {
    Setup();
    std::vector<Record20> records(kRecords);
    uint64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> target = NewTarget();
        bytes = WriteRecords(records, target);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kRecords * kValuesPerRecord);
}
BENCHMARK(BM_Write20Members)->UseRealTime();

void BM_Read20Members(benchmark::State& state) {
    Setup();
    std::vector<uint8_t> bytes = WrittenRecords();
    std::vector<Record20> records(kRecords);
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), bytes.data(), bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        for (Record20& r : records) {
            PerformMetaOperation(&r, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kRecords * kValuesPerRecord);
}
BENCHMARK(BM_Read20Members)->UseRealTime();

// The baseline of both: the same records through the same stream, written by hand (see SerializeByHand).
// The reader checks the stored version of the record once, as the reflected reader does through the
// stream's version table.
void BM_BaselineWrite20MembersByHand(benchmark::State& state) {
    Setup();
    std::vector<Record20> records(kRecords);
    {
        Ptr<DataStream> target = NewTarget();
        WriteRecordsByHand(records, target);
        if (Bytes(target) != WrittenRecords()) {
            state.SkipWithError("the hand-written writer stores other bytes than the reflected one");
            return;
        }
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> target = NewTarget();
        bytes = WriteRecordsByHand(records, target);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kRecords * kValuesPerRecord);
}
BENCHMARK(BM_BaselineWrite20MembersByHand)->UseRealTime();

void BM_BaselineRead20MembersByHand(benchmark::State& state) {
    Setup();
    std::vector<uint8_t> bytes = WrittenRecords();
    std::vector<Record20> records(kRecords);
    const MetaClassDescription* type = MetaClassDescription_Typed<Record20>::GetMetaClassDescription();
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), bytes.data(), bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        const MetaVersionInfo* stored = stream.GetStreamVersion(type);
        if (stored == nullptr || stored->mVersionCrc != compiled->mVersionCrc) {
            state.SkipWithError("the stored record has another layout");
            break;
        }
        for (Record20& r : records) SerializeByHand(r, stream);
        benchmark::DoNotOptimize(records.data());
    }
    Record20 expected;
    if (records.back().h0 != expected.h0 || records.back().e1 != expected.e1) {
        state.SkipWithError("the hand-written reader read other values");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kRecords * kValuesPerRecord);
}
BENCHMARK(BM_BaselineRead20MembersByHand)->UseRealTime();

// For information: copying the same number of bytes.
void BM_BaselineMemcpy20MembersBytes(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = WrittenRecords();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kRecords * kValuesPerRecord);
}
BENCHMARK(BM_BaselineMemcpy20MembersBytes)->UseRealTime();

const std::vector<uint8_t>& WrittenInts() {
    static const std::vector<uint8_t> bytes = [] {
        Setup();
        DCArray<int> array;
        array.Resize(kInts);
        for (int i = 0; i < kInts; ++i) array.Push_Back(i * 3);
        Ptr<DataStream> target = NewTarget();
        MetaStream stream;
        stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
        PerformMetaOperation(&array, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        stream.Close();
        return Bytes(target);
    }();
    return bytes;
}

void BM_ReadDCArrayInt(benchmark::State& state) {
    std::vector<uint8_t> bytes = WrittenInts();
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), bytes.data(), bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        DCArray<int> array;
        PerformMetaOperation(&array, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kInts);
    state.SetBytesProcessed(state.iterations() * int64_t(kInts) * 4);
}
BENCHMARK(BM_ReadDCArrayInt)->UseRealTime();

// The baseline: the same stream, the count, the same check of it against the bytes left, then all the ints
// in one read into a std::vector.
void BM_BaselineReadIntsIntoVector(benchmark::State& state) {
    std::vector<uint8_t> bytes = WrittenInts();
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), bytes.data(), bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        int count = 0;
        stream.serialize_int(count);
        const uint64_t size = uint64_t(count > 0 ? count : 0) * sizeof(int);
        if (count < 0 || stream.GetBytesLeftToRead() < size) {
            state.SkipWithError("damaged count");
            break;
        }
        std::vector<int> values(static_cast<size_t>(count));
        stream.serialize_bytes(values.data(), static_cast<unsigned>(size));
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * kInts);
    state.SetBytesProcessed(state.iterations() * int64_t(kInts) * 4);
}
BENCHMARK(BM_BaselineReadIntsIntoVector)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_Read20Members/real_time", "BM_BaselineRead20MembersByHand/real_time", 0.8);
VH_BENCH_RATIO("BM_Write20Members/real_time", "BM_BaselineWrite20MembersByHand/real_time", 0.8);
VH_BENCH_RATIO("BM_ReadDCArrayInt/real_time", "BM_BaselineReadIntsIntoVector/real_time", 0.5);
