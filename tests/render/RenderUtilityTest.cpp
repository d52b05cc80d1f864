// The render utility's built-in data, string layout, debug shapes and full-screen quad, and the filmic tone
// curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "GFXPlatformSupport.h"
#include "MemoryFontSupport.h"
#include "font/Font.h"
#include "foundation/memory/LinearHeap.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderTonemap.h"
#include "render/RenderUtility.h"
#include "render/ZqRenderTarget.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterType.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

// ---- Tone curve

TEST(RenderTonemapCurve, TheMiddleCurveHasItsCoefficientsAndMapsQuartersToTheCurve) {
    RenderTonemapFilmicParams params;  // black 0, white 1, pivot 0.5, shoulder 0.5, toe 0.5, sign false
    RenderTonemapFilmicResult r;
    EXPECT_FALSE(r.IsComputed());
    RenderTonemap::GetFilmicResult(r, params);
    const float expected[9] = {0.25f, 0.0f, -0.5f, 0.5f, 0.75f, -0.25f, 0.5f, 0.0f, 0.5f};
    const float got[9] = {r.mToeA,      r.mToeB,      r.mToeC,      r.mToeD, r.mShoulderA,
                          r.mShoulderB, r.mShoulderC, r.mShoulderD, r.mCutoff};
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << i;
    const float xs[5] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, ys[5] = {0.0f, 1.0f / 6, 0.5f, 5.0f / 6, 1.0f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(RenderTonemap::MapValue(xs[i], r), ys[i], 1e-6f) << xs[i];
    // Outside the black and white points the curve holds 0 and 1.
    EXPECT_EQ(RenderTonemap::MapValue(-3.0f, r), 0.0f);
    EXPECT_EQ(RenderTonemap::MapValue(7.0f, r), 1.0f);
}

// Out-of-range settings behave as their clamped values; both forms map black to 0, pivot to k, white to 1.
TEST(RenderTonemapCurve, SettingsAreClampedAndBothFormsMeetAtThePivot) {
    struct Case {
        RenderTonemapFilmicParams mIn, mAs;
    } cases[] = {
        {{-0.5f, 1.0f, 0.5f, 0.5f, 0.5f, false}, {0.0f, 1.0f, 0.5f, 0.5f, 0.5f, false}},       // black below 0
        {{0.3f, 1.0f, 0.2f, 0.5f, 0.5f, false}, {0.3f, 1.0f, 0.3f + 0.001f, 0.5f, 0.5f, false}},      // pivot at black
        {{0.0f, 0.4f, 0.5f, 0.5f, 0.5f, false}, {0.0f, 0.5f + 0.001f, 0.5f, 0.5f, 0.5f, false}},      // white at pivot
        {{0.0f, 1.0f, 0.5f, 2.0f, -1.0f, false}, {0.0f, 1.0f, 0.5f, 0.99f, 0.01f, false}},     // above 0.99
        {{0.0f, 1.0f, 0.5f, -2.0f, 3.0f, true}, {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, true}},         // below 0
        {{0.1f, 2.0f, 0.6f, 0.995f, 0.005f, true}, {0.1f, 2.0f, 0.6f, 0.99f, 0.01f, true}},
    };
    for (const Case& c : cases) {
        RenderTonemapFilmicResult a, b;
        RenderTonemap::GetFilmicResult(a, c.mIn);
        RenderTonemap::GetFilmicResult(b, c.mAs);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << c.mIn.mBlack << " " << c.mIn.mPivot << " " << c.mIn.mWhite;
        const float B = c.mAs.mBlack, P = c.mAs.mPivot, W = c.mAs.mWhite;
        EXPECT_NEAR(RenderTonemap::MapValue(B, a), 0.0f, 1e-5f);
        EXPECT_NEAR(RenderTonemap::MapValue(W, a), 1.0f, 1e-5f);
        const float toeAtP = (a.mToeA * P + a.mToeB) / (a.mToeC * P + a.mToeD);
        EXPECT_NEAR(toeAtP, RenderTonemap::MapValue(P, a), 1e-4f);  // both pieces meet at k
    }
    // Toe intensity 1: the toe is the straight line from (B, 0) to (P, k).
    RenderTonemapFilmicResult line;
    RenderTonemap::GetFilmicResult(line, {0.0f, 1.0f, 0.5f, 0.5f, 1.0f, false});
    const float k = RenderTonemap::MapValue(0.5f, line);
    EXPECT_NEAR(RenderTonemap::MapValue(0.25f, line), k * 0.5f, 1e-6f);
}

TEST(RenderTonemapCurve, RGBMapsEachChannelComputesOnceAndKeepsAlpha) {
    RenderTonemapFilmicRGBParams params;
    params.mWhites = Vector3(1.0f, 2.0f, 4.0f);
    params.mPivots = Vector3(0.5f, 1.0f, 2.0f);
    RenderTonemapFilmicRGBResults results;
    const Color mapped = RenderTonemap::MapRGBValue(Color(0.5f, 1.0f, 2.0f, 0.3f), params, results);
    EXPECT_TRUE(results.mResults[2].IsComputed());
    EXPECT_FLOAT_EQ(mapped.r, 0.5f);
    EXPECT_FLOAT_EQ(mapped.g, 0.5f);
    EXPECT_FLOAT_EQ(mapped.b, 0.5f);
    EXPECT_EQ(mapped.a, 0.3f);
    // Computed results are used as they are: the changed settings have no effect.
    params.mPivots = Vector3(0.1f, 0.1f, 0.1f);
    EXPECT_FLOAT_EQ(RenderTonemap::MapRGBValue(Color(0.5f, 1.0f, 2.0f, 1.0f), params, results).g, 0.5f);
    RenderTonemapFilmicResult single;
    EXPECT_FLOAT_EQ(RenderTonemap::MapValue(0.5f, RenderTonemapFilmicParams(), single), 0.5f);
    EXPECT_TRUE(single.IsComputed());
}

// ---- Built-in data (CPU copies; no graphics context needed)

class RenderUtilityData : public ::testing::Test {
protected:
    void SetUp() override {
        ZqRenderStateBlock::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        RenderUtility::Initialize();
    }
    void TearDown() override {
        RenderUtility::Shutdown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(
            [](HandleObjectInfo* info, void*) {
                info->Unload();
                return int(HandleObjectInfoCache::eVisitRemoveContinue);
            },
            nullptr);
        HandleObjectInfoCache::Destroy();
    }
    template <class T>
    static const T* Data(const ZqMeshBuffer* buffer) {
        return buffer != nullptr ? static_cast<const T*>(buffer->mpCPUBuffer) : nullptr;
    }
    static const ZqMeshBuffer* Vertices(RenderUtility::VertexArrayType slot) {
        const ZqMeshVertexState* state = RenderUtility::GetVertexState(slot);
        return state != nullptr && state->mVertexBufferCount > 0 ? state->mpVertexBuffer[0].get() : nullptr;
    }
};

TEST_F(RenderUtilityData, IndexListsAndSlotsHoldTheirBytes) {
    const ZqMeshBuffer* quads = RenderUtility::GetQuadIndices();
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(quads->mCount, 98304u);
    const uint16_t* q = Data<uint16_t>(quads);
    ASSERT_NE(q, nullptr);
    for (int quad : {0, 1, 16383}) {
        const uint16_t b = uint16_t(4 * quad);
        const uint16_t want[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 3), b};
        EXPECT_EQ(std::memcmp(q + 6 * quad, want, sizeof want), 0) << quad;
    }
    const ZqMeshBuffer* box = RenderUtility::GetTextBoxIndices();
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->mCount, 42u);
    const uint16_t textBox[42] = {0, 1, 3, 3, 1, 4, 2,  3, 6, 6,  3, 7, 7, 3, 4, 7, 4,  8, 8,  4, 5,
                                  8, 5, 9, 7, 8, 10, 8, 11, 10, 2, 0, 3, 4, 1, 5, 6, 7, 10, 11, 8, 9};
    EXPECT_EQ(std::memcmp(Data<uint16_t>(box), textBox, sizeof textBox), 0);

    // Slot 0: 65535 opaque black colours, bytes 00 00 00 FF.
    const ZqMeshBuffer* colors = Vertices(RenderUtility::eVertexArray_Color0);
    ASSERT_NE(colors, nullptr);
    ASSERT_EQ(colors->mCount, 65535u);
    const uint8_t* bytes = Data<uint8_t>(colors);
    int wrong = 0;
    for (int i = 0; i < 65535; ++i)
        wrong += bytes[4 * i] != 0 || bytes[4 * i + 1] != 0 || bytes[4 * i + 2] != 0 || bytes[4 * i + 3] != 0xFF;
    EXPECT_EQ(wrong, 0);

    // Slot 9: 231 unit vectors and 800 line indices; ring 10 ends at the south pole.
    const ZqMeshBuffer* sphere = Vertices(RenderUtility::eVertexArray_WireSphere);
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->mCount, 231u);
    const Vector3* p = Data<Vector3>(sphere);
    EXPECT_NEAR(p[0].y, 1.0f, 1e-6f);
    EXPECT_NEAR(p[230].y, -1.0f, 1e-6f);
    EXPECT_NEAR(p[21 * 5 + 5].x, std::cos(5 * 0.31415927f), 1e-5f);  // equator, azimuth 90 degrees
    const ZqMeshBuffer* lines = RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireSphere)->mpIndexBuffer.get();
    ASSERT_NE(lines, nullptr);
    ASSERT_EQ(lines->mCount, 800u);
    const uint16_t* l = Data<uint16_t>(lines);
    const uint16_t last[4] = {21 * 9 + 19, 21 * 9 + 20, 21 * 9 + 20, 21 * 9 + 41};
    EXPECT_EQ(std::memcmp(l + 796, last, sizeof last), 0);

    // The full-screen quad carries its corner number in the third texture coordinate.
    const float* screen = Data<float>(Vertices(RenderUtility::eVertexArray_FullScreenQuad));
    ASSERT_NE(screen, nullptr);
    const float corner3[6] = {1, -1, 0, 1, 0, 3};
    EXPECT_EQ(std::memcmp(screen + 18, corner3, sizeof corner3), 0);
    // A second Initialize keeps the slots it has.
    const ZqMeshVertexState* before = RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireSphere);
    RenderUtility::Initialize();
    EXPECT_EQ(RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireSphere), before);
}

TEST_F(RenderUtilityData, ColoursPackByTruncationAndOnlyFormat52HasStencil) {
    const std::pair<float, uint8_t> cases[] = {{-0.5f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254}, {1.0f, 255},
                                               {7.0f, 255}, {2.0f / 255, 2}, {NAN, 0}};
    for (const auto& [value, packed] : cases) EXPECT_EQ(RenderUtility_PackColorChannel(value), packed) << value;
    EXPECT_EQ(RenderUtility_PackColor(Color(1, 0, 0.5f, 1)), 0xFF7F00FFu);  // bytes FF 00 7F FF
    for (int f = 0; f < 64; ++f) EXPECT_EQ(ZqSurfaceFormat_IsStencilFormat(ZqSurfaceFormat(f)), f == 52) << f;
}

TEST_F(RenderUtilityData, ToonRampsAreMadeOncePerBandCountAndZeroBandsIsWhite) {
    LinearHeap heap(4096);
    RenderFrameUpdateList list(heap, 5);
    EXPECT_EQ(RenderUtility::GetToonTexture(list, 0), RenderUtility::GetWhiteTx(5));
    ZqTexture* three = RenderUtility::GetToonTexture(list, 3);
    ASSERT_NE(three, nullptr);
    EXPECT_STREQ(three->mName.c_str(), "ToonTexture_3");
    EXPECT_EQ(RenderUtility::GetToonTexture(list, 3), three);
    EXPECT_NE(RenderUtility::GetToonTexture(list, 4), three);
    EXPECT_EQ(RenderUtility::mData.mToonTextures.size(), 2u);
}

TEST_F(RenderUtilityData, SetBlendModeChangesTheStateOnlyForAnotherMode) {
    RenderPrimitiveParams params;
    RenderPrimitiveParams2D params2D;
    params.mRenderState.InternalSetRenderState(eRenderState_Blend, 0);  // differs from what Alpha would set
    params2D.mRenderState.InternalSetRenderState(eRenderState_Blend, 0);
    const ZqRenderStateBlock before = params.mRenderState, before2D = params2D.mRenderState;
    params.SetBlendMode(eBlendMode_Alpha);
    params2D.SetBlendMode(eBlendMode_Alpha);
    EXPECT_EQ(std::memcmp(&params.mRenderState, &before, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&params2D.mRenderState, &before2D, sizeof before2D), 0);
    params.SetBlendMode(eBlendMode_Add);
    EXPECT_EQ(params.mBlendMode, eBlendMode_Add);
    EXPECT_NE(std::memcmp(&params.mRenderState, &before, sizeof before), 0);
}

TEST(RenderUtilityArc, ArcsHave33RimVerticesAndSolidOnesStartAtTheCentre) {
    Vector3 v[RenderUtility::kArcVertexCount];
    EXPECT_EQ(RenderUtility::SetArcVerts(v, eRenderPrimitiveStyle_Wire, 10.0f, 20.0f), 33);
    EXPECT_EQ(RenderUtility::SetArcVerts(v, eRenderPrimitiveStyle_Wire, 0.0f, 360.0f), 33);
    EXPECT_NEAR((v[0] - v[32]).Length(), 0.0f, 1e-5f);  // the circle closes
    EXPECT_NEAR(v[8].Length(), 1.0f, 1e-5f);
    EXPECT_EQ(RenderUtility::SetArcVerts(v, eRenderPrimitiveStyle_Solid, 0.0f, 360.0f), 34);
    EXPECT_EQ(v[0].Length(), 0.0f);
    EXPECT_EQ(RenderUtility::SetArcVerts(v, eRenderPrimitiveStyle_Wire, 5.0f, 5.0f), 1);
}

// ---- String layout with a font double: every glyph 8 x 10 at offset (1, 2), advancing 9; lines 12 apart;
// 'x' has no width; '?' is not in the font.

bool DoubleGlyph(const Font&, int c, RenderFontGlyph& g) {
    if (c == '?') return false;
    g.mWidth = c == 'x' ? 0.0f : 8.0f;
    g.mHeight = 10.0f;
    g.mXOffset = 1.0f;
    g.mYOffset = 2.0f;
    g.mXAdvance = 9.0f;
    g.mLeft = float(c) / 256.0f;
    g.mRight = g.mLeft + 0.03125f;
    g.mTop = 0.25f;
    g.mBottom = 0.5f;
    return true;
}
float DoubleHeight(const Font&) { return 12.0f; }

class RenderStringLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = RenderFontServices::sServices;
        RenderFontServices::sServices = RenderFontServices::kDefaults;
        RenderFontServices::sServices.mpGetGlyphInfo = &DoubleGlyph;
        RenderFontServices::sServices.mpGetHeight = &DoubleHeight;
    }
    void TearDown() override { RenderFontServices::sServices = mSaved; }
    const Font& TheFont() const { return *reinterpret_cast<const Font*>(&mFontBytes); }

    RenderFontServices mSaved{};
    int mFontBytes = 0;
};

TEST_F(RenderStringLayoutTest, TextsBecomeQuadsAndMoveThePen) {
    struct Case {
        const char* mText;
        int mQuads;
        float mPenX, mPenY;
        float mLastX0, mLastY0;  // top-left corner of the last quad
    } cases[] = {
        {"ab", 2, 18, 0, 10, 2},   {"a\r\nb", 2, 9, 24, 1, 26}, {"   ", 0, 27, 0, 0, 0},
        {"a b", 2, 27, 0, 19, 2},  {"x", 0, 9, 0, 0, 0},         {"?a", 1, 9, 0, 1, 2},
        {"\n\n", 0, 0, 24, 0, 0},  {"", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RenderStringLayout layout(TheFont(), c.mText, int(std::strlen(c.mText)));
        RenderStringVertex v[16];
        const int quads = layout.Next(v, 4);
        EXPECT_EQ(quads, c.mQuads) << c.mText;
        EXPECT_TRUE(layout.IsDone());
        EXPECT_EQ(layout.GetPenX(), c.mPenX) << c.mText;
        EXPECT_EQ(layout.GetPenY(), c.mPenY) << c.mText;
        if (quads == 0) continue;
        const RenderStringVertex* q = v + 4 * (quads - 1);
        EXPECT_EQ(q[0].mX, c.mLastX0) << c.mText;
        EXPECT_EQ(q[0].mY, c.mLastY0) << c.mText;
        // Corners: top-left, bottom-left, bottom-right, top-right with the glyph rectangle's coordinates.
        EXPECT_EQ(q[1].mY, c.mLastY0 + 10);
        EXPECT_EQ(q[2].mX, c.mLastX0 + 8);
        EXPECT_EQ(q[3].mY, c.mLastY0);
        EXPECT_EQ(q[1].mV, 0.5f);
        EXPECT_EQ(q[3].mU - q[0].mU, 0.03125f);
    }
    // A bounded call stops after the quads it may write and continues from there.
    RenderStringLayout layout(TheFont(), "abc d", 5);
    EXPECT_EQ(layout.Next(nullptr, 2), 2);
    EXPECT_FALSE(layout.IsDone());
    EXPECT_EQ(layout.Next(nullptr, 2), 2);
    EXPECT_EQ(layout.GetPenX(), 45.0f);
}

// ---- Draw records and pixels on the headless context, with the game's shader package

class RenderUtilityOnContext : public RenderJobsOnContext {
protected:
    void Start() {
        StartWithJobs(true);
        ZqRenderStateBlock::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        mPackage = testsupport::GamePackageBytes();
        ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
            *ZqEffectCacheInternal::GetContext(),
            DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack"));
        RenderUtility::Initialize();
        mSaved = RenderFontServices::sServices;
        RenderFontServices::sServices = RenderFontServices::kDefaults;
        RenderFontServices::sServices.mpGetGlyphInfo = &DoubleGlyph;
        RenderFontServices::sServices.mpGetHeight = &DoubleHeight;
        mbStarted = true;
    }
    void TearDown() override {
        if (mbStarted) {
            mpFrame.reset();
            mpList.reset();
            RenderFontServices::sServices = mSaved;
            RenderUtility::Shutdown();
            ZqMeshUtil::Initialize();  // the base fixture shuts the mesh utility down
            RenderConfiguration::Shutdown();
            RenderConfiguration::spGetPlatformType = mPlatformType;
        }
        RenderJobsOnContext::TearDown();
    }
    // A frame with one view of an empty scene and the default passes.
    RenderSceneView* NewView(unsigned frameIndex = 3) {
        mpFrame.reset();
        mpList = std::make_unique<RenderFrameUpdateList>(mFrameHeap, frameIndex);
        mpFrame = std::make_unique<RenderFrame>(mFrameHeap, frameIndex, *mpList);
        RenderViewParams params;
        RenderSceneView* view = mpFrame->PushView(*mpFrame->AllocateEmptyScene(), params);
        view->PushDefaultPasses(ZqRenderClear());
        return view;
    }
    static std::vector<ZqRenderInst*> Records(const RenderSceneView& view, ZqRenderPass pass = eRenderPass_Main_Alpha) {
        std::vector<ZqRenderInst*> records;
        for (ZqRenderInst* i = view.GetScenePass(pass)->mRenderInsts.GetHead(); i != nullptr; i = i->mpNext)
            records.insert(records.begin(), i);
        return records;
    }
    const Font* TheFont() const { return reinterpret_cast<const Font*>(&mFontBytes); }

    bool mbStarted = false;
    int (*mPlatformType)() = nullptr;
    RenderFontServices mSaved{};
    int mFontBytes = 0;
    std::vector<uint8_t> mPackage;
    LinearHeap mFrameHeap{1 << 20};
    std::unique_ptr<RenderFrameUpdateList> mpList;
    std::unique_ptr<RenderFrame> mpFrame;
};

TEST_F(RenderUtilityOnContext, DebugShapesPickTheirGeometry) {
    Start();
    RenderSceneView* view = NewView();
    RenderPrimitiveParams params;
    RenderUtility::DrawSphere(*view, params, eRenderPrimitiveStyle_Solid, 2.0f);
    EXPECT_TRUE(Records(*view).empty());
    RenderUtility::DrawSphere(*view, params, eRenderPrimitiveStyle_Wire, 2.0f);
    RenderUtility::DrawArc(*view, params, eRenderPrimitiveStyle_Wire, 1.0f, 360.0f, 0.0f);
    RenderUtility::DrawArc(*view, params, eRenderPrimitiveStyle_Solid, 1.0f, 0.0f, 360.0f);
    RenderUtility::DrawArc(*view, params, eRenderPrimitiveStyle_Wire, 1.0f, 20.0f, 10.0f);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]->mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireSphere));
    EXPECT_EQ(r[0]->mPrimitiveType, eGFXPlatformPrimitive_Lines);
    EXPECT_EQ(r[0]->mPrimitiveCount, 400u);
    EXPECT_EQ(r[1]->mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireCircle));
    EXPECT_EQ(r[1]->mPrimitiveType, eGFXPlatformPrimitive_LineStrip);
    EXPECT_EQ(r[2]->mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_SolidDisc));
    EXPECT_EQ(r[2]->mPrimitiveType, eGFXPlatformPrimitive_TriangleFan);
    // A part of a circle is dynamic geometry of its own.
    EXPECT_NE(r[3]->mpVertexState, nullptr);
    EXPECT_NE(r[3]->mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_WireCircle));
    EXPECT_EQ(r[3]->mPrimitiveCount, 32u);
    for (ZqRenderInst* inst : r) EXPECT_TRUE(inst->mEffectRef);
}

// Billboards at or past the right or bottom edge, or further left or up than their size (twice that when
// turned), are not drawn.
TEST_F(RenderUtilityOnContext, BillboardsOffScreenAreCulled) {
    Start();
    RenderSceneView* view = NewView();
    RenderPrimitiveParams2D params;
    params.mScreenWidth = 100;
    params.mScreenHeight = 50;
    struct Case {
        Vector2 mPosition;
        float mAngle;
        bool mDrawn;
    } cases[] = {
        {{0.5f, 0.5f}, 0, true},   {{1.0f, 0.5f}, 0, false},   {{0.5f, 1.0f}, 0, false}, {{-0.1f, 0.5f}, 0, true},
        {{-0.11f, 0.5f}, 0, false}, {{-0.11f, 0.5f}, 1, true}, {{-0.21f, 0.5f}, 1, false}, {{0.5f, -0.4f}, 0, true},
        {{0.5f, -0.41f}, 0, false},
    };
    for (const Case& c : cases) {
        const size_t before = Records(*view).size();
        RenderUtility::DrawBillboad(*view, params, c.mPosition, Vector2(10.0f, 20.0f), c.mAngle);
        EXPECT_EQ(Records(*view).size() - before, c.mDrawn ? 1u : 0u) << c.mPosition.x << "," << c.mPosition.y;
    }
    const ZqRenderInst* drawn = Records(*view)[0];
    EXPECT_EQ(drawn->mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_Quad2D));
    EXPECT_EQ(drawn->mPrimitiveType, eGFXPlatformPrimitive_TriangleStrip);
    EXPECT_EQ(drawn->mSortKey[0], 0xFFFFFFFFu);
}

// Long strings go out in records of at most 16384 quads over the shared quad index list; formatted strings
// stop at 2047 characters.
TEST_F(RenderUtilityOnContext, LongStringsSplitAndFormattedOnesAreCut) {
    Start();
    RenderSceneView* view = NewView();
    RenderPrimitiveParams2D params;
    params.mpFont = const_cast<Font*>(TheFont());
    params.mScreenWidth = 640;
    params.mScreenHeight = 480;
    const std::string text(20000, 'a');
    RenderUtility::DrawString(*view, params, Vector2(0.0f, 0.0f), text.c_str(), int(text.size()));
    std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->mPrimitiveCount, 2u * 16384);
    EXPECT_EQ(r[1]->mPrimitiveCount, 2u * (20000 - 16384));
    EXPECT_EQ(r[0]->mPrimitiveType, eGFXPlatformPrimitive_Triangles);
    EXPECT_EQ(r[0]->mpVertexState->mpIndexBuffer.get(), RenderUtility::GetQuadIndices());

    RenderSceneView* other = NewView(4);
    const std::string data(3000, 'b');
    RenderUtility::DrawStringf(*other, params, Vector2(0.0f, 0.0f), "%s", data.c_str());
    r = Records(*other);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->mPrimitiveCount, 2u * 2047);
    // Only spaces: nothing.
    RenderUtility::DrawString(*other, params, Vector2(0.0f, 0.0f), "    ", 4);
    EXPECT_EQ(Records(*other).size(), 1u);
}

// A draw record turned into the full-screen quad with SceneSimple fills a framebuffer object with the simple
// colour, exactly.
TEST_F(RenderUtilityOnContext, FullScreenQuadFillsAFramebufferWithTheSimpleColour) {
    Start();
    RenderFrameUpdateList list(mFrameHeap, 1);
    const ZqEffectCacheVariantRef ref =
        ZqEffectCache::GetVariantRef(list, 1, eEffectType_SceneSimple, {}, {}, eBlendMode_Normal, eEffectQuality_Low);
    RenderUpdateListResult result;
    for (int tries = 0; list.BeginFrame(result, eRenderFrameWait_Block, 1) != 0 && tries < 10; ++tries)
        list.ResubmitFailedJobs();
    ASSERT_TRUE(ref);

    const GLColorTarget target(32, 32);
    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);

    ZqRenderInst inst;
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    ZqEffectParameterGroup* group = inst.mParameters.AllocateParametersWithBuffer(mFrameHeap, types);
    ASSERT_NE(group, nullptr);
    auto* camera = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferCamera));
    auto* object = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
    auto* simple = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferSimple));
    std::memset(camera, 0, sizeof(ZqEffectParameter_BufferCamera));
    std::memset(object, 0, sizeof(ZqEffectParameter_BufferObject));
    for (int i = 0; i < 4; ++i) camera[i * 5] = 1.0f;
    for (int i = 0; i < 3; ++i) object[i * 5] = 1.0f;
    const float colour[4] = {51 / 255.0f, 153 / 255.0f, 17 / 255.0f, 1.0f};
    std::memcpy(simple, colour, sizeof colour);
    inst.mRenderState = FlatState();
    inst.mEffectRef = ref;
    RenderUtility::DrawFullScreenQuad(mFrameHeap, inst, 1);
    EXPECT_EQ(inst.mpVertexState, RenderUtility::GetVertexState(RenderUtility::eVertexArray_FullScreenQuad));
    EXPECT_EQ(inst.mPrimitiveType, eGFXPlatformPrimitive_TriangleStrip);
    ZqRenderInstManager manager;
    manager.AddRenderInst(&inst);
    ZqEffectParameterBoundState bound;
    ZqEffectDrawParams params;
    params.mpBoundState = &bound;
    manager.Execute(mFrameHeap, params);
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 32, {51, 153, 17, 255}));
}

// 2D draws through the game's shaders land where their projection puts them: the projections carry a
// translation, so a camera matrix applied the wrong way round moves them (a background then covered only the
// lower right quarter). A background fills the framebuffer; an 8x8 billboard at the top left covers that
// corner and nothing else. GL rows count from the bottom.
TEST_F(RenderUtilityOnContext, BackgroundsAndBillboardsLandWhereTheirProjectionPutsThem) {
    Start();
    const GLColorTarget target(32, 32);
    const GLTestColor clear{0, 0, 0, 255}, magenta{255, 0, 255, 255};
    for (int background = 1; background >= 0; --background) {
        SCOPED_TRACE(background ? "background" : "billboard");
        gGL.ClearColor(0, 0, 0, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        RenderSceneView* view = NewView(5 + unsigned(background));
        RenderPrimitiveParams2D params;
        params.mColor = Color(1.0f, 0.0f, 1.0f, 1.0f);
        params.mBlendMode = eBlendMode_Normal;
        params.mRenderState = FlatState();
        params.mScreenWidth = params.mScreenHeight = 32;
        RenderViewPass* pass = view->GetScenePass(params.mPassType);
        if (background)
            RenderUtility::DrawBackground(*pass, params, false, false);
        else
            RenderUtility::DrawBillboad(*pass, params, Vector2(0.0f, 0.0f), Vector2(8.0f, 8.0f), 0.0f);
        ASSERT_EQ(Records(*view).size(), 1u);
        RenderUpdateListResult result;
        for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, mpFrame->mFrameIndex) != 0 && tries < 10; ++tries)
            mpList->ResubmitFailedJobs();
        ZqEffectParameterBoundState bound;
        ZqEffectDrawParams draw;
        draw.mpBoundState = &bound;
        pass->mRenderInsts.Execute(mFrameHeap, draw);
        if (background) {
            for (int x : {0, 16})
                for (int y : {0, 16}) EXPECT_TRUE(GLRectHasColor(x, y, 16, 16, magenta)) << x << "," << y;
        } else {
            EXPECT_TRUE(GLRectHasColor(0, 24, 8, 8, magenta));
            EXPECT_TRUE(GLRectHasColor(8, 0, 24, 24, clear));
        }
    }
}

// A solid debug box in the main pass of a view with the unit orthographic camera, through the frame's pass
// parameters (the camera buffer filled when the frame is finalized). The camera sees x in [-1, 0] (it looks
// back along z) and y in [0, 1]: a box over half of each covers one quarter of the framebuffer, the other
// three keep the clear colour.
TEST_F(RenderUtilityOnContext, ADebugBoxShowsThroughTheViewsCamera) {
    Start();
    const GLColorTarget target(32, 32);
    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    RenderSceneView* view = NewView(9);
    RenderPrimitiveParams params;
    params.mColor = Color(1.0f, 0.0f, 1.0f, 1.0f);
    params.mBlendMode = eBlendMode_Normal;
    params.mRenderState = FlatState();
    RenderUtility::DrawBox(*view, params, eRenderPrimitiveStyle_Solid, Vector3(-0.5f, 0.0f, 0.25f),
                           Vector3(0.0f, 0.5f, 0.75f));
    ASSERT_EQ(Records(*view).size(), 1u);
    ZqRenderTargetContext targets(mFrameHeap);
    mpFrame->Finalize(targets);
    RenderUpdateListResult result;
    for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, 9) != 0 && tries < 10; ++tries)
        mpList->ResubmitFailedJobs();
    ZqEffectParameterBoundState bound;
    ZqEffectDrawParams draw;
    draw.mpBoundState = &bound;
    view->GetScenePass(params.mPassType)->mRenderInsts.Execute(mFrameHeap, draw);
    const GLTestColor clear{0, 0, 0, 255}, magenta{255, 0, 255, 255};
    int covered = 0;
    for (int x : {0, 16})
        for (int y : {0, 16}) {
            const bool box = GLRectHasColor(x, y, 16, 16, magenta);
            covered += box;
            if (!box) {
                EXPECT_TRUE(GLRectHasColor(x, y, 16, 16, clear)) << x << "," << y;
            }
        }
    EXPECT_EQ(covered, 1);
}

// A font made in memory as "default.font" is made (white glyphs, coverage in alpha, one ARGB8 page) drawn by
// DrawString through the font's own services: "AB" in red at the top left of a 32 x 16 target, A a solid 8 x 8
// cell, B a cell inked in its top half only (so an upside-down or misplaced glyph shows). Tolerance 2 per
// channel: texels map one to one onto pixels.
TEST_F(RenderUtilityOnContext, DrawStringDrawsTheGlyphsOfAFont) {
    Start();
    RenderDevice::GLSurfaceFormat savedFormat = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    Font::InstallRenderFontServices();
    {
        Font font;
        font.mHeight = 10.0f;
        font.mBase = 8.0f;
        SetTwoCellGlyphs(font, 'A', 'B', 8.0f, 8.0f);
        ASSERT_TRUE(FillGlyphPage(*font.mTexturePages.Push_Back(), [](int row, int column) {
            return column < 8 || row < 4 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        }));

        RenderSceneView* view = NewView();
        RenderPrimitiveParams2D params;
        params.mpFont = &font;
        params.mScreenWidth = 32;
        params.mScreenHeight = 16;
        params.mColor = Color(1.0f, 0.0f, 0.0f, 1.0f);
        RenderUtility::DrawString(*view, params, Vector2(0.0f, 0.0f), "AB", 2);
        const std::vector<ZqRenderInst*> records = Records(*view);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]->mPrimitiveCount, 4u);
        RenderUpdateListResult result;
        for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, 3) != 0 && tries < 10; ++tries)
            mpList->ResubmitFailedJobs();

        const GLColorTarget target(32, 16);
        gGL.ClearColor(0, 0, 0, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        ZqRenderInstManager manager;
        for (ZqRenderInst* inst : records) manager.AddRenderInst(inst);
        ZqEffectParameterBoundState bound;
        ZqEffectDrawParams draw;
        draw.mpBoundState = &bound;
        manager.Execute(mFrameHeap, draw);
        // Read-back rows count from the bottom: the text's top line is row 15.
        EXPECT_TRUE(GLRectHasColor(0, 8, 8, 8, {255, 0, 0, 255}, 2)) << "A";
        EXPECT_TRUE(GLRectHasColor(8, 12, 8, 4, {255, 0, 0, 255}, 2)) << "B's top half";
        EXPECT_TRUE(GLRectHasColor(8, 8, 8, 4, {0, 0, 0, 255}, 2)) << "B's bottom half";
        EXPECT_TRUE(GLRectHasColor(16, 0, 16, 16, {0, 0, 0, 255}, 2)) << "right of the text";
        EXPECT_TRUE(GLRectHasColor(0, 0, 16, 8, {0, 0, 0, 255}, 2)) << "below the text";
        mpList->EndFrame(3);
    }
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = savedFormat;
}

}  // namespace
