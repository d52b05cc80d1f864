// The render utility and tone curve:
//  - DrawString of 1,000 characters (a font double: every glyph in a table) into a frame's view, records,
//    parameters and dynamic vertices included, beside writing the same 4,000 vertices into a plain array
//    (goal: at least 0.1x).
//  - MapRGBValue over 1,000,000 colours beside the same curve written inline (goal: at least 0.5x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tools/shaderpack/GameEffects.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderTonemap.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "stream/DataStreamFactory.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kCharacters = 1000;
constexpr int kColours = 1000000;

// The glyphs of the font double: one per byte value, as a font keeps them.
struct GlyphTable {
    RenderFontGlyph mGlyphs[256];
    GlyphTable() {
        for (int c = 0; c < 256; ++c) {
            RenderFontGlyph& g = mGlyphs[c];
            g.mWidth = 7.0f + float(c % 3);
            g.mHeight = 12.0f;
            g.mXOffset = 1.0f;
            g.mYOffset = float(c % 4);
            g.mXAdvance = 9.0f;
            g.mLeft = float(c % 16) / 16.0f;
            g.mTop = float(c / 16) / 16.0f;
            g.mRight = g.mLeft + 0.0625f;
            g.mBottom = g.mTop + 0.0625f;
        }
    }
};
const GlyphTable& Glyphs() {
    static const GlyphTable table;
    return table;
}
bool TableGlyph(const Font&, int c, RenderFontGlyph& glyph) {
    glyph = Glyphs().mGlyphs[c & 0xFF];
    return true;
}
float TableHeight(const Font&) { return 14.0f; }

std::string BenchText() {
    std::string text;
    for (int i = 0; i < kCharacters; ++i) text += char('A' + i % 26);
    return text;
}

// The effect cache with the game's package, every program marked built; the mesh utilities and the render
// utility's geometry; the font double.
struct DrawSetup {
    std::vector<uint8_t> mBytes;
    RenderFontServices mSaved = RenderFontServices::sServices;
    DrawSetup() {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        mBytes = ShaderPack::Container(ShaderPack::Content(ShaderPack::BuildGamePackage()));
        const Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol("bench.zqfxpack"), mBytes.data(), mBytes.size());
        if (!ZqEffectCacheInternal::LoadPackage(*ZqEffectCacheInternal::GetContext(), stream, "bench.zqfxpack"))
            std::abort();
        ZqEffectCacheContext& context = *ZqEffectCacheInternal::GetContext();
        while (ZqEffectCacheProgram* p = context.mPrograms[eProgramStatus_NotBuilt].mpHead)
            ZqEffectCacheInternal::SetProgramStatus(context, *p, eProgramStatus_Built);
        RenderUtility::Initialize();
        RenderFontServices::sServices.mpGetGlyphInfo = &TableGlyph;
        RenderFontServices::sServices.mpGetHeight = &TableHeight;
    }
    ~DrawSetup() {
        RenderFontServices::sServices = mSaved;
        RenderUtility::Shutdown();
        ZqEffectCache::Shutdown();
    }
};

void BM_RenderUtilityDrawString(benchmark::State& state) {
    DrawSetup setup;
    const std::string text = BenchText();
    int font = 0;
    RenderPrimitiveParams2D params;
    params.mpFont = reinterpret_cast<Font*>(&font);
    params.mScreenWidth = 1280;
    params.mScreenHeight = 720;
    LinearHeap heap(0x100000);
    unsigned frameIndex = 10;
    int64_t quads = 0;
    for (auto _ : state) {
        heap.PushContext();
        {
            RenderFrameUpdateList list(heap, frameIndex);
            RenderFrame frame(heap, frameIndex, list);
            RenderSceneView* view = frame.PushView(*frame.AllocateEmptyScene(), RenderViewParams());
            view->PushDefaultPasses(ZqRenderClear());
            RenderUtility::DrawString(*view, params, Vector2(0.1f, 0.1f), text.c_str(), kCharacters);
            const ZqRenderInst* inst = view->GetScenePass(eRenderPass_Main_Alpha)->mRenderInsts.GetHead();
            quads += inst != nullptr ? inst->mPrimitiveCount / 2 : 0;
            frame.Clear();
        }
        heap.PopContext();
        RenderGeometry::EndFrame(frameIndex++);
    }
    if (quads != int64_t(state.iterations()) * kCharacters) state.SkipWithError("the string was not drawn");
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_RenderUtilityDrawString);

// The same layout written by hand into a plain array of 4,000 vertices.
void BM_Baseline_StringVerticesIntoArray(benchmark::State& state) {
    const std::string text = BenchText();
    const GlyphTable& table = Glyphs();
    std::vector<RenderStringVertex> vertices(size_t(kCharacters) * 4);
    for (auto _ : state) {
        float x = 0.0f;
        RenderStringVertex* v = vertices.data();
        for (char c : text) {
            const RenderFontGlyph& g = table.mGlyphs[uint8_t(c)];
            const float x0 = x + g.mXOffset, y0 = g.mYOffset, x1 = x0 + g.mWidth, y1 = y0 + g.mHeight;
            v[0] = {x0, y0, g.mLeft, g.mTop};
            v[1] = {x0, y1, g.mLeft, g.mBottom};
            v[2] = {x1, y1, g.mRight, g.mBottom};
            v[3] = {x1, y0, g.mRight, g.mTop};
            v += 4;
            x += g.mXAdvance;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_Baseline_StringVerticesIntoArray);

VH_BENCH_RATIO("BM_RenderUtilityDrawString", "BM_Baseline_StringVerticesIntoArray", 0.1);

struct ColourSet {
    std::vector<Color> mIn, mOut;
    RenderTonemapFilmicRGBResults mResults;
    ColourSet() : mIn(kColours), mOut(kColours) {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(0.0f, 1.5f);
        for (Color& c : mIn) c = Color(value(random), value(random), value(random), 1.0f);
        RenderTonemapFilmicRGBParams params;
        params.mBlacks = Vector3(0.02f, 0.0f, 0.01f);
        params.mWhites = Vector3(1.2f, 1.0f, 1.4f);
        params.mPivots = Vector3(0.4f, 0.5f, 0.6f);
        params.mShoulderIntensities = Vector3(0.6f, 0.5f, 0.4f);
        params.mToeIntensities = Vector3(0.3f, 0.5f, 0.7f);
        params.mbSigns[1] = true;
        RenderTonemap::GetFilmicRGBResults(mResults, params);
    }
};

void BM_RenderTonemapMapRGBValue(benchmark::State& state) {
    ColourSet set;
    for (auto _ : state) {
        for (int i = 0; i < kColours; ++i) set.mOut[size_t(i)] = RenderTonemap::MapRGBValue(set.mIn[size_t(i)], set.mResults);
        benchmark::DoNotOptimize(set.mOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_RenderTonemapMapRGBValue);

// The curve written out in the loop: toe or shoulder coefficients, one division, a clamp.
void BM_Baseline_TonemapCurveInline(benchmark::State& state) {
    ColourSet set;
    const RenderTonemapFilmicResult* r = set.mResults.mResults;
    for (auto _ : state) {
        for (int i = 0; i < kColours; ++i) {
            const float in[3] = {set.mIn[size_t(i)].r, set.mIn[size_t(i)].g, set.mIn[size_t(i)].b};
            float out[3];
            for (int c = 0; c < 3; ++c) {
                const float x = in[c];
                const bool toe = x < r[c].mCutoff;
                const float y = ((toe ? r[c].mToeA : r[c].mShoulderA) * x + (toe ? r[c].mToeB : r[c].mShoulderB)) /
                                ((toe ? r[c].mToeC : r[c].mShoulderC) * x + (toe ? r[c].mToeD : r[c].mShoulderD));
                out[c] = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
            }
            set.mOut[size_t(i)] = Color(out[0], out[1], out[2], set.mIn[size_t(i)].a);
        }
        benchmark::DoNotOptimize(set.mOut.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}
BENCHMARK(BM_Baseline_TonemapCurveInline);

VH_BENCH_RATIO("BM_RenderTonemapMapRGBValue", "BM_Baseline_TonemapCurveInline", 0.5);

}  // namespace VH_BENCH_UNIT
