// The disk cache of container streams: copying the 8 MiB file that holds a container into the cache
// folder until the container reads the copy.
//  - Engine, synchronous request: BeginCache with mode 1 and one Update (the copy polls its transfers
//    every millisecond, as a blocking request does).
//  - Engine, background request: BeginCache with mode 2 and Update called back to back with a yield
//    between, as frames would at a very high rate (each call advances the copy by at most one 512 KiB
//    chunk; at real frame rates the copy is paced by the frames, by design).
//  - Baseline: the same copy with plain pread/pwrite of 512 KiB chunks into a temporary file and a
//    rename.
// Each iteration removes the cache file afterwards, so every one copies.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/String.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "stream/DataStreamCacheLocation_Posix.h"
#include "stream/DataStreamCacheManager.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/DataStreamFile_Posix.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr uint64_t kFileSize = 8u << 20;
constexpr uint32_t kChunk = 0x80000;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// A plain container file of kFileSize bytes and an empty cache folder, plus the services copies use.
struct BenchCache {
    BenchCache() {
        char folder[] = "/tmp/vh-bench-cache-XXXXXX";
        mRoot = mkdtemp(folder) ? folder : "/tmp";
        mCache = mRoot + "/cache";
        mkdir(mCache.c_str(), 0700);
        mSource = mRoot + "/pack.vhc";
        std::vector<uint8_t> bytes(kFileSize);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        const uint32_t magic = DataStreamContainer::kMagicPlain;
        const uint64_t payload = kFileSize - DataStreamContainer::kPlainHeaderSize;
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(magic >> (8 * i));
        for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<uint8_t>(payload >> (8 * i));
        FILE* file = std::fopen(mSource.c_str(), "wb");
        if (file) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(4);
        DataStreamFactory::Initialize();
        DataStreamContainer::InitializeCache();
        const std::string cache = mCache;
        DataStreamCacheManager::SetLocationFinder([cache]() -> std::unique_ptr<DataStreamCacheLocation> {
            return std::make_unique<DataStreamCacheLocation_Posix>(String(cache.c_str()));
        });
        DataStreamCacheManager::Initialize();
        Ptr<DataStream> stream = DataStreamFile_Posix::Open(String(mSource.c_str()), eResourceAccess_Read,
                                                            DataStreamFile_Posix::eCreate_MustExist);
        mContainer = stream ? DataStreamContainer::Read(stream, 0, nullptr) : nullptr;
    }
    ~BenchCache() {
        mContainer = nullptr;
        DataStreamCacheManager::Shutdown();
        DataStreamCacheManager::SetLocationFinder(nullptr);
        DataStreamContainer::ShutdownCache();
        DataStreamFactory::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    // Removes every file of the cache folder.
    void EmptyCache() const {
        nftw(mCache.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
        mkdir(mCache.c_str(), 0700);
    }
    std::string mRoot;
    std::string mCache;
    std::string mSource;
    Ptr<DataStream> mContainer;
};

BenchCache& Cache() {
    static BenchCache cache;
    return cache;
}

void CopyThroughManager(benchmark::State& state, DataStreamCacheMode mode) {
    BenchCache& cache = Cache();
    if (!cache.mContainer) {
        state.SkipWithError("no container");
        return;
    }
    DataStreamCacheManager* manager = DataStreamCache();
    for (auto _ : state) {
        DataStreamContainer::BeginCache(cache.mContainer, mode);
        // Frames back to back; a frame gives the processor up once, as a real one would do far more.
        while (DataStreamContainer::CachingInProgress(cache.mContainer)) {
            manager->Update();
            Thread::PlatformSleep(0);
        }
        DataStreamContainer::EndCache(cache.mContainer);
        if (manager->GetFailureCount() != 0) state.SkipWithError("copy failed");
        state.PauseTiming();
        cache.EmptyCache();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_DiskCacheSync(benchmark::State& state) {
    CopyThroughManager(state, eDataStreamCache_DiskSync);
}
BENCHMARK(BM_DiskCacheSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiskCacheAsync(benchmark::State& state) {
    CopyThroughManager(state, eDataStreamCache_DiskAsync);
}
BENCHMARK(BM_DiskCacheAsync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State& state) {
    BenchCache& cache = Cache();
    std::vector<char> buffer(kChunk);
    const std::string temp = cache.mCache + "/copy.temp";
    const std::string final = cache.mCache + "/copy";
    for (auto _ : state) {
        const int from = open(cache.mSource.c_str(), O_RDONLY | O_CLOEXEC);
        const int to = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        bool ok = from >= 0 && to >= 0;
        for (uint64_t at = 0; ok && at < kFileSize; at += kChunk) {
            ok = pread(from, buffer.data(), kChunk, static_cast<off_t>(at)) == kChunk &&
                 pwrite(to, buffer.data(), kChunk, static_cast<off_t>(at)) == kChunk;
        }
        if (from >= 0) close(from);
        if (to >= 0) close(to);
        if (!ok || rename(temp.c_str(), final.c_str()) != 0) state.SkipWithError("copy failed");
        state.PauseTiming();
        cache.EmptyCache();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

VH_BENCH_RATIO("BM_DiskCacheAsync/real_time", "BM_PlainCopy/real_time", 0.25);
VH_BENCH_RATIO("BM_DiskCacheSync/real_time", "BM_PlainCopy/real_time", 0.25);
