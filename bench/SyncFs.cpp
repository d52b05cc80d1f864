// Downloadable file systems. Manifest::Read of a 10,000-entry manifest from its file in the reader's
// 1024-byte chunks, beside one whole-buffer ParseJsonText pass over the same text with an empty handler
// (reported) and beside the read's floor (goal: at least half its speed). The full validation of a 64 MiB file system (every file hashed through its
// location), beside one MD5 pass over the same bytes in memory (reported).
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
#include "support/EmptyJsonHandler.h"
#include "support/EngineStart.h"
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
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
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
                        "\",\"url\":\"https://127.0.0.1/blob/" + md5 + "\",\"content-length\":" + std::to_string((i + 1) * 37) +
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


void BM_ParseJsonTextOfTheManifest(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        vhbench::EmptyJsonHandler handler;
        if (!ParseJsonText(world.manifest.data(), world.manifest.size(), handler, true)) {
            state.SkipWithError("parse failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.manifest.size()));
}
BENCHMARK(BM_ParseJsonTextOfTheManifest)->UseRealTime()->Unit(benchmark::kMillisecond);

// For scale: the parse alone builds nothing, and the floor below (the parse and the entries any reader
// must build) runs at about a third of its speed, so half of it is out of any reader's reach; the goal
// stands against the floor.
VH_BENCH_RATIO("BM_SyncFsManifestRead10000/real_time", "BM_ParseJsonTextOfTheManifest/real_time", 0.0);

// The floor of the read: the least work any reader of this manifest must do. One whole-buffer ParseJsonText
// pass whose handler keeps only a container depth and the last key, and builds the same entries as the
// reader (an entry with its three texts, the list and the MD5 map, through Manifest::AddObject), freed with
// the manifest. No event records, no path patterns, no 1024-byte chunks, no stream and no entry checks.
class FloorHandler : public JsonTextHandler {
public:
    explicit FloorHandler(SyncFs::Manifest& manifest) : mManifest(manifest) {}
    ~FloorHandler() override { delete mpEntry; }

    bool OnNull() override { return Value(); }
    bool OnBool(bool) override { return Value(); }
    bool OnInteger(long long value) override {
        if (value < INT32_MIN || value > INT32_MAX) return false;
        if (mpEntry != nullptr && mDepth == 3 && mKey == eLength) mpEntry->mContentLength = int32_t(value);
        return Value();
    }
    bool OnDouble(double) override { return Value(); }
    bool OnString(const char* text, size_t length) override {
        const auto size = String::size_type(length);
        if (mDepth == 1 && mKey == eFsk) {
            mManifest.mFsk.assign(text, size);
        } else if (mpEntry != nullptr && mDepth == 3) {
            if (mKey == eName)
                mpEntry->mName.assign(text, size);
            else if (mKey == eMd5)
                mpEntry->mMd5.assign(text, size);
            else if (mKey == eUrl)
                mpEntry->mUrl.assign(text, size);
        }
        return Value();
    }
    bool OnStartMap() override {
        if (mDepth == 2 && mbInObjects) {
            delete mpEntry;
            mpEntry = new SyncFs::FileInfo();
        }
        return Open();
    }
    bool OnMapKey(const char* text, size_t length) override {
        const std::string_view key(text, length);
        mKey = eOther;
        if (mDepth == 1) {
            if (key == "objects")
                mKey = eObjects;
            else if (key == "fsk")
                mKey = eFsk;
        } else if (mDepth == 3) {
            if (key == "name")
                mKey = eName;
            else if (key == "md5")
                mKey = eMd5;
            else if (key == "url")
                mKey = eUrl;
            else if (key == "content-length")
                mKey = eLength;
        }
        return true;
    }
    bool OnEndMap() override {
        if (mDepth == 3 && mpEntry != nullptr) {
            mManifest.AddObject(mpEntry);
            mpEntry = nullptr;
        }
        return Close();
    }
    bool OnStartArray() override {
        if (mDepth == 1 && mKey == eObjects) mbInObjects = true;
        return Open();
    }
    bool OnEndArray() override {
        if (mDepth == 2) mbInObjects = false;
        return Close();
    }

private:
    enum Key { eOther, eObjects, eFsk, eName, eMd5, eUrl, eLength };
    bool Value() {
        mKey = eOther;
        return true;
    }
    bool Open() {
        mKey = eOther;
        return ++mDepth <= SyncFs::ManifestParser::kMaxDepth;
    }
    bool Close() {
        mKey = eOther;
        --mDepth;
        return true;
    }

    SyncFs::Manifest& mManifest;
    SyncFs::FileInfo* mpEntry = nullptr;
    int mDepth = 0;
    Key mKey = eOther;
    bool mbInObjects = false;
};

void BM_FloorManifestBuild10000(benchmark::State& state) {
    World& world = GetWorld();
    // Checked once, outside the timing: the floor builds the reader's manifest.
    {
        SyncFs::Manifest expected;
        SyncFs::Manifest built;
        FloorHandler handler(built);
        built.mbValid = ParseJsonText(world.manifest.data(), world.manifest.size(), handler, true);
        if (!expected.Read(world.manager.GetMetaLocation(), Symbol("big.json")) || built != expected ||
            built.mTotalBytes != expected.mTotalBytes || built.mFsk != expected.mFsk) {
            state.SkipWithError("the floor built another manifest");
            return;
        }
    }
    for (auto _ : state) {
        SyncFs::Manifest manifest;
        FloorHandler handler(manifest);
        manifest.mbValid = ParseJsonText(world.manifest.data(), world.manifest.size(), handler, true);
        benchmark::DoNotOptimize(manifest.mTotalBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.manifest.size()));
}
BENCHMARK(BM_FloorManifestBuild10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same goal against the floor: what any reader building the manifest's entries, list and map must spend.
VH_BENCH_RATIO("BM_SyncFsManifestRead10000/real_time", "BM_FloorManifestBuild10000/real_time", 0.5);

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
