// Texture streaming: a 2048 x 2048 DXT1 texture (10 levels) streamed in through reads of at most 64 KiB
// from a memory stream on the real job scheduler, beside one read of all its bytes. The texture layer's GL
// calls go to stubs that do nothing, so the rows compare the reading and installing of surfaces.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kSize = 2048;
constexpr int kLevels = 10;

template <typename Signature>
struct StreamingBenchNoGL;
template <typename Result, typename... Args>
struct StreamingBenchNoGL<Result (*)(Args...)> {
    static Result Call(Args...) {
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
};

GLuint gStreamingBenchName = 1;
void StreamingBenchGenTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gStreamingBenchName++;
}

// Counts the reads that reach the bytes.
class CountingStream : public DataStream {
public:
    explicit CountingStream(const Ptr<DataStream>& inner) : DataStream(inner->GetResourceAddress()), mpInner(inner) {}
    bool InternalRead(DataStreamOp& op) override {
        mReads.fetch_add(1, std::memory_order_relaxed);
        return mpInner->InternalRead(op);
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t mask) override { mpInner->GetInfo(info, mask); }

    std::atomic<int> mReads{0};

private:
    Ptr<DataStream> mpInner;
};

// Jobs, heaps, callbacks and the GL stubs for one benchmark run.
class StreamingBenchScope {
public:
    StreamingBenchScope() : mSavedGL(gGL) {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobCallbacks::Initialize();
#define VH_STREAMING_BENCH_NO_GL(name) gGL.name = &StreamingBenchNoGL<decltype(GLEntryPoints::name)>::Call;
        VH_GL_ENTRY_POINTS(VH_STREAMING_BENCH_NO_GL)
#undef VH_STREAMING_BENCH_NO_GL
        gGL.GenTextures = &StreamingBenchGenTextures;
        mSavedFormat = RenderDevice::smGLSurfaceFormat[eSurface_DXT1];
        RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
        mSavedCaps = RenderDevice::mRenderCaps;
        RenderDevice::mRenderCaps |= RenderDevice::eRenderCap_TextureResidency;
        mSavedMax = ZqTexture_Mac::smMaxTextureSize;
        ZqTexture_Mac::smMaxTextureSize = 16384;
        // The regions of the stored texture, smallest level first, and their bytes.
        for (int mip = kLevels - 1; mip >= 0; --mip) {
            const int blocks = (kSize >> mip) / 4;
            mRegions.push_back({0, mip, 1, blocks * blocks * 8, blocks * 8});
            mTotal += uint32_t(blocks * blocks * 8);
        }
        mBytes.assign(mTotal, 0x3C);
    }
    ~StreamingBenchScope() {
        ZqTexture_Mac::smMaxTextureSize = mSavedMax;
        RenderDevice::mRenderCaps = mSavedCaps;
        RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = mSavedFormat;
        gGL = mSavedGL;
        JobCallbacks::Shutdown();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    Ptr<DataStream> Bytes() {
        return DataStreamFactory::CreateMemoryStream(Symbol("texture bytes"), mBytes.data(), mBytes.size());
    }

    std::vector<ZqTexture::RegionStreamHeader> mRegions;
    std::vector<uint8_t> mBytes;
    uint32_t mTotal = 0;

private:
    GLEntryPoints mSavedGL;
    RenderDevice::GLSurfaceFormat mSavedFormat;
    uint32_t mSavedCaps;
    int32_t mSavedMax;
};

void BM_StreamTextureIn64KiBReads(benchmark::State& state) {
    StreamingBenchScope scope;
    int reads = 0;
    for (auto _ : state) {
        ZqTexture texture;
        texture.mWidth = texture.mHeight = kSize;
        texture.mNumMipLevels = kLevels;
        texture.mSurfaceFormat = eSurface_DXT1;
        for (const ZqTexture::RegionStreamHeader& region : scope.mRegions) texture.mRegionHeaders.Push_Back(region);
        Ptr<CountingStream> counting(new CountingStream(scope.Bytes()));
        texture.SetDataStream(Ptr<DataStream>(counting.get()));
        texture.LoadFullTexture();
        if (!texture.IsFullyLoaded() || texture.mNumSurfacesLoaded != kLevels) state.SkipWithError("not loaded");
        reads = counting->mReads.load();
        texture.Free();
    }
    state.counters["reads"] = reads;
    state.SetBytesProcessed(int64_t(state.iterations()) * scope.mTotal);
}
BENCHMARK(BM_StreamTextureIn64KiBReads)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same bytes in one read job.
void BM_Baseline_ReadTextureBytesOnce(benchmark::State& state) {
    StreamingBenchScope scope;
    std::vector<uint8_t> destination(scope.mTotal);
    for (auto _ : state) {
        Ptr<DataStream> stream = scope.Bytes();
        DataStreamOp op;
        op.mSize = scope.mTotal;
        op.mpBuffer = destination.data();
        JobHandle<DataStreamOp> read = stream->AsyncRead(op);
        JobScheduler::Get()->Wait(read, nullptr);
        benchmark::DoNotOptimize(destination.data());
    }
    state.counters["reads"] = 1;
    state.SetBytesProcessed(int64_t(state.iterations()) * scope.mTotal);
}
BENCHMARK(BM_Baseline_ReadTextureBytesOnce)->UseRealTime()->Unit(benchmark::kMicrosecond);

VH_BENCH_RATIO("BM_StreamTextureIn64KiBReads/real_time", "BM_Baseline_ReadTextureBytesOnce/real_time", 0.25);

}  // namespace VH_BENCH_UNIT
