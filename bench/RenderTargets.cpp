// The render-target pool over a frame of 100 passes. Each pass takes a pooled texture of one of six kinds
// (usage and size) and gives back the one taken three passes before, so a few are held at once and the
// free list holds the rest; every frame starts with the pool's idle check. The baseline does the same
// takes and gives with a std::unordered_map from (usage, width, height, mips) to a vector of free textures.
// Goal: at least 0.5x. The pooled textures are made on the headless GL context before timing starts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "../tests/support/GLTestContext.h"
#include "foundation/text/String.h"
#include "render/RenderDevice.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kPassesPerFrame = 100;
constexpr int kHeldPasses = 3;

struct TargetKind {
    ZqRenderTargetUsage mUsage;
    unsigned mWidth;
    unsigned mHeight;
};

constexpr TargetKind kKinds[] = {
    {eRenderTargetUsage_RGBA8, 256, 128}, {eRenderTargetUsage_RGBA8, 128, 64},
    {eRenderTargetUsage_RGBA8, 64, 32},   {eRenderTargetUsage_R16F, 256, 128},
    {eRenderTargetUsage_RGBA8, 32, 16},   {eRenderTargetUsage_R32F, 128, 64},
};
constexpr int kKindCount = int(sizeof kKinds / sizeof kKinds[0]);

// The kind pass `pass` draws into: a fixed, uneven walk over the kinds.
const TargetKind& KindOfPass(int pass) {
    return kKinds[(pass * 5 + pass / 7) % kKindCount];
}

// The headless context current with the GL forms of the pooled formats, for one benchmark run.
class TargetBenchScope {
public:
    TargetBenchScope() : mContext(GLTestContext::MakeCurrent()) {
        if (!mContext) return;
        gGL = GLEntryPointsFromEpoxy();
        ZqSamplerStateBlock::Initialize();
        std::memcpy(mSaved, RenderDevice::smGLSurfaceFormat, sizeof mSaved);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::smGLSurfaceFormat[eSurface_R16F] = {GL_HALF_FLOAT_ARB, GL_RED, GL_R16F};
        RenderDevice::smGLSurfaceFormat[eSurface_R32F] = {GL_FLOAT, GL_RED, GL_R32F};
    }
    ~TargetBenchScope() {
        if (!mContext) return;
        ZqRenderTargetManager::FreeAllRenderTargets();
        std::memcpy(RenderDevice::smGLSurfaceFormat, mSaved, sizeof mSaved);
        GLTestContext::Release();
    }
    bool Ready() const { return mContext; }

private:
    bool mContext;
    RenderDevice::GLSurfaceFormat mSaved[RenderDevice::kNumGLSurfaceFormats];
};

// One frame through the pool; false when a texture could not be made.
bool PoolFrame(unsigned gpuFrame, const String& name) {
    ZqRenderTargetManager::BeginFrame(gpuFrame);
    ZqTexture* held[kHeldPasses] = {};
    for (int pass = 0; pass < kPassesPerFrame; ++pass) {
        ZqTexture*& slot = held[pass % kHeldPasses];
        if (slot != nullptr) ZqRenderTargetManager::ReleaseRenderTarget(slot);
        const TargetKind& kind = KindOfPass(pass);
        slot = ZqRenderTargetManager::GetRenderTarget(kind.mUsage, kind.mWidth, kind.mHeight, name, 1);
        if (slot == nullptr) return false;
        ZqRenderResource::SetGFXBusyOnFrame(slot, gpuFrame);
    }
    for (ZqTexture* texture : held)
        if (texture != nullptr) ZqRenderTargetManager::ReleaseRenderTarget(texture);
    return true;
}

void BM_RenderTargetPoolFrame(benchmark::State& state) {
    TargetBenchScope scope;
    if (!scope.Ready()) {
        state.SkipWithError("no headless GL context");
        return;
    }
    const String name("pass");
    unsigned gpuFrame = 1;
    if (!PoolFrame(gpuFrame, name)) {  // makes the textures the frame needs
        state.SkipWithError("a render target could not be made");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(PoolFrame(++gpuFrame, name));
    state.counters["pooled"] = double(ZqRenderTargetManager::smFreeRenderTargets.GetCount());
    state.SetItemsProcessed(state.iterations() * kPassesPerFrame);
}
BENCHMARK(BM_RenderTargetPoolFrame);

struct PoolKey {
    int32_t mUsage;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mMips;
    bool operator==(const PoolKey& other) const {
        return mUsage == other.mUsage && mWidth == other.mWidth && mHeight == other.mHeight &&
               mMips == other.mMips;
    }
};

struct PoolKeyHash {
    size_t operator()(const PoolKey& key) const {
        uint64_t h = uint32_t(key.mUsage);
        h = h * 0x9E3779B97F4A7C15ull + key.mWidth;
        h = h * 0x9E3779B97F4A7C15ull + key.mHeight;
        h = h * 0x9E3779B97F4A7C15ull + key.mMips;
        return size_t(h ^ (h >> 29));
    }
};

struct BaselineTexture {
    PoolKey mKey;
    unsigned mBusyFrame = 0;
};

using BaselinePool = std::unordered_map<PoolKey, std::vector<BaselineTexture*>, PoolKeyHash>;

BaselineTexture* BaselineTake(BaselinePool& pool, std::vector<BaselineTexture>& store, const PoolKey& key) {
    std::vector<BaselineTexture*>& free = pool[key];
    if (free.empty()) {
        store.push_back(BaselineTexture{key});
        return &store.back();
    }
    BaselineTexture* texture = free.back();
    free.pop_back();
    return texture;
}

void BM_Baseline_UnorderedMapPoolFrame(benchmark::State& state) {
    BaselinePool pool;
    std::vector<BaselineTexture> store;
    store.reserve(64);  // stable addresses: a frame needs fewer textures than this
    unsigned gpuFrame = 0;
    for (auto _ : state) {
        ++gpuFrame;
        BaselineTexture* held[kHeldPasses] = {};
        for (int pass = 0; pass < kPassesPerFrame; ++pass) {
            BaselineTexture*& slot = held[pass % kHeldPasses];
            if (slot != nullptr) pool[slot->mKey].push_back(slot);
            const TargetKind& kind = KindOfPass(pass);
            slot = BaselineTake(pool, store, PoolKey{kind.mUsage, kind.mWidth, kind.mHeight, 1});
            slot->mBusyFrame = gpuFrame;
        }
        for (BaselineTexture* texture : held)
            if (texture != nullptr) pool[texture->mKey].push_back(texture);
        benchmark::DoNotOptimize(pool);
    }
    state.SetItemsProcessed(state.iterations() * kPassesPerFrame);
}
BENCHMARK(BM_Baseline_UnorderedMapPoolFrame);

VH_BENCH_RATIO("BM_RenderTargetPoolFrame", "BM_Baseline_UnorderedMapPoolFrame", 0.5);

}  // namespace VH_BENCH_UNIT
