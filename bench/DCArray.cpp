// DCArray push-back and bulk read of plain elements, in elements per second, beside std::vector.
#include "containers/DCArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace VH_BENCH_UNIT {

class ByteReader : public MetaStream {
public:
    explicit ByteReader(const std::vector<uint8_t>& bytes) : mBytes(bytes) { mMode = eMetaStream_Read; }
    void serialize_int(int& value) override { Read(&value); }
    void serialize_uint(unsigned int& value) override { Read(&value); }
    void serialize_float(float& value) override { Read(&value); }
    // The array benchmarks read 32-bit values only.
    void serialize_Symbol(Symbol&) override {}
    void serialize_String(String&) override {}
    void serialize_bytes(void*, unsigned int) override {}
    void Advance(int) override {}
    void BeginObject(const char*, void*) override {}
    void EndObject(const char*) override {}
    void SetObjectAsArrayType() override {}
    int BeginAnonObject(void*) override { return 0; }
    void EndAnonObject(int) override {}
    uint64_t GetBytesLeftToRead() const override { return mBytes.size() - mPosition; }

private:
    void Read(void* value) {
        if (mBytes.size() - mPosition < 4) return;
        std::memcpy(value, mBytes.data() + mPosition, 4);
        mPosition += 4;
    }
    const std::vector<uint8_t>& mBytes;
    size_t mPosition = 0;
};

MetaOpResult UInt32SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* stream) {
    static_cast<MetaStream*>(stream)->serialize_uint(*static_cast<unsigned int*>(obj));
    return eMetaOpResultSuccess;
}

void BM_DCArrayPushBack(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        DCArray<uint32_t> array;
        for (int i = 0; i < n; ++i) array.Push_Back(uint32_t(i));
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCArrayPushBack)->Arg(1 << 16);

void BM_BaselineVectorPushBack(benchmark::State& state) {
    const int n = int(state.range(0));
    for (auto _ : state) {
        std::vector<uint32_t> vector;
        for (int i = 0; i < n; ++i) vector.push_back(uint32_t(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BaselineVectorPushBack)->Arg(1 << 16);

std::vector<uint8_t> StoredArray(int n) {
    std::vector<uint8_t> bytes(4 + size_t(n) * 4);
    std::memcpy(bytes.data(), &n, 4);
    for (int i = 0; i < n; ++i) std::memcpy(bytes.data() + 4 + size_t(i) * 4, &i, 4);
    return bytes;
}

void BM_DCArrayBulkRead(benchmark::State& state) {
    static MetaOperationDescription serialize{eMetaOpSerializeAsync, &UInt32SerializeAsync, nullptr};
    GetMetaClassDescription_uint32()->InstallSpecializedMetaOperation(&serialize);
    const int n = int(state.range(0));
    const std::vector<uint8_t> bytes = StoredArray(n);
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription();
    for (auto _ : state) {
        DCArray<uint32_t> array;
        ByteReader reader(bytes);
        PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &reader);
        benchmark::DoNotOptimize(array.GetData());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCArrayBulkRead)->Arg(1 << 16);

// The same bytes read into a std::vector through the same stream, value by value.
void BM_BaselineVectorBulkRead(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<uint8_t> bytes = StoredArray(n);
    for (auto _ : state) {
        ByteReader reader(bytes);
        int count = 0;
        reader.serialize_int(count);
        std::vector<uint32_t> vector;
        vector.reserve(size_t(count));
        for (int i = 0; i < count; ++i) {
            unsigned int value = 0;
            reader.serialize_uint(value);
            vector.push_back(value);
        }
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_BaselineVectorBulkRead)->Arg(1 << 16);

}  // namespace
