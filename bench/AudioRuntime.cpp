// The audio runtime's mixer and decoder beside plain baselines in the same run.
// Mixing: 64 voices (pitch 1.1, a volume ramp on some voices every block, two group levels, a low-pass
// filter on one group, a reverb send) in 512-frame blocks, beside a plain loop that sums 64 float buffers
// with a gain each. The counter realtime_factor says how many seconds of sound one second of mixing makes.
// Decoding: 10 s of Ogg Vorbis opened as a sound from memory, beside libsndfile reading the same bytes.
// Events: 1,000 event instances of a short oneshot created, started and released before one update (which
// starts them: 128 on voices, the rest without one, as loud as those), one block mixed, and the update that
// lets them go, beside 1,000 plays of the same sample on plain voices, each stopped, one update and one block
// mixed. Banks: loading and unloading a bank of 500
// events (with parameters, properties and paths), beside copying its bytes and summing them.
#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Bank.h"
#include "audio/runtime/Events.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

using namespace AudioRuntime;

constexpr int kVoices = 64;
constexpr int kBlock = 512;

struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

SF_VIRTUAL_IO MemoryIo() {
    SF_VIRTUAL_IO io;
    io.get_filelen = [](void* u) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(u)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        f->pos = (whence == SEEK_CUR ? f->pos : whence == SEEK_END ? sf_count_t(f->bytes.size()) : 0) + offset;
        return f->pos;
    };
    io.read = [](void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, sf_count_t(f->bytes.size()) - f->pos));
        std::memcpy(ptr, f->bytes.data() + f->pos, size_t(n));
        f->pos += n;
        return n;
    };
    io.write = [](const void* ptr, sf_count_t count, void* u) {
        auto* f = static_cast<MemoryFile*>(u);
        if (f->bytes.size() < size_t(f->pos + count)) f->bytes.resize(size_t(f->pos + count));
        std::memcpy(f->bytes.data() + f->pos, ptr, size_t(count));
        f->pos += count;
        return count;
    };
    io.tell = [](void* u) { return static_cast<MemoryFile*>(u)->pos; };
    return io;
}

std::vector<uint8_t> Encode(int format, int rate, int channels, double seconds) {
    MemoryFile file;
    SF_VIRTUAL_IO io = MemoryIo();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    const size_t frames = size_t(seconds * rate);
    std::vector<float> samples(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            samples[i * size_t(channels) + size_t(c)] = float(0.3 * std::sin(2 * M_PI * (220.0 + 110 * c) * double(i) / rate) +
                                                              0.1 * std::sin(2 * M_PI * 3000.0 * double(i) / rate));
        }
    }
    sf_writef_float(f, samples.data(), sf_count_t(frames));
    sf_close(f);
    return file.bytes;
}

void BM_AudioMix64Voices(benchmark::State& state) {
    System* system = nullptr;
    System::create(&system);
    InitSettings settings;
    settings.output = kOutputOffline;
    system->init(128, 4, &settings);
    const std::vector<uint8_t> wav = Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 1.0);
    CreateSoundExInfo ex;
    ex.length = unsigned(wav.size());
    Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(wav.data()), kModeLoopNormal | kModeOpenMemory, &ex, &sound);
    ChannelGroup* groups[2] = {};
    system->createChannelGroup("music", &groups[0]);
    system->createChannelGroup("sfx", &groups[1]);
    groups[0]->setVolume(0.7f);
    groups[1]->setVolume(0.5f);
    Dsp* lowPass = nullptr;
    system->createDSPByType(kDspLowPass, &lowPass);
    lowPass->setParameterFloat(kDspParamCutoff, 5000);
    groups[1]->addDSP(0, lowPass);
    ReverbProperties reverb;
    system->setReverbProperties(0, &reverb);
    Channel* channels[kVoices] = {};
    for (int i = 0; i < kVoices; ++i) {
        system->playSound(sound, groups[i % 2], false, &channels[i]);
        channels[i]->setPitch(1.1f);
        channels[i]->setPan(float(i % 9) / 4.0f - 1.0f);
        channels[i]->setReverbProperties(0, 0.3f);
    }
    std::vector<float> out(kBlock * 2);
    int block = 0;
    for (auto _ : state) {
        // A new volume on eight voices each block keeps ramps running.
        for (int i = 0; i < 8; ++i) channels[(block * 8 + i) % kVoices]->setVolume(block % 2 ? 0.6f : 0.9f);
        system->mixFrames(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
    system->release();
}
BENCHMARK(BM_AudioMix64Voices)->UseRealTime();

void BM_BaselineSum64Buffers(benchmark::State& state) {
    std::vector<std::vector<float>> buffers(kVoices, std::vector<float>(kBlock * 2));
    for (int v = 0; v < kVoices; ++v) {
        for (int i = 0; i < kBlock * 2; ++i) buffers[size_t(v)][size_t(i)] = std::sin(float(i * (v + 1)) * 0.01f);
    }
    std::vector<float> gains(kVoices, 0.5f);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v) {
            const float* in = buffers[size_t(v)].data();
            const float gain = gains[size_t(v)];
            for (int i = 0; i < kBlock * 2; ++i) out[size_t(i)] += in[i] * gain;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineSum64Buffers)->UseRealTime();

const std::vector<uint8_t>& TenSecondsOfVorbis() {
    static const std::vector<uint8_t> bytes = Encode(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 10.0);
    return bytes;
}

void BM_AudioDecodeVorbis(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = TenSecondsOfVorbis();
    System* system = nullptr;
    System::create(&system);
    InitSettings settings;
    settings.output = kOutputOffline;
    system->init(128, 4, &settings);
    CreateSoundExInfo ex;
    ex.length = unsigned(ogg.size());
    for (auto _ : state) {
        Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(ogg.data()), kModeLoopOff | kModeOpenMemory, &ex, &sound);
        benchmark::DoNotOptimize(sound);
        sound->release();
        system->mixFrames(nullptr, 0);
        system->update();
    }
    system->release();
}
BENCHMARK(BM_AudioDecodeVorbis)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineSndfileDecodeVorbis(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = TenSecondsOfVorbis();
    for (auto _ : state) {
        MemoryFile file{ogg, 0};
        SF_VIRTUAL_IO io = MemoryIo();
        SF_INFO info{};
        SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &file);
        std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(BM_BaselineSndfileDecodeVorbis)->UseRealTime()->Unit(benchmark::kMillisecond);

// An offline system with the event layer over it, a master bank and a bank of `events` oneshots of 480
// frames (the first of them is the one the event benchmark plays).
struct EventRig {
    System* core = nullptr;
    Events::System* events = nullptr;
    std::vector<uint8_t> sample = Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 0.01);
    std::vector<uint8_t> bank;

    explicit EventRig(int numEvents) {
        System::create(&core);
        InitSettings settings;
        settings.output = kOutputOffline;
        core->init(128, 4, &settings);
        Events::System::create(core, &events);
        BankWriter master;
        master.AddBus(Guid::FromPath("bus:/"), Guid{}, "bus:/");
        const std::vector<uint8_t> masterBytes = master.Write();
        events->loadBankMemory(reinterpret_cast<const char*>(masterBytes.data()), int(masterBytes.size()), 0, nullptr);
        BankWriter w;
        const int32_t s = int32_t(w.AddSample(sample));
        for (int i = 0; i < numEvents; ++i) {
            BankData::Event e;
            const std::string path = "event:/Bench/" + std::to_string(i);
            e.id = Guid::FromPath(path);
            e.bus = Guid::FromPath("bus:/");
            e.sample = s;
            e.lengthMs = 10;
            const uint32_t index = w.AddEvent(e, path);
            w.AddParameter(index, "Intensity", 0, 0, 100, 100);
            w.AddProperty(index, "IgnorePlayerOrigin", 1, 1);
        }
        bank = w.Write();
    }
    ~EventRig() {
        events->release();
        core->release();
    }
};

void BM_AudioEventsStartRelease1000(benchmark::State& state) {
    EventRig rig(1);
    Events::Bank* bank = nullptr;
    rig.events->loadBankMemory(reinterpret_cast<const char*>(rig.bank.data()), int(rig.bank.size()), 0, &bank);
    Events::EventDescription* d = nullptr;
    bank->getEventList(&d, 1, nullptr);
    d->loadSampleData();
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            Events::EventInstance* instance = nullptr;
            d->createInstance(&instance);
            instance->start();
            instance->release();
        }
        rig.events->update();
        rig.core->mixFrames(out.data(), kBlock);
        rig.events->update();
    }
    int left = -1;
    d->getInstanceCount(&left);
    if (left != 0) state.SkipWithError("instances were left");
}
BENCHMARK(BM_AudioEventsStartRelease1000)->UseRealTime();

void BM_BaselineVoicesStartStop1000(benchmark::State& state) {
    EventRig rig(1);
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(rig.sample.size());
    Sound* sound = nullptr;
    rig.core->createSound(reinterpret_cast<const char*>(rig.sample.data()), kModeOpenMemory | kModeCreateSample, &ex,
                          &sound);
    std::vector<float> out(kBlock * 2);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            Channel* channel = nullptr;
            rig.core->playSound(sound, nullptr, false, &channel);
            channel->stop();
        }
        rig.core->update();
        rig.core->mixFrames(out.data(), kBlock);
        rig.core->update();
    }
}
BENCHMARK(BM_BaselineVoicesStartStop1000)->UseRealTime();

void BM_AudioEventsLoadBank500(benchmark::State& state) {
    EventRig rig(500);
    for (auto _ : state) {
        Events::Bank* bank = nullptr;
        if (rig.events->loadBankMemory(reinterpret_cast<const char*>(rig.bank.data()), int(rig.bank.size()), 0, &bank) !=
            Ok) {
            state.SkipWithError("the bank did not load");
            break;
        }
        bank->unload();
    }
    state.counters["bank_bytes"] = double(rig.bank.size());
}
BENCHMARK(BM_AudioEventsLoadBank500)->UseRealTime();

void BM_BaselineCopyBank500(benchmark::State& state) {
    EventRig rig(500);
    for (auto _ : state) {
        std::vector<uint8_t> copy(rig.bank);
        uint64_t sum = 0;
        for (uint8_t b : copy) sum += b;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_BaselineCopyBank500)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_AudioEventsStartRelease1000/real_time", "BM_BaselineVoicesStartStop1000/real_time", 0.5);
// Reported only: loading parses, checks and registers what a copy only reads.
VH_BENCH_RATIO("BM_AudioEventsLoadBank500/real_time", "BM_BaselineCopyBank500/real_time", 0.0);
VH_BENCH_RATIO("BM_AudioMix64Voices/real_time", "BM_BaselineSum64Buffers/real_time", 0.2);
VH_BENCH_RATIO("BM_AudioDecodeVorbis/real_time", "BM_BaselineSndfileDecodeVorbis/real_time", 0.9);
