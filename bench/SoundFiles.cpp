// Sound files through the low-level mix. The game thread's per-frame values of 256 sound-file channels
// (properties, animation sets, bus and reverb rules) beside reading the same eight playback properties of each
// with plain property-set lookups; and 100 sound-file channels started from a cached sound on the audio thread
// beside 100 bare `playSound` calls on the runtime.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "animation/PlaybackController.h"
#include "audio/AudioMainThread.h"
#include "audio/AudioMainThreadLegacy.h"
#include "audio/AudioThreadContext.h"
#include "audio/SoundFileIO.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfoCache.h"
#include "sound/SoundData.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

using namespace SoundSystemInternal;

constexpr int kLegacyChannels = 256;
constexpr int kStartedChannels = 100;

// ---- the game thread's per-frame values ----------------------------------------------------------------

struct LegacyFrame {
    LegacyFrame() {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        for (float& c : kDefaultContribution) c = 1.0f;
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        for (int i = 0; i < kLegacyChannels; ++i) {
            const std::string name = "bench_sound_" + std::to_string(i) + ".prop";
            Handle<PropertySet> props(HandleObjectInfoCache::smSingleton->AddCachedObject(
                ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), type->New(), type));
            PropertySet* set = static_cast<PropertySet*>(props.GetHandleObjectPointer());
            set->SetKeyValue(SoundData::sPitchCents, int32_t(100));
            set->SetKeyValue(SoundData::sEnableLowPassFilter, true);
            set->SetKeyValue(SoundData::sLowPassFilterCutoffFrequency, 5000.0f);
            set->SetKeyValue(SoundData::sReverbWetMixdB, -3.0f);
            Ptr<PlaybackController> controller(new PlaybackController());
            controller->SetLength(100.0f);
            controller->Play();
            auto& channel = channels.emplace_back();
            channel.mpContents = Ptr<MainThread::ChannelContents>(new MainThread::ChannelContents());
            PlaybackParameters& p = channel.mpContents->mParams;
            p.mhProperties = props;
            p.mpController = p.mpTriggerController = controller;
            sets.push_back(set);
            controllers.push_back(controller);
        }
    }
    ~LegacyFrame() {
        channels.clear();
        controllers.clear();
        PlaybackController::GarbageCollect();
    }
    MainThread::Context context;
    std::deque<MainThread::Channel> channels;
    std::vector<PropertySet*> sets;
    std::vector<Ptr<PlaybackController>> controllers;
};

void BM_LegacySoundDataFrame256(benchmark::State& state) {
    LegacyFrame frame;
    for (auto _ : state) {
        for (MainThread::Channel& channel : frame.channels) {
            MainThread::UpdateSoundData(channel, frame.context, false);
            channel.mChannelData.mDirtyFlags = 0;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLegacyChannels);
}
BENCHMARK(BM_LegacySoundDataFrame256);

void BM_Baseline_PropertyReads256(benchmark::State& state) {
    LegacyFrame frame;
    for (auto _ : state) {
        for (size_t i = 0; i < frame.channels.size(); ++i) {
            PropertySet* set =
                static_cast<PropertySet*>(frame.channels[i].mpContents->mParams.mhProperties.GetHandleObjectPointer());
            int32_t cents = 0;
            bool is3d = false, lowPass = false, highPass = false;
            float lowHz = 22000.0f, highHz = 0.0f, wetdB = 0.0f;
            Symbol bus;
            set->GetKeyValue(SoundData::sPitchCents, cents);
            set->GetKeyValue(SoundData::sIs3d, is3d);
            set->GetKeyValue(SoundData::sEnableLowPassFilter, lowPass);
            set->GetKeyValue(SoundData::sEnableHighPassFilter, highPass);
            set->GetKeyValue(SoundData::sLowPassFilterCutoffFrequency, lowHz);
            set->GetKeyValue(SoundData::sHighPassFilterCutoffFrequency, highHz);
            set->GetKeyValue(SoundData::sReverbWetMixdB, wetdB);
            set->GetKeyValue(SoundData::sBus, bus);
            benchmark::DoNotOptimize(cents + int(is3d) + int(lowPass) + int(highPass) + lowHz + highHz + wetdB);
            benchmark::DoNotOptimize(bus);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLegacyChannels);
}
BENCHMARK(BM_Baseline_PropertyReads256);

// ---- starting channels on the audio thread ---------------------------------------------------------------

// 0.1 s of 16-bit mono silence at 48 kHz, as a WAV file.
std::vector<uint8_t> SilentWav() {
    const uint32_t frames = 4800, dataBytes = frames * 2;
    std::vector<uint8_t> bytes(44 + dataBytes, 0);
    auto put32 = [&bytes](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    auto put16 = [&bytes](size_t at, uint16_t v) { std::memcpy(bytes.data() + at, &v, 2); };
    std::memcpy(bytes.data(), "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, 48000);
    put32(28, 96000);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(bytes.data() + 36, "data", 4);
    put32(40, dataBytes);
    return bytes;
}

struct StartRuntime {
    StartRuntime() {
        bytes = SilentWav();
        char text[SoundFileIO2::kAddressTextSize];
        SoundFileIO2::ResourceAddressToString(text, Symbol("bench.wav"), Symbol("bench"));
        name = text;
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        context.SetRuntimeSettings(settings);
        context.SetRuntimeHook(&StartRuntime::Hook, this);
        context.SetWakeInterval(0);
        context.SetHeartbeatPauseThreshold(1e9);
        context.StartRuntime(Symbol(), Symbol());
        key = SoundCache::Key{Symbol("bench.wav"), Symbol("bench"), false};
        context.GetSoundCache().LoadSound(key, SoundCache::eLoadSample, false, 0.0f, -1.0f, -1);
        for (int i = 0; i < 8 && context.GetSoundCache().GetFmodSound(key, false) == nullptr; ++i) context.RunOneRound();
    }
    ~StartRuntime() {
        context.GetSoundCache().ReleaseSound(key, false);
        context.StopRuntime();
    }
    static AudioRuntime::Result Open(const char* file, unsigned int* size, void** handle, void* user) {
        auto* self = static_cast<StartRuntime*>(user);
        if (self->name != file) return AudioRuntime::ErrFileNotFound;
        *size = static_cast<unsigned int>(self->bytes.size());
        *handle = new size_t(0);
        return AudioRuntime::Ok;
    }
    static AudioRuntime::Result Close(void* handle, void*) {
        delete static_cast<size_t*>(handle);
        return AudioRuntime::Ok;
    }
    static AudioRuntime::Result Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void* user) {
        auto* self = static_cast<StartRuntime*>(user);
        size_t& at = *static_cast<size_t*>(handle);
        const size_t n = std::min<size_t>(size, self->bytes.size() - at);
        std::memcpy(buffer, self->bytes.data() + at, n);
        at += n;
        *read = static_cast<unsigned int>(n);
        return n < size ? AudioRuntime::ErrFileEof : AudioRuntime::Ok;
    }
    static AudioRuntime::Result Seek(void* handle, unsigned int position, void*) {
        *static_cast<size_t*>(handle) = position;
        return AudioRuntime::Ok;
    }
    static bool Hook(AudioRuntime::System* system, void* user) {
        system->setFileSystem(&Open, &Close, &Read, &Seek, user);
        return true;
    }

    std::vector<uint8_t> bytes;
    std::string name;
    SoundCache::Key key;
    AudioThread::Context context;
};

// Each iteration makes 100 channels and runs the round that starts them; their end is not timed.
void BM_LowLevelChannelStart100(benchmark::State& state) {
    StartRuntime runtime;
    if (runtime.context.GetSoundCache().GetFmodSound(runtime.key, false) == nullptr) {
        state.SkipWithError("the sound did not load");
        return;
    }
    Messages::MainToAudio::PlaySoundData message{};
    message.mSoundName = runtime.key.mResourceName;
    message.mLocation = runtime.key.mLocationName;
    message.mChannelData.mWetMix = 0.5f;
    for (auto _ : state) {
        for (int i = 0; i < kStartedChannels; ++i) {
            message.mChannelId = i;
            runtime.context.PlayLegacySoundData(&message);
        }
        runtime.context.RunOneRound();
        state.PauseTiming();
        for (const auto& [id, channel] : runtime.context.GetChannels()) channel->Stop(true);
        runtime.context.RunOneRound();
        runtime.context.RunOneRound();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStartedChannels);
}
BENCHMARK(BM_LowLevelChannelStart100);

void BM_Baseline_RuntimePlaySound100(benchmark::State& state) {
    StartRuntime runtime;
    AudioRuntime::Sound* sound = runtime.context.GetSoundCache().GetFmodSound(runtime.key, false);
    AudioRuntime::System* system = runtime.context.GetLowLevelSystem();
    if (sound == nullptr || system == nullptr) {
        state.SkipWithError("the sound did not load");
        return;
    }
    std::vector<AudioRuntime::Channel*> played(kStartedChannels, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kStartedChannels; ++i) system->playSound(sound, nullptr, false, &played[i]);
        state.PauseTiming();
        for (AudioRuntime::Channel* channel : played)
            if (channel != nullptr) channel->stop();
        system->update();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kStartedChannels);
}
BENCHMARK(BM_Baseline_RuntimePlaySound100);

VH_BENCH_RATIO("BM_LegacySoundDataFrame256", "BM_Baseline_PropertyReads256", 0.5);
VH_BENCH_RATIO("BM_LowLevelChannelStart100", "BM_Baseline_RuntimePlaySound100", 0.5);

}  // namespace VH_BENCH_UNIT
