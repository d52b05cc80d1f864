// Key lookups in the intrusive ordered set beside std::unordered_map, for the sizes property sets have.
#include "containers/IntrusiveSet.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct Entry : IntrusiveSetHook {
    uint64_t mKey = 0;
    int mValue = 0;
};

struct EntryKey {
    static uint64_t Get(const Entry& entry) { return entry.mKey; }
};

// Random 64-bit keys, like symbol hashes. The probes are a long random sequence of those keys, so that the
// branch predictor cannot learn the descent paths of a short repeated loop.
struct Keys {
    explicit Keys(int count) {
        std::mt19937_64 random(uint64_t(count) * 7919);
        for (int i = 0; i < count; ++i) mKeys.push_back(random());
        for (int i = 0; i < 4096; ++i) mProbes.push_back(mKeys[random() % mKeys.size()]);
    }
    std::vector<uint64_t> mKeys;
    std::vector<uint64_t> mProbes;
};

void BM_IntrusiveSetFind(benchmark::State& state) {
    const Keys keys(int(state.range(0)));
    std::vector<Entry> entries(keys.mKeys.size());
    IntrusiveSet<Entry, EntryKey> set;
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].mKey = keys.mKeys[i];
        entries[i].mValue = int(i);
        set.Insert(entries[i]);
    }
    for (auto _ : state) {
        int sum = 0;
        for (uint64_t key : keys.mProbes) sum += set.Find(key)->mValue;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.mProbes.size()));
}
BENCHMARK(BM_IntrusiveSetFind)->Arg(8)->Arg(64)->Arg(100);

void BM_BaselineUnorderedMapFind(benchmark::State& state) {
    const Keys keys(int(state.range(0)));
    std::unordered_map<uint64_t, int> map;
    for (size_t i = 0; i < keys.mKeys.size(); ++i) map.emplace(keys.mKeys[i], int(i));
    for (auto _ : state) {
        int sum = 0;
        for (uint64_t key : keys.mProbes) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.mProbes.size()));
}
BENCHMARK(BM_BaselineUnorderedMapFind)->Arg(8)->Arg(64)->Arg(100);

// Goal: a find among 64 keys no slower than twice the hash map's.
VH_BENCH_RATIO("BM_IntrusiveSetFind/64", "BM_BaselineUnorderedMapFind/64", 0.5);

void BM_IntrusiveSetInsertErase(benchmark::State& state) {
    const Keys keys(int(state.range(0)));
    std::vector<Entry> entries(keys.mKeys.size());
    for (size_t i = 0; i < entries.size(); ++i) entries[i].mKey = keys.mKeys[i];
    IntrusiveSet<Entry, EntryKey> set;
    for (auto _ : state) {
        for (Entry& entry : entries) set.Insert(entry);
        for (Entry& entry : entries) set.Erase(entry);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(entries.size()));
}
BENCHMARK(BM_IntrusiveSetInsertErase)->Arg(64);

void BM_BaselineUnorderedMapInsertErase(benchmark::State& state) {
    const Keys keys(int(state.range(0)));
    std::unordered_map<uint64_t, int> map;
    for (auto _ : state) {
        for (uint64_t key : keys.mKeys) map.emplace(key, 0);
        for (uint64_t key : keys.mKeys) map.erase(key);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.mKeys.size()));
}
BENCHMARK(BM_BaselineUnorderedMapInsertErase)->Arg(64);

}  // namespace
