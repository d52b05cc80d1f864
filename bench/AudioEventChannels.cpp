// Event channels on the audio thread: one round (channel pass, runtime update and 512 mixed frames) with
// 64 playing event channels, beside the same 64 looping events played as bare runtime instances with the
// same update and mix. The ratio is reported; the round with low-level channels joins it once they exist.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioThreadContext.h"
#include "audio/SoundFileIO.h"
#include "audio/runtime/Bank.h"
#include "audio/runtime/Events.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

using AudioRuntime::BankData;
using AudioRuntime::BankWriter;
using AudioRuntime::Guid;
using SoundSystemInternal::AudioThread::Context;
namespace Messages = SoundSystemInternal::Messages;

constexpr int kEventChannels = 64;
constexpr int kFrames = 512;
const Symbol kBenchLocation("bench events");

// A mono float WAV of `frames` frames at 48 kHz holding `value`.
std::vector<uint8_t> ConstantWav(int frames, float value) {
    const uint32_t dataBytes = uint32_t(frames) * 4;
    std::vector<uint8_t> out(44 + dataBytes);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&out[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&out[at], &v, 2); };
    std::memcpy(&out[0], "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(&out[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 3);  // float
    put16(22, 1);
    put32(24, 48000);
    put32(28, 48000 * 4);
    put16(32, 4);
    put16(34, 32);
    std::memcpy(&out[36], "data", 4);
    put32(40, dataBytes);
    for (int i = 0; i < frames; ++i) std::memcpy(&out[44 + size_t(i) * 4], &value, 4);
    return out;
}

const Guid kBenchMaster = Guid::FromPath("bus:/");
const Guid kBenchLoop = Guid::FromPath("event:/Bench/Loop");

std::vector<uint8_t> BenchMasterBank() {
    BankWriter w;
    w.AddBus(kBenchMaster, Guid{}, "bus:/");
    BankData::Event loop;
    loop.id = kBenchLoop;
    loop.bus = kBenchMaster;
    loop.flags = AudioRuntime::kBankEventLoop;
    loop.sample = static_cast<int32_t>(w.AddSample(ConstantWav(4800, 0.01f)));
    loop.lengthMs = 100;
    w.AddEvent(loop, "event:/Bench/Loop");
    return w.Write();
}

std::vector<uint8_t> BenchStringsBank() {
    BankWriter w;
    w.AddPath(kBenchMaster, "bus:/");
    w.AddPath(kBenchLoop, "event:/Bench/Loop");
    return w.Write();
}

// Files served from memory to the runtime.
struct BenchFiles {
    std::map<std::string, std::vector<uint8_t>> files;
    using Open = std::pair<const std::vector<uint8_t>*, size_t>;

    static AudioRuntime::Result OpenFile(const char* name, unsigned int* size, void** handle, void* user) {
        auto* self = static_cast<BenchFiles*>(user);
        auto it = self->files.find(name);
        if (it == self->files.end()) return AudioRuntime::ErrFileNotFound;
        *size = static_cast<unsigned int>(it->second.size());
        *handle = new Open(&it->second, 0);
        return AudioRuntime::Ok;
    }
    static AudioRuntime::Result CloseFile(void* handle, void*) {
        delete static_cast<Open*>(handle);
        return AudioRuntime::Ok;
    }
    static AudioRuntime::Result ReadFile(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
        auto* f = static_cast<Open*>(handle);
        const size_t n = std::min<size_t>(size, f->first->size() - f->second);
        std::memcpy(buffer, f->first->data() + f->second, n);
        f->second += n;
        *read = static_cast<unsigned int>(n);
        return n < size ? AudioRuntime::ErrFileEof : AudioRuntime::Ok;
    }
    static AudioRuntime::Result SeekFile(void* handle, unsigned int position, void*) {
        static_cast<Open*>(handle)->second = position;
        return AudioRuntime::Ok;
    }
    static bool Hook(AudioRuntime::System* system, void* user) {
        system->setFileSystem(&OpenFile, &CloseFile, &ReadFile, &SeekFile, user);
        return true;
    }
};

std::string BenchFileName(const char* name) {
    char text[SoundSystemInternal::SoundFileIO2::kAddressTextSize];
    SoundSystemInternal::SoundFileIO2::ResourceAddressToString(text, Symbol(name), kBenchLocation);
    return text;
}

struct EventBenchRig {
    EventBenchRig() {
        files.files[BenchFileName(Context::kMasterBankName)] = BenchMasterBank();
        files.files[BenchFileName(Context::kMasterStringsBankName)] = BenchStringsBank();
        context.SetOutboundTransport(&outbound);
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        context.SetRuntimeSettings(settings);
        context.SetRuntimeHook(&BenchFiles::Hook, &files);
        context.SetWakeInterval(0);
        context.StartRuntime(kBenchLocation, kBenchLocation);
        mix.resize(size_t(kFrames) * 2);
    }
    ~EventBenchRig() { context.StopRuntime(); }
    void Drain() { (void)outbound.Receive(); }
    void MixBlock() { context.GetLowLevelSystem()->mixFrames(mix.data(), kFrames); }

    BenchFiles files;
    MessageTransport outbound{1 << 20};
    Context context;
    std::vector<float> mix;
};

void BM_AudioRound64EventChannels(benchmark::State& state) {
    EventBenchRig rig;
    auto* queue = rig.context.GetInboundTransport().GetThisThreadQueue();
    for (int i = 0; i < kEventChannels; ++i) {
        Messages::MainToAudio::PlaySoundEventData play{};
        play.mChannelId = i;
        play.mEvent = Context::GetGuidKey(kBenchLoop);
        play.mChannelData.mMainThreadChannelId = i;
        (void)queue->Push(play);
    }
    (void)rig.context.GetInboundTransport().Send();
    rig.context.GetWakeEvent().Signal();
    for (int i = 0; i < 4; ++i) {
        rig.context.RunOneRound();
        rig.Drain();
    }
    for (auto _ : state) {
        rig.context.RunOneRound();
        rig.MixBlock();
        rig.Drain();
    }
    state.counters["channels"] = double(rig.context.GetChannels().size());
    state.SetItemsProcessed(state.iterations() * kEventChannels);
}
BENCHMARK(BM_AudioRound64EventChannels);

void BM_Baseline_AudioRound64RuntimeEvents(benchmark::State& state) {
    EventBenchRig rig;
    AudioRuntime::Events::System* events = rig.context.GetStudioSystem();
    AudioRuntime::Events::EventDescription* description = nullptr;
    events->getEventByID(&kBenchLoop, &description);
    std::vector<AudioRuntime::Events::EventInstance*> instances;
    for (int i = 0; i < kEventChannels && description != nullptr; ++i) {
        AudioRuntime::Events::EventInstance* instance = nullptr;
        description->createInstance(&instance);
        instance->start();
        instances.push_back(instance);
    }
    events->update();
    for (auto _ : state) {
        events->update();
        rig.MixBlock();
    }
    for (auto* instance : instances) instance->release();
    state.SetItemsProcessed(state.iterations() * kEventChannels);
}
BENCHMARK(BM_Baseline_AudioRound64RuntimeEvents);

}  // namespace VH_BENCH_UNIT

// Reported, no goal: the channels' own cost on top of the runtime's.
VH_BENCH_RATIO("BM_AudioRound64EventChannels", "BM_Baseline_AudioRound64RuntimeEvents", 0.0);
