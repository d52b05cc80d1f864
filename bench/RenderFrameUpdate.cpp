// The frame update list: staging and applying parameter updates beside copying the same bytes; pooled
// dynamic draws in the steady state beside creating and deleting a GL buffer for each draw.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/support/GLTestContext.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kUpdates = 10000;
constexpr uint32_t kUpdateBytes = 64;

// The recording consumer: it notes each upload it is handed (how many, how many bytes, the last block and
// offset) as the tests' doubles do, one call per block or walking a run of blocks. Copying the bytes again
// would measure a second copy that belongs to the device's upload, not to the list, which is what the row
// compares with one copy of the same bytes.
struct UploadRecord {
    uint64_t mCalls = 0;
    uint64_t mBytes = 0;
    const void* mpLast = nullptr;
    uint32_t mLastOffset = 0;
} sUploads;

bool CopyParameters(ZqEffectParameterBuffer&, const void* data, uint32_t size, uint32_t offset) {
    ++sUploads.mCalls;
    sUploads.mBytes += size;
    sUploads.mpLast = data;
    sUploads.mLastOffset = offset;
    return true;
}

// The same consumer taking the list's runs of updates, as a parameter service that walks them.
const RenderParameterUpdate* CopyParameterRun(const RenderParameterUpdate* first,
                                              const RenderParameterUpdate* end) {
    UploadRecord u = sUploads;
    auto record = [&u](const RenderParameterUpdate& r) {
        ++u.mCalls;
        u.mBytes += r.mSize;
        u.mpLast = r.GetData();
        u.mLastOffset = r.mOffset;
        return true;
    };
    const RenderParameterUpdate* stop = RenderParameterUpdate::Walk(first, end, record);
    sUploads = u;
    return stop;
}

void BM_UpdateListParameters(benchmark::State& state) {
    RenderFrameUpdateServices saved = RenderFrameUpdateServices::sServices;
    RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffer = &CopyParameters;
    RenderFrameUpdateServices::sServices.mpUpdateParameterGFXBuffers = &CopyParameterRun;
    sUploads = UploadRecord();
    LinearHeap heap(0x80000);
    uint8_t source[kUpdateBytes] = {1, 2, 3};
    auto* buffer = reinterpret_cast<ZqEffectParameterBuffer*>(source);
    for (auto _ : state) {
        heap.PushContext();
        {
            RenderFrameUpdateList list(heap, 1);
            for (int i = 0; i < kUpdates; ++i)
                std::memcpy(list.UpdateParameterBuffer(buffer, 0, kUpdateBytes, eEffectParameter_BufferObject), source,
                            kUpdateBytes);
            RenderUpdateListResult result;
            benchmark::DoNotOptimize(list.BeginFrame(result, eRenderFrameWait_Poll, 1));
        }
        heap.PopContext();
    }
    state.counters["uploads_per_frame"] = double(sUploads.mCalls) / double(state.iterations());
    RenderFrameUpdateServices::sServices = saved;
}
BENCHMARK(BM_UpdateListParameters)->UseRealTime();

void BM_Baseline_CopyParameters(benchmark::State& state) {
    std::vector<uint8_t> staging(size_t(kUpdates) * kUpdateBytes);
    uint8_t source[kUpdateBytes] = {1, 2, 3};
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) std::memcpy(&staging[size_t(i) * kUpdateBytes], source, kUpdateBytes);
        benchmark::DoNotOptimize(staging.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Baseline_CopyParameters)->UseRealTime();

VH_BENCH_RATIO("BM_UpdateListParameters/real_time", "BM_Baseline_CopyParameters/real_time", 0.25);

// What the engine row spends outside the list: the baseline's copies plus one call of the recording consumer
// per block, over the same bytes laid out back to back. No list can make its row faster than this one.
void BM_ParametersWithoutList(benchmark::State& state) {
    std::vector<uint8_t> staging(size_t(kUpdates) * kUpdateBytes);
    uint8_t source[kUpdateBytes] = {1, 2, 3};
    auto* buffer = reinterpret_cast<ZqEffectParameterBuffer*>(source);
    bool (*const upload)(ZqEffectParameterBuffer&, const void*, uint32_t, uint32_t) = &CopyParameters;
    for (auto _ : state) {
        for (int i = 0; i < kUpdates; ++i) std::memcpy(&staging[size_t(i) * kUpdateBytes], source, kUpdateBytes);
        benchmark::ClobberMemory();
        auto* call = upload;
        benchmark::DoNotOptimize(call);  // called through a pointer, as the list calls it
        for (int i = 0; i < kUpdates; ++i) call(*buffer, &staging[size_t(i) * kUpdateBytes], kUpdateBytes, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ParametersWithoutList)->UseRealTime();

// ---- Dynamic draws: records in memory, a count of buffers created.

struct BenchBuffer {
    uint32_t mCount;
};
int64_t sBuffersCreated = 0;

RenderGeometryServices BenchGeometryServices() {
    RenderGeometryServices s = RenderGeometryServices::kDefaults;
    s.mpCreateVertexState = []() -> ZqMeshVertexState* { return reinterpret_cast<ZqMeshVertexState*>(new int(0)); };
    s.mpReleaseVertexState = [](ZqMeshVertexState* st) { delete reinterpret_cast<int*>(st); };
    s.mpCreateVertexBuffer = [](ZqMeshVertexState&, uint32_t count, const ZqMeshBufferFormatEntry*, uint32_t,
                                GFXPlatformResourceUsage, GFXPlatformVertexFrequency) -> ZqMeshBuffer* {
        ++sBuffersCreated;
        return reinterpret_cast<ZqMeshBuffer*>(new BenchBuffer{count});
    };
    s.mpReleaseBuffer = [](ZqMeshBuffer* b) { delete reinterpret_cast<BenchBuffer*>(b); };
    return s;
}

// One frame per iteration: as many draws as there are free records, each of a size the pool holds,
// handed back and two render frames ended.
void BM_DynamicDraws(benchmark::State& state) {
    const int records = int(state.range(0));
    RenderGeometryServices savedGeometry = RenderGeometryServices::sServices;
    RenderFrameUpdateServices savedUpdate = RenderFrameUpdateServices::sServices;
    RenderGeometryServices::sServices = BenchGeometryServices();
    RenderFrameUpdateServices::sServices.mpMeshBufferGetCount = [](ZqMeshBuffer* b) {
        return reinterpret_cast<BenchBuffer*>(b)->mCount;
    };
    RenderFrameUpdateServices::sServices.mpMeshBufferGetStride = [](ZqMeshBuffer*) { return 16u; };
    RenderFrameUpdateServices::sServices.mpMeshBufferGetUsage = [](ZqMeshBuffer*) { return int32_t(2); };
    const bool ownAsync = !AsyncHeap::IsInitialized();
    if (ownAsync) AsyncHeap::Initialize();
    RenderGeometry::Initialize();
    LinearHeap heap(0x80000);
    uint32_t frame = 0;
    auto runFrame = [&] {
        heap.PushContext();
        RenderDynamicGeometry geometry;
        {
            RenderFrameUpdateList list(heap, ++frame);
            for (int d = 0; d < records; ++d) {
                RenderDynamicDrawResult result;
                RenderGeometry::PrepareDynamicDraw(geometry, list, result, eRenderVertex_Position3Color,
                                                   unsigned(4 + (d % 8) * 4), eRenderIndex_None);
            }
            RenderUpdateListResult r;
            list.BeginFrame(r, eRenderFrameWait_Poll, frame);
        }
        RenderGeometry::Reset(geometry);
        RenderGeometry::EndFrame(frame);
        RenderGeometry::EndFrame(frame);
        heap.PopContext();
    };
    runFrame();  // fills the pool
    sBuffersCreated = 0;
    for (auto _ : state) runFrame();
    state.counters["buffers_created"] = double(sBuffersCreated);
    RenderGeometry::Shutdown();
    if (ownAsync) AsyncHeap::Shutdown();
    RenderGeometryServices::sServices = savedGeometry;
    RenderFrameUpdateServices::sServices = savedUpdate;
}
BENCHMARK(BM_DynamicDraws)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();

VH_BENCH_LIMIT("BM_DynamicDraws", "buffers_created", 0);

// What the pool spares a renderer without one: the same draws, each creating a GL buffer of its size on
// the headless context and deleting it. Neither row uploads vertex data, which both would do alike.
void BM_Baseline_GLBufferPerDraw(benchmark::State& state) {
    const int draws = int(state.range(0));
    if (!GLTestContext::MakeCurrent()) return state.SkipWithError("no headless GL context");
    for (auto _ : state) {
        for (int d = 0; d < draws; ++d) {
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(4 + (d % 8) * 4) * 16, nullptr, GL_STREAM_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glDeleteBuffers(1, &buffer);
        }
    }
    GLTestContext::Release();
}
BENCHMARK(BM_Baseline_GLBufferPerDraw)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime();

VH_BENCH_RATIO("BM_DynamicDraws/10/real_time", "BM_Baseline_GLBufferPerDraw/10/real_time", 0.0);
VH_BENCH_RATIO("BM_DynamicDraws/100/real_time", "BM_Baseline_GLBufferPerDraw/100/real_time", 1.0);
VH_BENCH_RATIO("BM_DynamicDraws/1000/real_time", "BM_Baseline_GLBufferPerDraw/1000/real_time", 0.0);

}  // namespace
