// The audio runtime's mixer and decoder beside plain baselines in the same run.
// Mixing: 64 voices (pitch 1.1, a volume ramp on some voices every block, two group levels, a low-pass
// filter on one group, a reverb send) in 512-frame blocks, beside a plain loop that sums 64 float buffers
// with a gain each, and beside the floor of that mix (the same work written plainly, its output checked
// against the engine's). The counter realtime_factor says how many seconds of sound one second of mixing
// makes.
// Decoding: 10 s of Ogg Vorbis opened as a sound from memory, beside libsndfile reading the same bytes.
// Events: 1,000 event instances of a short oneshot created, started and released before one update (which
// starts them: 128 on voices, the rest without one, as loud as those), one block mixed, and the update that
// lets them go, beside 1,000 plays of the same sample on plain voices, each stopped, one update and one block
// mixed. Banks: loading and unloading a bank of 500
// events (with parameters, properties and paths), beside copying its bytes and summing them.
#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Bank.h"
#include "audio/runtime/Dsp.h"
#include "audio/runtime/Events.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The mixing scene: 64 voices of one looping second of sound at pitch 1.1, panned across the field, half
// into each of two groups (one behind a low-pass), all sending to the reverb.
struct MixScene {
    System* system = nullptr;
    Channel* channels[kVoices] = {};

    MixScene() {
        System::create(&system);
        InitSettings settings;
        settings.output = kOutputOffline;
        system->init(128, 4, &settings);
        const std::vector<uint8_t> wav = Encode(SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 1.0);
        CreateSoundExInfo ex;
        ex.length = unsigned(wav.size());
        Sound* sound = nullptr;
        system->createSound(reinterpret_cast<const char*>(wav.data()), kModeLoopNormal | kModeOpenMemory, &ex,
                            &sound);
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
        for (int i = 0; i < kVoices; ++i) {
            system->playSound(sound, groups[i % 2], false, &channels[i]);
            channels[i]->setPitch(1.1f);
            channels[i]->setPan(float(i % 9) / 4.0f - 1.0f);
            channels[i]->setReverbProperties(0, 0.3f);
        }
    }
    ~MixScene() { system->release(); }
    MixScene(const MixScene&) = delete;
    MixScene& operator=(const MixScene&) = delete;

    // A new volume on eight voices each block keeps ramps running.
    template <class SetVolume>
    static void ChangeVolumes(int block, SetVolume&& set) {
        for (int i = 0; i < 8; ++i) set((block * 8 + i) % kVoices, block % 2 ? 0.6f : 0.9f);
    }
    void Mix(int block, float* out) {
        ChangeVolumes(block, [this](int voice, float volume) { channels[voice]->setVolume(volume); });
        system->mixFrames(out, kBlock);
    }
};

void BM_AudioMix64Voices(benchmark::State& state) {
    MixScene scene;
    std::vector<float> out(kBlock * 2);
    int block = 0;
    for (auto _ : state) {
        scene.Mix(block, out.data());
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * kBlock / 48000.0, benchmark::Counter::kIsRate);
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

// The floor under the mixer's row: the least work any mixer of this design does for the same scene,
// written plainly. Per voice and block: the same four-point cubic over the same source at the same rate,
// eight frames at a time (the four neighbours of a frame are one unaligned load), its gains (a 64-frame ramp
// where the volume changed, steady after it) and its reverb send applied in the same pass, straight into
// its group's submix and the send bus: no resampled block is stored and read back. The loop is read
// through a copy of the sound with its last frame before its start and its first frames again past its
// end (the neighbours across the loop's seam, as the engine takes them), so no frame of a run is checked.
// Per block: the groups' submixes and the send cleared, the low-pass over one group and the reverb over
// the send (the engine's own filter and reverb: that work is the scene's, not the mixer's), each group's
// level (its 64-frame ramp in the first block) and the sum into the output in one pass, interleaved.
// Left out: commands, voice and group bookkeeping, published positions, loop counts, sync points, the
// checks of paused or muted voices and groups: what the engine adds over this is its own cost.
struct FloorMixer {
    struct Voice {
        uint64_t phase = 0;
        float volume = 1.0f, pan = 0.0f;
        float current[2] = {0, 0}, target[2] = {0, 0}, step[2] = {0, 0};
        int rampLeft = 0;
        bool fresh = true;
    };
    struct Group {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        int rampLeft = 0;
    };
    static constexpr int kFrames = 48000;
    static constexpr int kPad = 640;  // past one block's reach at pitch 1.1, and its neighbours
    static constexpr float kWet = 0.3f;
    std::vector<float> source;  // the sound's last frame, the sound, its first kPad frames again
    const float* samples = nullptr;
    uint64_t phaseStep = 0;
    Voice voices[kVoices];
    Group groups[2];
    // The submixes (two groups, two sides), the send's two sides and the master's, cut from one block 16
    // frames apart past each other's ends: buffers a pass reads and writes together never share their offsets
    // within a 4 KiB page, where a load would wait on an unrelated store.
    static constexpr size_t kStride = kBlock + 16;
    std::vector<float> arena;
    float* submix[2][2] = {};
    float* send[2] = {};
    float* master[2] = {};
    float* first = nullptr;  // on a cache line
    Biquad lowPass;
    Reverb reverb;
    bool avx2 = false;

    FloorMixer() {
        source.assign(1 + kFrames + kPad, 0.0f);
        for (int i = 0; i < kFrames; ++i) {
            source[size_t(1 + i)] = float(0.3 * std::sin(2 * M_PI * 220.0 * double(i) / 48000) +
                                          0.1 * std::sin(2 * M_PI * 3000.0 * double(i) / 48000));
        }
        std::copy(source.begin() + 1, source.begin() + 1 + kPad, source.begin() + 1 + kFrames);
        source[0] = source[size_t(kFrames)];
        samples = source.data() + 1;
        phaseStep = uint64_t(double(1.1f) * 4294967296.0);
        for (int i = 0; i < kVoices; ++i) voices[i].pan = float(i % 9) / 4.0f - 1.0f;
        SetGroupLevel(groups[0], 0.7f);
        SetGroupLevel(groups[1], 0.5f);
        arena.assign(8 * kStride + 16, 0.0f);
        float* b = arena.data() + (16 - reinterpret_cast<uintptr_t>(arena.data()) / sizeof(float) % 16) % 16;
        first = b;
        for (float** p : {&submix[0][0], &submix[0][1], &submix[1][0], &submix[1][1], &send[0], &send[1],
                          &master[0], &master[1]}) {
            *p = b;
            b += kStride;
        }
        lowPass.Set(false, 5000.0f, 48000.0f);
        reverb.Allocate(48000);
        reverb.Configure(ReverbProperties());
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        avx2 = __builtin_cpu_supports("avx2");
#endif
    }

    static void SetGroupLevel(Group& g, float level) {
        g.target = level;
        g.step = (level - g.current) / 64.0f;
        g.rampLeft = 64;
    }

    void SetVolume(int voice, float volume) { voices[voice].volume = volume; }

    void Mix(float* out) {
#if defined(__SSE2__)
        const unsigned int callerCsr = _mm_getcsr();
        // The reverb's tails fade into denormals: flushed, as the engine does.
        _mm_setcsr(callerCsr | 0x8040);
#endif
        std::fill(first, first + 6 * kStride, 0.0f);
        for (int i = 0; i < kVoices; ++i) MixVoice(voices[i], submix[i % 2]);
        lowPass.Process(submix[1][0], submix[1][1], kBlock);
        for (int side = 0; side < 2; ++side) {
            const float* __restrict music = submix[0][side];
            const float* __restrict sfx = submix[1][side];
            float* __restrict sum = master[side];
            const float gm = groups[0].target, gs = groups[1].target;
            for (int f = 0; f < kBlock; ++f) sum[f] = music[f] * gm + sfx[f] * gs;
            for (int f = 0; f < std::max(groups[0].rampLeft, groups[1].rampLeft); ++f) {
                sum[f] = music[f] * Level(groups[0], f) + sfx[f] * Level(groups[1], f);
            }
        }
        for (Group& g : groups) {
            if (g.rampLeft > 0) g.current = g.target, g.rampLeft = 0;
        }
        reverb.Process(send[0], send[1], master[0], master[1], kBlock);
        for (int f = 0; f < kBlock; ++f) {
            out[2 * f] = master[0][f];
            out[2 * f + 1] = master[1][f];
        }
#if defined(__SSE2__)
        _mm_setcsr(callerCsr);
#endif
    }

    static float Level(const Group& g, int f) {
        return f < g.rampLeft ? (f + 1 == g.rampLeft ? g.target : g.current + g.step * float(f + 1))
                              : g.target;
    }

    void MixVoice(Voice& v, float* const* dest) {
        for (int side = 0; side < 2; ++side) {
            const float gain = v.volume * std::min(1.0f, side == 0 ? 1.0f - v.pan : 1.0f + v.pan);
            if (v.fresh) {
                v.current[side] = 0.0f;
            } else if (gain == v.target[side]) {
                v.step[side] = 0.0f;
                continue;
            }
            v.target[side] = gain;
            v.step[side] = (gain - v.current[side]) / 64.0f;
            v.rampLeft = 64;
        }
        v.fresh = false;
        const int ramp = v.rampLeft;
        if (ramp == 0) v.step[0] = v.step[1] = 0.0f;
        const float* c = ramp > 0 ? v.current : v.target;
        // Without AVX2 a plain loop, which the compiler does not vectorise: the ratio means little there.
#if defined(__x86_64__) && defined(__GNUC__)
        if (avx2) {
            FloorVoiceAvx2(samples, v.phase, phaseStep, c, v.step, v.target, ramp, dest[0], dest[1], send[0],
                           send[1]);
        } else
#endif
        {
            FloorVoiceScalar(samples, v.phase, phaseStep, c, v.step, v.target, ramp, dest[0], dest[1],
                             send[0], send[1]);
        }
        v.current[0] = v.target[0];
        v.current[1] = v.target[1];
        v.rampLeft = 0;
        v.phase += uint64_t(kBlock) * phaseStep;
        const uint64_t length = uint64_t(kFrames) << 32;
        while (v.phase >= length) v.phase -= length;
    }

    static float FloorCubic(const float* q, float t) {
        const float m0 = 0.5f * (q[2] - q[0]);
        const float m1 = 0.5f * (q[3] - q[1]);
        const float d = q[2] - q[1];
        const float a = (m0 + m1) - (d + d);
        const float b = (d - m0) - a;
        return ((a * t + b) * t + m0) * t + q[1];
    }

    static void FloorVoiceScalar(const float* s, uint64_t phase, uint64_t step, const float* c,
                                 const float* d, const float* target, int ramp, float* destL, float* destR,
                                 float* sendL, float* sendR) {
        for (int f = 0; f < kBlock; ++f, phase += step) {
            const float r = FloorCubic(s + (int64_t(phase >> 32) - 1),
                                       float(int32_t(uint32_t(phase) >> 8)) * (1.0f / 16777216.0f));
            const float gl = f < ramp ? c[0] + d[0] * float(f + 1) : target[0];
            const float gr = f < ramp ? c[1] + d[1] * float(f + 1) : target[1];
            destL[f] += r * gl;
            destR[f] += r * gr;
            sendL[f] += r * (gl * kWet);
            sendR[f] += r * (gr * kWet);
        }
    }

#if defined(__x86_64__) && defined(__GNUC__)
    __attribute__((target("avx2"))) static void FloorVoiceAvx2(const float* s, uint64_t phase, uint64_t step,
                                                               const float* c, const float* d,
                                                               const float* target, int ramp, float* destL,
                                                               float* destR, float* sendL, float* sendR) {
        static_assert(kBlock % 8 == 0);
        const __m256 scale = _mm256_set1_ps(1.0f / 16777216.0f), half = _mm256_set1_ps(0.5f);
        const __m256 wet = _mm256_set1_ps(kWet);
        const uint32_t s32 = uint32_t(step), f0 = uint32_t(phase);
        __m256i fractions = _mm256_setr_epi32(
            int32_t(f0), int32_t(f0 + s32), int32_t(f0 + 2 * s32), int32_t(f0 + 3 * s32),
            int32_t(f0 + 4 * s32), int32_t(f0 + 5 * s32), int32_t(f0 + 6 * s32), int32_t(f0 + 7 * s32));
        const __m256i fractionStep = _mm256_set1_epi32(int32_t(8 * s32));
        const uint64_t step4 = 4 * step;
        __m256 frame = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
        const __m256 eight = _mm256_set1_ps(8.0f);
        const __m256 cl = _mm256_set1_ps(c[0]), cr = _mm256_set1_ps(c[1]);
        const __m256 dl = _mm256_set1_ps(d[0]), dr = _mm256_set1_ps(d[1]);
        const __m256 tl = _mm256_set1_ps(target[0]), tr = _mm256_set1_ps(target[1]);
        for (int f = 0; f < kBlock; f += 8) {
            // Four short chains of phases rather than one of eight.
            const uint64_t p0 = phase, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step;
            const uint64_t p4 = p0 + step4, p5 = p1 + step4, p6 = p2 + step4, p7 = p3 + step4;
            phase = p4 + step4;
            const float* q[8] = {s + (int64_t(p0 >> 32) - 1), s + (int64_t(p1 >> 32) - 1),
                                 s + (int64_t(p2 >> 32) - 1), s + (int64_t(p3 >> 32) - 1),
                                 s + (int64_t(p4 >> 32) - 1), s + (int64_t(p5 >> 32) - 1),
                                 s + (int64_t(p6 >> 32) - 1), s + (int64_t(p7 >> 32) - 1)};
            const __m256 r0 = _mm256_loadu2_m128(q[4], q[0]), r1 = _mm256_loadu2_m128(q[5], q[1]);
            const __m256 r2 = _mm256_loadu2_m128(q[6], q[2]), r3 = _mm256_loadu2_m128(q[7], q[3]);
            const __m256 u0 = _mm256_unpacklo_ps(r0, r1), u1 = _mm256_unpacklo_ps(r2, r3);
            const __m256 u2 = _mm256_unpackhi_ps(r0, r1), u3 = _mm256_unpackhi_ps(r2, r3);
            const __m256 xm1 = _mm256_shuffle_ps(u0, u1, 0x44), x0 = _mm256_shuffle_ps(u0, u1, 0xEE);
            const __m256 x1 = _mm256_shuffle_ps(u2, u3, 0x44), x2 = _mm256_shuffle_ps(u2, u3, 0xEE);
            const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(fractions, 8)), scale);
            fractions = _mm256_add_epi32(fractions, fractionStep);
            const __m256 m0 = _mm256_mul_ps(half, _mm256_sub_ps(x1, xm1));
            const __m256 m1 = _mm256_mul_ps(half, _mm256_sub_ps(x2, x0));
            const __m256 dd = _mm256_sub_ps(x1, x0);
            const __m256 a = _mm256_sub_ps(_mm256_add_ps(m0, m1), _mm256_add_ps(dd, dd));
            const __m256 b = _mm256_sub_ps(_mm256_sub_ps(dd, m0), a);
            const __m256 r = _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, t), b), t), m0), t),
                x0);
            __m256 gl = tl, gr = tr;
            if (f < ramp) {
                gl = _mm256_add_ps(cl, _mm256_mul_ps(dl, frame));
                gr = _mm256_add_ps(cr, _mm256_mul_ps(dr, frame));
                frame = _mm256_add_ps(frame, eight);
            }
            _mm256_storeu_ps(destL + f, _mm256_add_ps(_mm256_loadu_ps(destL + f), _mm256_mul_ps(r, gl)));
            _mm256_storeu_ps(destR + f, _mm256_add_ps(_mm256_loadu_ps(destR + f), _mm256_mul_ps(r, gr)));
            _mm256_storeu_ps(sendL + f, _mm256_add_ps(_mm256_loadu_ps(sendL + f),
                                                      _mm256_mul_ps(r, _mm256_mul_ps(gl, wet))));
            _mm256_storeu_ps(sendR + f, _mm256_add_ps(_mm256_loadu_ps(sendR + f),
                                                      _mm256_mul_ps(r, _mm256_mul_ps(gr, wet))));
        }
    }
#endif
};

// The floor does the engine's work: their outputs agree over the first blocks (fresh voices rising from
// silence, the groups' first ramps, volume ramps every block, the reverb filling).
bool FloorMatchesEngine(double* worst) {
    MixScene scene;
    auto floor = std::make_unique<FloorMixer>();
    std::vector<float> engine(kBlock * 2), ours(kBlock * 2);
    *worst = 0.0;
    for (int block = 0; block < 8; ++block) {
        scene.Mix(block, engine.data());
        MixScene::ChangeVolumes(block, [&](int voice, float volume) { floor->SetVolume(voice, volume); });
        floor->Mix(ours.data());
        for (size_t i = 0; i < engine.size(); ++i)
            *worst = std::max(*worst, double(std::fabs(engine[i] - ours[i])));
    }
    return *worst < 1e-4;
}

void BM_FloorMix64Voices(benchmark::State& state) {
    double worst = 0.0;
    if (!FloorMatchesEngine(&worst)) {
        state.SkipWithError(
            ("the floor's output differs from the engine's by " + std::to_string(worst)).c_str());
        return;
    }
    auto floor = std::make_unique<FloorMixer>();
    std::vector<float> out(kBlock * 2);
    int block = 0;
    for (auto _ : state) {
        MixScene::ChangeVolumes(block, [&](int voice, float volume) { floor->SetVolume(voice, volume); });
        floor->Mix(out.data());
        benchmark::DoNotOptimize(out.data());
        ++block;
    }
    state.counters["max_difference"] = worst;
}
BENCHMARK(BM_FloorMix64Voices)->UseRealTime();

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
// Reported only: the mix does what a plain sum does not (resampling, ramps, sends, the filter, the reverb);
// the goal that counts is the one against the floor of that work, below.
VH_BENCH_RATIO("BM_AudioMix64Voices/real_time", "BM_BaselineSum64Buffers/real_time", 0.0);
VH_BENCH_RATIO("BM_AudioMix64Voices/real_time", "BM_FloorMix64Voices/real_time", 0.8);
// Reported only: what the design's resampling, ramps, sends, filter and reverb cost over a plain sum.
VH_BENCH_RATIO("BM_FloorMix64Voices/real_time", "BM_BaselineSum64Buffers/real_time", 0.0);
VH_BENCH_RATIO("BM_AudioDecodeVorbis/real_time", "BM_BaselineSndfileDecodeVorbis/real_time", 0.9);
