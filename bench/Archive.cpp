// Resource archive lookups.
//  - HasResource on an archive of 100,000 entries (a binary search on the name CRC), against a linear
//    scan of the same entries for the same keys (the baseline). The search must win by a wide margin.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"
#include "support/Ratio.h"

namespace {

constexpr int kEntries = 100000;
constexpr int kKeys = 4096;

struct Fixture {
    std::unique_ptr<VHArchive2> mArchive;
    std::vector<Symbol> mKeys;  // present names, in random order
};

Fixture& GetFixture() {
    static Fixture* fixture = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        auto* f = new Fixture;
        const ResourceAddress address(Symbol("bench-archive"), ResourceAddress::kMemory);
        char bytes[4] = {1, 2, 3, 4};
        Ptr<DataStream> data = DataStreamFactory::CreateMemoryStream(address, bytes, sizeof(bytes));
        VHArchiveWriter writer;
        char name[64];
        std::vector<Symbol> all;
        for (int i = 0; i < kEntries; ++i) {
            std::snprintf(name, sizeof(name), "textures/set%03d/resource%06d.d3dtx", i % 100, i);
            writer.AddResource(name, data);
            all.push_back(Symbol(name));
        }
        Ptr<DataStream> payload =
            DataStreamFactory::CreateMemoryStream(address, Memory::GetDefaultAllocator());
        if (!writer.WritePayload(payload, 0)) std::abort();
        f->mArchive.reset(VHArchive2::LoadPayload(payload, ResourceAddress()));
        if (!f->mArchive || f->mArchive->GetResourceCount() != kEntries) std::abort();
        std::mt19937 random(7);
        std::shuffle(all.begin(), all.end(), random);
        f->mKeys.assign(all.begin(), all.begin() + kKeys);
        return f;
    }();
    return *fixture;
}

void BM_ArchiveLookup(benchmark::State& state) {
    Fixture& f = GetFixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.mArchive->HasResource(f.mKeys[i]));
        i = (i + 1) & (kKeys - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveLookup);

void BM_Baseline_LinearScan(benchmark::State& state) {
    Fixture& f = GetFixture();
    const DCArray<VHArchive2::ResourceEntry>& entries = f.mArchive->GetEntries();
    const VHArchive2::ResourceEntry* begin = entries.GetData();
    const VHArchive2::ResourceEntry* end = begin + entries.GetSize();
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t key = f.mKeys[i].GetCRC();
        const VHArchive2::ResourceEntry* found =
            std::find_if(begin, end, [key](const VHArchive2::ResourceEntry& e) { return e.mNameCRC == key; });
        benchmark::DoNotOptimize(found);
        i = (i + 1) & (kKeys - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_LinearScan);

VH_BENCH_RATIO("BM_ArchiveLookup", "BM_Baseline_LinearScan", 100.0);

}  // namespace
