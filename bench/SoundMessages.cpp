// The sound threads' message path beside a plain byte vector: 10,000 ChangeChannelParameter messages are
// pushed, handed over (Send and Receive on one thread) and dispatched through a table of the audio
// thread's 25 ids; the baseline appends the same records to a reserved byte vector and walks it with a
// switch on the id.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "audio/MessageQueue.h"
#include "audio/SoundSystemMessages.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

namespace Msg = SoundSystemInternal::Messages;
using ChangeParameter = Msg::MainToAudio::ChangeChannelParameter;

constexpr int kSoundMessages = 10000;
constexpr uint32_t kSoundTransportBytes = 256 * 1024;

struct SoundBenchContext {
    void OnParameter(const void* payload) {
        const auto message = ReadPayload<ChangeParameter>(payload);
        sum += message.mValue + float(message.mKind);
    }
    void OnOther(const void*) { ++others; }
    float sum = 0;
    int others = 0;
};

void BM_SoundMessagesPushSendDispatch(benchmark::State& state) {
    SoundBenchContext context;
    MessageDispatcher<SoundBenchContext> dispatcher(&context);
    for (const Symbol& id : Msg::kAudioThreadMessageIds)
        dispatcher.Register(id, id == ChangeParameter::kMessageId ? &SoundBenchContext::OnParameter
                                                                  : &SoundBenchContext::OnOther);
    MessageTransport transport(kSoundTransportBytes);
    for (auto _ : state) {
        MessageQueue* queue = transport.GetThisThreadQueue();
        for (int i = 0; i < kSoundMessages; ++i) {
            const ChangeParameter message{i, 1 + i % 14, float(i) * 0.5f};
            if (!queue->Push(message)) state.SkipWithError("queue full");
        }
        transport.Send();
        ReceiveAndDispatch(transport, dispatcher);
    }
    benchmark::DoNotOptimize(context.sum);
    state.SetItemsProcessed(state.iterations() * kSoundMessages);
}
BENCHMARK(BM_SoundMessagesPushSendDispatch);

void BM_Baseline_SoundMessagesByteVector(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    bytes.reserve(kSoundTransportBytes);
    float sum = 0;
    int others = 0;
    for (auto _ : state) {
        bytes.clear();
        for (int i = 0; i < kSoundMessages; ++i) {
            const ChangeParameter message{i, 1 + i % 14, float(i) * 0.5f};
            const uint64_t id = ChangeParameter::kMessageId.mCrc64;
            const uint32_t length = sizeof message;
            const size_t at = bytes.size();
            bytes.resize(at + 12 + length);
            std::memcpy(bytes.data() + at, &id, 8);
            std::memcpy(bytes.data() + at + 8, &length, 4);
            std::memcpy(bytes.data() + at + 12, &message, length);
        }
        for (size_t at = 0; at < bytes.size();) {
            uint64_t id;
            uint32_t length;
            std::memcpy(&id, bytes.data() + at, 8);
            std::memcpy(&length, bytes.data() + at + 8, 4);
            switch (id) {
                case ChangeParameter::kMessageId.mCrc64: {
                    ChangeParameter message;
                    std::memcpy(&message, bytes.data() + at + 12, sizeof message);
                    sum += message.mValue + float(message.mKind);
                    break;
                }
                default:
                    ++others;
                    break;
            }
            at += 12 + length;
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(others);
    state.SetItemsProcessed(state.iterations() * kSoundMessages);
}
BENCHMARK(BM_Baseline_SoundMessagesByteVector);

}  // namespace

VH_BENCH_RATIO("BM_SoundMessagesPushSendDispatch", "BM_Baseline_SoundMessagesByteVector", 0.5);
