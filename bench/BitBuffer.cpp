// Speed of reading compressed animation samples: four fields of one sample in one block read, beside a
// reader that takes the same fields one bit at a time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "animation/BitBuffer.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// The four component widths of a rotation sample, as a block header would give them.
constexpr uint8_t kWidths[4] = {11, 9, 13, 7};
constexpr uint32_t kSampleBits = 11 + 9 + 13 + 7;
constexpr uint32_t kSamples = 4096;

struct Stream {
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
};

const Stream& SampleStream() {
    static const Stream stream = [] {
        Stream s;
        s.bits = kSamples * kSampleBits;
        s.bytes.assign((s.bits + 31) / 32 * 4, 0);
        uint32_t seed = 12345;
        uint32_t bit = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            for (uint8_t w : kWidths) {
                seed = seed * 1664525u + 1013904223u;
                BitBufferWriteOffset(s.bytes.data(), seed >> (32 - w), bit, w);
                bit += w;
            }
        }
        return s;
    }();
    return stream;
}

void BM_ReadBitBlocksOffsetFourFields(benchmark::State& state) {
    const Stream& s = SampleStream();
    BitBuffer buffer;
    buffer.SetBuffer(const_cast<uint8_t*>(s.bytes.data()), static_cast<uint32_t>(s.bytes.size()));
    uint32_t out[4];
    uint32_t bit = 0;
    for (auto _ : state) {
        if (bit + kSampleBits > s.bits) bit = 0;
        bit = buffer.ReadBitBlocksOffset(bit, out, kWidths, 4);
        benchmark::DoNotOptimize(out);
    }
    if (buffer.HasError()) state.SkipWithError("read past the end");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadBitBlocksOffsetFourFields);

// Baseline: the same four fields assembled bit by bit, with the same check against the stream's end.
void BM_BitAtATimeFourFields(benchmark::State& state) {
    const Stream& s = SampleStream();
    const uint8_t* bytes = s.bytes.data();
    uint32_t out[4];
    uint32_t bit = 0;
    bool error = false;
    for (auto _ : state) {
        if (bit + kSampleBits > s.bits) bit = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t w = kWidths[k];
            if (bit + w > s.bits) {
                error = true;
                out[k] = 0;
                continue;
            }
            uint32_t v = 0;
            for (uint32_t i = 0; i < w; ++i, ++bit) v |= uint32_t{(bytes[bit >> 3] >> (bit & 7)) & 1u} << i;
            out[k] = v;
        }
        benchmark::DoNotOptimize(out);
    }
    if (error) state.SkipWithError("read past the end");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BitAtATimeFourFields);

}  // namespace

VH_BENCH_RATIO("BM_ReadBitBlocksOffsetFourFields", "BM_BitAtATimeFourFields", 8.0);
