// Downloadable file systems. Manifest::Read of a 10,000-entry manifest from its file in the reader's
// 1024-byte chunks, beside one whole-buffer ParseJsonText pass over the same text with an empty handler
// (goal: at least half its speed). The full validation of a 64 MiB file system (every file hashed through its
// location), beside one MD5 pass over the same bytes in memory (reported).
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "eventlog/syncfs/SyncFsManager.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/MD5.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStream.h"
#include "stream/JsonText.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kEntries = 10000;
constexpr size_t kFileSystemBytes = 64u << 20;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

void Put(const Ptr<ResourceConcreteLocation>& location, const char* name, const std::string& bytes) {
    Ptr<DataStream> out = location->Create(String(name), eResourceAccess_Write);
    DataStreamOp op;
    op.mpBuffer = const_cast<char*>(bytes.data());
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!out || !out->Write(op) || op.mProcessedBytes != bytes.size()) std::abort();
}

std::string Md5Text(const std::string& bytes) {
    VHMD5_CTX context;
    VHMD5_Init(&context);
    VHMD5_Update(&context, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint8_t digest[VHMD5_DIGEST_SIZE];
    VHMD5_Final(digest, &context);
    return String::BinToString(digest, VHMD5_DIGEST_SIZE).c_str();
}

// A manager over a scratch folder: the meta folder holds the big manifest and the manifest of "pack", whose
// folder holds one 64 MiB file.
struct World {
    World() {
        Thread::IsMainThread();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        char path[] = "/tmp/vh-bench-syncfs-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        root = path;
        manager.InitializeAt(String((root + "/").c_str()));
        manifest = "{\"fsk\":\"bench\",\"objects\":[";
        for (int i = 0; i < kEntries; ++i) {
            // MD5 texts look random: four mixed words.
            char md5[33];
            const uint32_t a = uint32_t(i) * 2654435761u, b = a ^ 0x9e3779b9u, c = b * 2246822519u, d = c ^ (c >> 13);
            std::snprintf(md5, sizeof(md5), "%08x%08x%08x%08x", a, b, c, d);
            if (i != 0) manifest += ",";
            manifest += "{\"name\":\"file" + std::to_string(i) + ".dat\",\"md5\":\"" + md5 +
                        "\",\"url\":\"https://127.0.0.1/blob/" + md5 + "\",\"content-length\":" + std::to_string(i * 37) +
                        "}";
        }
        manifest += "]}";
        Put(manager.GetMetaLocation(), "big.json", manifest);

        content.assign(kFileSystemBytes, 'v');
        for (size_t i = 0; i < content.size(); i += 4096) content[i] = char('a' + i / 4096 % 26);
        const std::string md5 = Md5Text(content);
        Put(manager.GetMetaLocation(), "pack.json",
            "{\"objects\":[{\"name\":\"data.bin\",\"md5\":\"" + md5 + "\",\"url\":\"https://127.0.0.1/b\",\"content-length\":" +
                std::to_string(content.size()) + "}]}");
        SyncFs::FileSystem* pack = manager.GetOrCreateFileSystem(String("pack"));
        if (pack == nullptr) std::abort();
        Put(pack->GetLocation(), "data.bin", content);
        directory = ResourceDirectory::Create(String((root + "/Data/pack/").c_str()), false);
    }
    ~World() {
        manager.Deinitialize();
        nftw(root.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
    }
    std::string root;
    SyncFs::Manager manager;
    std::string manifest;
    std::string content;
    Ptr<ResourceDirectory> directory;
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_SyncFsManifestRead10000(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        SyncFs::Manifest manifest;
        if (!manifest.Read(world.manager.GetMetaLocation(), Symbol("big.json")) ||
            manifest.mObjects.size() != size_t(kEntries)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(manifest.mTotalBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.manifest.size()));
}
BENCHMARK(BM_SyncFsManifestRead10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// Takes every event and does nothing with it.
class EmptyHandler : public JsonTextHandler {
public:
    bool OnNull() override { return true; }
    bool OnBool(bool) override { return true; }
    bool OnInteger(long long) override { return true; }
    bool OnDouble(double) override { return true; }
    bool OnString(const char*, size_t) override { return true; }
    bool OnStartMap() override { return true; }
    bool OnMapKey(const char*, size_t) override { return true; }
    bool OnEndMap() override { return true; }
    bool OnStartArray() override { return true; }
    bool OnEndArray() override { return true; }
};

void BM_ParseJsonTextOfTheManifest(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        EmptyHandler handler;
        if (!ParseJsonText(world.manifest.data(), world.manifest.size(), handler, true)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.manifest.size()));
}
BENCHMARK(BM_ParseJsonTextOfTheManifest)->UseRealTime()->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_SyncFsManifestRead10000/real_time", "BM_ParseJsonTextOfTheManifest/real_time", 0.5);

void BM_SyncFsFullValidation64MiB(benchmark::State& state) {
    World& world = GetWorld();
    SyncFs::FileSystem* pack = world.manager.FindFileSystem(String("pack"));
    for (auto _ : state) {
        // Hashes are computed once per file system object: a fresh one each time.
        SyncFs::FileSystem fileSystem(world.directory, pack->GetLocation(), String("pack"), world.manager);
        if (!fileSystem.Validate()) {
            state.SkipWithError("not valid");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSystemBytes));
}
BENCHMARK(BM_SyncFsFullValidation64MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Md5Of64MiB(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) benchmark::DoNotOptimize(Md5Text(world.content));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSystemBytes));
}
BENCHMARK(BM_Md5Of64MiB)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace VH_BENCH_UNIT
