// The queues and the automaton that the engine's process-wide data keeps, against plain standard
// containers on the general heap, measured in the same run.
#include <benchmark/benchmark.h>

#include <list>
#include <map>
#include <string>

#include "acting/DFA.h"
#include "containers/List.h"
#include "containers/Vector.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct QueuedCall {
    static constexpr char kMetaTypeName[] = "QueuedCall";
    int mValue = 0;
};

// A queue of pointers that fills and drains every frame (queued script calls, zombie handlers): the
// engine's nodes come from the shared 24-byte pool, the baseline's from the heap.
template <class Queue>
void FillAndDrainPointerQueue(benchmark::State& state) {
    Queue queue;
    QueuedCall call;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) queue.push_back(&call);
        while (!queue.empty()) queue.pop_front();
        benchmark::DoNotOptimize(queue);
    }
    state.SetItemsProcessed(state.iterations() * 16);
}

void BM_PooledPointerQueue(benchmark::State& state) {
    FillAndDrainPointerQueue<List<QueuedCall*>>(state);
}
BENCHMARK(BM_PooledPointerQueue)->UseRealTime();

void BM_BaselineHeapPointerQueue(benchmark::State& state) {
    FillAndDrainPointerQueue<std::list<QueuedCall*>>(state);
}
BENCHMARK(BM_BaselineHeapPointerQueue)->UseRealTime();
VH_BENCH_RATIO("BM_PooledPointerQueue/real_time", "BM_BaselineHeapPointerQueue/real_time", 0.8);

// A one-element buffer made and dropped (a vector that holds one cursor or one count).
void BM_PooledSingleElementVector(benchmark::State& state) {
    for (auto _ : state) {
        Vector<int> v;
        v.reserve(1);
        v.push_back(1);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_PooledSingleElementVector)->UseRealTime();

void BM_BaselineHeapSingleElementVector(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<int> v;
        v.reserve(1);
        v.push_back(1);
        benchmark::DoNotOptimize(v.data());
    }
}
BENCHMARK(BM_BaselineHeapSingleElementVector)->UseRealTime();
VH_BENCH_RATIO("BM_PooledSingleElementVector/real_time", "BM_BaselineHeapSingleElementVector/real_time", 0.8);

// Driving the command automaton: a ring of eight states, each token taking one transition.
const char* const kTokens[] = {"look", "at", "the", "speaker", "then", "nod", "and", "smile"};

void BM_AutomatonTokens(benchmark::State& state) {
    DFA<String> dfa;
    for (int i = 0; i < 8; ++i) dfa.AddState(String(i), i == 7, nullptr);
    for (int i = 0; i < 8; ++i) dfa.AddTransition(String(i), kTokens[i], String((i + 1) % 8));
    dfa.mStartState = "0";
    dfa.Reset();
    String tokens[8];
    for (int i = 0; i < 8; ++i) tokens[i] = kTokens[i];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dfa.ProcessInputToken(tokens[i]));
        i = (i + 1) & 7;
    }
}
BENCHMARK(BM_AutomatonTokens)->UseRealTime();

// The same automaton as nested standard maps of standard strings.
void BM_BaselineStdMapAutomatonTokens(benchmark::State& state) {
    std::map<std::string, std::map<std::string, std::string>> states;
    for (int i = 0; i < 8; ++i) states[std::to_string(i)][kTokens[i]] = std::to_string((i + 1) % 8);
    std::string current = "0";
    std::string tokens[8];
    for (int i = 0; i < 8; ++i) tokens[i] = kTokens[i];
    int i = 0;
    for (auto _ : state) {
        bool taken = false;
        auto s = states.find(current);
        if (s != states.end()) {
            auto t = s->second.find(tokens[i]);
            if (t != s->second.end()) {
                current = t->second;
                taken = states.count(current) != 0;
            }
        }
        benchmark::DoNotOptimize(taken);
        i = (i + 1) & 7;
    }
}
BENCHMARK(BM_BaselineStdMapAutomatonTokens)->UseRealTime();
// The engine text keeps its characters inline or on the text heap behind one more test per access, so
// half the speed of the standard strings is the floor here.
VH_BENCH_RATIO("BM_AutomatonTokens/real_time", "BM_BaselineStdMapAutomatonTokens/real_time", 0.5);

}  // namespace
