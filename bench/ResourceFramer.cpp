// The resource framer's construction over a tree of game-data folders (100 folders of 50 files, 20 of them
// with a descriptor registering one set over its folder), in a script state of its own as at start-up,
// beside listing the same 100 folders in the same run: the least any construction must do.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceFramer.h"
#include "resource/ResourceLogicalLocation.h"
#include "resource/ResourcePatchSet.h"
#include "resource/ResourceShippedLocations.h"
#include "script/LuaHeap.h"
#include "script/ResourceBootstrap.h"
#include "script/ScriptManager.h"
#include "stream/Blowfish.h"
#include "stream/DataStreamFactory.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 50;
constexpr int kDescriptors = 20;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// The temporary tree, made once for the program and removed at exit.
class Tree {
public:
    Tree() {
        Thread::Initialize();
        Memory::Initialize();
        Blowfish::Initialize();
        ScriptManager::GetLuaHeap().Initialize();
        DataStreamFactory::Initialize();
        char root[] = "/tmp/vh-bench-framer-XXXXXX";
        if (!mkdtemp(root)) return;
        mRoot = root;
        for (int f = 0; f < kFolders; ++f) {
            char folder[64];
            std::snprintf(folder, sizeof folder, "/folder%03d", f);
            const std::string path = mRoot + folder;
            mkdir(path.c_str(), 0755);
            mFolders.push_back(path);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                char file[64];
                std::snprintf(file, sizeof file, "/resource%02d.prop", i);
                std::ofstream(path + file) << "data";
            }
            if (f % (kFolders / kDescriptors) == 0) {
                char source[256];
                std::snprintf(source, sizeof source,
                              "local set = CreateResourceLocationConfiguration('Set%03d')\n"
                              "set.enableMode = 'constant'\nset.logicalDestination = '<>'\n"
                              "RegisterResourceLocationConfiguration(set)\n",
                              f);
                std::string bytes(4, '\0');
                bytes += source;
                ScriptManager::EncryptInternal(bytes.data(), static_cast<unsigned>(bytes.size()), *Blowfish::Get());
                std::ofstream(path + "/_resSet.lua", std::ios::binary) << bytes;
            }
        }
    }
    ~Tree() {
        if (!mRoot.empty()) nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    bool Ready() const { return static_cast<int>(mFolders.size()) == kFolders; }
    const std::vector<std::string>& Folders() const { return mFolders; }

private:
    std::string mRoot;
    std::vector<std::string> mFolders;
};

Tree& TheTree() {
    static Tree tree;
    return tree;
}

// Everything a construction made goes, so that every iteration starts from the same empty graph.
void ResetResourceSystem() {
    ResourceFramer::Shutdown();
    ResourceShippedLocations::Clear();
    ResourcePatchSet::Shutdown();
    ResourceFinder::Shutdown();
    ResourceLogicalLocation::Shutdown();
    ResourceDirectory::Shutdown();
    ResourceFinder::Initialize();
    ResourceFramer::Initialize();
}

void BM_ConstructFromGameDataFolders(benchmark::State& state) {
    Tree& tree = TheTree();
    if (!tree.Ready()) {
        state.SkipWithError("no temporary tree");
        return;
    }
    ResourceBootstrap::Install();
    for (auto _ : state) {
        state.PauseTiming();
        ResetResourceSystem();
        state.ResumeTiming();
        for (const std::string& folder : tree.Folders())
            ResourceFramer::QueueGameDataDirectory(String(folder.c_str()), ResourceFramer::FolderOrigin::kPlatform);
        ResourceFramer::Get()->ConstructResourceSystemFromGameDataDirectories();
    }
    if (!ResourceFramer::Get() || ResourceFramer::Get()->GetConfigurations().GetSize() != kDescriptors)
        state.SkipWithError("descriptors did not run");
    ResetResourceSystem();
    ResourceFramer::SetScriptHost(nullptr);
}
BENCHMARK(BM_ConstructFromGameDataFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ListGameDataFolders(benchmark::State& state) {
    Tree& tree = TheTree();
    if (!tree.Ready()) {
        state.SkipWithError("no temporary tree");
        return;
    }
    size_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetResourceSystem();
        state.ResumeTiming();
        for (const std::string& folder : tree.Folders()) {
            Ptr<ResourceDirectory> directory = ResourceDirectory::Create(String(folder.c_str()), false);
            Set<String> names;
            if (directory) directory->GetResourceNames(names, nullptr);
            total += names.size();
        }
    }
    if (total != static_cast<size_t>(state.iterations()) * (kFolders * kFilesPerFolder + kDescriptors))
        state.SkipWithError("listing incomplete");
    ResetResourceSystem();
}
BENCHMARK(BM_ListGameDataFolders)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_ConstructFromGameDataFolders/real_time", "BM_ListGameDataFolders/real_time", 0.25);

}  // namespace
