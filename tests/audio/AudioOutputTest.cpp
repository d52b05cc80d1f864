// The outputs: the SDL device (on SDL's dummy driver), the null output on the engine clock, the capture,
// and the rings between the caller and a mixer that runs on the device's thread.
#include "AudioTestSupport.h"
#include "foundation/Metrics.h"
#include "foundation/threads/Thread.h"
#include "../support/ManualClock.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace AudioTest;

System* Start(OutputKind kind, const char* capturePath = nullptr) {
    System* system = nullptr;
    System::create(&system);
    InitSettings settings;
    settings.output = kind;
    settings.capturePath = capturePath;
    EXPECT_EQ(system->init(128, 4, &settings), Ok);
    return system;
}

Sound* LoadInto(System* system, const Bytes& bytes, Mode mode) {
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(bytes.size());
    Sound* sound = nullptr;
    EXPECT_EQ(system->createSound(reinterpret_cast<const char*>(bytes.data()), mode | kModeOpenMemory, &ex, &sound), Ok);
    return sound;
}

TEST(AudioOutput, NullOutputEndsVoicesOnTheEngineClock) {
    ManualClock clock;
    TimeStamp::SetTimeSource(&clock);
    System* system = Start(kOutputNull);
    OutputKind kind = kOutputAuto;
    system->getOutput(&kind);
    EXPECT_EQ(kind, kOutputNull);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(LoadInto(system, FloatWav(48000, 1, Constant(480, 0.5f)), kModeLoopOff), nullptr, false,
                                &channel), Ok);
    bool playing = false;
    clock.mTicks += 9000000;  // 9 ms of the 10 ms sound
    system->update();
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
    clock.mTicks += 2000000;
    system->update();
    EXPECT_EQ(channel->isPlaying(&playing), ErrInvalidHandle);
    uint64_t frames = 0;
    system->getMixedFrames(&frames);
    EXPECT_EQ(frames, 528u);  // 11 ms
    system->release();
    TimeStamp::SetTimeSource(nullptr);
}

TEST(AudioOutput, CaptureWritesWhatWasMixed) {
    const std::string path = testing::TempDir() + "vh_audio_capture.wav";
    System* system = Start(kOutputCapture, path.c_str());
    Channel* channel = nullptr;
    system->playSound(LoadInto(system, FloatWav(48000, 1, Constant(4800, 0.5f)), kModeLoopOff), nullptr, false, &channel);
    channel->setPan(1.0f);
    std::vector<float> mixed(1000 * 2);
    system->mixFrames(mixed.data(), 1000);
    system->release();
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, 1000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 48000);
    std::vector<float> read(2000);
    sf_readf_float(file, read.data(), 1000);
    sf_close(file);
    std::remove(path.c_str());
    EXPECT_EQ(read, mixed);
    EXPECT_EQ(read[500 * 2], 0.0f);
    EXPECT_EQ(read[500 * 2 + 1], 0.5f);
}

TEST(AudioOutput, TheEnvironmentChoosesTheOutput) {
    ScopedEnv env("VH_AUDIO_OUTPUT", "offline");
    System* system = Start(kOutputAuto);
    OutputKind kind = kOutputAuto;
    system->getOutput(&kind);
    EXPECT_EQ(kind, kOutputOffline);
    system->release();
}

// Waits, within a bound, until the device mixed `frames` frames.
bool WaitForFrames(System* system, uint64_t frames) {
    for (int i = 0; i < 10000; ++i) {
        uint64_t mixed = 0;
        system->getMixedFrames(&mixed);
        if (mixed >= frames) return true;
        SDL_Delay(1);
    }
    return false;
}

// The device output starts its loader as an engine thread, and SDL's dummy driver mixes in real time.
class AudioDevice : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }
    void TearDown() override { Thread::Shutdown(); }
    ScopedEnv mDriver{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(AudioDevice, CallbacksArriveAndReleaseReturns) {
    System* system = Start(kOutputDevice);
    OutputKind kind = kOutputAuto;
    system->getOutput(&kind);
    ASSERT_EQ(kind, kOutputDevice);
    EXPECT_TRUE(WaitForFrames(system, 10 * kDeviceBlockFrames));
    EXPECT_EQ(system->release(), Ok);
}

// A device that does not open (ALSA asked for a card no machine has) is said in the engine's one line: the
// ALSA library's own lines, which it prints while SDL looks for the device, do not reach stderr.
TEST(AudioDeviceMissing, OnlyTheEnginesNoticeIsPrinted) {
    Thread::Initialize();
    ScopedEnv driver("SDL_AUDIODRIVER", "alsa");
    ScopedEnv device("AUDIODEV", "hw:97,0");
    testing::internal::CaptureStderr();
    System* system = Start(kOutputDevice);
    const std::string printed = testing::internal::GetCapturedStderr();
    OutputKind kind = kOutputAuto;
    system->getOutput(&kind);
    system->release();
    Thread::Shutdown();
    EXPECT_EQ(kind, kOutputNull);
    EXPECT_NE(printed.find("audio: "), std::string::npos) << printed;
    EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
}

TEST_F(AudioDevice, OpensFinishOnTheLoaderAndReportInUpdate) {
    System* system = Start(kOutputDevice);
    static std::thread::id callbackThread;
    static int calls = 0;
    calls = 0;
    const Bytes bytes = FloatWav(48000, 1, Constant(4800, 0.5f));
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(bytes.size());
    ex.nonBlockCallback = [](Sound*, Result) {
        ++calls;
        callbackThread = std::this_thread::get_id();
        return Ok;
    };
    Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(bytes.data()), kModeCacheSample | kModeOpenMemory, &ex,
                                  &sound), Ok);
    OpenState state = kOpenLoading;
    for (int i = 0; i < 5000 && state == kOpenLoading; ++i) {
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
        EXPECT_EQ(calls, 0);
        system->update();
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
        if (state == kOpenLoading) SDL_Delay(1);
    }
    EXPECT_EQ(state, kOpenReady);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callbackThread, std::this_thread::get_id());
    Channel* channel = nullptr;
    EXPECT_EQ(system->playSound(sound, nullptr, false, &channel), Ok);
    system->release();
}

// Opens asked while the loader finishes earlier ones, and updates polling between them: each open
// completes once, in update, and none is left waiting (update skips the job lock only when nothing waits).
TEST_F(AudioDevice, ManyOpensRacingTheLoaderEachFinishOnce) {
    System* system = Start(kOutputDevice);
    static std::atomic<int> calls{0};
    calls = 0;
    const Bytes bytes = FloatWav(48000, 1, Constant(480, 0.25f));
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(bytes.size());
    ex.nonBlockCallback = [](Sound*, Result) {
        calls.fetch_add(1);
        return Ok;
    };
    constexpr int kOpens = 60;
    std::vector<Sound*> sounds;
    for (int i = 0; i < kOpens; ++i) {
        Sound* sound = nullptr;
        ASSERT_EQ(system->createSound(reinterpret_cast<const char*>(bytes.data()),
                                      kModeCacheSample | kModeOpenMemory | kModeNonBlocking, &ex, &sound), Ok);
        sounds.push_back(sound);
        if (i % 3 == 0) system->update();
    }
    for (int i = 0; i < 5000 && calls.load() < kOpens; ++i) {
        system->update();
        if (calls.load() < kOpens) SDL_Delay(1);
    }
    EXPECT_EQ(calls.load(), kOpens);
    int ready = 0;
    for (Sound* sound : sounds) {
        OpenState state = kOpenLoading;
        sound->getOpenState(&state, nullptr, nullptr, nullptr);
        ready += state == kOpenReady;
    }
    EXPECT_EQ(ready, kOpens);
    system->update();
    EXPECT_EQ(calls.load(), kOpens);
    system->release();
}

// A stream longer than its ring plays on in real time: the loader thread refills it.
TEST_F(AudioDevice, TheLoaderRefillsAPlayingStream) {
    System* system = Start(kOutputDevice);
    Sound* stream = LoadInto(system, FloatWav(48000, 1, Sine(440, 48000, 72000)), kModeLoopOff | kModeCreateStream);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(stream, nullptr, false, &channel), Ok);
    unsigned int position = 0;
    bool playing = true;
    for (int i = 0; i < 4000 && playing && position < 48000; ++i) {
        SDL_Delay(1);
        system->update();
        if (channel->getPosition(&position, kTimeUnitPcm) != Ok) playing = false;
    }
    EXPECT_GE(position, 48000u);  // past its first ring
    EXPECT_TRUE(playing);
    // Released while the loader may be filling its ring: the reader keeps what it reads by itself.
    Channel* again = nullptr;
    ASSERT_EQ(system->playSound(stream, nullptr, false, &again), Ok);
    EXPECT_EQ(stream->release(), Ok);
    size_t used = 1;
    for (int i = 0; i < 4000 && used != 0; ++i) {  // until the mixer let it go
        system->update();
        system->getMemoryUsed(&used);
        if (used != 0) SDL_Delay(1);
    }
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(system->release(), Ok);
}

// A stand-in for SDL's device events: what it reports reaches the system callback in `update`, as bits 1
// and 2 where the mask lets them through; losing the device moves the system to the null output.
struct FakeDevices {
    static inline DeviceEvents next;
    static inline std::vector<uint32_t> reported;
    static void Poll(System*, DeviceEvents* events, void*) {
        *events = next;
        next = DeviceEvents();
    }
    static Result Callback(System*, uint32_t type, void*, void*, void*) {
        reported.push_back(type);
        return Ok;
    }
    FakeDevices() { reported.clear(); }
};

TEST_F(AudioDevice, DeviceChangesReachTheSystemCallback) {
    FakeDevices fake;
    System* system = Start(kOutputDevice);
    system->setDeviceEventSource(&FakeDevices::Poll, nullptr);
    system->setCallback(&FakeDevices::Callback, kSystemCallbackDeviceLost | kSystemCallbackMemoryAllocationFailed);
    FakeDevices::next.listChanged = true;
    system->update();
    EXPECT_TRUE(FakeDevices::reported.empty());  // bit 1 is not in the mask
    system->setCallback(&FakeDevices::Callback, 7);
    FakeDevices::next.listChanged = true;
    system->update();
    system->update();
    EXPECT_EQ(FakeDevices::reported, std::vector<uint32_t>{kSystemCallbackDeviceListChanged});
    FakeDevices::next.listChanged = FakeDevices::next.lost = true;
    system->update();
    EXPECT_EQ(FakeDevices::reported, (std::vector<uint32_t>{1, 1, 2}));
    OutputKind kind = kOutputAuto;
    system->getOutput(&kind);
    EXPECT_EQ(kind, kOutputNull);
    Channel* channel = nullptr;
    EXPECT_EQ(system->playSound(LoadInto(system, FloatWav(48000, 1, Constant(48, 0.5f)), kModeLoopOff), nullptr,
                                false, &channel), Ok);
    EXPECT_EQ(system->release(), Ok);
}

// Many changes from the caller while the device's thread mixes: the rings keep the two apart (run under
// the ThreadSanitizer build as well).
TEST_F(AudioDevice, TenThousandChangesWhileMixing) {
    System* system = Start(kOutputDevice);
    Sound* loop = LoadInto(system, FloatWav(48000, 2, Sine(220, 48000, 9600)), kModeLoopNormal);
    Sound* once = LoadInto(system, FloatWav(24000, 1, Sine(440, 24000, 600)), kModeLoopOff);
    Sound* streamed = LoadInto(system, FloatWav(44100, 2, Sine(330, 44100, 88200)), kModeLoopNormal | kModeCreateStream);
    Sound* sounds[3] = {loop, once, streamed};
    ChannelGroup* groups[3] = {};
    for (ChannelGroup*& g : groups) system->createChannelGroup("stress", &g);
    groups[1]->addGroup(groups[2], true, nullptr);
    Dsp* filter = nullptr;
    system->createDSPByType(kDspLowPass, &filter);
    groups[0]->addDSP(0, filter);
    ReverbProperties reverb;
    system->setReverbProperties(0, &reverb);
    std::vector<Channel*> channels;
    std::mt19937 random(126);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int change = 0; change < 10000; ++change) {
        if (channels.size() < 40 || pick(10) == 0) {
            Channel* c = nullptr;
            if (system->playSound(sounds[pick(3)], groups[pick(3)], false, &c) == Ok) channels.push_back(c);
            continue;
        }
        Channel* c = channels[static_cast<size_t>(pick(static_cast<int>(channels.size())))];
        switch (pick(10)) {
        case 0: c->setVolume(pick(100) / 100.0f); break;
        case 1: c->setPan(pick(200) / 100.0f - 1.0f); break;
        case 2: c->setPitch(0.5f + pick(100) / 50.0f); break;
        case 3: c->setPosition(static_cast<unsigned>(pick(500)), kTimeUnitPcm); break;
        case 4: c->setPaused(pick(2) == 0); break;
        case 5: c->setChannelGroup(groups[pick(3)]); break;
        case 6: c->setReverbProperties(0, pick(2) * 0.5f); break;
        case 7: filter->setParameterFloat(kDspParamCutoff, 200.0f + pick(20000)); break;
        case 8: c->setLoopCount(pick(4) - 1); break;
        default: {
            c->stop();
            std::erase(channels, c);
            break;
        }
        }
        groups[pick(3)]->setVolume(pick(100) / 100.0f);
        if (change % 100 == 0) {
            system->update();
            std::erase_if(channels, [](Channel* ch) {
                bool playing = false;
                return ch->isPlaying(&playing) != Ok || !playing;
            });
        }
    }
    uint64_t before = 0;
    system->getMixedFrames(&before);
    EXPECT_TRUE(WaitForFrames(system, before + 2 * kDeviceBlockFrames));
    system->update();
    EXPECT_EQ(system->release(), Ok);
}

}  // namespace
