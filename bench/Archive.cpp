// Resource archive lookups.
//  - HasResource on an archive of 100,000 entries, against what a user would write to ask the same
//    question of the same names: their 64-bit symbol values (the same case folding) kept sorted in a
//    plain array and searched with std::lower_bound, or kept in a hash set. The hash set is the faster and
//    the real measure. The archive builds a lookup index when it is loaded (an open-addressing table of
//    entry indices keyed by the stored name CRC, 1 MiB here beside the 3.2 MB of entries), so a lookup
//    reads a slot and one entry, as the hash set reads a bucket and one node; the sorted-array row stays
//    as the floor that the binary search over the entries, still used without an index, had to match.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchive2.h"
#include "stream/VHArchiveWriter.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kEntries = 100000;
constexpr int kKeys = 4096;

struct Fixture {
    std::unique_ptr<VHArchive2> mArchive;
    std::vector<Symbol> mKeys;  // present names, in random order
    std::vector<uint64_t> mSortedCrcs;  // every name's symbol value, sorted
    std::unordered_set<uint64_t> mCrcSet;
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
        for (const Symbol& symbol : all) f->mSortedCrcs.push_back(symbol.GetCRC());
        std::sort(f->mSortedCrcs.begin(), f->mSortedCrcs.end());
        f->mCrcSet.reserve(all.size());
        f->mCrcSet.insert(f->mSortedCrcs.begin(), f->mSortedCrcs.end());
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

void BM_Baseline_SortedLowerBound(benchmark::State& state) {
    Fixture& f = GetFixture();
    const std::vector<uint64_t>& crcs = f.mSortedCrcs;
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t key = f.mKeys[i].GetCRC();
        auto at = std::lower_bound(crcs.begin(), crcs.end(), key);
        benchmark::DoNotOptimize(at != crcs.end() && *at == key);
        i = (i + 1) & (kKeys - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_SortedLowerBound);

void BM_Baseline_HashSet(benchmark::State& state) {
    Fixture& f = GetFixture();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.mCrcSet.find(f.mKeys[i].GetCRC()) != f.mCrcSet.end());
        i = (i + 1) & (kKeys - 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lookups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Baseline_HashSet);

VH_BENCH_RATIO("BM_ArchiveLookup", "BM_Baseline_HashSet", 0.5);
VH_BENCH_RATIO("BM_ArchiveLookup", "BM_Baseline_SortedLowerBound", 0.7);

}  // namespace
