// The sound system's call forms and its play request. An immediate send (Mute) and a blocking query (an
// event GUID by display name) to the real audio thread, beside two condition-variable ping-pongs between two
// threads, one per hand-over. Playing a cached sound file through the facade (controller, scheduler,
// channel holder) beside making and starting a bare controller.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "audio/runtime/AudioRuntime.h"
#include "resource/HandleObjectInfoCache.h"
#include "sound/SoundData.h"
#include "sound/system/SoundSystem.h"
#include "sound/system/SoundSystemImplementation.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// The sound system for one benchmark, in the mode asked for, offline.
struct SoundSystemRun {
    explicit SoundSystemRun(SoundSystem::StartUp::Mode mode) {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        for (float& c : kDefaultContribution) c = 1.0f;
        saved = SoundSystem::smStartUp;
        SoundSystem::smStartUp.mMode = mode;
        SoundSystem::smStartUp.mRuntimeOutput = AudioRuntime::kOutputOffline;
        SoundSystem::Initialize();
    }
    ~SoundSystemRun() {
        SoundSystem::Shutdown();
        PlaybackController::GarbageCollect();
        SoundSystem::smStartUp = saved;
    }
    SoundSystem::StartUp saved;
};

void BM_SoundSystemSendAndQuery(benchmark::State& state) {
    SoundSystemRun run(SoundSystem::StartUp::eThread);
    SoundSystem& system = *SoundSystem::Get();
    if (system.IsDisabled()) {
        state.SkipWithError("the audio thread did not start");
        return;
    }
    bool mute = false;
    for (auto _ : state) {
        mute = !mute;
        system.Mute(mute);
        benchmark::DoNotOptimize(system.GetGuidSymbolForEventByDisplayName(Symbol("event:/Nowhere")));
    }
    system.Mute(false);
}
BENCHMARK(BM_SoundSystemSendAndQuery)->UseRealTime();

// Two threads hand a token back and forth under a mutex and a condition variable; one iteration is two
// round trips, as the send and the query are.
void BM_Baseline_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    int token = 0;  // odd: the other thread's turn
    bool quit = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return quit || token % 2 == 1; });
            if (quit) return;
            ++token;
            wake.notify_all();
        }
    });
    auto roundTrip = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++token;
        wake.notify_all();
        wake.wait(lock, [&] { return token % 2 == 0; });
    };
    for (auto _ : state) {
        roundTrip();
        roundTrip();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    wake.notify_all();
    other.join();
}
BENCHMARK(BM_Baseline_ConditionVariablePingPong)->UseRealTime();

VH_BENCH_RATIO("BM_SoundSystemSendAndQuery/real_time", "BM_Baseline_ConditionVariablePingPong/real_time", 0.5);

constexpr int kPlaysPerFrame = 256;

// A cached sound file played again and again; every 256 plays a frame lets the finished ones go.
void BM_SoundSystemPlayCachedSound(benchmark::State& state) {
    SoundSystemRun run(SoundSystem::StartUp::eStepped);
    SoundSystem& system = *SoundSystem::Get();
    const SoundSystem::SoundDataAccess savedAccess = SoundSystem::smSoundDataAccess;
    SoundSystem::smSoundDataAccess.mpGetCachedLength = [](const HandleBase&) { return 2.0f; };
    const MetaClassDescription* type = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("bench.wav"), ResourceAddress::kCache), type->New(), type);
    const PlayableHandle playable(handle);
    const SoundSystem::PlayParameters parameters;
    int plays = 0;
    for (auto _ : state) {
        SoundSystem::PlayResult result = system.PlaySoundHandle(playable, parameters);
        benchmark::DoNotOptimize(result.mChannelId);
        if (++plays % kPlaysPerFrame == 0) {
            state.PauseTiming();
            result = {};
            std::vector<int> ids;
            for (const auto& entry : system.GetImplementation().mMainContext.mPlaybackSchedulers)
                ids.push_back(entry.first);
            for (int id : ids) system.StopChannel(id);
            system.Update();
            PlaybackController::GarbageCollect();
            state.ResumeTiming();
        }
    }
    SoundSystem::smSoundDataAccess = savedAccess;
}
BENCHMARK(BM_SoundSystemPlayCachedSound);

void BM_Baseline_StartBareController(benchmark::State& state) {
    vhbench::StartHeapsAndStoredForms();
    int plays = 0;
    for (auto _ : state) {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(2.0f);
        controller->SetName(Symbol("bench.wav"));
        controller->Play();
        benchmark::DoNotOptimize(controller.get());
        if (++plays % kPlaysPerFrame == 0) {
            state.PauseTiming();
            controller = nullptr;
            PlaybackController::GarbageCollect();
            state.ResumeTiming();
        }
    }
    PlaybackController::GarbageCollect();
}
BENCHMARK(BM_Baseline_StartBareController);

// Reported only: a play does a controller's work and more.
VH_BENCH_RATIO("BM_SoundSystemPlayCachedSound", "BM_Baseline_StartBareController", 0.0);

}  // namespace VH_BENCH_UNIT
