// The graphics platform on the headless context (Mesa's software renderer through EGL).
//  - 10,000 small draws into a framebuffer object, each uploading 16 uniforms (one parameter buffer of
//    16 vectors) and drawing one triangle through GFXPlatform, against the same GL calls made in a plain
//    loop (the baseline). Goal: at least 0.9x.
//  - Applying 10,000 recorded render-state blocks (half of them repeat the block before) with the
//    field-by-field filter, against applying every field of every block (the baseline). Goal: at least
//    1.5x. Both rows report their GL calls per block.
// Rows that cannot make the context skip with a message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/GLRecorder.h"
#include "../tests/support/GLShaderStream.h"
#include "../tests/support/GLTestContext.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "stream/DataStreamFactory.h"
#include "support/OffscreenFramebuffer.h"
#include "support/PlainUniformDraws.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kDraws = 10000;
constexpr int kUniforms = 16;
constexpr int kBlocks = 10000;

GFXPlatformShader* Shader(const std::string& text, uint32_t set, uint16_t buffer, uint16_t words,
                          bool pixel) {
    if (words == 0) return MakeShader(text, pixel, {set});
    return MakeShader(text, pixel, {set}, {{buffer, words}});
}

// The platform up on the headless context, with a 64x64 framebuffer object bound, for one benchmark run.
class PlatformScope {
public:
    PlatformScope() : mContext(GLTestContext::MakeCurrent()) {
        if (!mContext) return;
        gGL = GLEntryPointsFromEpoxy();
        GLThread::Open();
        GFXUtility::Initialize();
        mTarget.Create(64);
    }
    ~PlatformScope() {
        if (!mContext) return;
        mTarget.Destroy();
        GFXUtility::Shutdown();
        GLThread::Close();
        GLTestContext::Release();
    }
    bool Ready() const { return mContext; }

private:
    bool mContext;
    OffscreenFramebuffer mTarget;
};

// A program summing 16 uniform vectors of parameter buffer 10, with one small triangle to draw.
struct DrawSetup {
    GFXPlatformShader* mpVertex = nullptr;
    GFXPlatformShader* mpPixel = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;
    GFXPlatformBuffer* mpVertices = nullptr;
    GFXPlatformVertexState* mpState = nullptr;
    std::vector<float> mParameters;  // kUniforms vectors per draw, for every draw

    DrawSetup() {
        mpVertex = Shader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", 0, 0, 0, false);
        std::string pixel;
        for (int u = 0; u < kUniforms; ++u) pixel += "uniform vec4 U10_" + std::to_string(u * 4) + ";\n";
        pixel += "void main(){gl_FragColor=U10_0";
        for (int u = 1; u < kUniforms; ++u) pixel += "+U10_" + std::to_string(u * 4);
        pixel += ";}\n";
        mpPixel = Shader(pixel, 1u << 10, 10, kUniforms * 4, true);
        GFXPlatformProgramParams params{mpVertex, mpPixel};
        mpProgram = GFXPlatform::CreateProgram(params, String());
        const float xy[6] = {-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f};
        GFXPlatformBufferParams buffer;
        buffer.mBufferUsage = eGFXPlatformBuffer_Vertex;
        buffer.mpInitialData = xy;
        buffer.mSize = sizeof xy;
        mpVertices = GFXPlatform::CreateBuffer(buffer);
        GFXPlatformVertexStateParams state;
        GFXPlatform::GetProgramInfo(state.mProgramInfo, mpProgram);
        state.mVertexBuffers[0] = {mpVertices, 8};
        state.mAttributes[0].mFormat = eGFXPlatformVertexFormat_Float2;
        state.mAttributeCount = 1;
        mpState = GFXPlatform::CreateVertexState(state);
        std::mt19937 random(3);
        mParameters.resize(size_t(kDraws) * kUniforms * 4);
        for (float& value : mParameters) value = float(random() % 256) / 4096.0f;
    }
    ~DrawSetup() {
        GFXPlatform::DestroyVertexState(mpState);
        GFXPlatform::DestroyBuffer(mpVertices);
        GFXPlatform::DestroyProgram(mpProgram);
        GFXPlatform::DestroyShader(mpPixel);
        GFXPlatform::DestroyShader(mpVertex);
    }
    bool Ready() const { return mpProgram && mpState; }
};

ZqRenderStateBlock DrawState() {
    ZqRenderStateBlock state = ZqRenderStateBlock::kDefault;
    state.InternalSetRenderState(eRenderState_CullMode, 0);
    return state;
}

void BM_GFXPlatformDraws(benchmark::State& state) {
    PlatformScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    DrawSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program did not link");
    GFXPlatformDrawParams draw;
    draw.mpVertexState = setup.mpState;
    draw.mRenderState = DrawState();
    draw.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    draw.mPrimitiveCount = 1;
    auto drawAll = [&] {
        GFXPlatform::BindProgram(setup.mpProgram);
        for (int i = 0; i < kDraws; ++i) {
            GFXPlatform::BindProgramBufferData(eEffectParameter_BufferSimple,
                                               &setup.mParameters[size_t(i) * kUniforms * 4], kUniforms * 16);
            GFXPlatform::Draw(draw);
        }
        gGL.Finish();
        GFXPlatform::EndFrame();
    };
    drawAll();  // the driver compiles its code for the program and state on first use
    for (auto _ : state) drawAll();
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_GFXPlatformDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_PlainGLDraws(benchmark::State& state) {
    PlatformScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    DrawSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program did not link");
    auto* program = static_cast<GFXPlatformProgram_GL*>(setup.mpProgram);
    auto* vertexState = static_cast<GFXPlatformVertexStateBase_GL*>(setup.mpState);
    GFXPlatformBase_GL::SetRenderStateBlock(*GFXPlatform_GL::GetContext(), DrawState());
    RunPlainUniformDraws(state, program->mGLProgram, vertexState->mVertexArray, setup.mParameters.data(), kDraws,
                         kUniforms);
}
BENCHMARK(BM_Baseline_PlainGLDraws)->Unit(benchmark::kMillisecond)->UseRealTime();

VH_BENCH_RATIO("BM_GFXPlatformDraws/real_time", "BM_Baseline_PlainGLDraws/real_time", 0.9);

// Blocks as a frame's draws produce them: half repeat the block before; the others change a few fields
// (blend mode, depth, culling, colour writes, stencil reference) of a small set of materials.
std::vector<ZqRenderStateBlock> RecordedBlocks() {
    std::mt19937 random(11);
    std::vector<ZqRenderStateBlock> materials;
    for (int m = 0; m < 12; ++m) {
        ZqRenderStateBlock block = ZqRenderStateBlock::kDefault;
        block.SetBlendMode(ZqBlendMode(random() % eBlendMode_Count), random() % 2 == 0);
        block.InternalSetRenderState(eRenderState_DepthTest, random() % 2);
        block.InternalSetRenderState(eRenderState_DepthWrite, random() % 2);
        block.InternalSetRenderState(eRenderState_CullMode, random() % 3);
        block.InternalSetRenderState(eRenderState_ColorWriteMask, random() % 4 == 0 ? 7 : 15);
        block.InternalSetRenderState(eRenderState_StencilRef, random() % 4);
        materials.push_back(block);
    }
    std::vector<ZqRenderStateBlock> blocks(kBlocks);
    blocks[0] = materials[0];
    for (int i = 1; i < kBlocks; ++i)
        blocks[i] = (i % 2 == 1) ? blocks[i - 1] : materials[random() % materials.size()];
    return blocks;
}

void ApplyBlocks(benchmark::State& state, bool everyField) {
    PlatformScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    GFXPlatformContext_GL& context = *GFXPlatform_GL::GetContext();
    const std::vector<ZqRenderStateBlock> blocks = RecordedBlocks();
    auto applyAll = [&] {
        for (const ZqRenderStateBlock& block : blocks) {
            if (everyField) context.mCurrentState = ZqRenderStateBlock::kInvalid;
            GFXPlatformBase_GL::SetRenderStateBlock(context, block);
        }
    };
    {
        GLRecorder recorder;
        applyAll();
        state.counters["gl_calls_per_block"] = double(recorder.Calls().size()) / kBlocks;
    }
    for (auto _ : state) {
        applyAll();
        gGL.Flush();
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

void BM_SetRenderStateBlock(benchmark::State& state) {
    ApplyBlocks(state, false);
}
BENCHMARK(BM_SetRenderStateBlock)->UseRealTime();
void BM_Baseline_SetEveryField(benchmark::State& state) {
    ApplyBlocks(state, true);
}
BENCHMARK(BM_Baseline_SetEveryField)->UseRealTime();

VH_BENCH_RATIO("BM_SetRenderStateBlock/real_time", "BM_Baseline_SetEveryField/real_time", 1.5);

}  // namespace
