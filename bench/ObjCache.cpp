// The object cache manager's per-frame incremental step over caches of 10,000 and 100,000 records. The
// step is bounded (32 visits, two sorts of at most 64 entries, at most 32 candidates examined), so its cost
// must not grow with the cache: the larger cache is the "engine" row and the smaller its baseline, and the
// goal is a ratio near 1. BM_PartialWalk shows the share of the handle cache's partial walk alone (32
// visits of a visitor that only reads the flags), which meets cold records and tree nodes in the larger
// cache. BM_IncrementalStepFloor is the least work a step over records of the same size must do, for the
// memory share of that growth.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "reflection/MetaClassDescription_Typed.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

struct BenchCachedObject {
    static constexpr char kMetaTypeName[] = "ObjCacheBenchObject";
    int mValue = 0;
};

// Plenty of free heap: the steps collect, sort and trim candidates without unloading, the steady state
// of a game that is within its budget.
class PlentifulFigures : public ObjCacheMemoryFigures {
public:
    uint64_t GetHeapSize() override { return 1ull << 32; }
    uint64_t GetHeapAllocated() override { return 1ull << 20; }
    uint64_t GetVramSize() override { return 0; }
    uint64_t GetVramAllocated() override { return 0; }
    int PollLowMemoryWarnings() override { return 0; }
};

void BM_IncrementalStep(benchmark::State& state) {
    const int records = int(state.range(0));
    HandleObjectInfoCache::Create();
    PlentifulFigures figures;
    auto* manager = new ObjCacheMgr(&figures);
    const MetaClassDescription* type = MetaClassDescription_Typed<BenchCachedObject>::GetMetaClassDescription();
    HandleObjectInfo::smCurrentFrame = 1000;
    for (int i = 0; i < records; ++i) {
        std::string name = "bench_object_" + std::to_string(i) + ".prop";
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), new BenchCachedObject(), type);
        handle.GetHandleObjectInfo()->mLastUsedFrame = i % 900;
    }
    // Warm up to the steady state: the candidate list full and trimming.
    for (int i = 0; i < 200; ++i) manager->_IncrementalManageMemory(manager->GetHeapState());

    for (auto _ : state) {
        benchmark::DoNotOptimize(manager->_IncrementalManageMemory(manager->GetHeapState()));
    }
    state.SetItemsProcessed(state.iterations());
    delete manager;
    HandleObjectInfoCache::Destroy();
}
BENCHMARK(BM_IncrementalStep)->Arg(10000)->Arg(100000);

// The least work a step over the same records must do, as a plain program would: records of the same
// size and fields in one array, visited 32 per step in an order unrelated to where they lie (the cache
// walks by name hash), each visit reading the fields the candidate test reads and listing the record
// (a count and a flag written); a list that has grown to the trim size gives back its 32 newest entries.
// No tree, no sorts, no preload clocks: what is left is the memory traffic of touching 32 records that
// the last pass met long ago, which grows with the number of records whatever the layout of the index.
struct FloorRecord {
    uint64_t mIndexedKey;
    int32_t mBucket;
    int32_t mWaitingIndex;
    uint64_t mObjectName;
    void* mpLocation;
    std::atomic<void*> mpObject;
    const void* mpClassDescription;
    std::atomic<uint32_t> mFlags;
    std::atomic<int32_t> mLastUsedFrame;
    uint32_t mLockFrame;
    int32_t mPreloadBatch;
    float mNeededByTime;
    float mGiveUpTime;
    void* mpPreloadTimerSlot;
    std::atomic<int32_t> mHandleCount;
    std::atomic<int32_t> mLockCount;
    uint32_t mHeapUsageKB;
    int32_t mScriptLockCount;
    void* mpAsyncLoadInfo;
};
static_assert(sizeof(FloorRecord) == sizeof(HandleObjectInfo), "the floor touches records of the record's size");

struct FloorEntry {
    FloorRecord* mpRecord;
    int32_t mLastUsedFrame;
    float mRequested;
    float mNeededBy;
};

void BM_IncrementalStepFloor(benchmark::State& state) {
    const int records = int(state.range(0));
    constexpr uint32_t kListed = HandleObjectInfo::eInReclaimList;
    std::vector<FloorRecord> all(static_cast<size_t>(records));
    std::vector<BenchCachedObject> objects(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i) {
        FloorRecord& record = all[size_t(i)];
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        record.mpObject.store(&objects[size_t(i)], std::memory_order_relaxed);
        record.mFlags.store(HandleObjectInfo::eLoaded | HandleObjectInfo::eInCache, std::memory_order_relaxed);
        record.mLastUsedFrame.store(i % 900, std::memory_order_relaxed);
        record.mHandleCount.store(1, std::memory_order_relaxed);
    }
    // The walk order: a fixed shuffle of the records (a multiplicative step over the indices).
    std::vector<FloorRecord*> order(static_cast<size_t>(records));
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < records; ++i) order[size_t(i)] = &all[size_t(i)];
    for (int i = records - 1; i > 0; --i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::swap(order[size_t(i)], order[size_t((seed >> 33) % uint64_t(i + 1))]);
    }
    std::vector<FloorEntry> list(1024);
    int32_t listed = 0;
    size_t walk = 0;
    const uint32_t lockFrame = 7;
    const int32_t frame = 1000;
    auto step = [&] {
        if (listed >= 896) {
            for (int32_t i = 0; i < 32; ++i) {
                FloorRecord* record = list[size_t(--listed)].mpRecord;
                record->mFlags.fetch_and(~kListed);
                record->mHandleCount.fetch_sub(1, std::memory_order_acq_rel);
            }
        }
        int found = 0;
        for (int32_t visit = 0; visit < 32 && listed < 1024; ++visit) {
            FloorRecord* record = order[walk];
            walk = walk + 1 == order.size() ? 0 : walk + 1;
            const uint32_t flags = record->mFlags.load(std::memory_order_acquire);
            const int32_t age = frame - record->mLastUsedFrame.load(std::memory_order_relaxed);
            if ((flags & kListed) == 0 && record->mLockCount.load(std::memory_order_acquire) < 1 &&
                record->mpObject.load(std::memory_order_acquire) != nullptr && record->mLockFrame != lockFrame &&
                age > 30) {
                record->mHandleCount.fetch_add(1, std::memory_order_acq_rel);
                record->mFlags.fetch_or(kListed);
                list[size_t(listed++)] = FloorEntry{record, record->mLastUsedFrame.load(std::memory_order_relaxed),
                                                    record->mGiveUpTime, record->mNeededByTime};
                ++found;
            }
        }
        return found;
    };
    for (int i = 0; i < 200; ++i) step();
    for (auto _ : state) benchmark::DoNotOptimize(step());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IncrementalStepFloor)->Arg(10000)->Arg(100000);

int VisitThirtyTwo(HandleObjectInfo* info, void* data) {
    int& left = *static_cast<int*>(data);
    benchmark::DoNotOptimize(info->mFlags.load(std::memory_order_relaxed));
    return --left <= 0 ? HandleObjectInfoCache::eVisitStop : HandleObjectInfoCache::eVisitContinue;
}

void BM_PartialWalk(benchmark::State& state) {
    const int records = int(state.range(0));
    HandleObjectInfoCache::Create();
    PlentifulFigures figures;
    auto* manager = new ObjCacheMgr(&figures);
    const MetaClassDescription* type = MetaClassDescription_Typed<BenchCachedObject>::GetMetaClassDescription();
    for (int i = 0; i < records; ++i) {
        std::string name = "bench_object_" + std::to_string(i) + ".prop";
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name.c_str()), ResourceAddress::kCache), new BenchCachedObject(), type);
    }
    HandleObjectInfoCache::VisitSomeState walk;
    for (auto _ : state) {
        int left = 32;
        if (HandleObjectInfoCache::smSingleton->VisitSomeCachedObjects(&walk, &VisitThirtyTwo, &left)) {
            walk = HandleObjectInfoCache::VisitSomeState();
        }
    }
    delete manager;
    HandleObjectInfoCache::Destroy();
}
BENCHMARK(BM_PartialWalk)->Arg(10000)->Arg(100000);

}  // namespace

// For scale: the step over 100,000 records against 10,000 (the goal stands against the floor, below).
VH_BENCH_RATIO("BM_IncrementalStep/100000", "BM_IncrementalStep/10000", 0.0);
// The least work over the same records grows two- to threefold from 10,000 to 100,000 of them (the 32
// records a step visits are no longer in the processor's caches), more than the engine's step grows: the
// floor's own ratio shows what any build pays. Measured against that floor, the engine's step must be no
// worse over 100,000 records than over 10,000, where it cost about five times the floor when the goal was
// set (0.2x; about three and a half times since its sorts order one integer per entry): its own work (trims,
// two sorts, the examination, the walk's tree) stays in cache and costs about the same in both.
VH_BENCH_RATIO("BM_IncrementalStepFloor/100000", "BM_IncrementalStepFloor/10000", 0.0);
VH_BENCH_RATIO("BM_IncrementalStep/10000", "BM_IncrementalStepFloor/10000", 0.0);
VH_BENCH_RATIO("BM_IncrementalStep/100000", "BM_IncrementalStepFloor/100000", 0.2);
