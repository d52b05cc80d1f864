// Loading keyframed values: the direct read of a binary stream beside the generic member-wise read of the same
// bytes followed by Update, which is what the value would otherwise need. 10,000 keys of float and of
// Transform values; each iteration attaches the stored file and reads one value.
#include <benchmark/benchmark.h>

#include <vector>

#include "animation/KeyframedValue.h"
#include "foundation/memory/AsyncHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kKeys = 10000;

template <class T>
T ValueAt(int i);
template <>
float ValueAt<float>(int i) {
    return float(i % 97) * 0.5f;
}
template <>
Transform ValueAt<Transform>(int i) {
    return Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(float(i), 1.0f, 2.0f));
}

// The stored file of a value of kKeys keys, written once.
template <class T>
const std::vector<uint8_t>& StoredFile() {
    static const std::vector<uint8_t> file = [] {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        KeyframedValue<T> value;
        for (int i = 0; i < kKeys; ++i) {
            typename KeyframedValue<T>::Sample* key = value.mSamples.Push_Back();
            key->mTime = float(i) * 0.033f;
            key->mValue = ValueAt<T>(i);
            key->mTangentMode = eTangentKnot;
        }
        Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bench.keyframed"), 0x10000, nullptr);
        MetaStream out;
        out.Attach(target, eMetaStream_Write, MetaStreamParams{});
        PerformMetaOperation(&value, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        out.Close();
        std::vector<uint8_t> bytes(static_cast<size_t>(target->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        target->Read(op);
        return bytes;
    }();
    return file;
}

template <class T, bool kDirect>
void Read(benchmark::State& state) {
    std::vector<uint8_t> file = StoredFile<T>();
    const MetaClassDescription* d = MetaClassDescription_Typed<KeyframedValue<T>>::GetMetaClassDescription();
    for (auto _ : state) {
        MetaStream in;
        in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench.keyframed"), file.data(), file.size()),
                  eMetaStream_Read, MetaStreamParams{});
        KeyframedValue<T> value;
        if constexpr (kDirect) {
            d->GetOperationSpecialization(eMetaOpSerializeAsync)(&value, d, nullptr, &in);
        } else {
            Meta::MetaOperation_SerializeAsync(&value, d, nullptr, &in);
            value.Update();
        }
        if (value.mSamples.mSize != kKeys) state.SkipWithError("the value was not read");
        benchmark::DoNotOptimize(value.mSamples.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_KeyframedFloatDirectRead(benchmark::State& state) { Read<float, true>(state); }
void BM_KeyframedFloatGenericReadAndUpdate(benchmark::State& state) { Read<float, false>(state); }
void BM_KeyframedTransformDirectRead(benchmark::State& state) { Read<Transform, true>(state); }
void BM_KeyframedTransformGenericReadAndUpdate(benchmark::State& state) { Read<Transform, false>(state); }
BENCHMARK(BM_KeyframedFloatDirectRead);
BENCHMARK(BM_KeyframedFloatGenericReadAndUpdate);
BENCHMARK(BM_KeyframedTransformDirectRead);
BENCHMARK(BM_KeyframedTransformGenericReadAndUpdate);

VH_BENCH_RATIO("BM_KeyframedFloatDirectRead", "BM_KeyframedFloatGenericReadAndUpdate", 3.0);
VH_BENCH_RATIO("BM_KeyframedTransformDirectRead", "BM_KeyframedTransformGenericReadAndUpdate", 3.0);

}  // namespace
