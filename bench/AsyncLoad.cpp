// The background loader over 1,000 small resources, beside loading them one by one on the main thread
// in the same run: from one folder location (a file each), and from one archive location holding the
// same resources, in a plain and in a compressed container (written in the setup). Throughput: request
// all 1,000 (one batch) and wait for the batch, against 1,000 synchronous loads from the same location.
// Beside the batch, its floor: the same 1,000 loads through the hand-off of each read to a worker and of the
// worker's reads to stream jobs, with nothing of the loader's own keeping.
// Latency: one resource requested in the background and waited for at once, against one synchronous load
// and against its floor (the same read handed to a worker and waited for).
// Every iteration starts from unloaded records.
#include <benchmark/benchmark.h>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/AsyncLoadManager.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceConcreteLocation_Archive.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamContainer.h"
#include "stream/DataStreamFactory.h"
#include "stream/VHArchiveWriter.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct BenchItem {
    static constexpr auto kMetaTypeName = MetaName{"BenchAsyncItem"};
    int32_t mValue = 0;
    int32_t mA = 1;
    int32_t mB = 2;
    int32_t mC = 3;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BenchItem>(d, {.mpExtension = "benchitem"}, META_MEMBER(BenchItem, mValue, 0),
                                META_MEMBER(BenchItem, mA, 0), META_MEMBER(BenchItem, mB, 0),
                                META_MEMBER(BenchItem, mC, 0));
    }
};

const MetaClassDescription* ItemType() {
    return MetaClassDescription_Typed<BenchItem>::GetMetaClassDescription();
}

constexpr int kResources = 1000;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// The folder with 1,000 resources, the handle cache, the scheduler and the loader, made once.
struct World {
    World() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
        ResourceFinder::Initialize();
        MainThreadActions::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        char path[] = "/tmp/vh-bench-asyncload-XXXXXX";
        if (mkdtemp(path) == nullptr) std::abort();
        root = path;
        folder = ResourceLocationFactory::CreateDirectory(Symbol("<BenchAsyncLoad>/"), String(root.c_str()), false);
        if (!folder) std::abort();
        ResourceFinder::GetMasterLocator()->AddSet(Symbol("data"), 0, Ptr<ResourceLogicalLocation>(folder.get()));
        for (int i = 0; i < kResources; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "item%d.benchitem", i);
            names.push_back(ResourceAddress(Symbol(name)));
            if (!folder->Create(String(name), eResourceAccess_Write)) std::abort();
            BenchItem item;
            item.mValue = i;
            Meta::SaveInfo save;
            save.mResourceName = Symbol(name);
            save.mpLocation = folder;
            if (PerformMetaOperation(&item, ItemType(), nullptr, eMetaOpSave, &Meta::MetaOperation_Save, &save) !=
                eMetaOpResultSuccess)
                std::abort();
            handles.push_back(HandleObjectInfoCache::smSingleton->RetrieveObject(names.back(), ItemType()));
        }
        Memory::Initialize();  // the archive writer builds the payload in memory
        DataStreamFactory::Initialize();
        DataStreamContainer::InitializeCache();
        MakeArchive(plain, "p", VHArchiveWriter::eContainer_Plain);
        MakeArchive(packed, "z", VHArchiveWriter::eContainer_Compressed);
        EventPool::Initialize();
        JobScheduler::Initialize(0);
        AsyncLoadManager::Create();
    }
    // The same resources under names with `prefix`, in one archive file of the folder, opened as an
    // archive location after the folder in the search order.
    struct Archive {
        Ptr<ResourceConcreteLocation> location;
        std::vector<ResourceAddress> names;
        std::vector<HandleBase> handles;
    };
    void MakeArchive(Archive& archive, const char* prefix, VHArchiveWriter::ContainerKind kind) {
        VHArchiveWriter writer;
        for (int i = 0; i < kResources; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "%sitem%d.benchitem", prefix, i);
            Ptr<DataStream> bytes = folder->Open(names[i].GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
            if (!writer.AddResource(String(name), bytes)) Fail("archive: adding a resource");
            archive.names.push_back(ResourceAddress(Symbol(name)));
        }
        const std::string file = std::string(prefix) + "items.vha";
        Ptr<DataStream> out = folder->Create(String(file.c_str()), eResourceAccess_Write);
        if (!out || writer.Write(out, kind) == 0) Fail("archive: writing");
        out = nullptr;
        Ptr<DataStream> in = folder->Open(Symbol(file.c_str()), eResourceAccess_Read, eResourceOpen_Existing);
        const std::string locationName = "<BenchAsyncLoad-" + file + ">";
        archive.location = ResourceLocationFactory::CreateVHArchive(Symbol(locationName.c_str()), in, eDataStreamCache_None);
        if (!archive.location) Fail("archive: opening the location");
        ResourceFinder::GetMasterLocator()->AddSet(Symbol(file.c_str()), 1,
                                                   Ptr<ResourceLogicalLocation>(archive.location.get()));
        for (const ResourceAddress& address : archive.names)
            archive.handles.push_back(HandleObjectInfoCache::smSingleton->RetrieveObject(address, ItemType()));
    }
    ~World() {
        AsyncLoadManager::Destroy();
        MainThreadActions::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static void Unload(HandleObjectInfo* info) {
        info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
        info->Unload();
        if (Loaded(info)) Fail("a resource stayed loaded");
    }
    static void UnloadAll(std::vector<HandleBase>& all) {
        for (HandleBase& handle : all) Unload(handle.GetHandleObjectInfo());
    }
    void UnloadAll() { UnloadAll(handles); }
    static bool Loaded(HandleObjectInfo* info) { return info->HasFlags(HandleObjectInfo::eLoaded); }

    std::string root;
    Ptr<ResourceConcreteLocation> folder;
    std::vector<ResourceAddress> names;
    std::vector<HandleBase> handles;
    Archive plain;
    Archive packed;
};

World& GetWorld() {
    static World world;
    return world;
}

void BM_BackgroundLoad1000(benchmark::State& state) {
    World& world = GetWorld();
    AsyncLoadManager& loader = *AsyncLoadManager::smSingleton;
    for (auto _ : state) {
        state.PauseTiming();
        world.UnloadAll();
        state.ResumeTiming();
        AsyncLoadManager::Batch batch;
        batch.mHandles.reserve(kResources);
        for (const ResourceAddress& name : world.names)
            loader.LoadAsync(batch, name, ItemType(), 1, 0.0f, -1.0f, 0, true);
        loader.Wait(batch);
    }
    if (!World::Loaded(world.handles.back().GetHandleObjectInfo())) state.SkipWithError("not loaded");
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_BackgroundLoad1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncLoad1000(benchmark::State& state) {
    World& world = GetWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.UnloadAll();
        state.ResumeTiming();
        for (HandleBase& handle : world.handles) handle.GetHandleObjectInfo()->Load(Ptr<Blowfish>());
    }
    if (!World::Loaded(world.handles.back().GetHandleObjectInfo())) state.SkipWithError("not loaded");
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_SyncLoad1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under the background row: the same 1,000 loads through the design's hand-over at its least
// cost. Each resource is opened on the requesting thread and read on a worker by a processing job keyed by
// its position, as the loader's are, through a meta stream whose reads go to the scheduler as the loader's
// do (the stream's read job thread); the main thread waits for all of them. Nothing of the loader's own
// keeping is done: no request records, no handle records, no ready list, no main phase, no install.
struct FloorRead {
    Ptr<DataStream> file;
    BenchItem item;
    bool read = false;
};

void FloorReadJob(void* data, JobThread* thread) {
    auto* floor = static_cast<FloorRead*>(data);
    MetaStream stream;
    stream.mReadPriority = 1;
    stream.mpReadJobThread = thread;
    floor->read = stream.Attach(floor->file, eMetaStream_Read, MetaStreamParams()) &&
                  PerformMetaOperation(&floor->item, ItemType(), nullptr, eMetaOpSerializeAsync,
                                       &Meta::MetaOperation_SerializeAsync, &stream) == eMetaOpResultSuccess;
    floor->file = nullptr;
}

void BM_FloorHandOverLoad1000(benchmark::State& state) {
    World& world = GetWorld();
    JobScheduler& scheduler = *JobScheduler::Get();
    std::vector<FloorRead> reads(kResources);
    std::vector<JobHandleBase> jobs;
    jobs.reserve(kResources);
    for (auto _ : state) {
        jobs.clear();
        for (int i = 0; i < kResources; ++i) {
            FloorRead& read = reads[i];
            read.read = false;
            read.file = world.folder->Open(world.names[i].GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
            DataStreamInfo info;
            if (read.file) read.file->GetInfo(info, eDataStreamInfo_SourceOffset);
            jobs.push_back(scheduler.AsyncExecute(&FloorReadJob, &read, JobScheduler::eJobType_Processing,
                                                  JobPriorityKey{1, 0.0f, info.mSourceOffset}, 1));
        }
        scheduler.Wait(JobScheduler::CombineHandles(jobs.data(), jobs.size()), nullptr);
    }
    for (int i = 0; i < kResources; ++i)
        if (!reads[i].read || reads[i].item.mValue != i) {
            state.SkipWithError("not read");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_FloorHandOverLoad1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BackgroundLoadOne(benchmark::State& state) {
    World& world = GetWorld();
    AsyncLoadManager& loader = *AsyncLoadManager::smSingleton;
    HandleObjectInfo* info = world.handles[kResources / 2].GetHandleObjectInfo();
    for (auto _ : state) {
        state.PauseTiming();
        World::Unload(info);
        state.ResumeTiming();
        loader.LoadAsync(info, 1, 0.0f, -1.0f, 0);
        loader.Wait(info);
    }
    if (!World::Loaded(info)) state.SkipWithError("not loaded");
}
BENCHMARK(BM_BackgroundLoadOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor under the one background load: the same resource opened on the main thread, read on a worker by
// one processing job through a meta stream whose reads go to the scheduler (as the floor of the batch), and
// waited for at once. The hand-off both ways, without the loader's keeping.
void BM_FloorHandOverLoadOne(benchmark::State& state) {
    World& world = GetWorld();
    JobScheduler& scheduler = *JobScheduler::Get();
    const int at = kResources / 2;
    FloorRead read;
    for (auto _ : state) {
        read.read = false;
        read.file = world.folder->Open(world.names[at].GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
        DataStreamInfo info;
        if (read.file) read.file->GetInfo(info, eDataStreamInfo_SourceOffset);
        JobHandleBase job = scheduler.AsyncExecute(&FloorReadJob, &read, JobScheduler::eJobType_Processing,
                                                   JobPriorityKey{1, 0.0f, info.mSourceOffset}, 1);
        scheduler.Wait(job, nullptr);
    }
    if (!read.read || read.item.mValue != at) state.SkipWithError("not read");
}
BENCHMARK(BM_FloorHandOverLoadOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SyncLoadOne(benchmark::State& state) {
    World& world = GetWorld();
    HandleObjectInfo* info = world.handles[kResources / 2].GetHandleObjectInfo();
    for (auto _ : state) {
        state.PauseTiming();
        World::Unload(info);
        state.ResumeTiming();
        info->Load(Ptr<Blowfish>());
    }
    if (!World::Loaded(info)) state.SkipWithError("not loaded");
}
BENCHMARK(BM_SyncLoadOne)->Unit(benchmark::kMicrosecond)->UseRealTime();

World::Archive& ArchiveOf(World& world, int64_t compressed) {
    return compressed != 0 ? world.packed : world.plain;
}

// Argument: 0 the plain container, 1 the compressed one.
void BM_ArchiveBackgroundLoad1000(benchmark::State& state) {
    World& world = GetWorld();
    World::Archive& archive = ArchiveOf(world, state.range(0));
    AsyncLoadManager& loader = *AsyncLoadManager::smSingleton;
    for (auto _ : state) {
        state.PauseTiming();
        World::UnloadAll(archive.handles);
        state.ResumeTiming();
        AsyncLoadManager::Batch batch;
        batch.mHandles.reserve(kResources);
        for (const ResourceAddress& name : archive.names)
            loader.LoadAsync(batch, name, ItemType(), 1, 0.0f, -1.0f, 0, true);
        loader.Wait(batch);
    }
    for (HandleBase& handle : archive.handles)
        if (!World::Loaded(handle.GetHandleObjectInfo())) {
            state.SkipWithError("not loaded");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_ArchiveBackgroundLoad1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveSyncLoad1000(benchmark::State& state) {
    World& world = GetWorld();
    World::Archive& archive = ArchiveOf(world, state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        World::UnloadAll(archive.handles);
        state.ResumeTiming();
        for (HandleBase& handle : archive.handles) handle.GetHandleObjectInfo()->Load(Ptr<Blowfish>());
    }
    for (HandleBase& handle : archive.handles)
        if (!World::Loaded(handle.GetHandleObjectInfo())) {
            state.SkipWithError("not loaded");
            break;
        }
    state.SetItemsProcessed(state.iterations() * kResources);
}
BENCHMARK(BM_ArchiveSyncLoad1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveBackgroundLoadOne(benchmark::State& state) {
    World& world = GetWorld();
    HandleObjectInfo* info = ArchiveOf(world, state.range(0)).handles[kResources / 2].GetHandleObjectInfo();
    AsyncLoadManager& loader = *AsyncLoadManager::smSingleton;
    for (auto _ : state) {
        state.PauseTiming();
        World::Unload(info);
        state.ResumeTiming();
        loader.LoadAsync(info, 1, 0.0f, -1.0f, 0);
        loader.Wait(info);
    }
    if (!World::Loaded(info)) state.SkipWithError("not loaded");
}
BENCHMARK(BM_ArchiveBackgroundLoadOne)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ArchiveSyncLoadOne(benchmark::State& state) {
    World& world = GetWorld();
    HandleObjectInfo* info = ArchiveOf(world, state.range(0)).handles[kResources / 2].GetHandleObjectInfo();
    for (auto _ : state) {
        state.PauseTiming();
        World::Unload(info);
        state.ResumeTiming();
        info->Load(Ptr<Blowfish>());
    }
    if (!World::Loaded(info)) state.SkipWithError("not loaded");
}
BENCHMARK(BM_ArchiveSyncLoadOne)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

// The background loader against the main thread reading on its own. The files are small and in the page
// cache, so a read costs little beside the open (done by the requesting thread) and the hand-off of each
// job to a worker and back. 1,000 loads spread over the workers (one group per online processor) should
// take at most a quarter longer than the same loads through the hand-off at its least cost (the floor row,
// which keeps no records and installs nothing).
VH_BENCH_RATIO("BM_BackgroundLoad1000/real_time", "BM_FloorHandOverLoad1000/real_time", 0.8);
// Reported only: every read of a worker is a stream job handed to another thread and back (the design's
// hand-off), which reading in turn on one thread never pays; the floor row beside it measures that cost.
VH_BENCH_RATIO("BM_BackgroundLoad1000/real_time", "BM_SyncLoad1000/real_time", 0.0);
VH_BENCH_RATIO("BM_FloorHandOverLoad1000/real_time", "BM_SyncLoad1000/real_time", 0.0);
// One load waited for at once pays the hand-off both ways, whose cost is the machine's: waking a worker and
// then the main thread took 25 to 90 microseconds from one run to the next on a loaded machine, and the
// floor's own ratio to a synchronous load went from 0.62 down to 0.11 with it. The goal is set against the
// floor, which pays the same wake-ups: at most two and a half times its cost; the ratio to the synchronous
// load is reported.
VH_BENCH_RATIO("BM_BackgroundLoadOne/real_time", "BM_FloorHandOverLoadOne/real_time", 0.4);
VH_BENCH_RATIO("BM_BackgroundLoadOne/real_time", "BM_SyncLoadOne/real_time", 0.0);
VH_BENCH_RATIO("BM_FloorHandOverLoadOne/real_time", "BM_SyncLoadOne/real_time", 0.0);
// From one archive location (argument 0: plain container, 1: compressed), against synchronous loads from
// the same archive. Each open is a window of the archive; the compressed container's pages stay decoded in
// the process-wide page cache after the first pass, so both of its rows read from memory.
VH_BENCH_RATIO("BM_ArchiveBackgroundLoad1000/0/real_time", "BM_ArchiveSyncLoad1000/0/real_time", 0.0);
VH_BENCH_RATIO("BM_ArchiveBackgroundLoad1000/1/real_time", "BM_ArchiveSyncLoad1000/1/real_time", 0.0);
VH_BENCH_RATIO("BM_ArchiveBackgroundLoadOne/0/real_time", "BM_ArchiveSyncLoadOne/0/real_time", 0.0);
VH_BENCH_RATIO("BM_ArchiveBackgroundLoadOne/1/real_time", "BM_ArchiveSyncLoadOne/1/real_time", 0.0);
