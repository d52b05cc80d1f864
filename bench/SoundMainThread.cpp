// The game-thread sound context's frame with 256 channels: idle beside a loop that tests 256 dirty-flag
// words, and with every channel changing its volume each frame beside pushing the same 256 messages by hand.
// The audio side takes each batch on the same thread.
#include <benchmark/benchmark.h>

#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

using SoundSystemInternal::ChannelData;
using SoundSystemInternal::PlaybackParameters;
using SoundSystemInternal::MainThread::Context;
using SoundSystemInternal::MainThread::PlaybackScheduler;

constexpr int kMainThreadChannels = 256;

struct MainThreadBench {
    MainThreadBench() {
        for (float& c : kDefaultContribution) c = 1.0f;
        context.mpOutboundTransport = &audio;
        context.mpOutboundControlTransport = &control;
        for (int i = 0; i < kMainThreadChannels; ++i) {
            Ptr<PlaybackController> c(new PlaybackController());
            c->SetLength(1000.0f);
            c->Play();
            PlaybackParameters p;
            p.mHandle = PlayableHandle(SoundEventNameBase(Symbol("{bench}"), SoundEventNameBase::eSoundEvent));
            p.mpController = c;
            schedulers.push_back(context.PlaySoundHandle(p));
            controllers.push_back(c);
        }
        Frame();
    }
    ~MainThreadBench() {
        context.mPlaybackSchedulers.clear();
        context.mChannels.clear();
        controllers.clear();
        PlaybackController::GarbageCollect();
    }
    void Frame() {
        context.Update();
        audio.Receive();
        control.Receive();
    }

    MessageTransport audio{65536};
    MessageTransport control{1024};
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<PlaybackScheduler*> schedulers;
    Context context;
};

void BM_MainThreadUpdateIdle(benchmark::State& state) {
    MainThreadBench bench;
    for (auto _ : state) bench.Frame();
}
BENCHMARK(BM_MainThreadUpdateIdle);

void BM_Baseline_DirtyFlagWords(benchmark::State& state) {
    std::vector<uint32_t> flags(kMainThreadChannels, 0);
    for (auto _ : state) {
        int dirty = 0;
        for (uint32_t word : flags) dirty += word != 0;
        benchmark::DoNotOptimize(dirty);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_DirtyFlagWords);

void BM_MainThreadUpdateVolumes(benchmark::State& state) {
    MainThreadBench bench;
    float volume = 0.5f;
    for (auto _ : state) {
        volume = volume == 0.5f ? 0.6f : 0.5f;
        for (PlaybackScheduler* s : bench.schedulers) s->mpContents->SetVolume(volume);
        bench.Frame();
    }
}
BENCHMARK(BM_MainThreadUpdateVolumes);

void BM_Baseline_PushVolumes(benchmark::State& state) {
    MessageTransport audio(65536);
    float volume = 0.5f;
    for (auto _ : state) {
        volume = volume == 0.5f ? 0.6f : 0.5f;
        MessageQueue* q = audio.GetThisThreadQueue();
        bool ok = q->Push(SoundSystemInternal::Messages::MainToAudio::Heartbeat{});
        for (int id = 0; id < kMainThreadChannels; ++id)
            ok = q->Push(SoundSystemInternal::Messages::MainToAudio::ChangeChannelParameter{
                     id, SoundSystemInternal::eChannelParameter_Volume, volume}) && ok;
        benchmark::DoNotOptimize(ok);
        audio.Send();
        audio.Receive();
    }
}
BENCHMARK(BM_Baseline_PushVolumes);

VH_BENCH_RATIO("BM_MainThreadUpdateIdle", "BM_Baseline_DirtyFlagWords", 0.3);
VH_BENCH_RATIO("BM_MainThreadUpdateVolumes", "BM_Baseline_PushVolumes", 0.5);

}  // namespace
