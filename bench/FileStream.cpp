// File streams and their transfer jobs.
//  - Positioned reads of 4 KiB and 64 KiB from a cached file: through a file stream's synchronous Read
//    (a blocking job of the job scheduler) and through a window of it, against plain pread on the same
//    descriptor (the baseline).
//  - Asynchronous reads of 64 KiB through handles, 16 in flight, into buffers the jobs allocate from the
//    asynchronous heap.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "stream/DataStreamFile_Posix.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint64_t kFileSize = 8u << 20;

// A file of kFileSize bytes, made once and removed at exit, plus the services transfers use.
struct BenchFile {
    BenchFile() {
        char name[] = "/tmp/vh-bench-file-XXXXXX";
        const int descriptor = mkstemp(name);
        mPath = name;
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31);
        for (uint64_t written = 0; written < kFileSize; written += block.size())
            if (write(descriptor, block.data(), block.size()) < 0) break;
        close(descriptor);
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(4);
        mStream = DataStreamFile_Posix::Open(String(mPath.c_str()), eResourceAccess_Read,
                                             DataStreamFile_Posix::eCreate_MustExist);
    }
    ~BenchFile() {
        mStream = nullptr;
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
        unlink(mPath.c_str());
    }
    std::string mPath;
    Ptr<DataStream> mStream;
};

BenchFile& File() {
    static BenchFile file;
    return file;
}

uint64_t NextPosition(uint64_t& state, uint32_t size) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return ((state >> 20) % (kFileSize - size)) & ~uint64_t{4095};
}

void BM_FileStreamRead(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    Ptr<DataStream> stream = File().mStream;
    std::vector<char> buffer(size);
    uint64_t random = 1;
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = size;
        op.mPosition = NextPosition(random, size);
        if (!stream->Read(op)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FileStreamRead)->Arg(4096)->Arg(65536)->UseRealTime();

void BM_FileStreamWindowRead(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    Ptr<DataStream> window = File().mStream->GetSubStream(4096, kFileSize - 8192);
    std::vector<char> buffer(size);
    uint64_t random = 1;
    for (auto _ : state) {
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = size;
        op.mPosition = NextPosition(random, size + 8192);
        if (!window->Read(op)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FileStreamWindowRead)->Arg(65536)->UseRealTime();

void BM_Baseline_Pread(benchmark::State& state) {
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const int descriptor = static_cast<DataStreamFile_Posix*>(File().mStream.get())->GetDescriptor();
    std::vector<char> buffer(size);
    uint64_t random = 1;
    for (auto _ : state) {
        if (pread(descriptor, buffer.data(), size, static_cast<off_t>(NextPosition(random, size))) < 0)
            state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Baseline_Pread)->Arg(4096)->Arg(65536)->UseRealTime();

void BM_FileStreamAsyncRead(benchmark::State& state) {
    constexpr uint32_t kSize = 65536;
    constexpr int kInFlight = 16;
    Ptr<DataStream> stream = File().mStream;
    uint64_t random = 1;
    for (auto _ : state) {
        JobHandleBase handles[kInFlight];
        for (JobHandleBase& handle : handles) {
            DataStreamOp op;
            op.mSize = kSize;
            op.mPosition = NextPosition(random, kSize);
            handle = stream->AsyncRead(op);
        }
        JobHandleBase all = JobHandleBase::CombineHandles(handles, kInFlight);
        if (JobScheduler::Get()->Wait(all, nullptr) != eJobResult_Success) state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kInFlight);
}
BENCHMARK(BM_FileStreamAsyncRead)->UseRealTime();

void BM_Baseline_PreadSequence(benchmark::State& state) {
    constexpr uint32_t kSize = 65536;
    constexpr int kInFlight = 16;
    const int descriptor = static_cast<DataStreamFile_Posix*>(File().mStream.get())->GetDescriptor();
    std::vector<char> buffer(kSize);
    uint64_t random = 1;
    for (auto _ : state) {
        for (int i = 0; i < kInFlight; ++i) {
            if (pread(descriptor, buffer.data(), kSize, static_cast<off_t>(NextPosition(random, kSize))) < 0)
                state.SkipWithError("pread failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize * kInFlight);
}
BENCHMARK(BM_Baseline_PreadSequence)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_FileStreamRead/65536/real_time", "BM_Baseline_Pread/65536/real_time", 0.8);
VH_BENCH_RATIO("BM_FileStreamWindowRead/65536/real_time", "BM_Baseline_Pread/65536/real_time", 0.8);
VH_BENCH_RATIO("BM_FileStreamRead/4096/real_time", "BM_Baseline_Pread/4096/real_time", 0.3);
// Stream reads run one at a time in the process, each handed to a worker: the hand-off is the cost.
VH_BENCH_RATIO("BM_FileStreamAsyncRead/real_time", "BM_Baseline_PreadSequence/real_time", 0.35);
