// Reading a resource bundle, beside baselines in the same run. Opening a bundle reads its table only: the
// stored resources become a stream without being read. The baseline reads the same file's bytes once
// into memory, the least a reader that took every resource at once would do. Reading one entry goes
// through a clone limited to its range; its baseline reads the same nested stream from a stream of its own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourceBundle.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kEntries = 256;
constexpr uint32_t kEntryBytes = 4096;

struct Sample {
    std::vector<uint8_t> mStored;  // the async section's bytes
    std::vector<uint8_t> mFile;    // a bundle file over them
    std::vector<uint8_t> mNested;  // one entry's bytes alone
};

// A bundle file of kEntries entries of kEntryBytes bytes each (their bytes are opaque here).
const Sample& GetSample() {
    static const Sample sample = [] {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Sample s;
        s.mStored.resize(size_t(kEntries) * kEntryBytes);
        for (size_t i = 0; i < s.mStored.size(); ++i) s.mStored[i] = uint8_t(i * 131 + (i >> 9));
        ResourceBundle bundle;
        bundle.mpResourceStream =
            DataStreamFactory::CreateMemoryStream(Symbol("bench-source"), s.mStored.data(), s.mStored.size());
        for (int i = 0; i < kEntries; ++i) {
            ResourceBundle::ResourceInfo* entry = bundle.mResourceInfo.Push_Back();
            entry->mResNameSymbol = Symbol(String("entry") + String(i));
            entry->mStreamOffset = uint32_t(i) * kEntryBytes;
            entry->mStreamSize = kEntryBytes;
        }
        Ptr<DataStream> target =
            DataStreamFactory::CreateMemoryStream(Symbol("bench-file"), 0x10000, nullptr);
        MetaStream stream;
        stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
        PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        stream.Close();
        s.mFile.resize(target->GetSize());
        DataStreamOp op;
        op.mpBuffer = s.mFile.data();
        op.mSize = uint32_t(s.mFile.size());
        target->Read(op);
        s.mNested.assign(s.mStored.begin() + 7 * kEntryBytes, s.mStored.begin() + 8 * kEntryBytes);
        return s;
    }();
    return sample;
}

void BM_OpenBundleTable(benchmark::State& state) {
    const Sample& sample = GetSample();
    for (auto _ : state) {
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(
            Symbol("bench-open"), const_cast<uint8_t*>(sample.mFile.data()), sample.mFile.size());
        MetaStream stream;
        stream.Attach(file, eMetaStream_Read, MetaStreamParams{});
        ResourceBundle bundle;
        benchmark::DoNotOptimize(PerformMetaOperation(&bundle, eMetaOpSerializeAsync,
                                                      &Meta::MetaOperation_SerializeAsync, &stream));
        benchmark::DoNotOptimize(bundle.mResourceInfo.GetSize());
    }
}
BENCHMARK(BM_OpenBundleTable);

void BM_ReadWholeFile(benchmark::State& state) {
    const Sample& sample = GetSample();
    std::vector<uint8_t> copy(sample.mFile.size());
    for (auto _ : state) {
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(
            Symbol("bench-whole"), const_cast<uint8_t*>(sample.mFile.data()), sample.mFile.size());
        DataStreamOp op;
        op.mpBuffer = copy.data();
        op.mSize = uint32_t(copy.size());
        file->Read(op);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ReadWholeFile);
VH_BENCH_RATIO("BM_OpenBundleTable", "BM_ReadWholeFile", 1.0);

void BM_ReadBundleEntry(benchmark::State& state) {
    const Sample& sample = GetSample();
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(
        Symbol("bench-entry"), const_cast<uint8_t*>(sample.mFile.data()), sample.mFile.size());
    MetaStream stream;
    stream.Attach(file, eMetaStream_Read, MetaStreamParams{});
    ResourceBundle bundle;
    PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    for (int i = 0; i < bundle.mResourceInfo.GetSize(); ++i)
        bundle.mResourceInfo[i].mKind = ResourceBundle::eResourceInfo_Internal;
    const Symbol name(String("entry7"));
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) {
        Ptr<DataStream> entry = bundle.OpenResourceStream(name);
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = kEntryBytes;
        entry->Read(op);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ReadBundleEntry);

void BM_ReadStandaloneEntry(benchmark::State& state) {
    const Sample& sample = GetSample();
    std::vector<uint8_t> out(kEntryBytes);
    for (auto _ : state) {
        Ptr<DataStream> entry = DataStreamFactory::CreateMemoryStream(
            Symbol("bench-alone"), const_cast<uint8_t*>(sample.mNested.data()), sample.mNested.size());
        DataStreamOp op;
        op.mpBuffer = out.data();
        op.mSize = kEntryBytes;
        entry->Read(op);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ReadStandaloneEntry);
VH_BENCH_RATIO("BM_ReadBundleEntry", "BM_ReadStandaloneEntry", 0.5);

}  // namespace
