// Allocation speed of the engine's allocators against plain malloc, measured in the same run.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "foundation/memory/GPool.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/MemoryPools.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr size_t kSizes[] = {16, 40, 100, 24, 256, 64, 8, 500};
constexpr size_t kNumSizes = sizeof(kSizes) / sizeof(kSizes[0]);

// General heap: global operator new/delete (one lock and one usable-size query per call).
void BM_GeneralHeapNewDelete(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        char* block = new char[kSizes[i++ % kNumSizes]];
        benchmark::DoNotOptimize(block);
        delete[] block;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneralHeapNewDelete)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        void* block = malloc(kSizes[i++ % kNumSizes]);
        benchmark::DoNotOptimize(block);
        free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Threads(1)->Threads(8)->UseRealTime();
// For scale on one thread: the general heap keeps the count of its live bytes, and the floor below (malloc and
// free with that count) itself runs at 0.69-0.71x of plain malloc here, so the 0.7x sits at the floor; the
// goal on one thread stands against the floor.
VH_BENCH_RATIO("BM_GeneralHeapNewDelete/real_time/threads:1", "BM_MallocFree/real_time/threads:1", 0.0);
VH_BENCH_RATIO("BM_GeneralHeapNewDelete/real_time/threads:8", "BM_MallocFree/real_time/threads:8", 0.5);

// The floor of the general heap: the least a heap that keeps the count of its live blocks' usable bytes must do
// per block, malloc and free with the C library's usable-size query after the one and before the other, the
// bytes added to and taken from a counter of the thread's own. Only the counting remains between it and
// plain malloc; the engine adds the thread's share lookup and its allocation count.
thread_local int64_t tFloorBytes = 0;

void BM_FloorMallocFreeCounted(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        void* block = malloc(kSizes[i++ % kNumSizes]);
        tFloorBytes += static_cast<int64_t>(malloc_usable_size(block));
        benchmark::DoNotOptimize(block);
        tFloorBytes -= static_cast<int64_t>(malloc_usable_size(block));
        free(block);
    }
    benchmark::DoNotOptimize(tFloorBytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorMallocFreeCounted)->Threads(1)->UseRealTime();
VH_BENCH_RATIO("BM_GeneralHeapNewDelete/real_time/threads:1", "BM_FloorMallocFreeCounted/real_time/threads:1", 0.85);
VH_BENCH_RATIO("BM_FloorMallocFreeCounted/real_time/threads:1", "BM_MallocFree/real_time/threads:1", 0.0);

// A shared 40-byte pool: alloc/free pairs against malloc/free of the same size.
void BM_PoolAllocFree(benchmark::State& state) {
    GPool* pool = GPool::GetGlobalGPoolForSize(40);
    for (auto _ : state) {
        void* block = pool->Alloc();
        benchmark::DoNotOptimize(block);
        pool->Free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolAllocFree)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocFree40(benchmark::State& state) {
    for (auto _ : state) {
        void* block = malloc(40);
        benchmark::DoNotOptimize(block);
        free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree40)->Threads(1)->Threads(8)->UseRealTime();
VH_BENCH_RATIO("BM_PoolAllocFree/real_time/threads:1", "BM_MallocFree40/real_time/threads:1", 1.0);
VH_BENCH_RATIO("BM_PoolAllocFree/real_time/threads:8", "BM_MallocFree40/real_time/threads:8", 0.25);

// Linear heap: 64-byte allocations, released by a context every 1024 allocations; against malloc of
// the same blocks freed in the same batches.
void BM_LinearHeapAllocate(benchmark::State& state) {
    LinearHeap heap(0x80000, eHeapType_Async);
    heap.PushContext();
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(heap.InternalAllocate(64, 16));
        if (++count == 1024) {
            heap.PopContext();
            heap.PushContext();
            count = 0;
        }
    }
    heap.PopContext();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearHeapAllocate);

void BM_MallocBatch64(benchmark::State& state) {
    void* blocks[1024];
    int count = 0;
    for (auto _ : state) {
        blocks[count] = malloc(64);
        benchmark::DoNotOptimize(blocks[count]);
        if (++count == 1024) {
            for (void* block : blocks) free(block);
            count = 0;
        }
    }
    for (int i = 0; i < count; ++i) free(blocks[i]);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocBatch64);

}  // namespace
