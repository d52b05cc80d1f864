// Voice data decoding: VoiceData::GetPCMData over 60 s of narrowband speech-like packets beside the codec
// decoding the same packets in a plain loop (goal: at least 0.9x its speed). The reverb blend and the
// conversion to the runtime's record, as a legacy reverb update runs them each round, beside copying the
// record (ratio reported, no goal).
#include <benchmark/benchmark.h>
#include <speex/speex.h>

#include <cmath>
#include <string>
#include <vector>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "sound/SoundReverbDefinition.h"
#include "sound/VoiceData.h"
#include "stream/MetaStream.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kPackets = 60 * 50;  // 20 ms frames

struct Speech {
    std::vector<std::string> mPackets;
    VoiceData mVoice;
};

// A gliding voiced tone with syllable envelopes and a little noise, encoded at quality 8, and the voice data
// read back from its stored form.
Speech& Source() {
    static Speech speech = [] {
        vhbench::StartHeapsAndStoredForms();
        Speech s;
        void* encoder = speex_encoder_init(&speex_nb_mode);
        int quality = 8;
        speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
        SpeexBits bits;
        speex_bits_init(&bits);
        spx_int16_t frame[160];
        unsigned noise = 1;
        for (int p = 0; p < kPackets; ++p) {
            for (int i = 0; i < 160; ++i) {
                const double t = (p * 160 + i) / 8000.0;
                const double envelope = std::fabs(std::sin(2 * M_PI * 2.5 * t));
                noise = noise * 1103515245u + 12345u;
                const double n = ((noise >> 16) & 0x7fff) / 32768.0 - 0.5;
                frame[i] = static_cast<spx_int16_t>(
                    9000 * envelope * (std::sin(2 * M_PI * (140 + 40 * std::sin(1.3 * t)) * t) + 0.3 * n));
            }
            speex_bits_reset(&bits);
            speex_encode_int(encoder, frame, &bits);
            char out[200];
            s.mPackets.emplace_back(out, speex_bits_write(&bits, out, sizeof out));
        }
        speex_bits_destroy(&bits);
        speex_encoder_destroy(encoder);

        VoiceData header;
        header.mPacketSamples = 160;
        header.mSampleRate = 8000;
        std::string tail;
        for (const std::string& packet : s.mPackets) {
            header.mPacketPositions.Push_Back(static_cast<int>(tail.size()));
            tail += packet;
        }
        header.mAllPacketsSize = static_cast<int32_t>(tail.size());
        MetaStream out;
        out.AttachToTempStream(ResourceAddress(), MetaStreamParams());
        PerformMetaOperation(&header, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        out.WriteData(tail.data(), static_cast<unsigned>(tail.size()));
        MetaStream in;
        in.Attach(out.CloseAndDetachStream(), eMetaStream_Read, MetaStreamParams());
        PerformMetaOperation(&s.mVoice, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
        return s;
    }();
    return speech;
}

void BM_VoiceDataGetPCMData(benchmark::State& state) {
    Speech& s = Source();
    std::vector<spx_int16_t> pcm(kPackets * 160);
    for (auto _ : state) {
        if (!s.mVoice.GetPCMData(pcm.data(), static_cast<int>(pcm.size() * 2)))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_VoiceDataGetPCMData)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineSpeexDecodeLoop(benchmark::State& state) {
    Speech& s = Source();
    std::vector<spx_int16_t> pcm(kPackets * 160);
    for (auto _ : state) {
        void* decoder = speex_decoder_init(&speex_nb_mode);
        int on = 1;
        speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
        SpeexBits bits;
        speex_bits_init(&bits);
        for (int p = 0; p < kPackets; ++p) {
            speex_bits_read_from(&bits, s.mPackets[p].data(), static_cast<int>(s.mPackets[p].size()));
            speex_decode_int(decoder, &bits, pcm.data() + p * 160);
        }
        speex_bits_destroy(&bits);
        speex_decoder_destroy(decoder);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}
BENCHMARK(BM_BaselineSpeexDecodeLoop)->UseRealTime()->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_VoiceDataGetPCMData/real_time", "BM_BaselineSpeexDecodeLoop/real_time", 0.9);

// One round of a legacy reverb update: blend the current definition towards the target and convert it.
void BM_ReverbLerpAndConvert(benchmark::State& state) {
    const SoundReverbDefinition from(1), to(9);
    float t = 0.0f;
    for (auto _ : state) {
        t = t >= 1.0f ? 0.0f : t + 0.01f;
        benchmark::DoNotOptimize(t);
        SoundReverbProperties p = SoundReverbDefinition::Lerp(from, to, t).GetRuntimeProperties();
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ReverbLerpAndConvert)->UseRealTime();

void BM_BaselineReverbRecordCopy(benchmark::State& state) {
    const SoundReverbProperties source = SoundReverbDefinition(9).GetRuntimeProperties();
    for (auto _ : state) {
        SoundReverbProperties p = source;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BaselineReverbRecordCopy)->UseRealTime();

// Reported only: the blend and conversion cost against a copy of the finished record.
VH_BENCH_RATIO("BM_ReverbLerpAndConvert/real_time", "BM_BaselineReverbRecordCopy/real_time", 0.0);

}  // namespace
