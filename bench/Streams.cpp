// Memory-stream transfers and stream checksums, each beside a baseline in the same run: page-sized
// writes and reads of a paged memory stream beside memcpy of the same bytes between plain buffers, and
// the CRC-64 of a stream range beside the plain CRC-64 of the same bytes in one buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/memory/VHAllocator.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/Symbol.h"
#include "resource/address/ResourceAddress.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamUtil.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint32_t kPage = 0x10000;
constexpr uint32_t kTotal = 4u << 20;

const std::vector<uint8_t>& Bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> v(kTotal);
        std::mt19937 rng(7);
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return bytes;
}

VHAllocator* PageAllocator() {
    static VHAllocator_Default allocator;
    return &allocator;
}

// A memory stream of kTotal bytes in kPage pages.
Ptr<DataStream> FilledStream() {
    Ptr<DataStream> stream =
        DataStreamFactory::CreateMemoryStream(ResourceAddress(Symbol("bench"), ResourceAddress::kMemory), kPage,
                                              PageAllocator());
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(Bytes().data());
    op.mSize = kTotal;
    stream->Write(op);
    return stream;
}

// The checksums read through the calling thread's temporary buffer, as engine threads have one.
void EnsureTempBuffer() {
    if (!Memory::ExistTempBuffer()) Memory::InitializeTempBuffer(Memory::kMainThreadTempBufferSize);
}

void BM_MemoryStreamWritePages(benchmark::State& state) {
    Ptr<DataStream> stream = FilledStream();  // pages exist: the row measures the transfer
    const uint8_t* source = Bytes().data();
    for (auto _ : state) {
        for (uint32_t at = 0; at < kTotal; at += kPage) {
            DataStreamOp op;
            op.mpBuffer = const_cast<uint8_t*>(source + at);
            op.mSize = kPage;
            op.mPosition = at;
            stream->Write(op);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemoryStreamWritePages);

void BM_MemoryStreamWriteNewStream(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FilledStream());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemoryStreamWriteNewStream);

void BM_MemoryStreamReadPages(benchmark::State& state) {
    Ptr<DataStream> stream = FilledStream();
    std::vector<uint8_t> out(kTotal);
    for (auto _ : state) {
        for (uint32_t at = 0; at < kTotal; at += kPage) {
            DataStreamOp op;
            op.mpBuffer = out.data() + at;
            op.mSize = kPage;
            op.mPosition = at;
            stream->Read(op);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_MemoryStreamReadPages);

// memcpy of the same bytes in the same pieces between two plain buffers.
void BM_BaselineMemcpyPages(benchmark::State& state) {
    std::vector<uint8_t> out(kTotal);
    const uint8_t* source = Bytes().data();
    for (auto _ : state) {
        for (uint32_t at = 0; at < kTotal; at += kPage) std::memcpy(out.data() + at, source + at, kPage);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_BaselineMemcpyPages);

void BM_StreamCRC64(benchmark::State& state) {
    EnsureTempBuffer();
    Ptr<DataStream> stream = FilledStream();
    for (auto _ : state) benchmark::DoNotOptimize(DataStreamUtil::ComputeCRC64(stream, 0, 0, 0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_StreamCRC64);

void BM_BaselineCRC64(benchmark::State& state) {
    const uint8_t* bytes = Bytes().data();
    for (auto _ : state) benchmark::DoNotOptimize(CRC64(0, bytes, kTotal));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_BaselineCRC64);

}  // namespace

VH_BENCH_RATIO("BM_MemoryStreamReadPages", "BM_BaselineMemcpyPages", 0.5);
VH_BENCH_RATIO("BM_MemoryStreamWritePages", "BM_BaselineMemcpyPages", 0.5);
VH_BENCH_RATIO("BM_StreamCRC64", "BM_BaselineCRC64", 0.9);
