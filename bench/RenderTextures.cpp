// Textures on GL: binding texture and sampler-state pairs through the graphics platform's caches beside the
// same GL calls sent unfiltered, and growing a mip chain level by level beside uploading it once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/GLShaderStream.h"
#include "../tests/support/GLTestContext.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/GFXPlatform_GL.h"
#include "render/GFXUtility.h"
#include "render/GLThread.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture_GL.h"
#include "stream/DataStreamFactory.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kTexturePairs = 10000;
constexpr int kPairTextures = 8;

// The platform up on the headless context with the ARGB8 GL form filled, for one benchmark run.
class TextureBenchScope {
public:
    TextureBenchScope() : mContext(GLTestContext::MakeCurrent()) {
        if (!mContext) return;
        gGL = GLEntryPointsFromEpoxy();
        GLThread::Open();
        GFXUtility::Initialize();
        mSaved = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    }
    ~TextureBenchScope() {
        if (!mContext) return;
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = mSaved;
        GFXUtility::Shutdown();
        GLThread::Close();
        GLTestContext::Release();
    }
    bool Ready() const { return mContext; }

private:
    bool mContext;
    RenderDevice::GLSurfaceFormat mSaved;
};

GFXPlatformShader* TextureBenchShader(const std::string& text, uint32_t set, bool pixel) {
    return MakeShader(text, pixel, {set});
}

ZqTextureBase::CreateParams Argb8(int size, int mips) {
    ZqTextureBase::CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mWidth = params.mHeight = uint16_t(size);
    params.mNumMipLevels = uint16_t(mips);
    return params;
}

// A program with one sampler, small textures and the pairs a frame binds: half repeat the pair before.
struct PairSetup {
    GFXPlatformShader* mpVertex = nullptr;
    GFXPlatformShader* mpPixel = nullptr;
    GFXPlatformProgram* mpProgram = nullptr;
    std::vector<std::unique_ptr<ZqTexture_Mac>> mTextures;
    std::vector<std::pair<int, ZqSamplerStateBlock>> mPairs;

    PairSetup() {
        mpVertex = TextureBenchShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", 0, false);
        mpPixel = TextureBenchShader(
            "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2D(S0,vec2(0.5));}\n", 1u << 16, true);
        GFXPlatformProgramParams params{mpVertex, mpPixel};
        mpProgram = GFXPlatform::CreateProgram(params, String());
        for (int i = 0; i < kPairTextures; ++i) {
            mTextures.push_back(std::make_unique<ZqTexture_Mac>());
            mTextures.back()->InternalCreateTexture(Argb8(16, 5));
        }
        std::vector<ZqSamplerStateBlock> states;
        for (uint32_t wrap = 0; wrap < 2; ++wrap)
            for (uint32_t filtered = 0; filtered < 2; ++filtered) {
                ZqSamplerStateBlock state = ZqSamplerStateBlock::kDefault;
                state.InternalSetSamplerState(eSamplerState_WrapU, wrap);
                state.InternalSetSamplerState(eSamplerState_Filtered, filtered);
                states.push_back(state);
            }
        std::mt19937 random(5);
        mPairs.push_back({0, states[0]});
        for (int i = 1; i < kTexturePairs; ++i)
            mPairs.push_back(
                i % 2 == 1 ? mPairs.back()
                           : std::make_pair(int(random() % kPairTextures), states[random() % states.size()]));
    }
    ~PairSetup() {
        for (auto& texture : mTextures) texture->InternalFree();
        GFXPlatform::DestroyProgram(mpProgram);
        GFXPlatform::DestroyShader(mpPixel);
        GFXPlatform::DestroyShader(mpVertex);
    }
    bool Ready() const { return mpProgram != nullptr; }
};

void BM_BindProgramTexturePairs(benchmark::State& state) {
    TextureBenchScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    PairSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program did not link");
    const ZqEffectParameterType sampler = ZqEffectParameterType(eEffectParameter_FirstSampler);
    for (auto _ : state) {
        GFXPlatform::BindProgram(setup.mpProgram);
        for (const auto& [texture, samplerState] : setup.mPairs)
            GFXPlatform_BindProgramTexture(sampler, setup.mTextures[size_t(texture)].get(), samplerState);
        GFXPlatform::EndFrame();
    }
    gGL.Finish();
    state.SetItemsProcessed(state.iterations() * kTexturePairs);
}
BENCHMARK(BM_BindProgramTexturePairs)->UseRealTime();

// Every pair sends its bind and the whole sampler state, as it would without the caches.
void BM_Baseline_TexturePairsUnfiltered(benchmark::State& state) {
    TextureBenchScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    PairSetup setup;
    if (!setup.Ready()) return state.SkipWithError("the program did not link");
    const float black[4] = {0, 0, 0, 0};
    for (auto _ : state) {
        GFXPlatform::BindProgram(setup.mpProgram);
        glActiveTexture(GL_TEXTURE0);
        for (const auto& [texture, samplerState] : setup.mPairs) {
            glBindTexture(GL_TEXTURE_2D, setup.mTextures[size_t(texture)]->mGLSamplingTexture);
            const bool filtered = samplerState.InternalGetSamplerState(eSamplerState_Filtered) != 0;
            const GLint wrap =
                samplerState.InternalGetSamplerState(eSamplerState_WrapU) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                            filtered ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        GFXPlatform::EndFrame();
    }
    gGL.Finish();
    state.SetItemsProcessed(state.iterations() * kTexturePairs);
}
BENCHMARK(BM_Baseline_TexturePairsUnfiltered)->UseRealTime();

VH_BENCH_RATIO("BM_BindProgramTexturePairs/real_time", "BM_Baseline_TexturePairsUnfiltered/real_time", 1.0);

// A 1024 x 1024 ARGB8 texture streamed from its smallest level to all 11, one level per step.
void BM_MipGrowth1024(benchmark::State& state) {
    TextureBenchScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    for (auto _ : state) {
        ZqTexture_Mac texture;
        texture.mSurfaceFormat = eSurface_ARGB8;
        texture.mWidth = texture.mHeight = 1024;
        texture.mNumMipLevels = 11;
        for (int n = 1; n <= 11; ++n) texture.InternalAllocateMipLevel(n);
        gGL.Finish();
        texture.InternalFree();
    }
}
BENCHMARK(BM_MipGrowth1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Baseline_FullChainUpload1024(benchmark::State& state) {
    TextureBenchScope scope;
    if (!scope.Ready()) return state.SkipWithError("no headless GL context");
    for (auto _ : state) {
        ZqTexture_Mac texture;
        texture.InternalCreateTexture(Argb8(1024, 11));
        gGL.Finish();
        texture.InternalFree();
    }
}
BENCHMARK(BM_Baseline_FullChainUpload1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reported only: growth re-uploads every resident level at each step.
VH_BENCH_RATIO("BM_MipGrowth1024/real_time", "BM_Baseline_FullChainUpload1024/real_time", 0.0);

}  // namespace
