// Input dispatch.
//  - 1,000 queued events per frame through 8 active mappers of 32 mappings each, every mapping with an
//    engine callback only: events per second, and whether the queue's storage moved once warm (it must not).
//  - Baseline: the same matching and calls as a plain loop over vectors of {code, type, function pointer},
//    with the events in a vector. The engine should keep at least half its speed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "input/InputMapper.h"
#include "reflection/Callbacks.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kEvents = 1000;
constexpr int kMappers = 8;
constexpr int kMappings = 32;

long long gCalls = 0;
void OnEvent(const InputMapper::RawEvent&) { ++gCalls; }

// Codes 0..63 with alternating types: every event matches one mapping of each mapper half the time.
int CodeOf(int i) { return i % 64; }

void BM_InputDispatch(benchmark::State& state) {
    static bool ready = [] {
        Thread::Initialize();
        Memory::Initialize();
        return true;
    }();
    (void)ready;
    std::vector<std::unique_ptr<InputMapper>> mappers;
    for (int m = 0; m < kMappers; ++m) {
        auto mapper = std::make_unique<InputMapper>();
        for (int i = 0; i < kMappings; ++i) {
            mapper->AddEvent(CodeOf(i + m * 4), InputMapper::EventType(i & 1),
                             new FunctionImpl<void(const InputMapper::RawEvent&)>(&OnEvent), -1);
        }
        mapper->SetActive(true);
        mappers.push_back(std::move(mapper));
    }
    InputMapper::EnableInputMapping(true);
    auto frame = [] {
        for (int e = 0; e < kEvents; ++e)
            InputMapper::QueueEvent(CodeOf(e), InputMapper::EventType(e & 1), 0.5f, 0.5f, nullptr, -1);
        InputMapper::ProcessEvents();
    };
    frame();  // warm: the queue and the dispatch snapshot reach their size
    const void* storage = InputMapper::smPendingEvents.mpStorage;
    long long moves = 0;
    for (auto _ : state) {
        frame();
        if (InputMapper::smPendingEvents.mpStorage != storage) {
            ++moves;
            storage = InputMapper::smPendingEvents.mpStorage;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["storage_moves"] = double(moves);
    benchmark::DoNotOptimize(gCalls);
    InputMapper::Shutdown();
}
BENCHMARK(BM_InputDispatch);

struct PlainMapping {
    int mCode;
    int mType;
    void (*mFunction)(const InputMapper::RawEvent&);
};
struct PlainEvent {
    int mKey;
    int mType;
    float mX, mY;
    int mController;
};

void BM_Baseline_PlainLoop(benchmark::State& state) {
    std::vector<std::vector<PlainMapping>> mappers(kMappers);
    for (int m = 0; m < kMappers; ++m)
        for (int i = 0; i < kMappings; ++i) mappers[m].push_back({CodeOf(i + m * 4), i & 1, &OnEvent});
    std::vector<PlainEvent> queue;
    queue.reserve(kEvents);
    InputMapper::RawEvent raw;
    for (auto _ : state) {
        for (int e = 0; e < kEvents; ++e) queue.push_back({CodeOf(e), e & 1, 0.5f, 0.5f, -1});
        for (const PlainEvent& event : queue) {
            raw.mKey = event.mKey;
            raw.mType = event.mType;
            for (const auto& mapper : mappers)
                for (const PlainMapping& mapping : mapper)
                    if (mapping.mCode == event.mKey && mapping.mType == event.mType) mapping.mFunction(raw);
        }
        queue.clear();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    benchmark::DoNotOptimize(gCalls);
}
BENCHMARK(BM_Baseline_PlainLoop);

}  // namespace

VH_BENCH_RATIO("BM_InputDispatch", "BM_Baseline_PlainLoop", 0.5);
