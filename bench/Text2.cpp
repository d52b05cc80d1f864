// The styled-text object:
//  - RenderView of 100 unchanged objects (one page of 40 glyphs each, built before the timing) into a frame's
//    view: placement, reveal, the overlay camera and one record per object with its parameter groups; beside
//    pushing the same 100 records with parameter groups built before the timing (goal: at least 0.3x).
//  - CreateTextGeometry of one laid-out page of 2,000 elements (20 lines of 100) into a frame's update list:
//    chunks, glyph instances, page lists and the vertices; beside writing its glyph vertices (position, texture
//    coordinates, colour) from a glyph table in a plain loop (goal: at least 0.1x).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tools/shaderpack/GameEffects.h"
#include "core/GameWindow.h"
#include "font/RenderObject_Text2.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderGeometry.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqRenderInst.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "scene/Camera.h"
#include "stream/DataStreamFactory.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kObjects = 100;
constexpr int kGlyphs = 40;
constexpr int kPageElements = 2000;
constexpr int kLineElements = 100;

float AdvanceOf(unsigned c) { return float(6 + c % 5); }

// The process-wide services and a cached font of the printable ASCII range on one page, made once (the
// object cache owns the font).
Handle<Font> BenchFont() {
    static Handle<Font> handle = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        auto* font = new Font();
        font->mbUnicode = true;
        font->mHeight = 20.0f;
        font->mBase = 16.0f;
        font->mTexturePages.SetSize(1);
        for (unsigned c = 32; c < 127; ++c) {
            Font::GlyphInfo g;
            g.mGlyph.left = float(c % 16) / 16.0f;
            g.mGlyph.right = g.mGlyph.left + 0.0625f;
            g.mGlyph.top = float(c / 16) / 8.0f;
            g.mGlyph.bottom = g.mGlyph.top + 0.125f;
            g.mWidth = AdvanceOf(c) - 1.0f;
            g.mHeight = 14.0f;
            g.mXAdvance = AdvanceOf(c);
            g.mYOffset = 2.0f;
            font->mGlyphInfo[c] = g;
        }
        font->RebuildGlyphIndex();
        return Handle<Font>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("bench2.font")), font, MetaClassDescription_Typed<Font>::GetMetaClassDescription()));
    }();
    return handle;
}

// Per benchmark: the effect cache with the game's package (every program marked built), the render and mesh
// utilities, a game window stand-in and a 1280 x 720 game area.
struct Setup {
    std::vector<uint8_t> mBytes;
    Handle<Font> mFont = BenchFont();
    int mWindowStandIn = 0;
    GameWindow* mpSavedWindow = GameWindow::smpGameWin;
    Setup() {
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        mBytes = ShaderPack::Container(ShaderPack::Content(ShaderPack::BuildGamePackage()));
        const Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol("bench2.zqfxpack"), mBytes.data(), mBytes.size());
        if (!ZqEffectCacheInternal::LoadPackage(*ZqEffectCacheInternal::GetContext(), stream, "bench2.zqfxpack"))
            std::abort();
        ZqEffectCacheContext& context = *ZqEffectCacheInternal::GetContext();
        while (ZqEffectCacheProgram* p = context.mPrograms[eProgramStatus_NotBuilt].mpHead)
            ZqEffectCacheInternal::SetProgramStatus(context, *p, eProgramStatus_Built);
        RenderUtility::Initialize();
        GameWindow::smpGameWin = reinterpret_cast<GameWindow*>(&mWindowStandIn);  // only tested for null
        RenderDevice::mGameWidth = 1280;
        RenderDevice::mGameHeight = 720;
    }
    ~Setup() {
        GameWindow::smpGameWin = mpSavedWindow;
        mFont.Clear();
        RenderUtility::Shutdown();
        ZqEffectCache::Shutdown();
    }
};

// Text of `count` characters: words of 2 to 7 letters and spaces, a line feed after every `line` characters
// (line feeds not counted).
std::string BenchText(int count, int line) {
    std::string text;
    int inLine = 0;
    for (int i = 0; i < count; ++i) {
        text += (i % 6 == 5) ? ' ' : char('a' + (i * 7) % 26);
        if (++inLine == line && i + 1 < count) {
            text += '\n';
            inLine = 0;
        }
    }
    return text;
}

// An overlay text 5 units in front of the camera, centred, or else without an alignment (every blank is laid
// out, none dropped at a line's start).
std::unique_ptr<RenderObject_Text2> MakeText(const Setup& setup, const std::string& text, bool centre = true) {
    auto object = std::make_unique<RenderObject_Text2>(Ptr<Scene>());
    object->SetFont(setup.mFont);
    EnumHTextAlignmentType centred;
    centred.mVal = centre ? 2 : 0;
    object->SetHorizontalAlignment(centred);
    object->SetOrientationMode(EnumTextOrientationType());
    Vector3 ahead(0.0f, 0.0f, 5.0f);
    object->SetOffset(ahead);
    object->SetText(String(text.c_str()));
    return object;
}

Camera& BenchCamera() {
    static Camera camera;
    return camera;
}

// One frame's view with the default passes, on `heap`.
struct Frame {
    RenderFrameUpdateList mList;
    RenderFrame mFrame;
    RenderSceneView* mpView;
    Frame(LinearHeap& heap, unsigned index) : mList(heap, index), mFrame(heap, index, mList) {
        RenderViewParams params;
        params.mpCamera = &BenchCamera();
        mpView = mFrame.PushView(*mFrame.AllocateEmptyScene(), params);
        mpView->PushDefaultPasses(ZqRenderClear());
    }
    ~Frame() { mFrame.Clear(); }
};

int CountRecords(const RenderSceneView& view) {
    int n = 0;
    for (const ZqRenderInst* i = view.GetScenePass(eRenderPass_Main_Alpha)->mRenderInsts.GetHead(); i != nullptr;
         i = i->mpNext)
        ++n;
    return n;
}

void BM_Text2RenderViewUnchanged(benchmark::State& state) {
    Setup setup;
    std::vector<std::unique_ptr<RenderObject_Text2>> texts;
    for (int i = 0; i < kObjects; ++i) texts.push_back(MakeText(setup, BenchText(kGlyphs, kGlyphs)));
    LinearHeap heap(0x100000);
    unsigned frameIndex = 10;
    {  // the builds, before the timing
        Frame frame(heap, frameIndex);
        for (auto& text : texts) text->RenderView(*frame.mpView);
    }
    RenderGeometry::EndFrame(frameIndex++);
    int64_t records = 0;
    for (auto _ : state) {
        heap.PushContext();
        {
            Frame frame(heap, frameIndex);
            for (auto& text : texts) text->RenderView(*frame.mpView);
            records += CountRecords(*frame.mpView);
        }
        heap.PopContext();
        RenderGeometry::EndFrame(frameIndex++);
    }
    if (records != int64_t(state.iterations()) * kObjects) state.SkipWithError("the texts were not drawn");
    state.SetItemsProcessed(state.iterations() * kObjects);
    texts.clear();
}
BENCHMARK(BM_Text2RenderViewUnchanged);

// The same 100 records, each with a camera and a per-draw group filled before the timing: push, render state,
// sort key, effect variant, vertex state, index range and draw.
void BM_Baseline_Text2PushPrebuiltRecords(benchmark::State& state) {
    Setup setup;
    std::vector<std::unique_ptr<RenderObject_Text2>> texts;
    for (int i = 0; i < kObjects; ++i) texts.push_back(MakeText(setup, BenchText(kGlyphs, kGlyphs)));
    LinearHeap heap(0x100000);
    LinearHeap groups(0x100000);  // the prebuilt parameter groups, kept for the whole run
    unsigned frameIndex = 10;
    {
        Frame frame(heap, frameIndex);
        for (auto& text : texts) text->RenderView(*frame.mpView);
    }
    RenderGeometry::EndFrame(frameIndex++);
    ZqEffectParameterTypes cameraTypes;
    cameraTypes.Set(eEffectParameter_BufferCamera);
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    types.Set(eEffectParameter_SamplerDiffuseMap);
    std::vector<ZqEffectParameterGroupStack> stacks(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        if (ZqEffectParameterGroup* camera = stacks[i].AllocateParametersWithBuffer(groups, cameraTypes)) {
            ZqEffectCameraParams cp;
            ZqEffectCameraUtil::GetParametersForCamera(cp, &BenchCamera());
            ZqEffectCameraUtil::SetParameters(
                *static_cast<ZqEffectParameter_BufferCamera*>(camera->GetParameterBufferData(eEffectParameter_BufferCamera)),
                cp);
        }
        if (ZqEffectParameterGroup* group = stacks[i].AllocateParametersWithBuffer(groups, types)) {
            Matrix4 world;
            MatrixTranslation(world, Vector3(400.0f, 300.0f, 0.0f));
            ZqEffectObjectUtil::SetParameters(
                *static_cast<ZqEffectParameter_BufferObject*>(group->GetParameterBufferData(eEffectParameter_BufferObject)),
                world, ZqEffectObjectParams());
            ZqEffectSimpleParams simple;
            simple.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
            ZqEffectSimpleUtil::SetParameters(
                *static_cast<ZqEffectParameter_BufferSimple*>(group->GetParameterBufferData(eEffectParameter_BufferSimple)),
                simple);
            group->SetTexture(eEffectParameter_SamplerDiffuseMap, &setup.mFont.GetObject()->mTexturePages[0]);
        }
    }
    ZqEffectDynamicFeatures dynamic;
    ZqBlendMode_SetEffectFeatures(eBlendMode_Alpha, dynamic);
    ZqEffectStaticFeatures statics;
    statics.Set(eEffectFeature_VERTEX_COLOR);
    const ZqEffectCacheRef bucket = ZqEffectCache::GetRef(eEffectType_SceneSimple_Texture, statics, 0,
                                                          ZqEffectUtil::GetCurrentEffectQuality());
    ZqRenderStateBlock states = ZqRenderStateBlock::kDefault;
    states.SetBlendMode(eBlendMode_Alpha, false);
    int64_t records = 0;
    for (auto _ : state) {
        heap.PushContext();
        {
            Frame frame(heap, frameIndex);
            RenderViewPass* pass = frame.mpView->GetScenePass(eRenderPass_Main_Alpha);
            for (size_t i = 0; i < texts.size(); ++i) {
                const TextGeometry& geometry = *texts[i]->mpGeometryGroup->mGeometries[0];
                ZqRenderInst* inst = pass->PushRenderInst(stacks[i]);
                if (inst == nullptr) continue;
                inst->mRenderState = states;
                inst->SetRenderLayer(eTransparencyMode_Overlay, 0, 0);
                inst->mEffectRef =
                    ZqEffectCache::GetVariantRef(frame.mList, frameIndex, bucket, dynamic, ZqBlendMode(-1));
                inst->mpVertexState = geometry.mpVertexState.get();
                inst->SetIndexRange(0, uint32_t(geometry.mVertexCapacity - 1));
                inst->DrawPrimitive(eGFXPlatformPrimitive_Triangles, 0, uint32_t(2 * geometry.mElementCount), 1);
            }
            records += CountRecords(*frame.mpView);
        }
        heap.PopContext();
        RenderGeometry::EndFrame(frameIndex++);
    }
    if (records != int64_t(state.iterations()) * kObjects) state.SkipWithError("the records were not pushed");
    state.SetItemsProcessed(state.iterations() * kObjects);
    texts.clear();
}
BENCHMARK(BM_Baseline_Text2PushPrebuiltRecords);

void BM_Text2CreateTextGeometry(benchmark::State& state) {
    Setup setup;
    std::unique_ptr<RenderObject_Text2> text = MakeText(setup, BenchText(kPageElements, kLineElements), false);
    LinearHeap heap(0x100000);
    unsigned frameIndex = 10;
    text->mpDocument->RegenerateIfNeeded();  // the layout, before the timing
    if (text->mpDocument->mTotalElements != kPageElements) state.SkipWithError("unexpected element count");
    for (auto _ : state) {
        heap.PushContext();
        {
            RenderFrameUpdateList list(heap, frameIndex);
            text->ForceRebuildGeometry();
            text->CreateTextGeometry(list);
            benchmark::DoNotOptimize(text->mpGeometryGroup);
        }
        heap.PopContext();
        RenderGeometry::EndFrame(frameIndex++);
    }
    state.SetItemsProcessed(state.iterations() * kPageElements);
    text.reset();
}
BENCHMARK(BM_Text2CreateTextGeometry);

// The glyph vertices of the same page written from a glyph table: for every character but spaces four
// vertices of position, texture coordinates and a packed colour, lines going down.
void BM_Baseline_Text2GlyphVerticesLoop(benchmark::State& state) {
    struct Glyph {
        float mLeft, mTop, mRight, mBottom, mWidth, mHeight, mAdvance, mYOffset;
    };
    struct Vertex {
        float mX, mY, mZ, mU, mV;
        uint32_t mColor;
    };
    Glyph table[128] = {};
    for (unsigned c = 32; c < 127; ++c)
        table[c] = {float(c % 16) / 16.0f, float(c / 16) / 8.0f, float(c % 16) / 16.0f + 0.0625f,
                    float(c / 16) / 8.0f + 0.125f, AdvanceOf(c) - 1.0f, 14.0f, AdvanceOf(c), 2.0f};
    const std::string text = BenchText(kPageElements, kLineElements);
    std::vector<Vertex> vertices(size_t(kPageElements) * 4);
    for (auto _ : state) {
        float x = 0.0f, y = 0.0f;
        Vertex* v = vertices.data();
        for (const char ch : text) {
            const unsigned c = unsigned(static_cast<unsigned char>(ch)) & 127u;
            if (c == '\n') {
                x = 0.0f;
                y -= 20.0f;
                continue;
            }
            const Glyph& g = table[c];
            if (c != ' ') {
                const float x0 = x, x1 = x + g.mWidth, y0 = y - g.mYOffset, y1 = y0 - g.mHeight;
                v[0] = {x0, y0, 0.0f, g.mLeft, g.mTop, 0xFFFFFFFFu};
                v[1] = {x1, y0, 0.0f, g.mRight, g.mTop, 0xFFFFFFFFu};
                v[2] = {x0, y1, 0.0f, g.mLeft, g.mBottom, 0xFFFFFFFFu};
                v[3] = {x1, y1, 0.0f, g.mRight, g.mBottom, 0xFFFFFFFFu};
                v += 4;
            }
            x += g.mAdvance;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPageElements);
}
BENCHMARK(BM_Baseline_Text2GlyphVerticesLoop);

VH_BENCH_RATIO("BM_Text2RenderViewUnchanged", "BM_Baseline_Text2PushPrebuiltRecords", 0.3);
VH_BENCH_RATIO("BM_Text2CreateTextGeometry", "BM_Baseline_Text2GlyphVerticesLoop", 0.1);

}  // namespace VH_BENCH_UNIT
