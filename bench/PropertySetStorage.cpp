// A property set of 1,000 keys of seven value types written to and read from a binary meta stream, in MB/s,
// beside the stream's own cost for the same bytes: the same symbols and values written and read one by one
// through the same stream and the same value operations, into and out of a flat array (no set, no key
// records, no grouping).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/math/Vector.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kKeys = 1000;

void Setup() {
    static const bool once = [] {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        return true;
    }();
    (void)once;
}

Symbol KeyName(int i) { return Symbol(String("key ") + String(std::to_string(i).c_str())); }

// Key i holds a value of type i % 7.
void FillSet(PropertySet& set) {
    for (int i = 0; i < kKeys; ++i) {
        const Symbol key = KeyName(i);
        switch (i % 7) {
            case 0: set.SetKeyValue<int32_t>(key, i); break;
            case 1: set.SetKeyValue<float>(key, i * 0.5f); break;
            case 2: set.SetKeyValue<String>(key, String("value text")); break;
            case 3: set.SetKeyValue<Symbol>(key, Symbol("a symbol")); break;
            case 4: set.SetKeyValue<Vector3>(key, Vector3(1.0f, 2.0f, float(i))); break;
            case 5: set.SetKeyValue<bool>(key, (i & 1) != 0); break;
            default: set.SetKeyValue<double>(key, i * 0.25); break;
        }
    }
}

PropertySet& SourceSet() {
    static PropertySet* set = [] {
        Setup();
        auto* s = new PropertySet();
        FillSet(*s);
        return s;
    }();
    return *set;
}

Ptr<DataStream> NewTarget() { return DataStreamFactory::CreateMemoryStream(Symbol("bench-prop"), 0x10000, nullptr); }

std::vector<uint8_t> Bytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    stream->Read(op);
    return bytes;
}

uint64_t WriteSet(PropertySet& set, const Ptr<DataStream>& target) {
    MetaStream stream;
    stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
    PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
    return stream.Close();
}

const std::vector<uint8_t>& WrittenSet() {
    static const std::vector<uint8_t> bytes = [] {
        Ptr<DataStream> target = NewTarget();
        WriteSet(SourceSet(), target);
        return Bytes(target);
    }();
    return bytes;
}

void BM_PropWrite1000Keys(benchmark::State& state) {
    PropertySet& set = SourceSet();
    uint64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> target = NewTarget();
        bytes = WriteSet(set, target);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_PropWrite1000Keys)->UseRealTime();

void BM_PropRead1000Keys(benchmark::State& state) {
    const std::vector<uint8_t> bytes = WrittenSet();
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), const_cast<uint8_t*>(bytes.data()),
                                                            bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        PropertySet set;
        PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
        benchmark::DoNotOptimize(&set);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_PropRead1000Keys)->UseRealTime();

// The baseline's flat records: the key, the value's type and a value of that type.
struct FlatValue {
    Symbol mKey;
    const MetaClassDescription* mpType = nullptr;
    void* mpValue = nullptr;
};

std::vector<FlatValue>& FlatValues() {
    static std::vector<FlatValue>* values = [] {
        auto* v = new std::vector<FlatValue>();
        for (const PropertySet::KeyInfo& key : SourceSet().GetKeyMap())
            v->push_back({key.mKeyName, key.mValue.GetType(), const_cast<void*>(key.mValue.GetDataPtr())});
        return v;
    }();
    return *values;
}

MetaOpResult SerializeFlat(FlatValue& value, MetaStream& stream) {
    stream.serialize_Symbol(value.mKey);
    return PerformMetaOperation(value.mpValue, value.mpType, nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, &stream);
}

uint64_t WriteFlat(std::vector<FlatValue>& values, const Ptr<DataStream>& target) {
    MetaStream stream;
    stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
    int32_t count = static_cast<int32_t>(values.size());
    stream.serialize_int32(count);
    for (FlatValue& value : values) SerializeFlat(value, stream);
    return stream.Close();
}

const std::vector<uint8_t>& WrittenFlat() {
    static const std::vector<uint8_t> bytes = [] {
        Ptr<DataStream> target = NewTarget();
        WriteFlat(FlatValues(), target);
        return Bytes(target);
    }();
    return bytes;
}

void BM_BaselineWrite1000FlatValues(benchmark::State& state) {
    std::vector<FlatValue>& values = FlatValues();
    uint64_t bytes = 0;
    for (auto _ : state) {
        Ptr<DataStream> target = NewTarget();
        bytes = WriteFlat(values, target);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BaselineWrite1000FlatValues)->UseRealTime();

// Reads the same values back into the flat records (their storage already exists: no allocation per value).
void BM_BaselineRead1000FlatValues(benchmark::State& state) {
    const std::vector<uint8_t> bytes = WrittenFlat();
    std::vector<FlatValue>& values = FlatValues();
    for (auto _ : state) {
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), const_cast<uint8_t*>(bytes.data()),
                                                            bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        int32_t count = 0;
        stream.serialize_int32(count);
        for (int32_t i = 0; i < count && i < static_cast<int32_t>(values.size()); ++i) SerializeFlat(values[i], stream);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_BaselineRead1000FlatValues)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_PropWrite1000Keys/real_time", "BM_BaselineWrite1000FlatValues/real_time", 0.0);
VH_BENCH_RATIO("BM_PropRead1000Keys/real_time", "BM_BaselineRead1000FlatValues/real_time", 0.0);
