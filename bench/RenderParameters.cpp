// Effect parameters.
//  - BindEffectParameters with a stack of 6 groups providing 10 needed types (7 buffers, 3 textures), bound
//    once and then re-bound per draw (nothing changes, so nothing reaches GL), against a flat 69-entry array
//    lookup doing the same comparisons (the baseline). Goal: at least 0.25x. The rows report GL calls per
//    draw, counted with a recording GL table; a third row binds after a reset every draw (the first bind).
//  - ZqEffectParameterCache::SetBatchParameters hits among 10,000 distinct batch records (each slot shared,
//    so nothing is freed or written), against std::unordered_map::find keyed by the record's bytes (the
//    baseline). Goal: at least 0.3x.
// Rows that cannot make the headless context skip with a message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "../tests/support/GLRecorder.h"
#include "../tests/support/GLShaderStream.h"
#include "../tests/support/GLTestContext.h"
#include "foundation/memory/LinearHeap.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqGFXResource.h"
#include "render/ZqTexture_GL.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kBindDraws = 1000;
constexpr int kCacheRecords = 10000;

ZqEffectParameterTypes TypesOf(std::initializer_list<int> types) {
    ZqEffectParameterTypes set;
    for (int t : types) set.Set(ZqEffectParameterType(t));
    return set;
}

// The platform on the headless context with a program reading the ten types, three 1x1 textures and a
// six-group stack.
class BindSetup {
public:
    BindSetup() : mContext(GLTestContext::MakeCurrent()) {
        if (!mContext) return;
        gGL = GLEntryPointsFromEpoxy();
        GLThread::Open();
        GFXUtility::Initialize();
        ZqSamplerStateBlock::Initialize();
        ZqEffectParameterUtil::Initialize();
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        mpVertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
        mpPixel = MakeShader(
            "uniform vec4 U0_0;\nuniform vec4 U1_0;\nuniform vec4 U3_0;\nuniform vec4 U4_0;\nuniform vec4 "
            "U5_0;\n"
            "uniform vec4 U6_0;\nuniform vec4 U8_0;\nuniform sampler2D S0;\nuniform sampler2D S1;\n"
            "uniform sampler2D S3;\nvoid main(){gl_FragColor=U0_0+U1_0+U3_0+U4_0+U5_0+U6_0+U8_0"
            "+texture2D(S0,vec2(0.5))+texture2D(S1,vec2(0.5))+texture2D(S3,vec2(0.5));}\n",
            true,
            {(1u << 0) | (1u << 1) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 8) | (1u << 16) |
             (1u << 17) | (1u << 19)},
            {{0, 108}, {1, 16}, {3, 36}, {4, 28}, {5, 156}, {6, 768}, {8, 56}});
        GFXPlatformProgramParams params{mpVertex, mpPixel};
        mpProgram = GFXPlatform::CreateProgram(params, String());
        ZqTextureBase::CreateParams texture;
        texture.mSurfaceFormat = eSurface_ARGB8;
        texture.mWidth = texture.mHeight = 1;
        texture.mNumMipLevels = 1;
        for (ZqTexture_Mac& t : mTextures) t.InternalCreateTexture(texture);

        const int diffuse = eEffectParameter_SamplerDiffuseMap;
        auto data = [&](ZqEffectParameterGroup* group, ZqEffectParameterType type) {
            const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(type);
            mData.emplace_back(desc->mSize, 0.5f);
            group->SetBufferData(type, mData.back().data(), desc->mSize);
        };
        mData.reserve(8);
        ZqEffectParameterGroup* frame = mStack.AllocateParameters(mHeap, TypesOf({0, 1}));
        data(frame, eEffectParameter_BufferCamera);
        data(frame, eEffectParameter_BufferScene);
        data(mStack.AllocateParameters(mHeap, TypesOf({5})), eEffectParameter_BufferLights);
        ZqEffectParameterGroup* shadow = mStack.AllocateParameters(mHeap, TypesOf({8, diffuse + 3}));
        data(shadow, eEffectParameter_BufferShadow);
        shadow->SetTexture(ZqEffectParameterType(diffuse + 3), &mTextures[2]);
        ZqEffectParameterGroup* material =
            mStack.AllocateParameters(mHeap, TypesOf({14, 15, diffuse, diffuse + 1}));
        material->SetTexture(ZqEffectParameterType(diffuse), &mTextures[0]);
        material->SetTexture(ZqEffectParameterType(diffuse + 1), &mTextures[1]);
        data(mStack.AllocateParameters(mHeap, TypesOf({4})), eEffectParameter_BufferBatch);
        ZqEffectParameterGroup* object = mStack.AllocateParameters(mHeap, TypesOf({3, 6}));
        data(object, eEffectParameter_BufferObject);
        data(object, eEffectParameter_BufferSkinning);
        mNeeded = TypesOf({0, 1, 3, 4, 5, 6, 8, diffuse, diffuse + 1, diffuse + 3});
    }
    ~BindSetup() {
        if (!mContext) return;
        for (ZqTexture_Mac& t : mTextures) t.InternalFree();
        GFXPlatform::DestroyProgram(mpProgram);
        GFXPlatform::DestroyShader(mpPixel);
        GFXPlatform::DestroyShader(mpVertex);
        GFXUtility::Shutdown();
        GLThread::Close();
        GLTestContext::Release();
    }
    bool Ready() const { return mContext && mpProgram; }

    bool mContext;
    GFXPlatformShader* mpVertex = nullptr;
    GFXPlatformShader* mpPixel = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;
    ZqTexture_Mac mTextures[3];
    std::vector<std::vector<float>> mData;
    LinearHeap mHeap{0x10000};
    ZqEffectParameterGroupStack mStack;
    ZqEffectParameterTypes mNeeded;
};

// GL calls of one bind, recorded (not timed).
double CallsPerBind(BindSetup& setup, ZqEffectParameterBoundState& bound, bool reset) {
    GLRecorder recorder;
    if (reset) ZqEffectParameterUtil::ResetBinding(bound);
    ZqEffectParameterUtil::BindEffectParameters(bound, setup.mStack, setup.mNeeded);
    return double(recorder.Names().size());
}

void BM_BindEffectParametersRebind(benchmark::State& state) {
    BindSetup setup;
    if (!setup.Ready()) return state.SkipWithError("no headless GL context");
    GFXPlatform::BindProgram(setup.mpProgram);
    ZqEffectParameterBoundState bound;
    ZqEffectParameterUtil::BindEffectParameters(bound, setup.mStack, setup.mNeeded);
    for (auto _ : state) {
        for (int i = 0; i < kBindDraws; ++i)
            ZqEffectParameterUtil::BindEffectParameters(bound, setup.mStack, setup.mNeeded);
        benchmark::DoNotOptimize(bound.mBuffers[0].mpPointer);
    }
    state.counters["gl_calls_per_draw"] = CallsPerBind(setup, bound, false);
    state.SetItemsProcessed(state.iterations() * kBindDraws);
}
BENCHMARK(BM_BindEffectParametersRebind)->UseRealTime();

void BM_BindEffectParametersFirst(benchmark::State& state) {
    BindSetup setup;
    if (!setup.Ready()) return state.SkipWithError("no headless GL context");
    GFXPlatform::BindProgram(setup.mpProgram);
    ZqEffectParameterBoundState bound;
    for (auto _ : state) {
        for (int i = 0; i < kBindDraws; ++i) {
            ZqEffectParameterUtil::ResetBinding(bound);
            ZqEffectParameterUtil::BindEffectParameters(bound, setup.mStack, setup.mNeeded);
        }
        benchmark::DoNotOptimize(bound.mBuffers[0].mpPointer);
    }
    state.counters["gl_calls_per_draw"] = CallsPerBind(setup, bound, true);
    state.SetItemsProcessed(state.iterations() * kBindDraws);
}
BENCHMARK(BM_BindEffectParametersFirst)->UseRealTime();

// The same ten types in a flat table of 69 (pointer, value) entries compared with what is bound.
void BM_Baseline_FlatParameterLookup(benchmark::State& state) {
    struct Binding {
        const void* mpPointer;
        uint32_t mValue;
    };
    std::vector<float> data(1024, 0.5f);
    Binding table[eEffectParameter_Count] = {};
    Binding bound[eEffectParameter_Count] = {};
    const ZqEffectParameterTypes needed = TypesOf({0, 1, 3, 4, 5, 6, 8, 16, 17, 19});
    for (int t = 0; t < eEffectParameter_Count; ++t) table[t] = {&data[size_t(t) * 8], uint32_t(t)};
    for (auto _ : state) {
        for (int i = 0; i < kBindDraws; ++i) {
            benchmark::DoNotOptimize(table);
            for (int t = 0; t < eEffectParameter_Count; ++t) {
                if (!needed.Test(ZqEffectParameterType(t))) continue;
                if (bound[t].mpPointer != table[t].mpPointer || bound[t].mValue != table[t].mValue)
                    bound[t] = table[t];
            }
        }
        benchmark::DoNotOptimize(bound);
    }
    state.SetItemsProcessed(state.iterations() * kBindDraws);
}
BENCHMARK(BM_Baseline_FlatParameterLookup)->UseRealTime();

VH_BENCH_RATIO("BM_BindEffectParametersRebind/real_time", "BM_Baseline_FlatParameterLookup/real_time", 0.25);

// ---- The parameter cache.

ZqEffectBatchParams CacheRecord(int i) {
    ZqEffectBatchParams params;
    params.mLightmapIntensity = float(i);
    params.mTexCoordTransform[0][0] = 1.0f;
    params.mTexCoordTransform[0][1] = float(i % 7);
    params.mAlphaRef = 0.5f;
    return params;
}

void BM_ParameterCacheHit(benchmark::State& state) {
    ZqGFXResourceUtil::Initialize();
    ZqEffectParameterUtil::Initialize();
    ZqEffectParameterCache::Initialize();
    ZqEffectParameterCache& cache = *ZqEffectParameterCache::Get();
    LinearHeap heap(0x100000);
    {
        RenderFrameUpdateList list(heap, 1);
        ZqEffectParameterGroup group;
        group.Initialize(heap, TypesOf({eEffectParameter_BufferBatch}));
        std::vector<ZqEffectBatchParams> records;
        for (int i = 0; i < kCacheRecords; ++i) records.push_back(CacheRecord(i));
        // Every record keeps a holder, so the moving reference only ever hits.
        std::vector<ZqEffectParameterCacheRef> holders(kCacheRecords, -1);
        for (int i = 0; i < kCacheRecords; ++i)
            cache.SetBatchParameters(holders[size_t(i)], group, list, records[size_t(i)]);
        ZqEffectParameterCacheRef ref = -1;
        int next = 0;
        for (auto _ : state) {
            cache.SetBatchParameters(ref, group, list, records[size_t(next)]);
            next = (next + 7919) % kCacheRecords;
        }
        if (list.GetPendingParameterUpdates() != kCacheRecords) state.SkipWithError("a hit wrote contents");
        cache.ReleaseBatchReference(ref);
        for (ZqEffectParameterCacheRef& holder : holders) cache.ReleaseBatchReference(holder);
    }
    ZqEffectParameterCache::Shutdown();
    ZqGFXResourceUtil::Shutdown();
}
BENCHMARK(BM_ParameterCacheHit)->UseRealTime();

void BM_Baseline_UnorderedMapRecordFind(benchmark::State& state) {
    std::unordered_map<std::string, int> map;
    std::vector<std::string> keys;
    for (int i = 0; i < kCacheRecords; ++i) {
        const ZqEffectBatchParams record = CacheRecord(i);
        keys.emplace_back(reinterpret_cast<const char*>(&record), sizeof record);
        map.emplace(keys.back(), i);
    }
    int next = 0;
    for (auto _ : state) {
        auto found = map.find(keys[size_t(next)]);
        benchmark::DoNotOptimize(found);
        next = (next + 7919) % kCacheRecords;
    }
}
BENCHMARK(BM_Baseline_UnorderedMapRecordFind)->UseRealTime();

VH_BENCH_RATIO("BM_ParameterCacheHit/real_time", "BM_Baseline_UnorderedMapRecordFind/real_time", 0.3);

}  // namespace VH_BENCH_UNIT
