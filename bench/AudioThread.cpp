// The audio thread's round and its sound cache. One RunOneRound with 128 live channels of a kind that does
// nothing, beside a loop calling one virtual function on 128 objects; 1,000 cache hits (a load then a
// release of a cached sound) beside std::map::find of the same keys.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "audio/AudioThreadContext.h"
#include "support/OpaqueObjects.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

using SoundSystemInternal::SoundCache;
using SoundSystemInternal::AudioThread::Channel;
using SoundSystemInternal::AudioThread::Context;

class IdleChannel : public Channel {
public:
    IdleChannel(Context& context, int id) : Channel(context, id, eLowLevel, SoundSystemInternal::ChannelData(), Symbol()) {}
    float GetAudibility() override { return 1.0f; }
    Ptr<Channel> Clone() override { return nullptr; }
    bool LoadFailed() override { return false; }
    bool DoIsPlaying() override { return true; }
};

struct BenchRuntime {
    BenchRuntime() {
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        context.SetRuntimeSettings(settings);
        context.SetWakeInterval(0);
        context.StartRuntime(Symbol(), Symbol());
    }
    ~BenchRuntime() { context.StopRuntime(); }
    Context context;
};

void BM_AudioThreadRound128Channels(benchmark::State& state) {
    BenchRuntime runtime;
    for (int i = 0; i < 128; ++i) {
        const int id = runtime.context.GetNextChannelId();
        runtime.context.AddChannelToChannelMaps(Ptr<Channel>(new IdleChannel(runtime.context, id)), id, -1);
    }
    for (auto _ : state) runtime.context.RunOneRound();
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_AudioThreadRound128Channels);

// The objects' kind is defined in another file (support/OpaqueObjects.h), so each step is the virtual call the
// loop is written with, as the round's call into a channel's kind is.
void BM_Baseline_AudioThreadVirtualLoop(benchmark::State& state) {
    std::vector<std::unique_ptr<vhbench::Updatable>> objects;
    for (int i = 0; i < 128; ++i) objects.push_back(vhbench::MakeCounter());
    for (auto _ : state)
        for (auto& object : objects) object->Update();
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_Baseline_AudioThreadVirtualLoop);

constexpr int kCacheHits = 1000;

void BM_SoundCacheHits(benchmark::State& state) {
    BenchRuntime runtime;
    SoundCache cache(&runtime.context);
    // Entries that hold no sound: a hit only counts.
    std::vector<SoundCache::Key> keys;
    for (int i = 0; i < 64; ++i) keys.push_back(SoundCache::Key{Symbol(uint64_t(i * 7919 + 1)), Symbol("loc"), false});
    for (const SoundCache::Key& key : keys) cache.LoadSound(key, SoundCache::eLoadSample, false, 0, -1, -1);
    for (auto _ : state)
        for (int i = 0; i < kCacheHits; ++i) {
            const SoundCache::Key& key = keys[size_t(i) & 63];
            cache.LoadSound(key, SoundCache::eLoadSample, false, 0, -1, -1);
            cache.ReleaseSound(key, false);
        }
    state.SetItemsProcessed(state.iterations() * kCacheHits);
}
BENCHMARK(BM_SoundCacheHits);

void BM_Baseline_SoundCacheMapFind(benchmark::State& state) {
    std::map<SoundCache::Key, int> map;
    std::vector<SoundCache::Key> keys;
    for (int i = 0; i < 64; ++i) keys.push_back(SoundCache::Key{Symbol(uint64_t(i * 7919 + 1)), Symbol("loc"), false});
    for (const SoundCache::Key& key : keys) map[key] = 0;
    for (auto _ : state)
        for (int i = 0; i < kCacheHits; ++i) benchmark::DoNotOptimize(map.find(keys[size_t(i) & 63]));
    state.SetItemsProcessed(state.iterations() * kCacheHits);
}
BENCHMARK(BM_Baseline_SoundCacheMapFind);

}  // namespace

VH_BENCH_RATIO("BM_AudioThreadRound128Channels", "BM_Baseline_AudioThreadVirtualLoop", 0.3);
VH_BENCH_RATIO("BM_SoundCacheHits", "BM_Baseline_SoundCacheMapFind", 0.5);
