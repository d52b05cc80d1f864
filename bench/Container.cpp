// Sequential reads of a container of 128 pages of 64 KiB of game data (8 MiB of scene, script, dialog and
// mesh pages) held in memory:
// one Read of the whole payload per iteration through the container stream, on a job scheduler of one
// group (one inflate at a time) and of one group per processor, for a compressed ('VHCZ') and an
// enciphered ('VHCE') container. The baseline inflates the same stored pages one after the other with
// zlib's raw inflate (its stream reset between pages, not rebuilt) in the same run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "support/GameData.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint32_t kPageSize = 0x10000;
constexpr uint32_t kPageCount = 128;
constexpr uint64_t kPayloadSize = uint64_t{kPageSize} * kPageCount;

// The engine services, the payload and its two containers as bytes.
struct Fixture {
    Fixture() {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        EventPool::Initialize();
        DataStreamFactory::Initialize();
        Blowfish::Initialize();
        DataStreamContainer::InitializeCache();
        mPayload = GameData::MixedPages(kPageSize, kPageCount);
        mCompressed = Write(false);
        mEnciphered = Write(true);
    }
    ~Fixture() {
        DataStreamContainer::ShutdownCache();
        Blowfish::Shutdown();
        DataStreamFactory::Shutdown();
        EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }

    std::vector<uint8_t> Write(bool encrypt) {
        Ptr<DataStream> dest = DataStreamFactory::CreateMemoryStream(Symbol("container"), nullptr);
        DataStreamContainerParams params;
        params.mpDestStream = dest;
        params.mpSrcStream = DataStreamFactory::CreateMemoryStream(Symbol("payload"), mPayload.data(), mPayload.size());
        params.mPageSize = kPageSize;
        params.mbCompress = true;
        params.mbEncrypt = encrypt;
        std::vector<uint8_t> bytes(DataStreamContainer::Create(params));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        dest->Read(op);
        return bytes;
    }

    std::vector<uint8_t> mPayload;
    std::vector<uint8_t> mCompressed;
    std::vector<uint8_t> mEnciphered;
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

uint64_t LoadU64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, 8);
    return value;
}

// Argument 0: 0 compressed, 1 enciphered; argument 1: scheduler groups (0: one per processor). The stored
// bytes of up to 16 pages are one read job (queue 0, one at a time in the process); each page then gets,
// for 'VHCE', a decipher job and an inflate job (one per group) straight into the destination.
void BM_ContainerRead(benchmark::State& state) {
    Fixture& data = Data();
    std::vector<uint8_t>& file = state.range(0) == 0 ? data.mCompressed : data.mEnciphered;
    JobScheduler::Initialize(static_cast<uint32_t>(state.range(1)));
    {
        Ptr<DataStream> container = DataStreamContainer::Read(
            DataStreamFactory::CreateMemoryStream(Symbol("file"), file.data(), file.size()), 0, nullptr);
        std::vector<uint8_t> out(kPayloadSize);
        for (auto _ : state) {
            DataStreamOp op;
            op.mpBuffer = out.data();
            op.mSize = static_cast<uint32_t>(kPayloadSize);
            if (!container || !container->Read(op) || op.mProcessedBytes != kPayloadSize) {
                state.SkipWithError("container read failed");
                break;
            }
            benchmark::DoNotOptimize(out.data());
        }
        if (container && std::memcmp(out.data(), data.mPayload.data(), kPayloadSize) != 0)
            state.SkipWithError("container read back other bytes");
    }
    JobScheduler::Shutdown();
    state.counters["groups"] = state.range(1) ? double(state.range(1)) : double(std::thread::hardware_concurrency());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(BM_ContainerRead)->Args({0, 1})->Args({0, 2})->Args({0, 4})->Args({0, 0})->Args({1, 1})->Args({1, 0})->UseRealTime();

void BM_ZlibRawInflatePages(benchmark::State& state) {
    const std::vector<uint8_t>& file = Data().mCompressed;
    std::vector<uint8_t> out(kPayloadSize);
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        state.SkipWithError("inflateInit2 failed");
        return;
    }
    for (auto _ : state) {
        for (uint32_t page = 0; page < kPageCount; ++page) {
            const uint64_t first = LoadU64(file.data() + 12 + 8 * page);
            const uint64_t end = LoadU64(file.data() + 12 + 8 * (page + 1));
            inflateReset(&stream);
            stream.next_in = const_cast<Bytef*>(file.data() + first);
            stream.avail_in = static_cast<uInt>(end - first);
            stream.next_out = out.data() + uint64_t{page} * kPageSize;
            stream.avail_out = kPageSize;
            if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
                state.SkipWithError("inflate failed");
                break;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&stream);
    if (std::memcmp(out.data(), Data().mPayload.data(), kPayloadSize) != 0) state.SkipWithError("zlib read other bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayloadSize));
}
BENCHMARK(BM_ZlibRawInflatePages)->UseRealTime();

VH_BENCH_RATIO("BM_ContainerRead/0/1/real_time", "BM_ZlibRawInflatePages/real_time", 1.8);
VH_BENCH_RATIO("BM_ContainerRead/0/0/real_time", "BM_ZlibRawInflatePages/real_time", 6.0);

}  // namespace
