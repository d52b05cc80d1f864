// The effect cache: a variant lookup that hits a built program (within a frame, the common case) beside a
// hash-map find of the same number of 64-bit keys (goal: at least 0.3x), and the first lookup in a frame
// (reported); a bucket lookup, which builds the name and its CRC-64 on every call
// (reported); and 10,000 draws through ZqEffectCache::Draw into a framebuffer object beside the same GL calls
// made directly (goal: at least 0.5x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/support/GLTestContext.h"
#include "../tools/shaderpack/GameEffects.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLEntryPoints.h"
#include "render/GLThread.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "stream/DataStreamFactory.h"
#include "support/OffscreenFramebuffer.h"
#include "support/PlainUniformDraws.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDraws = 10000;
constexpr int kUniforms = 16;

void StartServices() {
    static const bool started = [] {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        ZqEffectUtil::Initialize();
        return true;
    }();
    (void)started;
}

// A cache holding the package; the bytes stay alive with it.
struct CacheScope {
    std::vector<uint8_t> mBytes;
    CacheScope(const ShaderPack::Package& package) {
        StartServices();
        ZqEffectCache::Initialize();
        mBytes = ShaderPack::Container(ShaderPack::Content(package));
        const Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol("bench.zqfxpack"), mBytes.data(), mBytes.size());
        if (!ZqEffectCacheInternal::LoadPackage(*ZqEffectCacheInternal::GetContext(), stream, "bench.zqfxpack"))
            std::abort();
    }
    ~CacheScope() { ZqEffectCache::Shutdown(); }
};

// 64 Mesh variants (every subset of six dynamic features), all marked built, and the order in which they
// are asked for.
struct LookupSetup {
    std::unique_ptr<CacheScope> mpCache;
    std::vector<ZqEffectDynamicFeatures> mRequests;
    ZqEffectCacheRef mRef;

    LookupSetup() {
        ShaderPack::Package package;
        for (uint32_t subset = 0; subset < 64; ++subset) {
            ShaderPack::Program program;
            program.mEffectType = eEffectType_Mesh;
            program.mFeatures[0] = 0;
            program.mFeatures[1] = 0;
            for (int bit = 0; bit < 6; ++bit)
                if (subset & (1u << bit)) program.mFeatures[(31 + bit) >> 5] |= 1u << ((31 + bit) & 31);
            program.mQuality = 1;
            package.mPrograms.push_back(program);
        }
        mpCache = std::make_unique<CacheScope>(package);
        ZqEffectCacheContext& context = *ZqEffectCacheInternal::GetContext();
        while (ZqEffectCacheProgram* p = context.mPrograms[eProgramStatus_NotBuilt].mpHead)
            ZqEffectCacheInternal::SetProgramStatus(context, *p, eProgramStatus_Built);
        mRef = ZqEffectCache::GetRef(eEffectType_Mesh, {}, 0, eEffectQuality_Low);
        if (!mRef) std::abort();
        std::mt19937 random(5);
        for (int i = 0; i < 1024; ++i) {
            const ZqEffectCacheProgramKey& key = mRef.mpBucket->mProgramKeys[random() % mRef.mpBucket->mProgramKeys.size()];
            ZqEffectDynamicFeatures request;
            request.mWords[0] = key.mKey;
            mRequests.push_back(request);
        }
    }
};

void BM_EffectCacheGetVariantRef(benchmark::State& state) {
    LookupSetup setup;
    LinearHeap heap(0x10000);
    RenderFrameUpdateList list(heap, 1);
    size_t i = 0;
    for (auto _ : state) {
        const ZqEffectCacheVariantRef ref =
            ZqEffectCache::GetVariantRef(list, 1, setup.mRef, setup.mRequests[i], eBlendMode_Normal);
        benchmark::DoNotOptimize(ref.mpProgram);
        i = (i + 1) & 1023;
    }
    if (list.GetPendingJobOwnerWaits() != 0) state.SkipWithError("a built program was waited for");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EffectCacheGetVariantRef);

void BM_Baseline_UnorderedMapFind(benchmark::State& state) {
    LookupSetup setup;
    std::unordered_map<uint64_t, void*> map;
    for (const ZqEffectCacheProgramKey& key : setup.mRef.mpBucket->mProgramKeys)
        map.emplace(uint64_t(key.mKey) * 0x9E3779B97F4A7C15ull, key.mpProgram);
    std::vector<uint64_t> keys;
    for (const ZqEffectDynamicFeatures& request : setup.mRequests)
        keys.push_back(uint64_t(request.mWords[0]) * 0x9E3779B97F4A7C15ull);
    size_t i = 0;
    for (auto _ : state) {
        auto at = map.find(keys[i]);
        benchmark::DoNotOptimize(at->second);
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Baseline_UnorderedMapFind);

VH_BENCH_RATIO("BM_EffectCacheGetVariantRef", "BM_Baseline_UnorderedMapFind", 0.3);

// Reported only: the first lookup of each program in a frame (every call a new frame) takes the program
// lock and moves the program in the use order.
void BM_EffectCacheGetVariantRefFirstInFrame(benchmark::State& state) {
    LookupSetup setup;
    LinearHeap heap(0x10000);
    RenderFrameUpdateList list(heap, 1);
    size_t i = 0;
    unsigned frame = 1;
    for (auto _ : state) {
        const ZqEffectCacheVariantRef ref =
            ZqEffectCache::GetVariantRef(list, ++frame, setup.mRef, setup.mRequests[i], eBlendMode_Normal);
        benchmark::DoNotOptimize(ref.mpProgram);
        i = (i + 1) & 1023;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EffectCacheGetVariantRefFirstInFrame);

// Reported only: the name is built and hashed on every call.
void BM_EffectCacheGetRef(benchmark::State& state) {
    LookupSetup setup;
    for (auto _ : state) {
        const ZqEffectCacheRef ref = ZqEffectCache::GetRef(eEffectType_Mesh, {}, 0, eEffectQuality_Low);
        benchmark::DoNotOptimize(ref.mpBucket);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EffectCacheGetRef);

// ---- Draws

// The platform on the headless context with a 64x64 framebuffer object bound, jobs to build programs.
class DrawScope {
public:
    DrawScope() : mContext(GLTestContext::MakeCurrent()) {
        if (!mContext) return;
        StartServices();
        gGL = GLEntryPointsFromEpoxy();
        GLThread::Open();
        GFXUtility::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetMaxRenderThreads(1);
        mTarget.Create(64);
    }
    ~DrawScope() {
        if (!mContext) return;
        mTarget.Destroy();
        JobScheduler::Shutdown();
        EventPool::Shutdown();
        GFXUtility::Shutdown();
        GLThread::Close();
        GLTestContext::Release();
    }
    bool Ready() const { return mContext; }

private:
    bool mContext;
    OffscreenFramebuffer mTarget;
};

// A program summing 16 uniform vectors of the simple buffer, built by the cache; one small triangle as a
// mesh vertex state; 10,000 render instances, each with its own 16 vectors.
struct DrawSetup {
    std::unique_ptr<CacheScope> mpCache;
    ZqEffectCacheVariantRef mRef;
    Ptr<ZqMeshBuffer> mpBuffer = new ZqMeshBuffer();
    Ptr<ZqMeshVertexState> mpState = new ZqMeshVertexState();
    std::vector<float> mParameters;
    LinearHeap mHeap{0x100000};
    std::vector<ZqRenderInst> mInstances;

    DrawSetup() {
        std::string pixel;
        for (int u = 0; u < kUniforms; ++u) pixel += "uniform vec4 U10_" + std::to_string(u * 4) + ";\n";
        pixel += "void main(){gl_FragColor=U10_0";
        for (int u = 1; u < kUniforms; ++u) pixel += "+U10_" + std::to_string(u * 4);
        pixel += ";}\n";
        ShaderPack::Package package;
        ShaderPack::Shader vertex, fragment;
        vertex.mCode = ShaderPack::ShaderCode("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false,
                                              vertex.mParameters, {});
        fragment.mKind = 1;
        fragment.mParameters[0] = 1u << eEffectParameter_BufferSimple;
        fragment.mCode = ShaderPack::ShaderCode(pixel, true, fragment.mParameters,
                                                {{eEffectParameter_BufferSimple, kUniforms * 4}});
        package.mShaders = {vertex, fragment};
        ShaderPack::Program program;
        program.mEffectType = eEffectType_SceneSimple;
        program.mQuality = 1;
        ShaderPack::Pass pass;
        pass.mShaders[0] = 0;
        pass.mShaders[1] = 1;
        program.mPasses = {pass};
        package.mPrograms = {program};
        mpCache = std::make_unique<CacheScope>(package);
        {
            LinearHeap heap(0x1000);
            RenderFrameUpdateList list(heap, 1);
            mRef = ZqEffectCache::GetVariantRef(list, 1, eEffectType_SceneSimple, {}, {}, eBlendMode_Normal,
                                                eEffectQuality_Low);
            RenderUpdateListResult result;
            if (!mRef || list.BeginFrame(result, eRenderFrameWait_Block, 1) != 0) return;
        }
        const float xy[6] = {-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f};
        GFXPlatformBufferParams buffer;
        buffer.mBufferUsage = eGFXPlatformBuffer_Vertex;
        buffer.mpInitialData = xy;
        buffer.mSize = sizeof xy;
        mpBuffer->mpGFXBuffer = GFXPlatform::CreateBuffer(buffer);
        mpBuffer->mStride = 8;
        mpState->mpVertexBuffer[0] = mpBuffer;
        mpState->mVertexBufferCount = 1;
        mpState->mAttributes[0].mAttribute = eGFXPlatformAttribute_Position;
        mpState->mAttributes[0].mFormat = eGFXPlatformVertexFormat_Float2;
        mpState->mAttributes[0].mAttributeIndex = 0;
        mpState->mAttributes[0].mBufferIndex = 0;
        mpState->mAttributes[0].mBufferOffset = 0;
        mpState->mAttributeCount = 1;
        std::mt19937 random(3);
        mParameters.resize(size_t(kDraws) * kUniforms * 4);
        for (float& value : mParameters) value = float(random() % 256) / 4096.0f;
        ZqEffectParameterTypes simple;
        simple.Set(eEffectParameter_BufferSimple);
        mInstances.resize(kDraws);
        for (int i = 0; i < kDraws; ++i) {
            ZqRenderInst& inst = mInstances[size_t(i)];
            ZqEffectParameterGroup* group = inst.mParameters.AllocateParameters(mHeap, simple);
            if (group == nullptr) std::abort();
            group->SetBufferData(eEffectParameter_BufferSimple, &mParameters[size_t(i) * kUniforms * 4],
                                 kUniforms * 4);
            ZqRenderStateBlock stateBlock = ZqRenderStateBlock::kDefault;
            stateBlock.InternalSetRenderState(eRenderState_CullMode, 0);
            inst.mRenderState = stateBlock;
            inst.mpVertexState = mpState.get();
            inst.mEffectRef = mRef;
            inst.DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, 1, 1);
        }
    }
    bool Ready() const { return mRef && mRef.mpProgram->mStatus == eProgramStatus_Built && mpBuffer->mpGFXBuffer; }
    ~DrawSetup() {
        mInstances.clear();
        mpState = nullptr;
        mpBuffer = nullptr;
        mpCache.reset();
    }
};

void BM_EffectCacheDraws(benchmark::State& state) {
    DrawScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    DrawSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program was not built");
    auto drawAll = [&] {
        ZqEffectParameterBoundState bound;
        ZqEffectDrawParams params;
        params.mpBoundState = &bound;
        int drawn = 0;
        for (const ZqRenderInst& inst : setup.mInstances) drawn += ZqEffectCache::Draw(inst, params) ? 1 : 0;
        gGL.Finish();
        GFXPlatform::EndFrame();
        return drawn;
    };
    if (drawAll() != kDraws) return state.SkipWithError("a draw was skipped");
    for (auto _ : state) drawAll();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_EffectCacheDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_EffectPlainGLDraws(benchmark::State& state) {
    DrawScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    DrawSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program was not built");
    GFXPlatformProgram* platformProgram = setup.mRef.mpProgram->mpPasses[0].mpProgram;
    auto* program = static_cast<GFXPlatformProgram_GL*>(platformProgram);
    // The vertex array the cache would use, made the same way.
    GFXPlatformVertexState* vertexState = ZqEffectCacheInternal::GetGFXVertexState(
        *ZqEffectCacheInternal::GetContext(), *setup.mpState, platformProgram, 0);
    auto* glState = static_cast<GFXPlatformVertexStateBase_GL*>(vertexState);
    GFXPlatformBase_GL::SetRenderStateBlock(*GFXPlatform_GL::GetContext(), setup.mInstances[0].mRenderState);
    RunPlainUniformDraws(state, program->mGLProgram, glState->mVertexArray, setup.mParameters.data(), kDraws,
                         kUniforms);
}
BENCHMARK(BM_Baseline_EffectPlainGLDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_EffectCacheDraws/real_time", "BM_Baseline_EffectPlainGLDraws/real_time", 0.5);

}  // namespace VH_BENCH_UNIT
