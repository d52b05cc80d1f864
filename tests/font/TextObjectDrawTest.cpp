// The legacy text object's draw records on the headless context with the game's shader package: the overlay
// size, the reveal's index range, the shadow pass, the record limit and the state for render vendor 6.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../render/GFXPlatformSupport.h"
#include "core/GameWindow.h"
#include "font/RenderObject_Text.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderConfiguration.h"
#include "render/RenderFrame.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderJobManager.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectCacheInternal.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Camera.h"
#include "../support/ObjectCacheSupport.h"

TEST(TextObjectOverlay, WidthFollowsTheAspectAndTheReferenceHeightKeeps) {
    const struct {
        int mWidth, mHeight;
        float mOverlay;
    } cases[] = {{1280, 720, 800.0f}, {1024, 768, 600.0f}, {0, 0, 800.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(RenderObject_Text::GetOverlayWidth(c.mWidth, c.mHeight, Vector2(800.0f, 450.0f)), c.mOverlay)
            << c.mWidth << " x " << c.mHeight;
}

class TextObjectDraws : public RenderJobsOnContext {
protected:
    void Start() {
        StartWithJobs(true);
        ZqRenderStateBlock::Initialize();
        mPlatformType = RenderConfiguration::spGetPlatformType;
        RenderConfiguration::spGetPlatformType = [] { return 10; };
        RenderConfiguration::Initialize();
        mPackage = ShaderPack::Container(ShaderPack::Content(ShaderPack::BuildGamePackage()));
        ASSERT_TRUE(ZqEffectCacheInternal::LoadPackage(
            *ZqEffectCacheInternal::GetContext(),
            DataStreamFactory::CreateMemoryStream(Symbol("GameShaders.zqfxpack"), mPackage.data(), mPackage.size()),
            "GameShaders.zqfxpack"));
        RenderUtility::Initialize();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mSavedWindow = GameWindow::smpGameWin;
        GameWindow::smpGameWin = reinterpret_cast<GameWindow*>(&mWindowStandIn);  // only tested for null
        mSavedWidth = RenderDevice::mGameWidth;
        mSavedHeight = RenderDevice::mGameHeight;
        RenderDevice::mGameWidth = 1280;
        RenderDevice::mGameHeight = 720;
        mSavedVendor = RenderDevice::smGPUVendor;
        mbStarted = true;
    }
    void TearDown() override {
        if (mbStarted) {
            mText.reset();
            mFont.Clear();
            mpFrame.reset();
            mpList.reset();
            GameWindow::smpGameWin = mSavedWindow;
            RenderDevice::mGameWidth = mSavedWidth;
            RenderDevice::mGameHeight = mSavedHeight;
            RenderDevice::smGPUVendor = mSavedVendor;
            HandleBase::Shutdown();
            testsupport::EmptyAndDestroyObjectCache();
            RenderUtility::Shutdown();
            ZqMeshUtil::Initialize();  // the base fixture shuts the mesh utility down
            RenderConfiguration::Shutdown();
            RenderConfiguration::spGetPlatformType = mPlatformType;
        }
        RenderJobsOnContext::TearDown();
    }

    // A cell font of `pages` texture pages; glyph code c on page c % pages.
    Handle<Font> MakeFont(int pages) {
        auto* font = new Font();
        font->mHeight = 20.0f;
        font->mBase = 16.0f;
        font->mTexturePages.SetSize(pages);
        for (unsigned c = 32; c < 127; ++c) {
            Font::GlyphInfo g;
            g.mTexturePage = static_cast<int>(c % pages);
            g.mGlyph.right = 0.5f;
            g.mGlyph.bottom = 1.0f;
            g.mWidth = g.mXAdvance = 10.0f;
            g.mHeight = 20.0f;
            font->mGlyphInfo[c] = g;
        }
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        return Handle<Font>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("draw.font")), font, type));
    }
    // A text 5 units in front of a default camera, centred, with the given text.
    RenderObject_Text& MakeText(const char* value, int pages = 1) {
        mFont = MakeFont(pages);
        mText = std::make_unique<RenderObject_Text>(Ptr<Scene>());
        mText->SetFont(mFont);
        EnumHTextAlignmentType centred;
        centred.mVal = 2;
        mText->SetHorizontalAlignment(centred);
        Vector3 ahead(0.0f, 0.0f, 5.0f);
        mText->SetOffset(ahead);
        mText->SetText(String(value));
        return *mText;
    }
    RenderSceneView* NewView() {
        mpFrame.reset();
        mpList = std::make_unique<RenderFrameUpdateList>(mFrameHeap, 3);
        mpFrame = std::make_unique<RenderFrame>(mFrameHeap, 3, *mpList);
        RenderViewParams params;
        params.mpCamera = &mCamera;
        RenderSceneView* view = mpFrame->PushView(*mpFrame->AllocateEmptyScene(), params);
        view->PushDefaultPasses(ZqRenderClear());
        return view;
    }
    static std::vector<ZqRenderInst*> Records(const RenderSceneView& view) {
        std::vector<ZqRenderInst*> records;
        for (ZqRenderInst* i = view.GetScenePass(eRenderPass_Main_Alpha)->mRenderInsts.GetHead(); i != nullptr;
             i = i->mpNext)
            records.insert(records.begin(), i);
        return records;
    }
    static const float* ColourOf(const ZqRenderInst* inst) {
        const auto* simple = static_cast<const ZqEffectParameter_BufferSimple*>(
            inst->mParameters.mpTop->GetParameterBufferData(eEffectParameter_BufferSimple));
        return simple != nullptr ? simple->sSimpleColor : nullptr;
    }
    static const float* WorldOf(const ZqRenderInst* inst) {
        const auto* object = static_cast<const ZqEffectParameter_BufferObject*>(
            inst->mParameters.mpTop->GetParameterBufferData(eEffectParameter_BufferObject));
        return object != nullptr ? object->sWorldMatrix : nullptr;
    }

    bool mbStarted = false;
    int (*mPlatformType)() = nullptr;
    std::vector<uint8_t> mPackage;
    LinearHeap mFrameHeap{1 << 20};
    std::unique_ptr<RenderFrameUpdateList> mpList;
    std::unique_ptr<RenderFrame> mpFrame;
    Camera mCamera;
    Handle<Font> mFont;
    std::unique_ptr<RenderObject_Text> mText;
    GameWindow* mSavedWindow = nullptr;
    int mWindowStandIn = 0;
    int32_t mSavedWidth = 0, mSavedHeight = 0, mSavedVendor = -1;
};

TEST_F(TextObjectDraws, TheRevealLimitsTheIndicesAndTheShadowComesFirst) {
    Start();
    RenderObject_Text& text = MakeText("abcdefghij");
    text.SetShadowHeight(2.0f);
    text.SetColor(Color(1.0f, 0.0f, 0.0f, 0.5f));
    text.SetShadowColor(Color(0.0f, 0.0f, 0.0f, 0.5f));
    text.SetTextAlphaScale(0.5f);
    text.SetPercentToDisplay(0.3f);
    text.SetPlaybackSpeed(1.0f);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    for (const ZqRenderInst* inst : r) {
        EXPECT_EQ(inst->mPrimitiveType, eGFXPlatformPrimitive_Triangles);
        EXPECT_EQ(inst->mStartIndex, 0u);
        EXPECT_EQ(inst->mPrimitiveCount, 6u);  // 3 of 10 revealed
        EXPECT_EQ(inst->mpVertexState, text.mpGlyphVertexState.get());
    }
    const float* shadow = ColourOf(r[0]);
    const float* colour = ColourOf(r[1]);
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_FLOAT_EQ(shadow[3], 0.5f * 0.5f * 0.5f);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.25f);
    const float* a = WorldOf(r[0]);
    const float* b = WorldOf(r[1]);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a[3] - b[3], 2.0f);   // two reference pixels right
    EXPECT_FLOAT_EQ(a[7] - b[7], -2.0f);  // and down
}

TEST_F(TextObjectDraws, AtMostNineRecordsAndVendorSixDepth) {
    Start();
    RenderObject_Text& text = MakeText(" !\"#$%&'()*", 5);  // codes 32 .. 42 on pages 2, 3, 4, 0, 1, ...
    text.SetShadowHeight(2.0f);
    text.EnableBackground(true);
    RenderDevice::smGPUVendor = 6;
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 9u);  // the background, then four texture pages twice
    EXPECT_EQ(r[0]->mPrimitiveCount, 14u);
    EXPECT_EQ(r[0]->mpVertexState, text.mpBackgroundVertexState.get());
    EXPECT_EQ(r[1]->mRenderState.InternalGetRenderState(eRenderState_DepthFunc), 1u);
    RenderDevice::smGPUVendor = 0;
    RenderSceneView* other = NewView();
    text.RenderView(*other);
    EXPECT_EQ(Records(*other)[1]->mRenderState.InternalGetRenderState(eRenderState_DepthFunc), 3u);
}

TEST_F(TextObjectDraws, InvisibleTextWithoutBackgroundDrawsNothing) {
    Start();
    RenderObject_Text& text = MakeText("Hi");
    text.SetTextAlphaScale(0.0f);
    RenderSceneView* view = NewView();
    PagedList<RenderSceneView*, 4> views;
    views.Add(mFrameHeap, view);
    text.Render(views, RenderParameters());
    EXPECT_TRUE(Records(*view).empty());
    // The background lets it through: the background, then the (transparent) text.
    text.EnableBackground(true);
    text.Render(views, RenderParameters());
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->mPrimitiveCount, 14u);
}

// "Hi" drawn on a 128 x 64 target whose reference size is the same (one overlay unit, one pixel), from a font
// of solid white cells 10 wide and 20 high on one uploaded page. The red box is found in the read-back: it
// is the two cells' size, the black shadow shows 2 pixels right of it and 2 below, and with 1 of 2
// characters revealed only the first cell is drawn. Tolerance 2 per channel.
TEST_F(TextObjectDraws, HiInRedWithItsShadowReadsBack) {
    Start();
    RenderDevice::GLSurfaceFormat savedFormat = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    RenderDevice::mGameWidth = 128;
    RenderDevice::mGameHeight = 64;
    auto* font = new Font();
    font->mHeight = 20.0f;
    font->mBase = 16.0f;
    for (const char c : {'H', 'i'}) {
        Font::GlyphInfo& g = font->mGlyphInfo[static_cast<unsigned>(c)];
        const float left = c == 'H' ? 0.0f : 0.5f;
        g.mGlyph = {left, left + 0.5f, 0.0f, 1.0f};
        g.mWidth = g.mXAdvance = 10.0f;
        g.mHeight = 20.0f;
    }
    font->RebuildGlyphIndex();
    ZqTexture* page = font->mTexturePages.Push_Back();
    ZqTextureBase::CreateParams create;
    create.mSurfaceFormat = eSurface_ARGB8;
    create.mWidth = 16;
    create.mHeight = 8;
    create.mNumMipLevels = 1;
    ASSERT_TRUE(page->CreateTexture(create));
    ZqTextureBase::LockParams lockParams;
    lockParams.mbWriteAccess = true;
    ZqTextureBase::LockContext lock;
    auto* texels = static_cast<uint8_t*>(page->Lock(lock, lockParams));
    ASSERT_NE(texels, nullptr);
    for (int row = 0; row < 8; ++row) std::memset(texels + size_t(row) * size_t(lock.mPitch), 0xFF, 16 * 4);
    page->Unlock(lock);
    const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
    mFont = Handle<Font>(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("hi.font")), font, type));
    mText = std::make_unique<RenderObject_Text>(Ptr<Scene>());
    RenderObject_Text& text = *mText;
    text.SetFont(mFont);
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    text.SetHorizontalAlignment(centred);
    Vector3 ahead(0.0f, 0.0f, 5.0f);
    text.SetOffset(ahead);
    text.SetRefScreenSize(Vector2(128.0f, 64.0f));
    text.SetText(String("Hi"));
    text.SetColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    text.SetShadowColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    text.SetShadowHeight(2.0f);

    GLuint fbo = 0, color = 0;
    gGL.GenFramebuffers(1, &fbo);
    gGL.GenRenderbuffers(1, &color);
    gGL.BindRenderbuffer(GL_RENDERBUFFER, color);
    gGL.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 128, 64);
    gGL.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gGL.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    // Draws the text with `revealed` of its characters and answers the box of pure red pixels
    // (left, bottom, right, top; right and top exclusive; all 0 when there are none).
    const auto draw = [&](float revealed, int box[4]) {
        text.SetPercentToDisplay(revealed);
        text.SetPlaybackSpeed(1.0f);
        gGL.Viewport(0, 0, 128, 64);
        gGL.ClearColor(0, 0, 1, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        RenderSceneView* view = NewView();
        text.RenderView(*view);
        ASSERT_FALSE(Records(*view).empty());
        RenderUpdateListResult result;
        for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, 3) != 0 && tries < 10; ++tries)
            mpList->ResubmitFailedJobs();
        ZqEffectParameterBoundState bound;
        ZqEffectDrawParams params;
        params.mpBoundState = &bound;
        view->GetScenePass(eRenderPass_Main_Alpha)->mRenderInsts.Execute(mFrameHeap, params);
        mpList->EndFrame(3);
        const std::vector<uint8_t> pixels = ReadGLPixels(0, 0, 128, 64);
        box[0] = box[1] = 128;
        box[2] = box[3] = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 128; ++x) {
                const uint8_t* p = &pixels[(size_t(y) * 128 + size_t(x)) * 4];
                if (p[0] < 253 || p[1] > 2 || p[2] > 2) continue;
                box[0] = std::min(box[0], x);
                box[1] = std::min(box[1], y);
                box[2] = std::max(box[2], x + 1);
                box[3] = std::max(box[3], y + 1);
            }
        if (box[2] == 0) box[0] = box[1] = 0;
    };
    int box[4] = {};
    draw(1.0f, box);
    EXPECT_EQ(box[2] - box[0], 20);
    EXPECT_EQ(box[3] - box[1], 20);
    if (box[2] - box[0] == 20 && box[3] - box[1] == 20) {
        EXPECT_TRUE(GLRectHasColor(box[0], box[1], 20, 20, {255, 0, 0, 255}, 2)) << "the text";
        // Read-back rows count up: the shadow is 2 right and 2 lower.
        EXPECT_TRUE(GLRectHasColor(box[2], box[1] - 2, 2, 18, {0, 0, 0, 255}, 2)) << "shadow right";
        EXPECT_TRUE(GLRectHasColor(box[0] + 2, box[1] - 2, 20, 2, {0, 0, 0, 255}, 2)) << "shadow below";
        EXPECT_TRUE(GLRectHasColor(box[0], box[1] - 2, 2, 2, {0, 0, 255, 255}, 2)) << "clear left of the shadow";
        EXPECT_TRUE(GLRectHasColor(box[2], box[3] - 2, 2, 2, {0, 0, 255, 255}, 2)) << "clear above the shadow";
    }
    const int left = box[0], bottom = box[1];
    draw(0.5f, box);
    EXPECT_EQ(box[0], left);
    EXPECT_EQ(box[1], bottom);
    EXPECT_EQ(box[2] - box[0], 10);
    EXPECT_TRUE(GLRectHasColor(left + 12, bottom - 2, 10, 22, {0, 0, 255, 255}, 2)) << "the second cell";
    gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gGL.DeleteFramebuffers(1, &fbo);
    gGL.DeleteRenderbuffers(1, &color);
    mText.reset();
    mFont.Clear();
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = savedFormat;
}
