// Cloud synchronization. CalculateHash of a 16 MiB file through its folder location, beside one MD5 of the
// same bytes in memory (goal: at least half its speed). The manifest of a location of 1,000 file records
// (reported).
#include <benchmark/benchmark.h>
#include <ftw.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/MD5.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "net/CloudLocation.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr size_t kHashBytes = 16u << 20;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

// A folder registered as "<CloudBench>/" holding one 16 MiB file, and the services its reads use.
struct World {
    World() {
        Thread::IsMainThread();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        char path[] = "/tmp/vh-bench-cloud-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        root = path;
        bytes.resize(kHashBytes);
        for (size_t i = 0; i < kHashBytes; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 13);
        FILE* file = std::fopen((root + "/save.bin").c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
        std::fclose(file);
        folder =
            ResourceLocationFactory::CreateDirectory(Symbol("<CloudBench>/"), String(root.c_str()), false);
        if (!folder) std::abort();
    }
    ~World() { nftw(root.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS); }
    std::string root;
    std::vector<char> bytes;
    Ptr<ResourceConcreteLocation> folder;
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_CalculateHash16MiB(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        const String hash = NetworkCloudSyncFileManager::CalculateHash(String("save.bin"), world.folder);
        if (hash.size() != 32) {
            state.SkipWithError("hash failed");
            break;
        }
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHashBytes));
}
BENCHMARK(BM_CalculateHash16MiB)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Md5InMemory16MiB(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        VHMD5_CTX context;
        VHMD5_Init(&context);
        VHMD5_Update(&context, world.bytes.data(), static_cast<uint32_t>(world.bytes.size()));
        uint8_t digest[16];
        VHMD5_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kHashBytes));
}
BENCHMARK(BM_Md5InMemory16MiB)->Iterations(8)->UseRealTime()->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_CalculateHash16MiB/iterations:8/real_time", "BM_Md5InMemory16MiB/iterations:8/real_time",
               0.5);

void BM_ManifestOf1000Files(benchmark::State& state) {
    CloudLocation location(String("slot"));
    location.mType = CloudLocation::eCloudType_UserDataSync;
    for (int i = 0; i < 1000; ++i) {
        NetworkCloudSyncFileManager::CloudFileInfo info;
        info.mFileName = String(("save" + std::to_string(i) + ".sav").c_str());
        info.mHash = String(std::string(32, 'a').c_str());
        info.mPrevHash = info.mHash;
        info.mServerHash = info.mHash;
        info.mSize = 1000 + i;
        info.mState = NetworkCloudSyncFileManager::eCloudFileState_Unchanged;
        info.mAction = NetworkCloudSyncFileManager::eCloudFileAction_NoAction;
        location.mFiles[info.mFileName] = info;
    }
    for (auto _ : state) {
        String manifest;
        location.GenerateManifestFromLocal(manifest);
        benchmark::DoNotOptimize(manifest);
    }
}
BENCHMARK(BM_ManifestOf1000Files)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace VH_BENCH_UNIT
