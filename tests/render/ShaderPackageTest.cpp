// The game's shader package on the headless context: every program compiles, links and reads only what the
// engine binds for its effect type, and the post effects draw what they are meant to on small synthetic
// frames (drawn straight from the package's GLSL, read back as floats and compared within stated tolerances).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/MissingNeed.h"
#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/SmaaLookups.h"
#include "../support/GLTestContext.h"
#include "../support/PackagePrograms.h"
#include "render/RenderTonemap.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

namespace ShaderPackageTests {

using namespace PackagePrograms;

const ShaderPack::Package& GamePackage() {
    static const ShaderPack::Package package = [] {
        ZqEffectUtil::Initialize();
        ZqRenderStateBlock::Initialize();
        return ShaderPack::BuildGamePackage();
    }();
    return package;
}

// What the engine binds for each kind of effect (buffers and samplers by parameter type). Post passes: the
// scene's buffers, the pass's camera, post and brush buffers; the post inputs the effect's descriptors name
// (their count per effect below), the frame's named targets and the default lookups. Scene-simple draws:
// camera, scene, object and simple buffers and the diffuse map. Mesh draws: camera, scene, object, batch,
// lights, skinning and material buffers, the light and static shadow maps, the scene's reflection map and
// the material inputs (the game's materials' pixel constants: specular colour and power in one vector). Particle
// draws: camera, scene, object, batch, lights and particle buffers, the sprite's diffuse map, the bucket's
// property textures (four) and the frame's linear depth. Shadow application: camera, scene and shadow
// buffers, the shadow and projected maps, the depth buffer and the linear depth.
struct Bound {
    std::set<int> mBuffers;
    std::set<int> mSamplers;
};

int PostInputCount(const std::string& effect) {
    static const std::map<std::string, int> counts = {
        {"FX_PostColor", 2},
        {"FX_Glow", 5},
        {"FX_GlowPrepare", 2},
        {"FX_GaussianBlur", 1},
        {"FX_DepthOfFieldPrepare", 1},
        {"FX_RadialBlur", 1},
        {"FX_MotionBlur", 2},
        {"FX_SMAA_EdgeDetect", 1},
        {"FX_SMAA_BlendWeight", 1},
        {"FX_SMAA_Final", 2},
        {"FX_FXAA", 1},
        {"FX_Copy", 1},
        {"FX_CreateLinearDepth", 1},
        {"FX_CreateBufferRGBM", 1},
        {"FX_OcclusionFilter", 1},
        {"FX_CreateOutlineSrc", 0},
        {"FX_CreateOutlineSrcQuarter", 1},
        {"FX_CreateOutline", 2},
        {"FX_GaussianBlur_Outline", 1},
        {"FX_BlurUp", 2},
        {"FX_BrushOutline", 1},
        {"FX_BrushOutline_Simple", 2},
        {"FX_BrushOffsetApply", 2},
        {"FX_BrushOutlineBlurPrepare", 3},
        {"FX_BrushOutlineBlur", 3},
        {"FX_DownSampleDepth", 1},
        {"FX_LinearDownSampleDepth", 0},
        {"FX_CompositeQuarter", 2},
        {"FX_NewDepthOfFieldPrepare", 1},
        {"FX_NewDepthOfFieldPrepareAndMerge", 2},
        {"FX_NewDepthOfFieldPrepareHalf", 1},
        {"FX_DepthOfFieldBlurH1x", 1},
        {"FX_DepthOfFieldBlurV1x", 2},
        {"FX_DepthOfFieldBlurH2x2", 1},
        {"FX_DepthOfFieldBlurV2x2", 1},
        {"FX_DepthOfFieldBlurH2x4", 1},
        {"FX_DepthOfFieldBlurV2x4", 1},
        {"FX_Null", 0},
    };
    auto at = counts.find(effect);
    return at != counts.end() ? at->second : -1;
}

Bound BoundFor(ZqEffectType type) {
    const ZqEffectDesc* desc = ZqEffectUtil::GetDesc(type);
    const std::string name = desc != nullptr && desc->mpName != nullptr ? desc->mpName : "";
    Bound b;
    const int category = desc != nullptr ? desc->mCategory : -1;
    if (category == 3) {
        b.mBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferScene,
                      eEffectParameter_BufferPost, eEffectParameter_BufferBrush};
        for (int i = 0; i < PostInputCount(name); ++i) b.mSamplers.insert(57 + i);
        for (int s = 24; s <= 42; ++s)
            b.mSamplers.insert(s);                         // the named targets, back buffer .. new far blur
        for (int s : {43, 44, 45}) b.mSamplers.insert(s);  // SMAA area and search, random lookup
    } else if (category == 4) {
        b.mBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferScene,
                      eEffectParameter_BufferObject, eEffectParameter_BufferSimple};
        b.mSamplers = {eEffectParameter_SamplerDiffuseMap};
    } else if (category == 0) {
        b.mBuffers = {eEffectParameter_BufferCamera,         eEffectParameter_BufferScene,
                      eEffectParameter_BufferObject,         eEffectParameter_BufferBatch,
                      eEffectParameter_BufferLights,         eEffectParameter_BufferSkinning,
                      eEffectParameter_BufferMaterialVertex, eEffectParameter_BufferMaterialPixel};
        // 31: the occlusion target of the frame's global parameters (the lit draws' deferred shadows).
        b.mSamplers = {17, 18, 23, 31};
        for (int i = 0; i < 8; ++i) b.mSamplers.insert(eEffectParameter_SamplerMaterialInput0 + i);
    } else if (category == 1) {
        b.mBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferScene, eEffectParameter_BufferObject,
                      eEffectParameter_BufferBatch,  eEffectParameter_BufferLights, eEffectParameter_BufferParticle};
        b.mSamplers = {eEffectParameter_SamplerDiffuseMap, 27};
        for (int t = 0; t < 4; ++t) b.mSamplers.insert(eEffectParameter_FirstSampler + 49 + t);
    } else if (category == 2) {
        b.mBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferScene,
                      eEffectParameter_BufferShadow};
        b.mSamplers = {eEffectParameter_SamplerShadowMap, eEffectParameter_SamplerShadowMap + 1, 26, 27};
    }
    return b;
}

// True when `offset` starts a field of `buffer` and `words` scalars from it stay inside the buffer.
bool IsMember(int buffer, int offset, size_t words) {
    if (buffer == eEffectParameter_BufferMaterialPixel) return offset == 0 && words <= 4;
    const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(buffer));
    if (desc == nullptr || size_t(offset) + words > desc->mSize) return false;
    for (int f = 0; f < 4096; ++f) {
        const ZqEffectParameterFieldDesc* field =
            ZqEffectParameterUtil::GetBufferFieldDesc(ZqEffectParameterField(f));
        if (field == nullptr) break;
        if (int(field->mBuffer) == buffer && int(field->mOffset) == offset) return true;
    }
    return false;
}

size_t UniformWords(GLenum type, GLint size) {
    switch (type) {
        case GL_FLOAT_VEC2:
            return 2u * size_t(size);
        case GL_FLOAT_VEC3:
            return 3u * size_t(size);
        case GL_FLOAT_VEC4:
            return 4u * size_t(size);
        case GL_FLOAT_MAT4:
            return 16u * size_t(size);
        default:
            return size_t(size);
    }
}

class ShaderPackage : public ::testing::Test {
protected:
    void SetUp() override {
        mScope = std::make_unique<ScopedGLTestContext>();
        if (!mScope->Current()) VH_MISSING_NEED() << "no headless GL context (Mesa EGL surfaceless)";
        // The effect tables the buffer defaults come from, and the effect cache they start, run for this test
        // only: a later test of the program may expect no cache.
        mOwnsEffectTables = ZqEffectCacheInternal::GetContext() == nullptr;
        if (mOwnsEffectTables) ZqEffectUtil::Initialize();
        GamePackage();
    }
    void TearDown() override {
        if (mOwnsEffectTables) ZqEffectUtil::Shutdown();
        mScope.reset();
    }
    std::unique_ptr<ScopedGLTestContext> mScope;
    bool mOwnsEffectTables = false;
};

TEST_F(ShaderPackage, EveryProgramLinksAndReadsOnlyWhatTheEngineBindsForItsType) {
    const ShaderPack::Package& package = GamePackage();
    ASSERT_FALSE(package.mPrograms.empty());
    std::set<std::pair<int32_t, int32_t>> linkedPairs;
    int failures = 0;
    for (const ShaderPack::Program& program : package.mPrograms) {
        const ZqEffectType type = ZqEffectType(program.mEffectType);
        const ZqEffectDesc* desc = ZqEffectUtil::GetDesc(type);
        ASSERT_NE(desc, nullptr) << program.mEffectType;
        const Bound bound = BoundFor(type);
        ASSERT_FALSE(bound.mBuffers.empty()) << desc->mpName << " has no binding list";
        for (const ShaderPack::Pass& pass : program.mPasses) {
            SCOPED_TRACE(std::string(desc->mpName) + " features " + std::to_string(program.mFeatures[0]) +
                         "/" + std::to_string(program.mFeatures[1]) + " quality " +
                         std::to_string(program.mQuality));
            ASSERT_GE(pass.mShaders[0], 0);
            ASSERT_GE(pass.mShaders[1], 0);
            // Declared parameter sets: every type is one the engine binds for this kind of effect.
            uint32_t declared[3] = {};
            for (int stage = 0; stage < 2; ++stage) {
                const ShaderText text = ReadShader(package.mShaders[size_t(pass.mShaders[stage])]);
                for (int w = 0; w < 3; ++w) declared[w] |= text.mParameters[w];
                for (const auto& [buffer, size] : text.mBuffers) {
                    EXPECT_TRUE(bound.mBuffers.count(buffer)) << "buffer " << buffer << " is never bound";
                    const ZqEffectParameterDesc* d =
                        ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(buffer));
                    ASSERT_NE(d, nullptr);
                    EXPECT_EQ(size, buffer == eEffectParameter_BufferMaterialPixel ? 4u : d->mSize)
                        << "buffer " << buffer;
                }
            }
            for (int t = 0; t < 96; ++t) {
                if (!InSet(declared, t)) continue;
                if (t < eEffectParameter_FirstSampler)
                    EXPECT_TRUE(bound.mBuffers.count(t)) << "declares buffer " << t;
                else
                    EXPECT_TRUE(bound.mSamplers.count(t)) << "declares sampler " << t;
            }
            // Compiled: what the program reads is declared, a field start of its buffer, and inside it.
            if (!linkedPairs.insert({pass.mShaders[0], pass.mShaders[1]}).second) continue;
            LinkedProgram linked;
            const bool ok = LinkPackagePass(package, pass, linked);
            EXPECT_TRUE(ok) << linked.mLog;
            if (!ok && ++failures > 3) FAIL() << "stopping after several failures";
            for (const ActiveUniform& u : linked.mUniforms) {
                int buffer = 0, offset = 0, sampler = 0;
                if (ParseSampler(u.mName, sampler)) {
                    EXPECT_TRUE(InSet(declared, sampler)) << u.mName << " is read but not declared";
                } else if (ParseUniform(u.mName, buffer, offset)) {
                    EXPECT_TRUE(InSet(declared, buffer))
                        << u.mName << " is read but its buffer is not declared";
                    EXPECT_TRUE(IsMember(buffer, offset, UniformWords(u.mType, u.mSize))) << u.mName;
                } else {
                    ADD_FAILURE() << "uniform " << u.mName << " follows no naming rule";
                }
            }
        }
    }
}

// ---- Post effects on small frames.

constexpr int kW = 32;
constexpr int kH = 32;

std::vector<float> Frame(int w, int h, const std::function<std::array<float, 4>(int, int)>& at) {
    std::vector<float> out(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = at(x, y);
            std::copy(c.begin(), c.end(), out.begin() + (size_t(y) * w + x) * 4);
        }
    return out;
}
float R(const std::vector<float>& f, int w, int x, int y) {
    return f[(size_t(y) * w + x) * 4];
}

std::vector<float> CameraBuffer(int w, int h, float nearClip = 1.0f, float farClip = 100.0f) {
    ZqEffectParameter_BufferCamera b = ZqEffectParameter_BufferCamera::Default();
    b.sBackbufferParams[0] = 1.0f / float(w);
    b.sBackbufferParams[1] = 1.0f / float(h);
    b.sBackbufferParams[2] = 1.0f / float(w);
    b.sBackbufferParams[3] = -1.0f / float(h);
    b.sCameraFar = farClip;
    // A right-handed perspective acting on row vectors, stored row by row.
    float* p = b.sProjectionMatrix;
    std::fill(p, p + 16, 0.0f);
    p[0] = 1.0f;
    p[5] = 1.0f;
    p[10] = -(farClip + nearClip) / (farClip - nearClip);
    p[11] = -1.0f;
    p[14] = -2.0f * farClip * nearClip / (farClip - nearClip);
    std::vector<float> out(sizeof b / 4);
    std::memcpy(out.data(), &b, sizeof b);
    return out;
}
std::vector<float> PostBuffer(const ZqEffectPostParams& params) {
    ZqEffectParameter_BufferPost b = ZqEffectParameter_BufferPost::Default();
    ZqEffectPostUtil::SetParameters(b, params);
    std::vector<float> out(sizeof b / 4);
    std::memcpy(out.data(), &b, sizeof b);
    return out;
}
// Window depth of a view distance under CameraBuffer's projection.
float WindowDepth(float distance, float n = 1.0f, float f = 100.0f) {
    const float ndc = ((f + n) / (f - n) * distance - 2.0f * f * n / (f - n)) / distance;
    return ndc * 0.5f + 0.5f;
}

// Draws a package program over a fresh float target and reads it back. With `reuse` the program is linked
// into it once and drawn from it afterwards (cases of one program share their link and first-draw cost).
std::vector<float> DrawProgram(const ShaderPack::Program& program, const Draw& draw, int w, int h,
                               LinkedProgram* reuse = nullptr) {
    LinkedProgram own;
    LinkedProgram& linked = reuse != nullptr ? *reuse : own;
    if (linked.mProgram == 0) {
        EXPECT_TRUE(LinkPackageProgram(GamePackage(), program, linked)) << linked.mLog;
    }
    FloatTarget target;
    target.Create(w, h);
    gGL.ClearColor(0, 0, 0, 0);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    draw.Run(linked);
    std::vector<float> out = target.Read();
    target.Destroy();
    return out;
}

struct Textures {
    std::vector<GLuint> mNames;
    GLuint Add(int w, int h, const std::vector<float>& rgba, bool filtered) {
        mNames.push_back(MakeTexture(w, h, rgba, filtered));
        return mNames.back();
    }
    ~Textures() {
        if (!mNames.empty()) gGL.DeleteTextures(GLsizei(mNames.size()), mNames.data());
    }
};

// The program of a post effect as its algorithm's tests draw it: those that read or write the main colour
// target at the low quality, where that target holds the colour itself (the high quality's RGBM form has a
// test of its own), the others at the high quality.
const ShaderPack::Program& Post(int type, const std::vector<int>& features = {}) {
    const int quality = ShaderPack::PostUsesMain(ZqEffectType(type)) ? 1 : 0;
    const ShaderPack::Program* p = FindProgram(GamePackage(), type, features, quality);
    EXPECT_NE(p, nullptr) << "no program for type " << type;
    static const ShaderPack::Program kNone;
    return p != nullptr ? *p : kNone;
}

// At the high quality the main colour target holds RGBM over a range of 8 (what "FX_CreateBufferRGBM"
// writes): the glow composite decodes it, adds the glow and encodes the sum again, and the colour composite
// decodes it into the plain colour of the back buffer. Each within one step of the 8-bit encoding.
TEST_F(ShaderPackage, TheHighQualityMainColourIsDecodedAndEncodedAsRGBM) {
    Textures t;
    // RGBM as the engine's creation effect writes it: the channels over 8, divided by their largest one
    // rounded up to 1/255, which is the fourth channel.
    auto rgbm = [](float r, float g, float b) -> std::array<float, 4> {
        const float m = std::ceil(std::max({r, g, b}) / 8.0f * 255.0f) / 255.0f;
        return {r / 8.0f / m, g / 8.0f / m, b / 8.0f / m, m};
    };
    auto decoded = [](const std::vector<float>& out, size_t i) { return out[i] * out[3] * 8.0f; };
    const int size = 4;
    const std::array<float, 4> colour = rgbm(0.3f, 0.5f, 1.5f);
    const auto frame = Frame(size, size, [&](int, int) { return colour; });
    const auto glow = Frame(size, size, [](int, int) -> std::array<float, 4> { return {0.1f, 0.2f, 0.3f, 1.0f}; });
    Draw composite;
    composite.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, frame, false);
    for (int i = 1; i <= 4; ++i) composite.mTextures[ShaderPack::kPostInput0 + i] = t.Add(size, size, glow, false);
    composite.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size, size);
    const ShaderPack::Program* glowProgram = FindProgram(GamePackage(), eEffectType_FX_Glow, {}, 0);
    ASSERT_NE(glowProgram, nullptr);
    const auto summed = DrawProgram(*glowProgram, composite, size, size);
    const float expected[3] = {0.4f, 0.7f, 1.8f};
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(decoded(summed, c), expected[c], 8.0f * summed[3] / 255.0f) << c;

    Draw post;
    post.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, frame, false);
    post.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size, size);
    const ShaderPack::Program* colourProgram = FindProgram(GamePackage(), eEffectType_FX_PostColor, {}, 0);
    ASSERT_NE(colourProgram, nullptr);
    const auto out = DrawProgram(*colourProgram, post, size, size);
    const float plain[3] = {0.3f, 0.5f, 1.0f};  // the back buffer clamps
    for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(std::min(out[c], 1.0f), plain[c], 8.0f * colour[3] / 255.0f) << c;
}

TEST_F(ShaderPackage, AntiAliasingSoftensADiagonalEdgeAndLeavesFlatAreasAlone) {
    Textures t;
    // White above the diagonal, black below.
    const auto frame = Frame(kW, kH, [](int x, int y) -> std::array<float, 4> {
        const float v = x > y ? 1.0f : 0.0f;
        return {v, v, v, 1.0f};
    });
    Draw draw;
    draw.mTextures[ShaderPack::kPostInput0] = t.Add(kW, kH, frame, true);
    draw.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(kW, kH);
    const auto out = DrawProgram(Post(eEffectType_FX_FXAA), draw, kW, kH);
    int between = 0;
    for (int y = 1; y < kH - 1; ++y)
        for (int x = 1; x < kW - 1; ++x) {
            const float v = R(out, kW, x, y);
            if (std::abs(x - y) >= 3) {
                ASSERT_FLOAT_EQ(v, R(frame, kW, x, y)) << x << "," << y;  // flat: exact
            } else if (v > 0.05f && v < 0.95f) {
                ++between;
            }
        }
    EXPECT_GE(between, kW - 4);  // about one softened pixel per row along the edge
}

// AARRGGBB texels as the float RGBA rows MakeTexture takes.
std::vector<float> TexelFloats(const std::vector<uint32_t>& texels) {
    std::vector<float> out;
    for (uint32_t t : texels)
        for (int shift : {16, 8, 0, 24}) out.push_back(float((t >> shift) & 0xFFu) / 255.0f);
    return out;
}

// The three anti-aliasing passes on one frame, with the generated area and search lookups.
std::vector<float> SmaaChain(const std::vector<float>& frame, int w, int h) {
    Textures t;
    Draw edges;
    edges.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, frame, false);
    edges.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto edgeMap = DrawProgram(Post(eEffectType_FX_SMAA_EdgeDetect), edges, w, h);
    Draw weights;
    weights.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, edgeMap, true);
    weights.mTextures[ShaderPack::kSamplerSmaaArea] =
        t.Add(ShaderPack::kSmaaAreaSize, ShaderPack::kSmaaAreaSize, TexelFloats(ShaderPack::SmaaAreaTexels()), false);
    weights.mTextures[ShaderPack::kSamplerSmaaSearch] =
        t.Add(ShaderPack::kSmaaSearchWidth, 1, TexelFloats(ShaderPack::SmaaSearchTexels()), false);
    weights.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto blend = DrawProgram(Post(eEffectType_FX_SMAA_BlendWeight), weights, w, h);
    Draw final;
    final.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, frame, false);
    final.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(w, h, blend, false);
    final.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    return DrawProgram(Post(eEffectType_FX_SMAA_Final), final, w, h);
}

// Tolerance 0.02: the areas come through 8-bit lookups. A 45-degree staircase takes a quarter of the other
// colour on each side of the step; a shallow one takes amounts that vary along each run; a straight edge and
// everything away from an edge stay exact.
TEST_F(ShaderPackage, SmaaSoftensAStaircaseEdgeAndLeavesStraightEdgesAndFlatAreasExact) {
    struct Case {
        const char* mpName;
        std::function<bool(int, int)> mWhite;
        std::function<int(int, int)> mStepDistance;  // rows or columns to the nearest colour step
    };
    const std::vector<Case> cases = {
        {"diagonal", [](int x, int y) { return x > y; }, [](int x, int y) { return std::abs(x - y); }},
        {"shallow", [](int x, int y) { return 4 * y > x; }, [](int x, int y) { return std::abs(y - x / 4); }},
        {"straight", [](int, int y) { return y >= kH / 2; }, [](int, int) { return 99; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        const auto frame = Frame(kW, kH, [&](int x, int y) -> std::array<float, 4> {
            const float v = c.mWhite(x, y) ? 1.0f : 0.0f;
            return {v, v, v, 1.0f};
        });
        const auto out = SmaaChain(frame, kW, kH);
        std::set<int> levels;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float v = R(out, kW, x, y);
                if (c.mStepDistance(x, y) >= 3) {
                    ASSERT_FLOAT_EQ(v, R(frame, kW, x, y)) << x << "," << y;
                } else if (v > 0.02f && v < 0.98f) {
                    levels.insert(int(std::lround(v * 20.0f)));
                }
            }
        if (std::string(c.mpName) == "diagonal") {
            for (int x = 2; x < kW - 3; ++x) {
                EXPECT_NEAR(R(out, kW, x, x), 0.25f, 0.02f) << x;
                EXPECT_NEAR(R(out, kW, x + 1, x), 0.75f, 0.02f) << x;
            }
        } else if (std::string(c.mpName) == "shallow") {
            EXPECT_GE(levels.size(), 3u);  // the blend follows the position along each run
        } else {
            EXPECT_TRUE(levels.empty());
        }
    }
}

TEST_F(ShaderPackage, GlowSpreadsABrightPixelIntoItsNeighboursAndLeavesADarkFrameDark) {
    for (bool bright : {true, false}) {
        SCOPED_TRACE(bright ? "one glowing pixel" : "dark frame");
        Textures t;
        const int size = 64;
        const auto black = Frame(size, size, [](int, int) -> std::array<float, 4> { return {0, 0, 0, 1}; });
        const auto glow = Frame(size, size, [&](int x, int y) -> std::array<float, 4> {
            const float v = bright && x >= 31 && x <= 32 && y >= 31 && y <= 32 ? 1.0f : 0.0f;
            return {v, v, v, 1};
        });
        ZqEffectPostParams params;
        params.mBloomThreshold = 0.9f;
        params.mBloomIntensity = 1.0f;
        params.mTargetWidth = size;
        params.mTargetHeight = size;
        const std::vector<float> post = PostBuffer(params);
        // Prepare into half size, then the blur levels down to a sixteenth, then the composite.
        Draw prepare;
        prepare.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, black, true);
        prepare.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(size, size, glow, true);
        prepare.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size / 2, size / 2);
        prepare.mBuffers[eEffectParameter_BufferPost] = post;
        std::vector<float> level = DrawProgram(Post(eEffectType_FX_GlowPrepare), prepare, size / 2, size / 2);
        std::vector<GLuint> levels;
        int levelSize = size / 2;
        for (int i = 0; i < 4; ++i) {
            const GLuint input = t.Add(levelSize, levelSize, level, true);
            levels.push_back(input);
            if (i == 3) break;
            Draw blur;
            blur.mTextures[ShaderPack::kPostInput0] = input;
            blur.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(levelSize / 2, levelSize / 2);
            level = DrawProgram(Post(eEffectType_FX_GaussianBlur), blur, levelSize / 2, levelSize / 2);
            levelSize /= 2;
        }
        // The composite adds the levels to the frame; the first level is the prepared one.
        Draw composite;
        composite.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, black, false);
        for (int i = 0; i < 4; ++i) composite.mTextures[ShaderPack::kPostInput0 + 1 + i] = levels[size_t(i)];
        composite.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size, size);
        composite.mBuffers[eEffectParameter_BufferPost] = post;
        const auto out = DrawProgram(Post(eEffectType_FX_Glow), composite, size, size);
        const float centre = R(out, size, 32, 32), near = R(out, size, 34, 32), halo = R(out, size, 40, 32),
                    far = R(out, size, 2, 2);
        if (bright) {
            EXPECT_GT(centre, 0.02f);
            EXPECT_GT(near, 0.01f);  // two pixels from the glowing ones
            EXPECT_GT(centre, near);
            EXPECT_GT(halo, 0.0005f);  // eight pixels out: the wide halo of the last level
            EXPECT_LT(far, centre * 0.01f);
        } else {
            for (size_t i = 0; i < out.size(); i += 4) ASSERT_NEAR(out[i], 0.0f, 1e-6f);
        }
    }
}

// The composite's tone curves at three input levels: the linear form (black to 0, white to 1), the intensity
// form (a rational curve through the same points) and the filmic curve of the tone-mapping code.
TEST_F(ShaderPackage, ToneMappingFollowsTheToneCurvesAtThreeInputLevels) {
    const float inputs[3] = {0.1f, 0.5f, 1.6f};
    ZqEffectPostParams params;
    params.mTonemap = {0.05f, 2.0f, 0.4f, 0.6f, 0.3f, false};
    RenderTonemapFilmicResult filmic;
    RenderTonemap::GetFilmicResult(filmic, {0.05f, 2.0f, 0.4f, 0.6f, 0.3f, false});
    struct Case {
        const char* mpName;
        std::vector<int> mFeatures;
        float mIntensity;
        std::function<float(float)> mExpected;
    };
    const float g = 0.05f, h = 2.0f;
    const std::vector<Case> cases = {
        {"linear",
         {eEffectFeature_POST_TONEMAP},
         0.0f,
         [&](float x) { return std::clamp((x - g) / (h - g), 0.0f, 1.0f); }},
        {"intensity",
         {eEffectFeature_POST_TONEMAP, eEffectFeature_POST_TONEMAP_INTENSITY},
         0.5f,
         [&](float x) {
             const float F = 1.0f / 0.5f, m = (F + h) / (h - g);
             return std::clamp((m * x + F + h - h * m) / (x + F), 0.0f, 1.0f);
         }},
        {"filmic",
         {eEffectFeature_POST_TONEMAP, eEffectFeature_POST_TONEMAP_FILMIC},
         0.0f,
         [&](float x) { return RenderTonemap::MapValue(x, filmic); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Textures t;
        params.mTonemapIntensity = c.mIntensity;
        const auto frame = Frame(3, 1, [&](int x, int) -> std::array<float, 4> {
            return {inputs[x], inputs[x], inputs[x], 1};
        });
        Draw draw;
        draw.mTextures[ShaderPack::kPostInput0] = t.Add(3, 1, frame, false);
        draw.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(3, 1);
        draw.mBuffers[eEffectParameter_BufferPost] = PostBuffer(params);
        const auto out = DrawProgram(Post(eEffectType_FX_PostColor, c.mFeatures), draw, 3, 1);
        for (int x = 0; x < 3; ++x) EXPECT_NEAR(R(out, 3, x, 0), c.mExpected(inputs[x]), 1e-4f) << inputs[x];
    }
}

TEST_F(ShaderPackage, LevelsStretchBlackToWhiteAndTheVignetteTintsOnlyTheCorners) {
    Textures t;
    ZqEffectPostParams params;
    params.mLevelsBlack = 0.2f;
    params.mLevelsWhite = 0.8f;
    params.mLevelsIntensity = 0.5f;  // the buffer holds its inverse: an exponent of 2
    params.mVignetteTint = Color(1.0f, 0.0f, 0.0f, 1.0f);
    params.mVignetteFalloff = 1.0f;
    params.mVignetteCenter = 0.8f;
    params.mVignetteCorners = 1.2f;
    const auto frame = Frame(kW, kH, [](int, int) -> std::array<float, 4> { return {0.5f, 0.5f, 0.5f, 1}; });
    const auto ramp = Frame(3, 1, [](int x, int) -> std::array<float, 4> {
        const float v = x == 0 ? 0.1f : x == 1 ? 0.5f : 0.8f;
        return {v, v, v, 1};
    });
    Draw levels;
    levels.mTextures[ShaderPack::kPostInput0] = t.Add(3, 1, ramp, false);
    levels.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(3, 1);
    levels.mBuffers[eEffectParameter_BufferPost] = PostBuffer(params);
    const auto stretched =
        DrawProgram(Post(eEffectType_FX_PostColor, {eEffectFeature_POST_LEVELS}), levels, 3, 1);
    EXPECT_NEAR(R(stretched, 3, 0, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(R(stretched, 3, 1, 0), 0.25f, 1e-4f);  // (0.5 - 0.2) / 0.6 = 0.5, squared
    EXPECT_NEAR(R(stretched, 3, 2, 0), 1.0f, 1e-4f);

    Draw vignette;
    vignette.mTextures[ShaderPack::kPostInput0] = t.Add(kW, kH, frame, false);
    vignette.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(kW, kH);
    vignette.mBuffers[eEffectParameter_BufferPost] = PostBuffer(params);
    const auto tinted =
        DrawProgram(Post(eEffectType_FX_PostColor, {eEffectFeature_POST_VIGNETTE_TINT}), vignette, kW, kH);
    auto at = [&](int x, int y, int channel) { return tinted[(size_t(y) * kW + x) * 4 + size_t(channel)]; };
    EXPECT_NEAR(at(16, 16, 0), 0.5f, 1e-5f);  // the centre keeps its colour
    EXPECT_NEAR(at(16, 16, 1), 0.5f, 1e-5f);
    EXPECT_NEAR(at(16, 3, 0), 0.5f, 1e-5f);  // near the middle of an edge: inside the start
    EXPECT_GT(at(0, 0, 0), 0.9f);            // a corner is past the end: the tint
    EXPECT_LT(at(0, 0, 1), 0.1f);
}

TEST_F(ShaderPackage, DepthOfFieldBlursFarPixelsAndKeepsThoseInFocusSharp) {
    Textures t;
    // A checker; the left half at 5 units (in focus), the right half at 80 (far past the focus).
    const auto sharp = Frame(kW, kH, [](int x, int y) -> std::array<float, 4> {
        const float v = (x + y) % 2 == 0 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const auto blurred = Frame(kW, kH, [](int, int) -> std::array<float, 4> {
        return {0.5f, 0.5f, 0.5f, 1};
    });
    const auto depth = Frame(kW, kH, [](int x, int) -> std::array<float, 4> {
        const float d = WindowDepth(x < kW / 2 ? 5.0f : 80.0f);
        return {d, d, d, 1};
    });
    ZqEffectPostParams params;
    params.mFarClip = 100.0f;
    params.mDOFNear = 2.0f;
    params.mDOFFar = 10.0f;
    params.mDOFNearFalloff = 1.0f;
    params.mDOFFarFalloff = 20.0f;
    params.mDOFNearMax = 1.0f;
    params.mDOFFarMax = 1.0f;
    Draw draw;
    draw.mTextures[ShaderPack::kPostInput0] = t.Add(kW, kH, sharp, false);
    draw.mTextures[ShaderPack::kSamplerDofBlur1x] = t.Add(kW, kH, blurred, true);
    draw.mTextures[ShaderPack::kSamplerDepthBuffer] = t.Add(kW, kH, depth, false);
    draw.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(kW, kH);
    draw.mBuffers[eEffectParameter_BufferPost] = PostBuffer(params);
    const auto out =
        DrawProgram(Post(eEffectType_FX_PostColor, {eEffectFeature_POST_DEPTH_OF_FIELD_1X}), draw, kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x < kW / 2)
                ASSERT_NEAR(R(out, kW, x, y), R(sharp, kW, x, y), 1e-5f) << x << "," << y;
            else
                ASSERT_NEAR(R(out, kW, x, y), 0.5f, 1e-3f) << x << "," << y;
        }
}

// Draws a package program that writes two colour outputs into two fresh float targets; both read back.
std::array<std::vector<float>, 2> DrawProgramToTwo(const ShaderPack::Program& program, const Draw& draw, int w,
                                                    int h) {
    LinkedProgram linked;
    EXPECT_TRUE(LinkPackageProgram(GamePackage(), program, linked)) << linked.mLog;
    GLuint textures[2] = {};
    GLuint framebuffer = 0;
    gGL.GenTextures(2, textures);
    gGL.GenFramebuffers(1, &framebuffer);
    gGL.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (int i = 0; i < 2; ++i) {
        gGL.BindTexture(GL_TEXTURE_2D, textures[i]);
        gGL.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, textures[i], 0);
    }
    gGL.BindTexture(GL_TEXTURE_2D, 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gGL.DrawBuffers(2, buffers);
    gGL.Viewport(0, 0, w, h);
    draw.Run(linked);
    std::array<std::vector<float>, 2> out;
    for (int i = 0; i < 2; ++i) {
        out[size_t(i)].resize(size_t(w) * h * 4);
        gGL.ReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + i));
        gGL.ReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, out[size_t(i)].data());
    }
    gGL.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gGL.DeleteFramebuffers(1, &framebuffer);
    gGL.DeleteTextures(2, textures);
    return out;
}

// The new depth-of-field chain as the composite's draw runs it (prepare, half size, the two blurs, the wider
// far blur of a far maximum above one half, then the composite) on vertical stripes four pixels wide: a near band (1 unit, before the near blurry plane), a band
// in focus (5 units) and a far band (80 units, past the far blurry plane). The in-focus band keeps its
// stripes exactly away from the near band's spreading edge; the near and the far band come out as the
// stripes' mean within 0.1 (sharp stripes are 0 and 1).
TEST_F(ShaderPackage, TheNewDepthOfFieldChainBlursNearAndFarAndKeepsTheFocusSharp) {
    const int w = 128, h = 16;
    Textures t;
    auto distance = [](int x) { return x < 32 ? 1.0f : x < 64 ? 5.0f : 80.0f; };
    const auto sharp = Frame(w, h, [](int x, int) -> std::array<float, 4> {
        const float v = (x / 4) % 2 == 0 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    const auto depth = Frame(w, h, [&](int x, int) -> std::array<float, 4> {
        const float d = WindowDepth(distance(x));
        return {d, d, d, 1};
    });
    ZqEffectPostParams params;
    params.mDOFNearMax = params.mDOFFarMax = 1.0f;
    params.mDOFKernelBase = 5.0f;  // the blur radius in texels
    params.mNearBlurryPlaneZ = -1.5f;  // near focus at 2.5 over a ramp of 1
    params.mNearSharpPlaneZ = -2.5f;
    params.mFarSharpPlaneZ = -10.0f;  // far focus at 10 over a ramp of 20
    params.mFarBlurryPlaneZ = -30.0f;
    const std::vector<float> post = PostBuffer(params);
    const GLuint frame = t.Add(w, h, sharp, true);
    const GLuint depthBuffer = t.Add(w, h, depth, false);
    // A pass's draw: its inputs, the depth buffer, a camera of its target's size (`size` = the divisor).
    auto pass = [&](const std::vector<GLuint>& inputs, int size) {
        Draw d;
        for (size_t i = 0; i < inputs.size(); ++i) d.mTextures[ShaderPack::kPostInput0 + int(i)] = inputs[i];
        d.mTextures[ShaderPack::kSamplerDepthBuffer] = depthBuffer;
        d.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w / size, h / size);
        d.mBuffers[eEffectParameter_BufferPost] = post;
        return d;
    };
    const auto prepared = DrawProgram(Post(eEffectType_FX_NewDepthOfFieldPrepare), pass({frame}, 1), w, h);
    EXPECT_NEAR(prepared[(8 * w + 2) * 4 + 3], 0.0f, 1e-4f);   // near: -1 stored as 0
    EXPECT_NEAR(prepared[(8 * w + 50) * 4 + 3], 0.5f, 1e-4f);  // in focus
    EXPECT_NEAR(prepared[(8 * w + 100) * 4 + 3], 1.0f, 1e-4f);  // far: +1
    const auto half = DrawProgram(Post(eEffectType_FX_NewDepthOfFieldPrepareHalf),
                                  pass({t.Add(w, h, prepared, true)}, 2), w / 2, h / 2);
    const auto horizontal = DrawProgramToTwo(Post(eEffectType_FX_DepthOfFieldBlurH1x),
                                             pass({t.Add(w / 2, h / 2, half, true)}, 2), w / 2, h / 2);
    const auto vertical = DrawProgramToTwo(
        Post(eEffectType_FX_DepthOfFieldBlurV1x),
        pass({t.Add(w / 2, h / 2, horizontal[0], true), t.Add(w / 2, h / 2, horizontal[1], true)}, 2), w / 2,
        h / 2);
    // A far maximum above one half: the wider far blur too.
    const GLuint farV1x = t.Add(w / 2, h / 2, vertical[1], true);
    const auto wideH = DrawProgram(Post(eEffectType_FX_DepthOfFieldBlurH2x2), pass({farV1x}, 2), w / 2, h / 2);
    const auto wideV = DrawProgram(Post(eEffectType_FX_DepthOfFieldBlurV2x2),
                                   pass({t.Add(w / 2, h / 2, wideH, true)}, 2), w / 2, h / 2);
    Draw composite = pass({frame}, 1);
    composite.mTextures[ShaderPack::kSamplerNewDofNearV] = t.Add(w / 2, h / 2, vertical[0], true);
    composite.mTextures[ShaderPack::kSamplerNewDofFarV1x] = farV1x;
    composite.mTextures[ShaderPack::kSamplerNewDofFarV2x] = t.Add(w / 2, h / 2, wideV, true);
    const auto out =
        DrawProgram(Post(eEffectType_FX_PostColor, {eEffectFeature_POST_NEW_DEPTH_OF_FIELD}), composite, w, h);
    for (int y = 4; y < 12; ++y) {
        for (int x = 50; x < 63; ++x) ASSERT_NEAR(R(out, w, x, y), R(sharp, w, x, y), 1e-4f) << x << "," << y;
        for (int x = 76; x < 116; ++x) ASSERT_NEAR(R(out, w, x, y), 0.5f, 0.1f) << x << "," << y;
        for (int x = 8; x < 22; ++x) ASSERT_NEAR(R(out, w, x, y), 0.5f, 0.1f) << x << "," << y;
    }
}

// The outline chain's source from the depth buffer, then the outline: a near plateau (5 units) left of
// column 12, a far one (40 units) right of it that recedes slowly (to 44 units at the right edge). The outline
// shows on the columns beside the step only, in full there; neither plateau nor the slow slope takes any.
TEST_F(ShaderPackage, AnOutlineAppearsAtADepthEdgeOnly) {
    Textures t;
    const int w = 32, h = 8;
    const auto depth = Frame(w, h, [](int x, int) -> std::array<float, 4> {
        const float d = WindowDepth(x < 12 ? 5.0f : 40.0f + 4.0f * float(x - 12) / 20.0f);
        return {d, d, d, 1};
    });
    Draw source;
    source.mTextures[ShaderPack::kSamplerDepthBuffer] = t.Add(w, h, depth, false);
    source.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto src = DrawProgram(Post(eEffectType_FX_CreateOutlineSrc), source, w, h);
    EXPECT_NEAR(R(src, w, 3, 3), 0.05f, 1e-4f);  // the view distance over the far plane
    Draw outline;
    outline.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(w, h, src, false);
    outline.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto out = DrawProgram(Post(eEffectType_FX_CreateOutline), outline, w, h);
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            if (x == 11 || x == 12)
                EXPECT_NEAR(R(out, w, x, y), 1.0f, 1e-5f) << x << "," << y;
            else
                EXPECT_EQ(R(out, w, x, y), 0.0f) << x << "," << y;
        }
}

// The simple brush pass darkens the frame by the outline with BRUSH_OUTLINE (and leaves it as it is
// without); the full form's offset map points up the outline's slope, and applying it reads the frame from
// there and darkens by the outline.
TEST_F(ShaderPackage, BrushPassesDarkenAlongTheOutlineAndPushTheFrameAlongItsSlope) {
    Textures t;
    const int w = 16, h = 4;
    // The outline rises from column 4 to full at column 8 and stays; the frame is a ramp in red.
    const auto outline = Frame(w, h, [](int x, int) -> std::array<float, 4> {
        const float o = std::clamp(float(x - 4) / 4.0f, 0.0f, 1.0f);
        return {o, o, o, o};
    });
    const auto frame = Frame(w, h, [](int x, int) -> std::array<float, 4> {
        return {float(x) / 16.0f, 0.5f, 0.5f, 1};
    });
    for (bool feature : {true, false}) {
        SCOPED_TRACE(feature ? "BRUSH_OUTLINE" : "no feature");
        Draw simple;
        simple.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, outline, false);
        simple.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(w, h, frame, false);
        std::vector<int> features;
        if (feature) features.push_back(eEffectFeature_BRUSH_OUTLINE);
        const auto out = DrawProgram(Post(eEffectType_FX_BrushOutline_Simple, features), simple, w, h);
        for (int x = 0; x < w; ++x) {
            const float o = feature ? std::clamp(float(x - 4) / 4.0f, 0.0f, 1.0f) : 0.0f;
            EXPECT_NEAR(out[(size_t(1) * w + x) * 4 + 1], 0.5f * (1.0f - o), 1e-5f) << x;
        }
    }
    Draw map;
    map.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, outline, false);
    map.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto offsets = DrawProgram(Post(eEffectType_FX_BrushOutline, {eEffectFeature_BRUSH_OUTLINE}), map, w, h);
    auto at = [&](const std::vector<float>& f, int x, int c) { return f[(size_t(1) * w + x) * 4 + size_t(c)]; };
    EXPECT_NEAR(at(offsets, 6, 0), 0.5f + 0.5f * 0.25f, 1e-5f);  // a slope of 1/4 per texel to the right
    EXPECT_NEAR(at(offsets, 6, 1), 0.5f, 1e-5f);
    EXPECT_NEAR(at(offsets, 12, 0), 0.5f, 1e-5f);  // flat
    EXPECT_NEAR(at(offsets, 6, 3), 0.5f, 1e-5f);
    Draw apply;
    apply.mTextures[ShaderPack::kPostInput0] = t.Add(w, h, frame, false);
    apply.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(w, h, offsets, false);
    apply.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(w, h);
    const auto applied =
        DrawProgram(Post(eEffectType_FX_BrushOffsetApply, {eEffectFeature_BRUSH_QUALITY_0}), apply, w, h);
    // At column 6 the offset is half a texel to the right: the frame between columns 6 and 7, darkened by half.
    EXPECT_NEAR(at(applied, 6, 0), 6.0f / 16.0f * 0.5f, 0.5f / 16.0f);
    EXPECT_GT(at(applied, 6, 0), 0.0f);
    EXPECT_NEAR(at(applied, 2, 0), 2.0f / 16.0f, 1e-5f);  // no outline: unmoved, undarkened
}

// Radial blur smears a bright pixel outwards along its ray from the centre (samples run towards the centre),
// motion blur along the pixel's motion by the motion's length; the inputs are filtered, as the passes read
// them, so that the bounds below allow for the last tap's half texel.
TEST_F(ShaderPackage, RadialAndMotionBlurSmearAlongTheirDirectionByTheirDistance) {
    const int size = 64;
    const auto dot = Frame(size, size, [&](int x, int y) -> std::array<float, 4> {
        const float v = x == 40 && y == 32 ? 1.0f : 0.0f;
        return {v, v, v, 1};
    });
    {
        Textures t;
        ZqEffectPostParams params;
        params.mRadialBlurScale = 0.5f;
        Draw draw;
        draw.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, dot, true);
        draw.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size, size);
        draw.mBuffers[eEffectParameter_BufferPost] = PostBuffer(params);
        const auto out = DrawProgram(Post(eEffectType_FX_RadialBlur), draw, size, size);
        // A pixel at x reaches from x towards the centre (32) by half the way: it sees x = 40 for x in 40
        // .. 48.
        for (int x = 33; x < 40; ++x) EXPECT_EQ(R(out, size, x, 32), 0.0f) << x;
        for (int x = 41; x <= 49; ++x) EXPECT_GT(R(out, size, x, 32), 0.0f) << x;
        for (int x = 51; x < size; ++x) EXPECT_EQ(R(out, size, x, 32), 0.0f) << x;
        for (int x = 0; x < size; ++x) EXPECT_EQ(R(out, size, x, 36), 0.0f) << x;  // another row
    }
    {
        Textures t;
        ZqEffectPostParams params;
        params.mMotionBlurIntensity = 1.0f;
        // Motion of +0.25 in clip x (8 pixels of 64) to the right, stored as 0.25 x motion + 0.5.
        const auto velocity = Frame(size, size, [](int, int) -> std::array<float, 4> {
            return {0.5f + 0.0625f, 0.5f, 0, 1};
        });
        std::vector<float> post = PostBuffer(params);
        post[offsetof(ZqEffectParameter_BufferPost, sMotionBlurScale) / 4] = 1.0f;  // a frame of 1/60 s
        Draw draw;
        draw.mTextures[ShaderPack::kPostInput0] = t.Add(size, size, dot, true);
        draw.mTextures[ShaderPack::kPostInput0 + 1] = t.Add(size, size, velocity, false);
        draw.mBuffers[eEffectParameter_BufferCamera] = CameraBuffer(size, size);
        draw.mBuffers[eEffectParameter_BufferPost] = post;
        const auto out = DrawProgram(Post(eEffectType_FX_MotionBlur), draw, size, size);
        for (int x = 30; x < 40; ++x) EXPECT_EQ(R(out, size, x, 32), 0.0f) << x;
        for (int x = 41; x <= 48; ++x) EXPECT_GT(R(out, size, x, 32), 0.0f) << x;
        for (int x = 49; x < size; ++x) EXPECT_EQ(R(out, size, x, 32), 0.0f) << x;
    }
}

// ---- Mesh features.

// The lit mesh program over the whole target with the world and view-projection at identity (clip space is
// world space), the camera at the origin and a white ambient light: with VAR_FOG the colour mixes towards the
// fog colour from the fog's start distance over its range; without it nothing does.
TEST_F(ShaderPackage, FogMixesTowardsTheFogColourWithDistanceAndNotWithoutTheFeature) {
    for (bool fog : {true, false}) {
        SCOPED_TRACE(fog ? "fog" : "no fog");
        Textures t;
        const auto white = Frame(2, 2, [](int, int) -> std::array<float, 4> { return {1, 1, 1, 1}; });
        std::vector<int> features;
        if (fog) features.push_back(eEffectFeature_VAR_FOG);
        Draw draw;
        draw.mTextures[eEffectParameter_SamplerMaterialInput0] = t.Add(2, 2, white, false);
        draw.mAttributes["A1_0"] = {0, 0, 1, 0};
        ZqEffectParameter_BufferCamera camera = ZqEffectParameter_BufferCamera::Default();
        std::fill(std::begin(camera.sViewProjectionMatrix), std::end(camera.sViewProjectionMatrix), 0.0f);
        for (int i = 0; i < 4; ++i) camera.sViewProjectionMatrix[i * 5] = 1.0f;
        std::fill(std::begin(camera.sCameraPosition), std::end(camera.sCameraPosition), 0.0f);
        std::vector<float> cameraWords(sizeof camera / 4);
        std::memcpy(cameraWords.data(), &camera, sizeof camera);
        draw.mBuffers[eEffectParameter_BufferCamera] = cameraWords;
        std::vector<float> object(
            std::max<size_t>(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferObject)->mSize, 12));
        object[0] = object[5] = object[10] = 1.0f;  // the three world rows
        draw.mBuffers[eEffectParameter_BufferObject] = object;
        std::vector<float> lights(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferLights)->mSize);
        lights[20] = lights[21] = lights[22] = 1.0f;  // the constant band: white ambient light
        draw.mBuffers[eEffectParameter_BufferLights] = lights;
        draw.mBuffers[eEffectParameter_BufferBatch] =
            std::vector<float>(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferBatch)->mSize);
        ZqEffectParameter_BufferScene scene = ZqEffectParameter_BufferScene::Default();
        const float fogColour[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        std::copy(fogColour, fogColour + 4, scene.sFogColor);
        scene.sFogParams[0] = 0.5f;  // start
        scene.sFogParams[1] = 2.0f;  // 1 / range: fully fogged from 1.0 on
        std::vector<float> sceneWords(sizeof scene / 4);
        std::memcpy(sceneWords.data(), &scene, sizeof scene);
        draw.mBuffers[eEffectParameter_BufferScene] = sceneWords;
        const auto out = DrawProgram(Post(eEffectType_Mesh, features), draw, kW, kH);
        auto at = [&](int x, int y, int channel) { return out[(size_t(y) * kW + x) * 4 + size_t(channel)]; };
        // The centre lies inside the start, the corners (distance about 1.4) past the end.
        EXPECT_NEAR(at(16, 16, 0), 1.0f, 1e-4f);
        EXPECT_NEAR(at(0, 0, 0), fog ? 0.0f : 1.0f, 1e-3f);
        EXPECT_NEAR(at(0, 0, 2), 1.0f, 1e-3f);
        // Within the range: the fog grows linearly with the pixel's distance from the camera.
        for (int x = 20; x < 32; x += 3) {
            const float px = (float(x) + 0.5f) / (kW / 2) - 1.0f, py = 16.5f / (kH / 2) - 1.0f;
            const float amount = std::clamp((std::sqrt(px * px + py * py) - 0.5f) * 2.0f, 0.0f, 1.0f);
            EXPECT_NEAR(at(x, 16, 0), fog ? 1.0f - amount : 1.0f, 1e-3f) << x;
        }
    }
}

// A lit mesh draw over the whole target: the quad at z = 0 (world = clip space), every normal `normal`, a
// white diffuse map, the camera at `camera`, no ambient light; `lights` is filled by the test.
Draw MeshDrawAt(Textures& t, const std::array<float, 3>& camera, const std::array<float, 4>& normal,
                std::vector<float>& lights) {
    Draw draw;
    const auto white = Frame(2, 2, [](int, int) -> std::array<float, 4> { return {1, 1, 1, 1}; });
    draw.mTextures[eEffectParameter_SamplerMaterialInput0] = t.Add(2, 2, white, false);
    draw.mAttributes["A1_0"] = normal;
    ZqEffectParameter_BufferCamera c = ZqEffectParameter_BufferCamera::Default();
    std::fill(std::begin(c.sViewProjectionMatrix), std::end(c.sViewProjectionMatrix), 0.0f);
    for (int i = 0; i < 4; ++i) c.sViewProjectionMatrix[i * 5] = 1.0f;
    std::copy(camera.begin(), camera.end(), c.sCameraPosition);
    std::vector<float> cameraWords(sizeof c / 4);
    std::memcpy(cameraWords.data(), &c, sizeof c);
    draw.mBuffers[eEffectParameter_BufferCamera] = cameraWords;
    std::vector<float> object(std::max<size_t>(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferObject)->mSize, 12));
    object[0] = object[5] = object[10] = 1.0f;
    draw.mBuffers[eEffectParameter_BufferObject] = object;
    draw.mBuffers[eEffectParameter_BufferBatch] =
        std::vector<float>(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferBatch)->mSize);
    lights.assign(ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferLights)->mSize, 0.0f);
    return draw;
}

// A billboard's frame of a sprite sheet: the simple-texture program samples the part of its texture that the
// simple buffer's texture matrix picks (the quarter at (0.5, 0) of a sheet of four colours fills the whole
// quad), and the whole texture with the identity that every other draw gives it.
TEST_F(ShaderPackage, TheSimpleTextureProgramSamplesThePartItsTextureMatrixPicks) {
    const std::array<float, 4> quarters[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
    Textures t;
    Draw draw;
    draw.mTextures[eEffectParameter_SamplerDiffuseMap] =
        t.Add(2, 2, Frame(2, 2, [&](int x, int y) { return quarters[y * 2 + x]; }), false);
    std::vector<float> lights;
    const Draw scene = MeshDrawAt(t, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, lights);
    draw.mBuffers[eEffectParameter_BufferCamera] = scene.mBuffers.at(eEffectParameter_BufferCamera);
    draw.mBuffers[eEffectParameter_BufferObject] = scene.mBuffers.at(eEffectParameter_BufferObject);
    auto simple = [](const Vector2& offset, const Vector2& scale) {
        ZqEffectSimpleParams params;
        params.mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        params.mTextureMatrixRow0[0] = scale.x;
        params.mTextureMatrixRow0[3] = scale.y;
        params.mTextureMatrixRow1[0] = offset.x;
        params.mTextureMatrixRow1[1] = offset.y;
        ZqEffectParameter_BufferSimple b{};
        ZqEffectSimpleUtil::SetParameters(b, params);
        std::vector<float> words(sizeof b / 4);
        std::memcpy(words.data(), &b, sizeof b);
        return words;
    };
    const ShaderPack::Program* program = FindProgram(GamePackage(), eEffectType_SceneSimple_Texture, {}, 0);
    ASSERT_NE(program, nullptr);
    LinkedProgram linked;
    const int size = 8;
    auto expectAt = [&](const std::vector<float>& out, int x, int y, const std::array<float, 4>& colour) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[(size_t(y) * size + x) * 4 + size_t(c)], colour[size_t(c)], 1e-3f)
                << "(" << x << ", " << y << ") channel " << c;
    };
    draw.mBuffers[eEffectParameter_BufferSimple] = simple(Vector2(0.5f, 0.0f), Vector2(0.5f, 0.5f));
    const auto frame = DrawProgram(*program, draw, size, size, &linked);
    for (int y : {1, 6})
        for (int x : {1, 6}) expectAt(frame, x, y, quarters[1]);
    draw.mBuffers[eEffectParameter_BufferSimple] = simple(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    const auto whole = DrawProgram(*program, draw, size, size, &linked);
    expectAt(whole, 1, 1, quarters[0]);
    expectAt(whole, 6, 1, quarters[1]);
    expectAt(whole, 1, 6, quarters[2]);
    expectAt(whole, 6, 6, quarters[3]);
}

TEST_F(ShaderPackage, RimLightBrightensSurfacesThatTurnAwayFromTheCameraTowardsTheRimLight) {
    // The camera far ahead (+z). A surface facing it takes no rim light, even with the rim light along its
    // normal; one seen edge-on (normal +x) takes the rim colour in full when the rim light lies along its
    // normal and none when it lies behind it.
    struct Case {
        std::array<float, 4> normal;
        std::array<float, 3> rimDirection;
        bool rimFeature;
        float expected;
    };
    const Case cases[] = {
        {{0, 0, 1, 0}, {0, 0, 1}, true, 0.0f},
        {{1, 0, 0, 0}, {1, 0, 0}, true, 0.75f},
        {{1, 0, 0, 0}, {-1, 0, 0}, true, 0.0f},
        {{1, 0, 0, 0}, {1, 0, 0}, false, 0.0f},
    };
    LinkedProgram withRim;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.normal[0]) + " " + std::to_string(c.rimDirection[0]) + (c.rimFeature ? " on" : " off"));
        Textures t;
        std::vector<float> lights;
        Draw draw = MeshDrawAt(t, {0.0f, 0.0f, 1000.0f}, c.normal, lights);
        std::copy(c.rimDirection.begin(), c.rimDirection.end(), lights.begin() + 92);  // sLightPrimaryRimDirection
        lights[95] = 1.0f;                                                           // no wrap-around
        lights[96] = lights[97] = lights[98] = 0.75f;                                // sLightPrimaryRimColor
        draw.mBuffers[eEffectParameter_BufferLights] = lights;
        std::vector<int> features = {eEffectFeature_VAR_DIFFUSE_LIGHT, eEffectFeature_VAR_SPECULAR_LIGHT};
        if (c.rimFeature) features.push_back(eEffectFeature_VAR_RIM_LIGHT);
        const auto out =
            DrawProgram(Post(eEffectType_Mesh, features), draw, kW, kH, c.rimFeature ? &withRim : nullptr);
        for (int x : {0, 16, 31}) EXPECT_NEAR(out[(size_t(16) * kW + x) * 4 + 1], c.expected, 2e-3f) << x;
    }
}

// The material's pixel constants as the game's materials lay them out: the specular colour and the power
// times log2 10 (the material instance's form).
std::vector<float> MaterialPixel(float r, float g, float b, float power) {
    return {r, g, b, power * 3.321928f};
}

// A point light in lane 0 with no fall-off and the given specular colour, on an otherwise empty buffer.
void PointLightLane0(std::vector<float>& lights, const std::array<float, 3>& at, float specular) {
    lights[0] = 1.0f;  // the minimum-distance term: full strength at every distance
    lights[8] = at[0];
    lights[12] = at[1];
    lights[16] = at[2];
    lights[112] = lights[116] = lights[120] = specular;  // sLightSpecularColorR/G/B, lane 0
}

// The camera and the light above the quad on either side of the centre: the highlight peaks where the light
// reflects towards the camera (the centre column), with the Blinn-Phong falloff of the material's power and
// its specular colour; none without the feature or with the light behind the surface.
TEST_F(ShaderPackage, SpecularShowsAHighlightWhereTheLightReflectsTowardsTheCamera) {
    struct Case {
        const char* mpName;
        std::array<float, 3> mLight;
        bool mFeature;
        bool mHighlight;
    };
    const Case cases[] = {
        {"reflected towards the camera", {0.5f, 0.0f, 1.0f}, true, true},
        {"feature off", {0.5f, 0.0f, 1.0f}, false, false},
        {"light behind the surface", {0.5f, 0.0f, -1.0f}, true, false},
    };
    const std::array<float, 3> camera = {-0.5f, 0.0f, 1.0f};
    const float power = 20.0f;
    LinkedProgram withSpecular;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Textures t;
        std::vector<float> lights;
        Draw draw = MeshDrawAt(t, camera, {0, 0, 1, 0}, lights);
        PointLightLane0(lights, c.mLight, 1.0f);
        draw.mBuffers[eEffectParameter_BufferLights] = lights;
        draw.mBuffers[eEffectParameter_BufferMaterialPixel] = MaterialPixel(1.0f, 0.5f, 0.25f, power);
        std::vector<int> features = {eEffectFeature_VAR_DIFFUSE_LIGHT};
        if (c.mFeature) features.push_back(eEffectFeature_VAR_SPECULAR_LIGHT);
        const auto out =
            DrawProgram(Post(eEffectType_Mesh, features), draw, kW, kH, c.mFeature ? &withSpecular : nullptr);
        auto at = [&](int x, int y, int channel) { return out[(size_t(y) * kW + x) * 4 + size_t(channel)]; };
        if (!c.mHighlight) {
            for (size_t i = 0; i < out.size(); i += 4) ASSERT_NEAR(out[i], 0.0f, 1e-6f) << i / 4;
            continue;
        }
        int brightest = 0;
        for (int x = 0; x < kW; ++x)
            if (at(x, 16, 0) > at(brightest, 16, 0)) brightest = x;
        EXPECT_TRUE(brightest == 15 || brightest == 16) << brightest;  // not under the light nor the camera
        // The half vector's facing to the material's power, times the material's specular colour.
        auto expected = [&](int x) {
            const float px = (float(x) + 0.5f) / (kW / 2) - 1.0f, py = 16.5f / (kH / 2) - 1.0f;
            const float l[3] = {c.mLight[0] - px, c.mLight[1] - py, c.mLight[2]};
            const float v[3] = {camera[0] - px, camera[1] - py, camera[2]};
            const float ll = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
            const float vl = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            float h[3];
            for (int i = 0; i < 3; ++i) h[i] = l[i] / ll + v[i] / vl;
            return std::pow(h[2] / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), power);
        };
        for (int x : {4, 10, 16, 22, 28}) EXPECT_NEAR(at(x, 16, 0), expected(x), 2e-3f) << x;
        EXPECT_GT(at(16, 16, 0), 0.95f);
        EXPECT_NEAR(at(16, 16, 1), 0.5f * expected(16), 2e-3f);
        EXPECT_NEAR(at(16, 16, 2), 0.25f * expected(16), 2e-3f);
        EXPECT_LT(at(4, 16, 0), 0.2f);
    }
}

// A cube map with a different colour on each face, stored as RGBM over a range of 6 (alpha 1/6): the
// reflected view ray picks the face, decoded to the face's colour by the lights buffer's reflection colour
// (tint 1, intensity 1: sqrt(1) x 6) and the material's white specular colour.
TEST_F(ShaderPackage, EnvironmentReflectsTheFaceOfASixColourCubeMapAlongTheReflectedRay) {
    const std::array<float, 3> faces[6] = {{1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}};
    GLuint cube = 0;
    gGL.GenTextures(1, &cube);
    gGL.BindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int f = 0; f < 6; ++f) {
        std::vector<float> texels;
        for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {faces[f][0], faces[f][1], faces[f][2], 1.0f / 6.0f});
        gGL.TexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f), 0, GL_RGBA32F, 2, 2, 0, GL_RGBA, GL_FLOAT,
                       texels.data());
    }
    gGL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gGL.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gGL.BindTexture(GL_TEXTURE_CUBE_MAP, 0);
    struct Case {
        const char* mpName;
        std::array<float, 4> mNormal;
        int mFace;  // +x, -x, +y, -y, +z, -z
    };
    const float d = std::sqrt(0.5f);
    const Case cases[] = {
        {"facing the camera: back along +z", {0, 0, 1, 0}, 4},
        {"edge-on: on along -z", {1, 0, 0, 0}, 5},
        {"at 45 degrees: sideways to +x", {d, 0, d, 0}, 0},
        {"at 45 degrees the other way: to -y", {0, -d, d, 0}, 3},
    };
    LinkedProgram linked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpName);
        Textures t;
        std::vector<float> lights;
        Draw draw = MeshDrawAt(t, {0.0f, 0.0f, 1000.0f}, c.mNormal, lights);
        lights[148] = lights[149] = lights[150] = 6.0f;  // sLightReflectionColor
        draw.mBuffers[eEffectParameter_BufferLights] = lights;
        draw.mBuffers[eEffectParameter_BufferMaterialPixel] = MaterialPixel(1.0f, 1.0f, 1.0f, 20.0f);
        draw.mTextures[eEffectParameter_FirstSampler + 7] = cube;
        const auto out = DrawProgram(Post(eEffectType_Mesh, {eEffectFeature_VAR_DIFFUSE_LIGHT,
                                                              eEffectFeature_VAR_SPECULAR_LIGHT,
                                                              eEffectFeature_MESH_SPECULAR_ENVIRONMENT}),
                                     draw, kW, kH, &linked);
        for (int x : {2, 16, 29})
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(out[(size_t(16) * kW + x) * 4 + size_t(channel)], faces[c.mFace][size_t(channel)], 1e-3f)
                    << x << " channel " << channel;
    }
    gGL.DeleteTextures(1, &cube);
}

}  // namespace ShaderPackageTests
