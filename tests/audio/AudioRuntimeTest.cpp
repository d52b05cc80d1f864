// The offline mixer and the decoders: what comes out is compared with what the mix must give.
#include "AudioTestSupport.h"
#include "../support/WidthsRun.h"
#include "platform/posix/SystemInfo.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace AudioTest;

// ---- Decoding ------------------------------------------------------------------------------------------

TEST(AudioDecode, ShortMonoWavReportsItsLength) {
    Offline offline;
    Sound* sound = offline.Load(Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, Constant(8, 0.25f)));
    unsigned int pcm = 0, ms = 0;
    int channels = 0, bits = 0;
    ASSERT_EQ(sound->getLength(&pcm, kTimeUnitPcm), Ok);
    ASSERT_EQ(sound->getLength(&ms, kTimeUnitMs), Ok);
    ASSERT_EQ(sound->getFormat(&channels, &bits), Ok);
    EXPECT_EQ(pcm, 8u);
    EXPECT_EQ(ms, 1u);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(bits, 16);
}

TEST(AudioDecode, WavLoopAndCuePointsAreRead) {
    Offline offline;
    const Bytes bytes = Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, Constant(300, 0.0f), [](SNDFILE* f) {
        SF_INSTRUMENT instrument;
        std::memset(&instrument, 0, sizeof instrument);
        instrument.loop_count = 1;
        instrument.loops[0].mode = SF_LOOP_FORWARD;
        instrument.loops[0].start = 100;
        instrument.loops[0].end = 200;  // libsndfile writes end - 1 into "smpl": the chunk says 100-199
        sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
        SF_CUES cues;
        std::memset(&cues, 0, sizeof cues);
        cues.cue_count = 1;
        cues.cue_points[0].indx = 1;
        cues.cue_points[0].position = 150;
        cues.cue_points[0].fcc_chunk = 0x61746164;  // "data"
        cues.cue_points[0].sample_offset = 150;
        sf_command(f, SFC_SET_CUE, &cues, sizeof cues);
    });
    Sound* sound = offline.Load(bytes);
    unsigned int start = 0, end = 0, offset = 0;
    int syncPoints = 0;
    ASSERT_EQ(sound->getLoopPoints(&start, kTimeUnitPcm, &end, kTimeUnitPcm), Ok);
    ASSERT_EQ(sound->getNumSyncPoints(&syncPoints), Ok);
    EXPECT_EQ(start, 100u);
    EXPECT_EQ(end, 199u);
    ASSERT_EQ(syncPoints, 1);
    ASSERT_EQ(sound->getSyncPointOffset(0, &offset, kTimeUnitPcm), Ok);
    EXPECT_EQ(offset, 150u);
}

TEST(AudioDecode, LoopAndCuePastTheEndAreDropped) {
    Offline offline;
    const Bytes bytes = Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, Constant(100, 0.0f), [](SNDFILE* f) {
        SF_INSTRUMENT instrument;
        std::memset(&instrument, 0, sizeof instrument);
        instrument.loop_count = 1;
        instrument.loops[0].start = 50;
        instrument.loops[0].end = 500;
        sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
        WriteDataCue(f, 100);
    });
    Sound* sound = offline.Load(bytes);
    unsigned int start = 1, end = 0;
    int syncPoints = -1;
    ASSERT_EQ(sound->getLoopPoints(&start, kTimeUnitPcm, &end, kTimeUnitPcm), Ok);
    ASSERT_EQ(sound->getNumSyncPoints(&syncPoints), Ok);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 99u);  // the whole sound
    EXPECT_EQ(syncPoints, 0);
}

// Decoded back: the frames as they were written (lossless) or closely alike (lossy).
TEST(AudioDecode, CompressedFormatsDecodeToTheirSignal) {
    // 16-bit values, so that FLAC holds them exactly.
    std::vector<float> sine = Sine(440, 44100, 44100);
    for (float& v : sine) v = std::round(v * 32768.0f) / 32768.0f;
    struct Case {
        const char* name;
        int format;
        double minCorrelation;
        bool exact;
    };
    const Case cases[] = {
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0, true},
        {"ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.99, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Offline offline;
        Sound* sound = offline.Load(Encode(c.format, 44100, 1, sine));
        ASSERT_NE(sound, nullptr);
        unsigned int length = 0;
        ASSERT_EQ(sound->getLength(&length, kTimeUnitPcm), Ok);
        ASSERT_GE(length, 44000u);
        // Played through the mixer, resampled to 48 kHz: compared with the ideal sine at that rate.
        Channel* channel = offline.Play(sound);
        ASSERT_NE(channel, nullptr);
        std::vector<float> mix = offline.Mix(48000);
        std::vector<float> ideal = Sine(440, 48000, 48000);
        double xy = 0, xx = 0, yy = 0, worst = 0;
        for (size_t i = 200; i < 47000; ++i) {
            xy += double(mix[i * 2]) * ideal[i];
            xx += double(mix[i * 2]) * mix[i * 2];
            yy += double(ideal[i]) * ideal[i];
            worst = std::max(worst, std::fabs(double(mix[i * 2]) - ideal[i]));
        }
        EXPECT_GE(xy / std::sqrt(xx * yy), c.minCorrelation - 1e-6);
        if (c.exact) {
            EXPECT_LT(worst, 1e-3);  // interpolation only
        }
    }
}

TEST(AudioDecode, LosslessFramesAreExactAtTheirOwnRate) {
    std::vector<float> sine = Sine(1000, 48000, 4800);
    for (float& v : sine) v = std::round(v * 32768.0f) / 32768.0f;
    Offline offline;
    Sound* sound = offline.Load(Encode(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, sine));
    offline.Play(sound);
    std::vector<float> mix = offline.Mix(4800);
    for (size_t i = kGainRampFrames; i < 4800; ++i) ASSERT_EQ(mix[i * 2], sine[i]) << "frame " << i;
}

Bytes WithRiffSize(Bytes bytes, uint32_t riffSize) {
    std::memcpy(bytes.data() + 4, &riffSize, 4);
    return bytes;
}

TEST(AudioDecode, BadFilesEndInTheErrorState) {
    const Bytes good = FloatWav(48000, 1, Constant(100, 0.5f));
    Bytes dataTooLong = good;
    const uint32_t huge = 0x7FFFFFF0;
    std::memcpy(dataTooLong.data() + dataTooLong.size() - 400 - 4, &huge, 4);  // the data chunk's size
    Bytes nineChannels = Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, Constant(20, 0.1f));
    const uint16_t channels = 9;
    std::memcpy(nineChannels.data() + 22, &channels, 2);
    const std::map<std::string, Bytes> cases = {
        {"riff size past the end", WithRiffSize(good, 0xFFFFFFF0)},
        {"riff size too small", WithRiffSize(good, 2)},
        {"data chunk past the end", dataTooLong},
        {"nine channels", nineChannels},
        {"not a sound", Bytes(64, 0x5A)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Offline offline;
        CreateSoundExInfo ex;
        ex.length = static_cast<unsigned int>(bytes.size());
        Sound* sound = nullptr;
        ASSERT_EQ(offline.system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                              kModeCacheSample | kModeOpenMemory, &ex, &sound), Ok);
        ASSERT_EQ(offline.system->update(), Ok);
        OpenState state = kOpenReady;
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
        EXPECT_EQ(state, kOpenError);
        unsigned int length = 0;
        EXPECT_EQ(sound->getLength(&length, kTimeUnitPcm), ErrFileBad);  // not 46: no open is under way
    }
}

// ---- Levels --------------------------------------------------------------------------------------------

struct LevelFixture {
    Offline offline;
    Sound* mono = offline.Load(FloatWav(48000, 1, Constant(48000, 0.5f)));
    Sound* stereo = offline.Load(FloatWav(48000, 2, [] {
        std::vector<float> s(96000);
        for (size_t i = 0; i < s.size(); i += 2) s[i] = 0.5f, s[i + 1] = 0.25f;
        return s;
    }()));
    ChannelGroup* Group(float volume, ChannelGroup* parent = nullptr) {
        ChannelGroup* g = nullptr;
        offline.system->createChannelGroup("g", &g);
        g->setVolume(volume);
        if (parent) parent->addGroup(g, true, nullptr);
        return g;
    }
    Channel* Play3D(Vector position) {
        Channel* c = offline.Play(mono);
        c->setMode(kMode3D | kMode3DLinearSquareRolloff);
        c->set3DMinMaxDistance(1, 11);
        c->set3DAttributes(&position, nullptr, nullptr);
        return c;
    }
};

TEST(AudioMix, LevelsFollowVolumePanGroupsAnd3D) {
    struct Case {
        const char* name;
        std::function<void(LevelFixture&)> setup;
        float left, right;
    };
    const Case cases[] = {
        {"volume 0.5", [](LevelFixture& f) { f.offline.Play(f.mono)->setVolume(0.5f); }, 0.25f, 0.25f},
        {"volume 0.5, pan 0.5", [](LevelFixture& f) {
             Channel* c = f.offline.Play(f.mono);
             c->setVolume(0.5f);
             c->setPan(0.5f);
         }, 0.125f, 0.25f},
        {"stereo at pan -1", [](LevelFixture& f) { f.offline.Play(f.stereo)->setPan(-1.0f); }, 0.5f, 0.0f},
        {"group 0.5", [](LevelFixture& f) { f.offline.Play(f.mono, f.Group(0.5f)); }, 0.25f, 0.25f},
        {"nested groups 0.5 x 0.5", [](LevelFixture& f) { f.offline.Play(f.mono, f.Group(0.5f, f.Group(0.5f))); },
         0.125f, 0.125f},
        {"channel muted", [](LevelFixture& f) { f.offline.Play(f.mono)->setMute(true); }, 0.0f, 0.0f},
        {"parent group muted", [](LevelFixture& f) {
             ChannelGroup* parent = f.Group(1.0f);
             f.offline.Play(f.mono, f.Group(1.0f, parent));
             parent->setMute(true);
         }, 0.0f, 0.0f},
        {"3D inside min distance, straight right", [](LevelFixture& f) { f.Play3D({0.5f, 0, 0})->setVolume(0.5f); },
         0.0f, 0.25f},
        {"3D halfway to max, ahead", [](LevelFixture& f) { f.Play3D({0, 0, -6}); }, 0.125f, 0.125f},
        {"3D beyond max", [](LevelFixture& f) { f.Play3D({0, 0, -12}); }, 0.0f, 0.0f},
        {"started with volume 0.5, pan 0.5", [](LevelFixture& f) {
             PlaySettings s;
             s.volume = 0.5f;
             s.pan = 0.5f;
             EXPECT_EQ(f.offline.system->playSound(f.mono, nullptr, s, nullptr), Ok);
         }, 0.125f, 0.25f},
        {"started paused", [](LevelFixture& f) {
             PlaySettings s;
             s.paused = true;
             EXPECT_EQ(f.offline.system->playSound(f.mono, nullptr, s, nullptr), Ok);
         }, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelFixture fixture;
        c.setup(fixture);
        const std::vector<float> mix = fixture.offline.Mix(1024);
        for (int frame : {200, 700, 1023}) {
            EXPECT_NEAR(mix[frame * 2], c.left, 1e-5) << "frame " << frame;
            EXPECT_NEAR(mix[frame * 2 + 1], c.right, 1e-5) << "frame " << frame;
        }
    }
}

TEST(AudioMix, PauseSilencesAndHoldsThePosition) {
    LevelFixture f;
    Channel* channel = f.offline.Play(f.mono);
    f.offline.Mix(1000);
    ChannelGroup* master = nullptr;
    f.offline.system->getMasterChannelGroup(&master);
    for (ChannelControl* paused : {static_cast<ChannelControl*>(channel), static_cast<ChannelControl*>(master)}) {
        unsigned int before = 0, after = 0;
        channel->getPosition(&before, kTimeUnitPcm);
        paused->setPaused(true);
        const std::vector<float> silent = f.offline.Mix(500);
        channel->getPosition(&after, kTimeUnitPcm);
        EXPECT_EQ(after, before);
        EXPECT_EQ(Rms(silent, 0, 0, 500), 0.0);
        paused->setPaused(false);
        const std::vector<float> resumed = f.offline.Mix(500);
        EXPECT_NEAR(resumed[400 * 2], 0.5f, 1e-5);
    }
}

TEST(AudioMix, AudibilityIsTheProductOfTheGains) {
    LevelFixture f;
    ChannelGroup* outer = f.Group(0.5f);
    Channel* c = f.offline.Play(f.mono, f.Group(0.5f, outer));
    c->setVolume(0.5f);
    float audibility = 0;
    ASSERT_EQ(c->getAudibility(&audibility), Ok);
    EXPECT_NEAR(audibility, 0.125f, 1e-6);
    outer->setMute(true);
    c->getAudibility(&audibility);
    EXPECT_EQ(audibility, 0.0f);
}

// ---- Rate and interpolation ----------------------------------------------------------------------------

double MeasuredFrequency(const std::vector<float>& mix, size_t from, size_t to) {
    // Rising zero crossings, located between frames.
    double first = -1, last = -1;
    int count = -1;
    for (size_t i = from; i + 1 < to; ++i) {
        const float a = mix[i * 2], b = mix[(i + 1) * 2];
        if (a < 0 && b >= 0) {
            const double at = double(i) + a / double(a - b);
            if (first < 0) first = at;
            last = at;
            ++count;
        }
    }
    return count > 0 ? count * 48000.0 / (last - first) : 0;
}

TEST(AudioMix, PitchAndRateSetTheHeardFrequency) {
    Offline offline;
    const std::vector<float> sine = Sine(1000, 24000, 24000);
    std::vector<float> stereo(sine.size() * 2);  // the right side inverted
    for (size_t i = 0; i < sine.size(); ++i) stereo[i * 2] = sine[i], stereo[i * 2 + 1] = -sine[i];
    Sound* sounds[2] = {offline.Load(FloatWav(24000, 1, sine)), offline.Load(FloatWav(24000, 2, stereo))};
    for (int channels : {1, 2}) {
        for (float pitch : {1.0f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, pitch " << pitch);
            Channel* c = offline.Play(sounds[channels - 1]);
            c->setPitch(pitch);
            const std::vector<float> mix = offline.Mix(48000);
            const size_t end = static_cast<size_t>(47000 / pitch);
            EXPECT_NEAR(MeasuredFrequency(mix, 1000, end), 1000.0 * pitch, 5.0 * pitch);
            for (size_t i = 1000; i < end; i += 97) {
                ASSERT_EQ(mix[i * 2 + 1], channels == 1 ? mix[i * 2] : -mix[i * 2]) << i;
            }
            c->stop();
        }
    }
}

TEST(AudioMix, CubicInterpolationAtHalfRateStaysBelowMinus60dB) {
    Offline offline;
    Sound* sound = offline.Load(FloatWav(24000, 1, Sine(1000, 24000, 24000)));
    offline.Play(sound);
    const std::vector<float> mix = offline.Mix(40000);
    const std::vector<float> ideal = Sine(1000, 48000, 40000);
    double error = 0, signal = 0;
    for (size_t i = 1000; i < 39000; ++i) {
        error += (double(mix[i * 2]) - ideal[i]) * (double(mix[i * 2]) - ideal[i]);
        signal += double(ideal[i]) * ideal[i];
    }
    EXPECT_LE(10 * std::log10(error / signal), -60.0);
}

TEST(AudioMix, EveryVectorWidthGivesTheSameBits) {
    // Mono sines at rates off whole frames, one looped, with a send, a pan and a volume change mid-mix: the
    // widest code this processor runs against the four-lane code (VH_AUDIO_SIMD=sse2).
    std::vector<float> mixes[2];
    for (int i = 0; i < 2; ++i) {
        const char* old = std::getenv("VH_AUDIO_SIMD");
        const std::string kept = old ? old : "";
        if (i == 1) setenv("VH_AUDIO_SIMD", "sse2", 1);
        Offline offline;
        if (i == 1) old ? setenv("VH_AUDIO_SIMD", kept.c_str(), 1) : unsetenv("VH_AUDIO_SIMD");
        ReverbProperties reverb;
        offline.system->setReverbProperties(0, &reverb);
        Channel* looped = offline.Play(offline.Load(FloatWav(44100, 1, Sine(440, 44100, 3001)), kModeLoopNormal | kMode2D));
        looped->setPitch(1.1f);
        looped->setPan(-0.3f);
        looped->setReverbProperties(0, 0.4f);
        Channel* once = offline.Play(offline.Load(FloatWav(32000, 1, Sine(1234, 32000, 20000))));
        once->setPitch(0.77f);
        mixes[i] = offline.Mix(3000);
        looped->setVolume(0.5f);
        const std::vector<float> more = offline.Mix(5000);
        mixes[i].insert(mixes[i].end(), more.begin(), more.end());
    }
    ASSERT_EQ(mixes[0].size(), mixes[1].size());
    EXPECT_EQ(std::memcmp(mixes[0].data(), mixes[1].data(), mixes[0].size() * sizeof(float)), 0);
    // Which widths ran here: without AVX2 (or with VH_AUDIO_SIMD=sse2 set for the whole run) both mixes ran
    // the four-lane code.
    WidthsRun ran("mix lanes");
    ran.Ran("4");
    const char* simd = std::getenv("VH_AUDIO_SIMD");
    if (!SystemInfo::ProcessorHasAvx2())
        ran.Lacked("8", "processor lacks AVX2");
    else if (simd != nullptr && std::strcmp(simd, "sse2") == 0)
        ran.Lacked("8", "VH_AUDIO_SIMD=sse2");
    else
        ran.Ran("8");
    ran.Print();
}

// The mix's exact bytes for scenes that take each of the mixer's paths (steady and ramping gains, sends, group
// filters, a voice's own filter, stereo, unity rate, ends and loops inside a block): a change to how the voices
// are mixed must give every sample bit for bit as before. The figures are FNV-1a hashes of the output floats.
uint64_t MixHash(const std::vector<float>& mix) {
    uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const uint8_t*>(mix.data());
    for (size_t i = 0; i < mix.size() * sizeof(float); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

TEST(AudioMix, ScenesMixToTheSameBytes) {
    struct Scene {
        const char* name;
        uint64_t hash;
        std::function<std::vector<float>(Offline&)> mix;
    };
    const auto twoMixes = [](Offline& offline, int first, const std::function<void()>& between, int second) {
        std::vector<float> mix = offline.Mix(first);
        between();
        const std::vector<float> more = offline.Mix(second);
        mix.insert(mix.end(), more.begin(), more.end());
        return mix;
    };
    const Scene scenes[] = {
        {"mono loops in two groups, a low-pass on one, sends, volume steps", 0xff960c547a19b58cull, [&](Offline& offline) {
             ChannelGroup* groups[2] = {};
             offline.system->createChannelGroup("music", &groups[0]);
             offline.system->createChannelGroup("sfx", &groups[1]);
             groups[0]->setVolume(0.7f);
             groups[1]->setVolume(0.5f);
             Dsp* lowPass = nullptr;
             offline.system->createDSPByType(kDspLowPass, &lowPass);
             lowPass->setParameterFloat(kDspParamCutoff, 5000);
             groups[1]->addDSP(0, lowPass);
             ReverbProperties reverb;
             offline.system->setReverbProperties(0, &reverb);
             Sound* sound = offline.Load(FloatWav(48000, 1, Sine(310, 48000, 6000)), kModeLoopNormal | kMode2D);
             std::vector<Channel*> voices;
             for (int i = 0; i < 6; ++i) {
                 voices.push_back(offline.Play(sound, groups[i % 2]));
                 voices.back()->setPitch(1.1f + 0.05f * float(i));
                 voices.back()->setPan(float(i % 3) / 2.0f - 0.5f);
                 voices.back()->setReverbProperties(0, i % 3 == 0 ? 0.0f : 0.3f);
             }
             return twoMixes(offline, 1500, [&] { for (int i = 0; i < 6; i += 2) voices[size_t(i)]->setVolume(0.4f); }, 2600);
         }},
        {"mono one-shots off whole frames ending inside a block", 0xeeb12e811c1f4ad5ull, [&](Offline& offline) {
             offline.Play(offline.Load(FloatWav(32000, 1, Sine(1234, 32000, 5000))))->setPitch(0.77f);
             offline.Play(offline.Load(FloatWav(44100, 1, Sine(500, 44100, 3000))))->setPan(0.6f);
             return offline.Mix(9000);
         }},
        {"stereo at a rate off whole frames and at unity", 0x6ed3b8808a1383c5ull, [&](Offline& offline) {
             std::vector<float> stereo(8000);
             for (size_t i = 0; i < 4000; ++i) stereo[i * 2] = float(std::sin(0.03 * double(i))), stereo[i * 2 + 1] = float(std::cos(0.05 * double(i)));
             Sound* sound = offline.Load(FloatWav(48000, 2, stereo), kModeLoopNormal | kMode2D);
             offline.Play(sound)->setPitch(1.3f);
             Channel* unity = offline.Play(sound);
             unity->setReverbProperties(0, 0.5f);
             ReverbProperties reverb;
             offline.system->setReverbProperties(0, &reverb);
             return twoMixes(offline, 2000, [&] { unity->setVolume(0.25f); }, 3000);
         }},
        {"a mono voice through its own filter, with a send", 0xc4bea34dd8d14b3eull, [&](Offline& offline) {
             ReverbProperties reverb;
             offline.system->setReverbProperties(0, &reverb);
             Dsp* lowPass = nullptr;
             offline.system->createDSPByType(kDspLowPass, &lowPass);
             lowPass->setParameterFloat(kDspParamCutoff, 2000);
             Channel* c = offline.Play(offline.Load(FloatWav(48000, 1, Sine(880, 48000, 7000)), kModeLoopNormal | kMode2D));
             c->setPitch(0.9f);
             c->addDSP(0, lowPass);
             c->setReverbProperties(0, 0.4f);
             return offline.Mix(5000);
         }},
    };
    for (const Scene& scene : scenes) {
        Offline offline;
        const uint64_t hash = MixHash(scene.mix(offline));
        EXPECT_EQ(hash, scene.hash) << scene.name << ": 0x" << std::hex << hash;
    }
}

// ---- Ramps, loops, sync points, positions --------------------------------------------------------------

TEST(AudioMix, AVolumeChangeRampsLinearlyOver64Frames) {
    Offline offline;
    Channel* c = offline.Play(offline.Load(FloatWav(48000, 1, Constant(4800, 0.5f))));
    const std::vector<float> start = offline.Mix(200);
    for (int k = 0; k < kGainRampFrames; ++k) EXPECT_NEAR(start[k * 2], 0.5f * (k + 1) / 64, 1e-6) << k;
    c->setVolume(0.0f);
    const std::vector<float> fall = offline.Mix(100);
    for (int k = 0; k < 100; ++k) {
        EXPECT_NEAR(fall[k * 2], k < 64 ? 0.5f * (1.0f - (k + 1) / 64.0f) : 0.0f, 1e-6) << k;
    }
}

std::vector<float> Ramp100() {
    std::vector<float> s(100);
    for (int i = 0; i < 100; ++i) s[i] = (i + 1) / 128.0f;
    return s;
}

TEST(AudioMix, LoopsRepeatSampleExact) {
    Offline offline;
    const std::vector<float> ramp = Ramp100();
    Sound* sound = offline.Load(FloatWav(48000, 1, ramp), kModeLoopNormal | kMode2D);
    Channel* c = offline.Play(sound);
    const std::vector<float> mix = offline.Mix(1000);
    for (int k = kGainRampFrames; k < 1000; ++k) ASSERT_EQ(mix[k * 2], ramp[k % 100]) << "frame " << k;
    bool playing = false;
    c->isPlaying(&playing);
    EXPECT_TRUE(playing);
}

struct CallbackLog {
    static inline int ends = 0, syncs = 0;
    static inline std::thread::id thread;
    static Result Record(ChannelControl*, ChannelControlType type, ChannelCallbackType kind, void*, void*) {
        EXPECT_EQ(type, kControlChannel);
        (kind == kChannelCallbackEnd ? ends : syncs) += 1;
        thread = std::this_thread::get_id();
        return Ok;
    }
    CallbackLog() { ends = syncs = 0; }
};

TEST(AudioMix, LoopCountTwoPlaysThreeTimesThenEnds) {
    Offline offline;
    CallbackLog log;
    const std::vector<float> ramp = Ramp100();
    Channel* c = offline.Play(offline.Load(FloatWav(48000, 1, ramp), kModeLoopNormal | kMode2D));
    c->setLoopCount(2);
    c->setCallback(&CallbackLog::Record);
    const std::vector<float> mix = offline.Mix(400);
    for (int k = kGainRampFrames; k < 400; ++k) ASSERT_EQ(mix[k * 2], k < 300 ? ramp[k % 100] : 0.0f) << k;
    bool playing = true;
    c->isPlaying(&playing);
    EXPECT_FALSE(playing);
    EXPECT_EQ(CallbackLog::ends, 0);  // callbacks come in update
    offline.system->update();
    EXPECT_EQ(CallbackLog::ends, 1);
    EXPECT_EQ(c->isPlaying(&playing), ErrInvalidHandle);
}

// A loop whose seam is smooth (a whole number of periods) resamples as the same frames unrolled: across
// each seam the cubic's neighbours come from the loop's other end, never from the head before the loop,
// the tail after it or silence. The head and tail hold other levels so that a neighbour taken from them
// shows; the last pass runs on into the tail. Each case runs on the widest vector code and the four-lane one.
TEST(AudioMix, LoopSeamsResampleAsTheUnrolledFrames) {
    struct Case {
        const char* name;
        size_t head, tail;
        int channels;
        float pitch;
        bool streamed;
    };
    const Case cases[] = {
        {"mono, the whole sound looped, pitch 1.3", 0, 0, 1, 1.3f, false},
        {"mono, a loop between a head and a tail, pitch 0.77", 300, 200, 1, 0.77f, false},
        {"mono, a loop between a head and a tail, pitch 1.3", 300, 200, 1, 1.3f, false},
        {"stereo, the whole sound looped, pitch 0.77", 0, 0, 2, 0.77f, false},
        {"stereo, a loop between a head and a tail, pitch 1.3", 300, 200, 2, 1.3f, false},
        {"mono stream, a loop between a head and a tail, pitch 1.3", 300, 200, 1, 1.3f, true},
    };
    constexpr size_t kLoopFrames = 1000;  // ten periods of 100 frames
    constexpr int kLoopCount = 3;
    for (const char* simd : {static_cast<const char*>(nullptr), "sse2"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (simd ? ", four lanes" : ""));
            const size_t ch = size_t(c.channels);
            std::vector<float> loop(kLoopFrames * ch);
            for (size_t i = 0; i < kLoopFrames; ++i) {
                loop[i * ch] = float(0.5 * std::cos(2 * M_PI * double(i) / 100));
                if (ch == 2) loop[i * ch + 1] = float(0.4 * std::sin(2 * M_PI * double(i) / 50));
            }
            std::vector<float> looped(c.head * ch, -0.4f), unrolled(c.head * ch, -0.4f);
            looped.insert(looped.end(), loop.begin(), loop.end());
            for (int pass = 0; pass <= kLoopCount; ++pass) unrolled.insert(unrolled.end(), loop.begin(), loop.end());
            looped.resize(looped.size() + c.tail * ch, 0.7f);
            unrolled.resize(unrolled.size() + c.tail * ch, 0.7f);
            const int frames = int(double(unrolled.size() / ch) / c.pitch) + 200;

            std::vector<float> mixes[2];
            for (int unroll = 0; unroll < 2; ++unroll) {
                ScopedEnv width("VH_AUDIO_SIMD", simd);
                Offline offline;
                const Mode mode = (unroll ? kModeLoopOff : kModeLoopNormal) | kMode2D | (c.streamed ? kModeCreateStream : 0);
                Sound* sound = offline.Load(FloatWav(48000, c.channels, unroll ? unrolled : looped), mode);
                Channel* channel = nullptr;
                ASSERT_EQ(offline.system->playSound(sound, nullptr, true, &channel), Ok);
                channel->setPitch(c.pitch);
                if (!unroll) {
                    const auto start = static_cast<unsigned int>(c.head);
                    ASSERT_EQ(channel->setLoopPoints(start, kTimeUnitPcm, start + kLoopFrames - 1, kTimeUnitPcm), Ok);
                    ASSERT_EQ(channel->setLoopCount(kLoopCount), Ok);
                }
                channel->setPaused(false);
                mixes[unroll] = offline.Mix(frames);
            }
            ASSERT_EQ(mixes[0].size(), mixes[1].size());
            size_t k = 0;
            while (k < mixes[0].size() && std::fabs(mixes[0][k] - mixes[1][k]) <= 1e-5f) ++k;
            EXPECT_EQ(k, mixes[0].size()) << "first off at frame " << k / 2 << (k % 2 ? " right: " : " left: ")
                                          << mixes[0][k] << " against " << mixes[1][k];
        }
    }
}

TEST(AudioMix, APlayStartsWithTheModeAndLoopCountItCarries) {
    Offline offline;
    const std::vector<float> ramp = Ramp100();
    Sound* once = offline.Load(FloatWav(48000, 1, ramp));
    PlaySettings settings;
    settings.mode = kModeLoopNormal;
    settings.setLoopCount = true;
    settings.loopCount = 2;
    Channel* c = nullptr;
    ASSERT_EQ(offline.system->playSound(once, nullptr, settings, &c), Ok);
    Mode mode = 0;
    int count = 0;
    c->getMode(&mode);
    c->getLoopCount(&count);
    EXPECT_EQ(mode & (kModeLoopNormal | kModeLoopOff | kMode2D | kMode3D), kModeLoopNormal | kMode2D);
    EXPECT_EQ(count, 2);
    const std::vector<float> mix = offline.Mix(400);
    for (int k = kGainRampFrames; k < 400; ++k) ASSERT_EQ(mix[k * 2], k < 300 ? ramp[k % 100] : 0.0f) << k;

    // What a setter refuses, a play refuses too, and nothing starts.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float PlaySettings::*field : {&PlaySettings::volume, &PlaySettings::pitch, &PlaySettings::pan,
                                       &PlaySettings::reverbWet}) {
        PlaySettings bad;
        bad.*field = nan;
        Channel* none = nullptr;
        EXPECT_EQ(offline.system->playSound(once, nullptr, bad, &none), ErrInvalidParam);
        EXPECT_EQ(none, nullptr);
    }
    PlaySettings backwards;
    backwards.pitch = -1.0f;
    EXPECT_EQ(offline.system->playSound(once, nullptr, backwards, nullptr), ErrInvalidParam);
}

TEST(AudioMix, SyncCallbackFiresOnceInTheUpdateAfterThePoint) {
    Offline offline;
    CallbackLog log;
    const Bytes bytes = Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, Constant(400, 0.1f), [](SNDFILE* f) {
        WriteDataCue(f, 150);
    });
    Channel* c = offline.Play(offline.Load(bytes));
    c->setCallback(&CallbackLog::Record);
    offline.Mix(150);  // frames 0-149
    offline.system->update();
    EXPECT_EQ(CallbackLog::syncs, 0);
    offline.Mix(2);  // passes frame 150
    EXPECT_EQ(CallbackLog::syncs, 0);
    offline.system->update();
    EXPECT_EQ(CallbackLog::syncs, 1);
    EXPECT_EQ(CallbackLog::thread, std::this_thread::get_id());
    offline.Mix(100);
    offline.system->update();
    EXPECT_EQ(CallbackLog::syncs, 1);
}

TEST(AudioMix, PositionInMillisecondsStartsAtItsFrame) {
    Offline offline;
    std::vector<float> index(3 * 48000);
    for (size_t i = 0; i < index.size(); ++i) index[i] = float(i) / (1 << 18);
    Sound* sound = offline.Load(FloatWav(48000, 1, index));
    Channel* c = nullptr;
    ASSERT_EQ(offline.system->playSound(sound, nullptr, true, &c), Ok);
    ASSERT_EQ(c->setPosition(2500, kTimeUnitMs), Ok);
    unsigned int pcm = 0;
    c->getPosition(&pcm, kTimeUnitPcm);
    EXPECT_EQ(pcm, 120000u);
    c->setPaused(false);
    const std::vector<float> mix = offline.Mix(100);
    EXPECT_EQ(mix[80 * 2], float(120080) / (1 << 18));
    c->getPosition(&pcm, kTimeUnitPcm);
    EXPECT_EQ(pcm, 120100u);
    EXPECT_EQ(c->setPosition(3000, kTimeUnitMs), ErrInvalidParam);  // past the end
}

TEST(AudioMix, A129thVoiceStealsTheLeastAudible) {
    Offline offline;
    Sound* sound = offline.Load(FloatWav(48000, 1, Constant(4800, 0.1f)));
    std::vector<Channel*> channels;
    for (int i = 0; i < kMaxVoices; ++i) {
        channels.push_back(offline.Play(sound));
        channels.back()->setVolume(i == 37 ? 0.01f : 1.0f);
    }
    offline.Mix(64);
    Channel* extra = offline.Play(sound);
    bool playing = true;
    channels[37]->isPlaying(&playing);
    EXPECT_FALSE(playing);
    for (int i : {0, 36, 38, 127}) {
        channels[i]->isPlaying(&playing);
        EXPECT_TRUE(playing) << i;
    }
    extra->isPlaying(&playing);
    EXPECT_TRUE(playing);
}

// ---- Effects -------------------------------------------------------------------------------------------

TEST(AudioEffects, ButterworthFiltersPassAndCut) {
    struct Case {
        DspType type;
        double hz;
        double minDb, maxDb;  // level change through the filter
    };
    const Case cases[] = {
        {kDspLowPass, 200, -0.5, 0.5}, {kDspLowPass, 8000, -200, -24},
        {kDspHighPass, 8000, -0.5, 0.5}, {kDspHighPass, 200, -200, -24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.hz << " Hz");
        Offline offline;
        Channel* channel = offline.Play(offline.Load(FloatWav(48000, 1, Sine(c.hz, 48000, 48000))));
        Dsp* dsp = nullptr;
        ASSERT_EQ(offline.system->createDSPByType(c.type, &dsp), Ok);
        dsp->setParameterFloat(kDspParamCutoff, 1000);
        ASSERT_EQ(channel->addDSP(0, dsp), Ok);
        const std::vector<float> mix = offline.Mix(48000);
        const double db = 20 * std::log10(Rms(mix, 0, 4800, 47000) / (0.5 / std::sqrt(2.0)));
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

TEST(AudioEffects, PanDspMapsDirectionToPan) {
    Offline offline;
    Channel* channel = offline.Play(offline.Load(FloatWav(48000, 1, Constant(4800, 0.5f))));
    Dsp* pan = nullptr;
    offline.system->createDSPByType(kDspPan, &pan);
    pan->setParameterFloat(kDspPanParamSurroundDirection, 90);
    pan->setParameterFloat(kDspPanParamSurroundExtent, 120);
    channel->addDSP(0, pan);
    const std::vector<float> mix = offline.Mix(200);
    EXPECT_NEAR(mix[150 * 2], 0.0f, 1e-6);
    EXPECT_NEAR(mix[150 * 2 + 1], 0.5f, 1e-6);
    float extent = 0;
    pan->getParameterFloat(kDspPanParamSurroundExtent, &extent);
    EXPECT_EQ(extent, 120);
}

TEST(AudioEffects, ReverbTailFalls60dBOverItsDecayTime) {
    Offline offline;
    ReverbProperties properties;
    properties.decayTime = 1500;
    properties.hfDecayRatio = 100;
    properties.wetLevel = 0;
    ASSERT_EQ(offline.system->setReverbProperties(0, &properties), Ok);
    std::vector<float> impulse(4800, 0.0f);
    impulse[100] = 1.0f;  // after the start ramp
    Channel* channel = offline.Play(offline.Load(FloatWav(48000, 1, impulse)));
    channel->setReverbProperties(0, 1.0f);
    channel->setMute(false);
    const std::vector<float> mix = offline.Mix(48000 * 3);
    // Level per 20 ms window, against the loudest window of the tail's start.
    const size_t window = 960;
    double reference = 0;
    for (size_t w = 1; w < 10; ++w) reference = std::max(reference, Rms(mix, 0, w * window + 200, (w + 1) * window + 200));
    double crossing = -1;
    for (size_t w = 10; (w + 1) * window + 200 < mix.size() / 2; ++w) {
        if (20 * std::log10(Rms(mix, 0, w * window + 200, (w + 1) * window + 200) / reference) <= -60) {
            crossing = (w * window + 100.0) / 48000.0;
            break;
        }
    }
    EXPECT_NEAR(crossing, 1.5, 0.3);
}

// A voice sends to the reverb at full level by default; until the reverb has been set up that send is heard
// nowhere (a game that never asks for reverb gets none), and once it is set the same send is heard.
TEST(AudioEffects, AReverbNobodySetAddsNothingToAFullSend) {
    const std::vector<float> sine = Sine(440, 48000, 4800);
    for (bool set : {false, true}) {
        Offline offline;
        if (set) {
            ReverbProperties properties;
            ASSERT_EQ(offline.system->setReverbProperties(0, &properties), Ok);
        }
        Channel* c = offline.Play(offline.Load(FloatWav(48000, 1, sine)));
        ASSERT_EQ(c->setReverbProperties(0, 1.0f), Ok);
        const std::vector<float> mix = offline.Mix(9600);
        // After the sine has ended only a reverb's tail is left.
        EXPECT_EQ(Rms(mix, 0, 4900, 9600) > 1e-4, set) << set;
        if (!set) {
            for (size_t k = kGainRampFrames; k < 4800; ++k) ASSERT_EQ(mix[k * 2], sine[k]) << k;
        }
    }
}

TEST(AudioEffects, ZeroSendLeavesTheDrySignalBitExact) {
    const std::vector<float> sine = Sine(440, 48000, 4800);
    std::vector<float> dry, withReverb;
    for (bool reverb : {false, true}) {
        Offline offline;
        if (reverb) {
            ReverbProperties properties;
            offline.system->setReverbProperties(0, &properties);
        }
        Channel* c = offline.Play(offline.Load(FloatWav(48000, 1, sine)));
        if (reverb) c->setReverbProperties(0, 0.0f);
        (reverb ? withReverb : dry) = offline.Mix(4800);
    }
    ASSERT_EQ(dry.size(), withReverb.size());
    EXPECT_EQ(std::memcmp(dry.data(), withReverb.data(), dry.size() * sizeof(float)), 0);
    for (size_t k = kGainRampFrames; k < 4800; ++k) ASSERT_EQ(dry[k * 2], sine[k]) << k;
}

// ---- Opens ---------------------------------------------------------------------------------------------

struct OpenLog {
    static inline int calls = 0;
    static inline Result result = Ok;
    static inline std::thread::id thread;
    static Result Done(Sound*, Result r) {
        ++calls;
        result = r;
        thread = std::this_thread::get_id();
        return Ok;
    }
    OpenLog() { calls = 0; }
};

TEST(AudioOpen, NonBlockingOpenFinishesInUpdate) {
    Offline offline;
    OpenLog log;
    const Bytes bytes = FloatWav(48000, 1, Constant(480, 0.5f));
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(bytes.size());
    ex.nonBlockCallback = &OpenLog::Done;
    Sound* sound = nullptr;
    ASSERT_EQ(offline.system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                          kModeCacheSample | kModeOpenMemory, &ex, &sound), Ok);
    OpenState state = kOpenReady;
    sound->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, kOpenLoading);
    unsigned int length = 0;
    EXPECT_EQ(sound->getLength(&length, kTimeUnitMs), ErrNotReady);
    EXPECT_EQ(offline.system->playSound(sound, nullptr, false, nullptr), ErrNotReady);
    EXPECT_EQ(OpenLog::calls, 0);
    offline.system->update();
    sound->getOpenState(&state, nullptr, nullptr, nullptr);
    EXPECT_EQ(state, kOpenReady);
    EXPECT_EQ(OpenLog::calls, 1);
    EXPECT_EQ(OpenLog::result, Ok);
    EXPECT_EQ(OpenLog::thread, std::this_thread::get_id());
    offline.system->update();
    EXPECT_EQ(OpenLog::calls, 1);
    ASSERT_EQ(sound->getLength(&length, kTimeUnitMs), Ok);
    EXPECT_EQ(length, 10u);
}

struct MemoryCallbackLog {
    static inline int calls = 0;
    static inline uint32_t type = 0;
    static Result Record(System*, uint32_t t, void*, void*, void*) {
        ++calls;
        type = t;
        return Ok;
    }
    MemoryCallbackLog() { calls = 0; }
};

TEST(AudioOpen, ASoundOverTheBudgetFailsWithOutOfMemory) {
    Offline offline;
    MemoryCallbackLog log;
    offline.system->setCallback(&MemoryCallbackLog::Record, 7);
    const Bytes bytes = FloatWav(48000, 2, Constant(4000, 0.5f));  // 2000 frames, 16,000 bytes decoded
    offline.system->setMemoryBudget(15999);
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(bytes.size());
    Sound* sound = nullptr;
    EXPECT_EQ(offline.system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                          kModeLoopOff | kModeOpenMemory, &ex, &sound), ErrMemory);
    EXPECT_EQ(sound, nullptr);
    offline.system->update();
    EXPECT_EQ(MemoryCallbackLog::calls, 1);
    EXPECT_EQ(MemoryCallbackLog::type, kSystemCallbackMemoryAllocationFailed);
    offline.system->setMemoryBudget(16000);
    EXPECT_EQ(offline.system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                          kModeLoopOff | kModeOpenMemory, &ex, &sound), Ok);
    size_t used = 0;
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 16000u);
    sound->release();
    offline.Mix(16);  // the mixer lets the sound go
    offline.system->update();
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 0u);
}

// A file system of named blobs that counts every call and checks every read stays inside its file.
struct CountingFiles {
    static inline std::map<std::string, Bytes> files;
    static inline int opens = 0, reads = 0, closes = 0, seeks = 0, openHandles = 0;
    struct Handle {
        const Bytes* bytes;
        unsigned int pos = 0;
    };
    static Result Open(const char* name, unsigned int* size, void** handle, void*) {
        ++opens;
        auto it = files.find(name);
        if (it == files.end()) return ErrFileNotFound;
        *size = static_cast<unsigned int>(it->second.size());
        *handle = new Handle{&it->second};
        ++openHandles;
        return Ok;
    }
    static Result Close(void* handle, void*) {
        ++closes;
        --openHandles;
        delete static_cast<Handle*>(handle);
        return Ok;
    }
    static Result Read(void* handle, void* buffer, unsigned int size, unsigned int* got, void*) {
        ++reads;
        auto* h = static_cast<Handle*>(handle);
        const unsigned int left = h->pos < h->bytes->size() ? static_cast<unsigned int>(h->bytes->size()) - h->pos : 0;
        *got = std::min(size, left);
        std::memcpy(buffer, h->bytes->data() + h->pos, *got);
        h->pos += size;
        return *got < size ? ErrFileEof : Ok;
    }
    static Result Seek(void* handle, unsigned int position, void*) {
        ++seeks;
        static_cast<Handle*>(handle)->pos = position;
        return Ok;
    }
    CountingFiles() { opens = reads = closes = seeks = openHandles = 0; }
    ~CountingFiles() { files.clear(); }
};

TEST(AudioOpen, NamedSoundsAreReadOnlyThroughTheCallbacks) {
    CountingFiles fake;
    CountingFiles::files["1f/abc"] = FloatWav(48000, 1, Constant(480, 0.25f));
    Offline offline;
    offline.system->setFileSystem(&CountingFiles::Open, &CountingFiles::Close, &CountingFiles::Read, &CountingFiles::Seek);
    Sound* blocking = nullptr;
    ASSERT_EQ(offline.system->createSound("1f/abc", kModeLoopOff, nullptr, &blocking), Ok);
    EXPECT_EQ(CountingFiles::opens, 1);
    EXPECT_EQ(CountingFiles::closes, 1);
    EXPECT_GT(CountingFiles::reads, 0);
    Sound* later = nullptr;
    ASSERT_EQ(offline.system->createSound("1f/abc", kModeCacheStream, nullptr, &later), Ok);
    EXPECT_EQ(CountingFiles::opens, 1);  // nothing happens before update
    offline.system->update();
    EXPECT_EQ(CountingFiles::opens, 2);
    EXPECT_EQ(CountingFiles::openHandles, 0);
    Sound* missing = nullptr;
    EXPECT_EQ(offline.system->createSound("1f/def", kModeLoopOff, nullptr, &missing), ErrFileNotFound);
    EXPECT_EQ(CountingFiles::openHandles, 0);
}

TEST(AudioOpen, WithoutCallbacksNothingIsFound) {
    Offline offline;
    Sound* sound = nullptr;
    EXPECT_EQ(offline.system->createSound("/etc/hostname", kModeLoopOff, nullptr, &sound), ErrFileNotFound);
    EXPECT_EQ(sound, nullptr);
}

TEST(AudioOpen, TheProbeReadsOnlyTheLength) {
    Offline offline;
    Sound* probe = offline.Load(FloatWav(48000, 1, Constant(96000, 0.5f)), kModeProbe & ~kModeNonBlocking);
    unsigned int ms = 0;
    ASSERT_EQ(probe->getLength(&ms, kTimeUnitMs), Ok);
    EXPECT_EQ(ms, 2000u);
    size_t used = 1;
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 0u);
}

// ---- Streams -------------------------------------------------------------------------------------------

// Frame i holds i / 2^18, exact in a float WAV, so every frame names its own index.
std::vector<float> IndexSignal(size_t frames, int channels = 1) {
    std::vector<float> s(frames * channels);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(i / channels) / (1 << 18) * (i % channels ? -1.0f : 1.0f);
    return s;
}

// The same file played whole-decoded and streamed, each on its own system: the mixes agree, and the stream
// fires its sync point once.
TEST(AudioStream, AStreamSoundsLikeTheWholeDecodedSample) {
    struct Case {
        const char* name;
        int format, rate, channels;
        float pitch;
        float tolerance;
        int syncs;
    };
    const Case cases[] = {
        {"float wav, 48 kHz, pitch 1", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 1.0f, 0.0f, 1},
        {"stereo flac, 44.1 kHz, pitch 1.3", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1.3f, 1e-5f, 0},  // no cues in FLAC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = 100000;  // longer than a stream's ring
        std::vector<float> signal = Sine(441, c.rate, frames * c.channels, 0.4);
        const Bytes bytes = Encode(c.format, c.rate, c.channels, signal, [](SNDFILE* f) {
            WriteDataCue(f, 60000);
        });
        std::vector<float> mixes[2];
        for (int streamed = 0; streamed < 2; ++streamed) {
            Offline offline;
            CallbackLog log;
            Sound* sound = offline.Load(bytes, kModeLoopOff | kMode2D | (streamed ? kModeCreateStream : 0));
            Channel* channel = offline.Play(sound);
            channel->setPitch(c.pitch);
            channel->setCallback(&CallbackLog::Record);
            for (int piece = 0; piece < 12; ++piece) {
                const std::vector<float> part = offline.Mix(10000);
                mixes[streamed].insert(mixes[streamed].end(), part.begin(), part.end());
                offline.system->update();
            }
            EXPECT_EQ(CallbackLog::syncs, c.syncs);
            EXPECT_EQ(CallbackLog::ends, 1);
        }
        ASSERT_EQ(mixes[0].size(), mixes[1].size());
        double worst = 0;
        for (size_t k = 0; k < mixes[0].size(); ++k) worst = std::max(worst, double(std::fabs(mixes[0][k] - mixes[1][k])));
        EXPECT_LE(worst, c.tolerance);
    }
}

// A loop far longer than the ring, inside a stream: after the loop's end the frames come from its start,
// sample-exact, as often as the loop count says, then the end. A position set on a stream reads on from there.
TEST(AudioStream, StreamLoopsAndPositionsAreSampleExact) {
    Offline offline;
    CallbackLog log;
    const std::vector<float> signal = IndexSignal(60000);
    const Bytes bytes = FloatWav(48000, 1, signal);
    Sound* sound = offline.Load(bytes, kModeLoopNormal | kMode2D | kModeCreateStream);
    Channel* c = nullptr;
    ASSERT_EQ(offline.system->playSound(sound, nullptr, true, &c), Ok);
    ASSERT_EQ(c->setLoopPoints(40000, kTimeUnitPcm, 59999, kTimeUnitPcm), Ok);
    ASSERT_EQ(c->setLoopCount(2), Ok);
    c->setCallback(&CallbackLog::Record);
    c->setPaused(false);
    const std::vector<float> mix = offline.Mix(110000);
    for (int k = kGainRampFrames; k < 110000; ++k) {
        const int source = k < 60000 ? k : k < 100000 ? 40000 + (k - 60000) % 20000 : -1;
        ASSERT_EQ(mix[k * 2], source < 0 ? 0.0f : signal[source]) << "frame " << k;
    }
    offline.system->update();
    EXPECT_EQ(CallbackLog::ends, 1);

    Channel* second = offline.Play(sound);
    offline.Mix(1000);
    ASSERT_EQ(second->setPosition(30000, kTimeUnitPcm), Ok);
    unsigned int position = 0;
    second->getPosition(&position, kTimeUnitPcm);
    EXPECT_EQ(position, 30000u);
    const std::vector<float> after = offline.Mix(64);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(after[k * 2], signal[30000 + k]) << k;
    second->getPosition(&position, kTimeUnitPcm);
    EXPECT_EQ(position, 30064u);
}

// Compressed streams land where the whole decode has the same samples: starting at a position (a new read)
// and going back to their loop's start (a seek on the same read). The sample plays left, the stream right.
TEST(AudioStream, CompressedStreamsSeekOntoTheWholeDecode) {
    struct Case {
        const char* name;
        int format, rate;
    };
    const Case cases[] = {
        {"ogg vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000},
        {"ogg opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"mp3, 48 kHz", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 48000},
        {"mp3, 24 kHz", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 24000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rising tone: no stretch of it comes again, so a landing anywhere else shows.
        std::vector<float> signal(3 * size_t(c.rate));
        for (size_t i = 0; i < signal.size(); ++i) {
            signal[i] = float(0.4 * std::sin(2 * M_PI * (300 + 0.004 * double(i)) * double(i) / c.rate) +
                              0.2 * std::sin(2 * M_PI * 3000 * double(i) / c.rate));
        }
        const Bytes bytes = Encode(c.format, c.rate, 1, signal, [](SNDFILE* f) {
            double lowestRate = 1.0;  // the smallest frames reach furthest back for their data
            sf_command(f, SFC_SET_COMPRESSION_LEVEL, &lowestRate, sizeof lowestRate);
        });
        Offline offline;
        for (int streamed = 0; streamed < 2; ++streamed) {
            Sound* sound = offline.Load(bytes, kModeLoopNormal | kMode2D | (streamed ? kModeCreateStream : 0));
            Channel* channel = nullptr;
            ASSERT_EQ(offline.system->playSound(sound, nullptr, true, &channel), Ok);
            channel->setPan(streamed ? 1.0f : -1.0f);
            channel->setPitch(48000.0f / c.rate);  // one source frame per output frame
            ASSERT_EQ(channel->setLoopPoints(c.rate * 6 / 5 + 7, kTimeUnitPcm, c.rate * 21 / 10, kTimeUnitPcm), Ok);
            channel->setLoopCount(1);
            ASSERT_EQ(channel->setPosition(c.rate / 2 + 123, kTimeUnitPcm), Ok);
            channel->setPaused(false);
        }
        std::vector<float> mix;
        for (int piece = 0; piece < 10; ++piece) {
            const std::vector<float> part = offline.Mix(19200);
            mix.insert(mix.end(), part.begin(), part.end());
            offline.system->update();
        }
        double worst = 0;
        for (size_t k = kGainRampFrames; k < mix.size() / 2; ++k) {
            worst = std::max(worst, double(std::fabs(mix[k * 2] - mix[k * 2 + 1])));
        }
        EXPECT_LE(worst, 1e-6);
        // It played on past the loop: the second time through it, and what follows.
        const size_t end = size_t(c.rate) * 3 - size_t(c.rate) / 2 - 123 + size_t(c.rate) * 9 / 10 - 7;
        EXPECT_GT(Rms(mix, 1, end - 20000, end - 1000), 0.1);
    }
}

// Two plays of one stream read it independently (two opens); memory holds their rings, never the decode, so
// a stream plays where the whole sample does not fit; it is all given back when they end.
TEST(AudioStream, PlaysReadIndependentlyWithinTheirRings) {
    CountingFiles fake;
    const size_t frames = 480000;  // 10 s: 1.92 MB decoded
    const std::vector<float> signal = IndexSignal(frames);
    CountingFiles::files["music"] = FloatWav(48000, 1, signal);
    Offline offline;
    offline.system->setFileSystem(&CountingFiles::Open, &CountingFiles::Close, &CountingFiles::Read, &CountingFiles::Seek);
    offline.system->setMemoryBudget(1000000);
    Sound* whole = nullptr;
    EXPECT_EQ(offline.system->createSound("music", kModeLoopOff | kModeCreateSample, nullptr, &whole), ErrMemory);
    Sound* stream = nullptr;
    ASSERT_EQ(offline.system->createStream("music", kModeLoopOff | kMode2D, nullptr, &stream), Ok);
    const int opensBefore = CountingFiles::opens;
    Channel* first = offline.Play(stream);
    std::vector<float> mix = offline.Mix(1000);
    Channel* second = offline.Play(stream);
    size_t used = 0;
    offline.system->getMemoryUsed(&used);
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, frames * sizeof(float) / 2);  // both rings together
    const std::vector<float> more = offline.Mix(120000);
    mix.insert(mix.end(), more.begin(), more.end());
    EXPECT_EQ(CountingFiles::opens - opensBefore, 2);
    for (size_t k = 1000 + kGainRampFrames; k < 121000; ++k) {
        ASSERT_FLOAT_EQ(mix[k * 2], signal[k] + signal[k - 1000]) << "frame " << k;
    }
    first->stop();
    second->stop();
    offline.Mix(16);
    offline.system->update();
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(CountingFiles::openHandles, 0);
    stream->release();
}

// A stream's open state tells what its playing ring holds ahead of the voice.
TEST(AudioStream, OpenStateTellsWhatTheRingHolds) {
    Offline offline;
    const Bytes bytes = FloatWav(48000, 1, IndexSignal(96000));  // longer than a ring
    Sound* stream = offline.Load(bytes, kModeLoopOff | kMode2D | kModeCreateStream);
    Sound* sample = offline.Load(bytes);
    auto figures = [](Sound* sound) {
        unsigned int percent = 999;
        bool starving = true;
        EXPECT_EQ(sound->getOpenState(nullptr, &percent, &starving, nullptr), Ok);
        return std::make_pair(percent, starving);
    };
    EXPECT_EQ(figures(stream), std::make_pair(100u, false));  // nothing plays it
    offline.Play(stream);
    EXPECT_EQ(figures(stream), std::make_pair(0u, true));  // nothing read yet
    offline.system->update();  // reads ahead
    EXPECT_EQ(figures(stream), std::make_pair(100u, false));
    offline.Mix(96000 + 100);  // to its end
    offline.system->update();
    EXPECT_EQ(figures(stream), std::make_pair(100u, false));
    EXPECT_EQ(figures(sample), std::make_pair(100u, false));
}

// ---- Sub-sounds ----------------------------------------------------------------------------------------

// A block of three sound files behind a few stray bytes, as a bank's audio table holds them: each sub-sound
// is its own file at its offset, read only inside its length.
TEST(AudioSubSounds, ABlockOfFilesOpensAsItsSubSounds) {
    const Bytes files[3] = {FloatWav(48000, 1, Constant(100, 0.25f)),
                            Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 24000, 2, Constant(1200, 0.5f)),
                            Encode(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, Constant(4800, -0.5f))};
    Bytes block(7, 0xAB);
    unsigned int offsets[3], lengths[3];
    for (int i = 0; i < 3; ++i) {
        offsets[i] = static_cast<unsigned int>(block.size());
        lengths[i] = static_cast<unsigned int>(files[i].size());
        block.insert(block.end(), files[i].begin(), files[i].end());
    }
    Offline offline;
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(block.size());
    ex.numSubSounds = 3;
    ex.subSoundOffsets = offsets;
    ex.subSoundLengths = lengths;
    Sound* parent = nullptr;
    ASSERT_EQ(offline.system->createSound(reinterpret_cast<const char*>(block.data()),
                                          kModeCacheSample | kModeOpenMemory, &ex, &parent), Ok);
    int count = 0;
    EXPECT_EQ(parent->getNumSubSounds(&count), ErrNotReady);  // non-blocking: until update
    offline.system->update();
    ASSERT_EQ(parent->getNumSubSounds(&count), Ok);
    ASSERT_EQ(count, 3);
    const unsigned int expectedMs[3] = {2, 25, 100};
    for (int i = 0; i < 3; ++i) {
        Sound* sub = nullptr;
        ASSERT_EQ(parent->getSubSound(i, &sub), Ok);
        unsigned int ms = 0;
        ASSERT_EQ(sub->getLength(&ms, kTimeUnitMs), Ok);
        EXPECT_EQ(ms, expectedMs[i]) << "sub-sound " << i;
        EXPECT_EQ(sub->release(), ErrInvalidParam);  // it goes with its parent
    }
    Sound* sub = nullptr;
    EXPECT_EQ(parent->getSubSound(3, &sub), ErrInvalidParam);
    ASSERT_EQ(parent->getSubSound(2, &sub), Ok);
    offline.Play(sub);
    const std::vector<float> mix = offline.Mix(200);
    EXPECT_NEAR(mix[150 * 2], -0.5f, 1e-4f);
    Channel* none = nullptr;
    EXPECT_NE(offline.system->playSound(parent, nullptr, false, &none), Ok);  // the block itself plays nothing

    size_t used = 0;
    offline.system->getMemoryUsed(&used);
    EXPECT_GT(used, 0u);
    parent->release();
    offline.Mix(16);
    offline.system->update();
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 0u);

    // A range that runs past the block fails the open; nothing is read outside it.
    lengths[2] += 1;
    ASSERT_EQ(offline.system->createSound(reinterpret_cast<const char*>(block.data()),
                                          (kModeCacheSample & ~kModeNonBlocking) | kModeOpenMemory, &ex, &parent),
              ErrFileBad);
    offline.system->getMemoryUsed(&used);
    EXPECT_EQ(used, 0u);
}

}  // namespace
