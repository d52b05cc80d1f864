// Case-insensitive map lookup beside std::map with a case-insensitive comparator, and iteration of a set
// through the container interface beside a plain std::set loop.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/memory/MacHeap.h"
#include "foundation/text/String.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// 1,000 keys of 16 to 32 letters and digits, and the same keys in upper case for the lookups.
struct Keys {
    std::vector<std::string> mStored;
    std::vector<std::string> mLookedUp;
    Keys() {
        std::mt19937 random(7);
        const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
        for (int i = 0; i < 1000; ++i) {
            const int length = 16 + int(random() % 17);
            std::string key;
            for (int j = 0; j < length; ++j) key += alphabet[random() % (sizeof(alphabet) - 1)];
            mStored.push_back(key);
            for (char& c : key) c = char(std::toupper(static_cast<unsigned char>(c)));
            mLookedUp.push_back(key);
        }
    }
};
const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

void BM_MapCaseInsensitiveFind(benchmark::State& state) {
    const Keys& keys = TheKeys();
    Map<String, int, StringCompareCaseInsensitive> map;
    for (size_t i = 0; i < keys.mStored.size(); ++i) map[String(std::string_view(keys.mStored[i]))] = int(i);
    std::vector<String> lookups;
    for (const std::string& key : keys.mLookedUp) lookups.emplace_back(std::string_view(key));
    const uint64_t before = MacHeap::GetNumAllocatedBytes();
    for (auto _ : state) {
        int sum = 0;
        for (const String& key : lookups) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    // The comparison allocates nothing: the heap holds as many bytes after the lookups as before.
    state.counters["heap_bytes_grown"] = double(MacHeap::GetNumAllocatedBytes() - before);
    state.SetItemsProcessed(state.iterations() * int64_t(lookups.size()));
}
BENCHMARK(BM_MapCaseInsensitiveFind);

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        const size_t common = a.size() < b.size() ? a.size() : b.size();
        for (size_t i = 0; i < common; ++i) {
            const int ca = std::tolower(static_cast<unsigned char>(a[i]));
            const int cb = std::tolower(static_cast<unsigned char>(b[i]));
            if (ca != cb) return ca < cb;
        }
        return a.size() < b.size();
    }
};

void BM_BaselineStdMapCaseInsensitiveFind(benchmark::State& state) {
    const Keys& keys = TheKeys();
    std::map<std::string, int, CaseInsensitiveLess> map;
    for (size_t i = 0; i < keys.mStored.size(); ++i) map[keys.mStored[i]] = int(i);
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& key : keys.mLookedUp) sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.mLookedUp.size()));
}
BENCHMARK(BM_BaselineStdMapCaseInsensitiveFind);

// Through the interface a set is iterated by position; each step goes on from the node the step before
// reached, so the cost grows with the count (items per second stay level from 10,000 to 100,000).
void BM_SetIterationThroughContainerInterface(benchmark::State& state) {
    Set<int> set;
    for (int i = 0; i < int(state.range(0)); ++i) set.insert(i);
    // Reached through a pointer the compiler cannot follow, as by a caller that does not know the type:
    // each step makes the interface's virtual calls instead of running the set's steps in line.
    ContainerInterface* walked = &set;
    benchmark::DoNotOptimize(walked);
    ContainerInterface& container = *walked;
    for (auto _ : state) {
        int64_t sum = 0;
        if (container.GetNumberOfElements() > 0) {
            ContainerInterface::Iterator it = container.BeginIteration();
            do {
                sum += *static_cast<int*>(container.GetIteratedElement(&it));
            } while (container.AdvanceIteration(&it));
            ContainerInterface::DestroyIteration(&it);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetIterationThroughContainerInterface)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_BaselineStdSetLoop(benchmark::State& state) {
    std::set<int> set;
    for (int i = 0; i < int(state.range(0)); ++i) set.insert(i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int v : set) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineStdSetLoop)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Each step through the interface costs a few virtual calls where the loop follows one link: the goal
// is that the walk stays linear at a steady fraction of the loop.
VH_BENCH_RATIO("BM_SetIterationThroughContainerInterface/10000", "BM_BaselineStdSetLoop/10000", 0.2);
VH_BENCH_RATIO("BM_SetIterationThroughContainerInterface/100000", "BM_BaselineStdSetLoop/100000", 0.2);

}  // namespace
