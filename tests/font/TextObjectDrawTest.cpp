// The legacy text object's draw records on the headless context with the game's shader package: the overlay
// size, the reveal's index range, the shadow pass, the record limit and the state for render vendor 6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../render/GFXPlatformSupport.h"
#include "../render/MemoryFontSupport.h"
#include "core/GameWindow.h"
#include "font/RenderObject_Text.h"
#include "font/RenderObject_Text2.h"
#include "foundation/Metrics.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/ZqTexture.h"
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
        mPackage = testsupport::GamePackageBytes();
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
            mpTarget.reset();
            if (mbPixels) RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = mSavedFormat;
            mText.reset();
            mText2.reset();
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
    Handle<Font> MakeFont(int pages) { return AddFont("draw.font", NewCellFont(pages)); }
    static Handle<Font> AddFont(const char* name, Font* font) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        return Handle<Font>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), font, type));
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
    // A styled text at the middle of the overlay (no agent), centred, in the cell font.
    RenderObject_Text2& MakeText2(const char* value) {
        mFont = MakeFont(1);
        mText2 = std::make_unique<RenderObject_Text2>(Ptr<Scene>());
        mText2->SetFont(mFont);
        EnumHTextAlignmentType centred;
        centred.mVal = 2;
        mText2->SetHorizontalAlignment(centred);
        EnumTextOrientationType screen;
        mText2->SetOrientationMode(screen);
        Vector3 ahead(0.0f, 0.0f, 5.0f);
        mText2->SetOffset(ahead);
        mText2->SetText(String(value));
        return *mText2;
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
    // Pixel tests: a 128 x 64 game drawn into a bound 128 x 64 target, ARGB8 pages uploaded as BGRA.
    void StartPixels() {
        mSavedFormat = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
        mbPixels = true;
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::mGameWidth = 128;
        RenderDevice::mGameHeight = 64;
        mpTarget = std::make_unique<GLColorTarget>(128, 64);
    }
    // A styled text in `mFont` whose reference size is the target's, left and top aligned, with a drop shadow
    // of 2.
    RenderObject_Text2& MakePixelText2(const char* value) {
        mText2 = std::make_unique<RenderObject_Text2>(Ptr<Scene>());
        RenderObject_Text2& text = *mText2;
        text.SetFont(mFont);
        EnumHTextAlignmentType left;
        left.mVal = 1;
        text.SetHorizontalAlignment(left);
        EnumVTextAlignmentType top;
        top.mVal = 1;
        text.SetVerticalAlignment(top);
        text.SetOrientationMode(EnumTextOrientationType());
        text.SetRefScreenSize(Vector2(128.0f, 64.0f));
        Vector3 ahead(0.0f, 0.0f, 5.0f);
        text.SetOffset(ahead);
        text.SetShadowHeight(2.0f);
        text.SetText(String(value));
        return text;
    }
    // Runs the frame's jobs and draws the view's alpha pass into the bound target.
    void DrawAlphaPass(RenderSceneView& view) {
        RenderUpdateListResult result;
        for (int tries = 0; mpList->BeginFrame(result, eRenderFrameWait_Block, mpFrame->mFrameIndex) != 0 && tries < 10;
             ++tries)
            mpList->ResubmitFailedJobs();
        ZqEffectParameterBoundState bound;
        ZqEffectDrawParams draw;
        draw.mpBoundState = &bound;
        view.GetScenePass(eRenderPass_Main_Alpha)->mRenderInsts.Execute(mFrameHeap, draw);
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
    std::unique_ptr<RenderObject_Text2> mText2;
    GameWindow* mSavedWindow = nullptr;
    int mWindowStandIn = 0;
    int32_t mSavedWidth = 0, mSavedHeight = 0, mSavedVendor = -1;
    bool mbPixels = false;
    RenderDevice::GLSurfaceFormat mSavedFormat{};
    std::unique_ptr<GLColorTarget> mpTarget;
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

TEST_F(TextObjectDraws, StyledTextRevealsAPrefixShadowFirstWithOneRunningStartIndex) {
    Start();
    RenderObject_Text2& text = MakeText2("abcdefghij");
    text.SetShadowHeight(2.0f);
    text.SetPercentToDisplay(0.3f);
    text.SetTextAlphaScale(0.5f);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->mStartIndex, 0u);    // the shadow quads
    EXPECT_EQ(r[1]->mStartIndex, 60u);   // the main quads follow the 10 shadow quads
    for (const ZqRenderInst* inst : r) {
        EXPECT_EQ(inst->mPrimitiveCount, 6u);  // 3 of 10 revealed
        ASSERT_NE(ColourOf(inst), nullptr);
        EXPECT_FLOAT_EQ(ColourOf(inst)[3], 0.5f);
    }
    EXPECT_LT(r[0]->GetSortKey(), r[1]->GetSortKey());  // the shadow at the lower sub-layer

    // Unchanged, ten more frames build nothing.
    const TextGeometryGroup* group = text.mpGeometryGroup;
    for (int frame = 0; frame < 10; ++frame) text.RenderView(*NewView());
    EXPECT_EQ(text.mpGeometryGroup, group);
    // Off the overlay: nothing.
    Vector3 away(1000.0f, 0.0f, 5.0f);
    text.SetOffset(away);
    RenderSceneView* off = NewView();
    text.RenderView(*off);
    EXPECT_TRUE(Records(*off).empty());
}

TEST_F(TextObjectDraws, StyledBackgroundTakesTheMinimumWidthAndBothAlphas) {
    Start();
    RenderObject_Text2& text = MakeText2("Hi");
    text.EnableBackground(true);
    text.SetMinWidth(2.0f);
    text.SetExtrudeX(5.0f);
    text.SetBackgroundColor(Color(0.0f, 0.0f, 1.0f, 0.8f));
    text.SetBackgroundAlphaScale(0.5f);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->mPrimitiveCount, 14u);
    ASSERT_NE(ColourOf(r[0]), nullptr);
    EXPECT_FLOAT_EQ(ColourOf(r[0])[3], 0.4f);
    EXPECT_FLOAT_EQ(text.mBoundsMin.x, -105.0f);
    EXPECT_FLOAT_EQ(text.mBoundsMax.x, 105.0f);
}

TEST_F(TextObjectDraws, AGroupSpreadsTheRevealAcrossItsGeometries) {
    Start();
    mFont = MakeFont(1);
    Font* font = mFont.GetObject();
    ASSERT_NE(font, nullptr);
    TextGeometryGroup group(200, 0, 0, 0, 0, Flags(), nullptr);
    RenderSceneView* view = NewView();
    for (int g = 0; g < 2; ++g) {
        auto* geometry = new TextGeometry(100, 0, 0, 0, 0, Flags(), nullptr);
        TextGeometryBuilder* b = geometry->Begin(100);
        for (int e = 0; e < 100; ++e)
            b->AddGlpyhInstance(e, &font->mTexturePages[0], font->mGlyphInfo['a'], mFont, 10.0f * e, 0, 0,
                                Color::White, 0, Color::Black, 1);
        geometry->Finalize(*mpList);
        group.AddGeometry(geometry);
    }
    group.Finalize(*mpList, 0, 1000, -20, 0);
    TextDrawParameters params;
    params.mEndElement = 150;
    group.Draw(*view, mCamera, params);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->mPrimitiveCount, 200u);
    EXPECT_EQ(r[1]->mPrimitiveCount, 100u);
}

// A group drawn through a draw cache follows its geometries when one is finalized again in place (new pages and
// counts) or one finalized earlier is added: the slots are made again from them, not copied from the cache.
TEST_F(TextObjectDraws, ACachedGroupFollowsItsGeometriesFinalizedAgainOrAdded) {
    Start();
    mFont = MakeFont(2);
    Font* font = mFont.GetObject();
    ASSERT_NE(font, nullptr);
    NewView();  // the update list the geometries are finalized into
    const auto fill = [&](TextGeometry& geometry, int count, int page) {
        TextGeometryBuilder* b = geometry.Begin(count);
        for (int e = 0; e < count; ++e)
            b->AddGlpyhInstance(e, &font->mTexturePages[page], font->mGlyphInfo['a'], mFont, 10.0f * e, 0, 0,
                                Color::White, 0, Color::Black, 1);
        geometry.Finalize(*mpList);
    };
    auto* later = new TextGeometry(3, 0, 0, 0, 0, Flags(), nullptr);  // finalized before the first draw
    fill(*later, 3, 0);
    TextGeometryGroup group(10, 0, 0, 0, 0, Flags(), nullptr);
    auto* first = new TextGeometry(10, 0, 0, 0, 0, Flags(), nullptr);
    fill(*first, 10, 0);
    group.AddGeometry(first);
    group.Finalize(*mpList, 0, 100, -20, 0);
    TextDrawCache cache;
    TextOverlayProjection overlay;
    overlay.mWidth = 800.0f;
    overlay.mHeight = 450.0f;
    TextDrawCamera camera;
    camera.mpOverlay = &overlay;
    TextDrawParameters params;
    params.mEndElement = 13;
    // (primitive count, texture) of each record drawn into a new view
    const auto draw = [&] {
        RenderSceneView* view = NewView();
        group.Draw(*view, camera, params, &cache);
        std::vector<std::pair<uint32_t, const void*>> seen;
        for (const ZqRenderInst* inst : Records(*view)) {
            const ZqEffectParameterGroup* g = inst->mParameters.mpTop;
            const void* texture = nullptr;
            for (int i = 0; i < g->GetParameterCount(); ++i)
                if (g->GetParameterStorage(i) == eEffectParameterStorage_Texture)
                    texture = static_cast<const ZqEffectParameterSamplerSlot*>(g->GetParameterByIndex(i))->mpTexture;
            seen.push_back({inst->mPrimitiveCount, texture});
        }
        return seen;
    };
    using Seen = std::vector<std::pair<uint32_t, const void*>>;
    EXPECT_EQ(draw(), (Seen{{20u, &font->mTexturePages[0]}}));
    const uint32_t builds = cache.mBuilds;
    EXPECT_EQ(draw(), (Seen{{20u, &font->mTexturePages[0]}}));
    EXPECT_EQ(cache.mBuilds, builds);  // unchanged: copied

    fill(*first, 4, 1);
    EXPECT_EQ(draw(), (Seen{{8u, &font->mTexturePages[1]}}));
    group.AddGeometry(later);
    EXPECT_EQ(draw(), (Seen{{8u, &font->mTexturePages[1]}, {6u, &font->mTexturePages[0]}}));
    EXPECT_GT(cache.mBuilds, builds + 1);
}

// Pixels of a styled text on a 128 x 64 target whose overlay is the same size: "A^color:red^B" over a font of
// solid 8 x 8 cells, a drop shadow of 2 on a blue clear. A is white, B red, the shadows black below and right;
// a reveal of one element leaves B's cell clear. Tolerance 2 per channel (texels map one to one).
TEST_F(TextObjectDraws, StyledTextPixels) {
    Start();
    StartPixels();
    auto* font = new Font();
    font->mHeight = font->mBase = 8.0f;
    SetTwoCellGlyphs(*font, 'A', 'B', 8.0f, 8.0f);
    mFont = AddFont("pixels.font", font);
    ASSERT_TRUE(FillGlyphPage(*font->mTexturePages.Push_Back(), [](int, int) { return 0xFFFFFFFFu; }));
    RenderObject_Text2& text = MakePixelText2("A^color:red^B");

    const GLTestColor blue{0, 0, 255, 255}, white{255, 255, 255, 255}, red{255, 0, 0, 255}, black{0, 0, 0, 255};
    for (int revealAll = 1; revealAll >= 0; --revealAll) {
        SCOPED_TRACE(revealAll ? "all" : "one element");
        text.SetPercentToDisplay(revealAll ? 1.0f : 0.5f);
        gGL.ClearColor(0, 0, 1, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        RenderSceneView* view = NewView();
        text.RenderView(*view);
        const std::vector<ZqRenderInst*> r = Records(*view);
        ASSERT_EQ(r.size(), 2u);
        const float* world = WorldOf(r[0]);
        ASSERT_NE(world, nullptr);
        const int x = int(std::lround(world[3])), y = int(std::lround(world[7]));  // the line's top left
        DrawAlphaPass(*view);
        EXPECT_TRUE(GLRectHasColor(x + 1, y - 7, 6, 6, white, 2)) << "A at " << x << "," << y;
        EXPECT_TRUE(GLRectHasColor(x + 2, y - 10, 5, 2, black, 2)) << "A's shadow below it";
        if (revealAll) {
            EXPECT_TRUE(GLRectHasColor(x + 9, y - 7, 6, 6, red, 2)) << "B";
            EXPECT_TRUE(GLRectHasColor(x + 16, y - 6, 2, 4, black, 2)) << "B's shadow right of it";
        } else {
            EXPECT_TRUE(GLRectHasColor(x + 10, y - 6, 4, 4, blue, 2)) << "B's cell clear";
        }
        EXPECT_TRUE(GLRectHasColor(x + 24, y - 7, 8, 6, blue, 2)) << "right of the text";
        mpList->EndFrame(mpFrame->mFrameIndex);
    }
}

// Placement: a confined, left-justified text 300 units wide at scale 1 whose anchor lies right of the screen
// is moved in to sx 0.675 of the 800-unit overlay (1280 x 720 against 800 x 450).
TEST_F(TextObjectDraws, ConfinedStyledTextMovesIntoTheScreen) {
    Start();
    RenderObject_Text2& text = MakeText2("012345678901234567890123456789");  // 30 cells of 10
    EnumHTextAlignmentType left;
    left.mVal = 1;
    text.SetHorizontalAlignment(left);
    text.EnableConfine(true);
    Vector3 right(4.0f, 0.0f, 5.0f);
    text.SetOffset(right);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    ASSERT_FLOAT_EQ(text.mBoundsMax.x - text.mBoundsMin.x, 300.0f);
    Vector3 position, scale;
    Quaternion rotation;
    Camera* camera = nullptr;
    ASSERT_TRUE(text.CalculatePositionAndRotation(*view, position, rotation, scale, &camera));
    EXPECT_NEAR(position.x, 0.675f * 800.0f, 0.01f);
    EXPECT_NE(camera, &mCamera);  // the overlay camera of the frame
}

// The overlay anchor follows the view's camera from one view to the next, where the camera's mapping is read once
// per view: the record is placed where the camera itself maps the anchor, before and after the camera moves
// sideways.
TEST_F(TextObjectDraws, StyledOverlayTextFollowsTheViewCamera) {
    Start();
    RenderObject_Text2& text = MakeText2("abc");
    const Vector3 anchor(0.0f, 0.0f, 5.0f);
    float drawnX[2] = {};
    for (int i = 0; i < 2; ++i) {
        if (i == 1) mCamera.SetWorldPosition(Vector3(0.05f, 0.0f, 0.0f));
        RenderSceneView* view = NewView();
        text.RenderView(*view);
        const std::vector<ZqRenderInst*> records = Records(*view);
        ASSERT_EQ(records.size(), 1u);
        drawnX[i] = WorldOf(records[0])[3];
        Vector3 position, scale;
        Quaternion rotation;
        Camera* camera = nullptr;
        ASSERT_TRUE(text.CalculatePositionAndRotation(*view, position, rotation, scale, &camera));
        EXPECT_EQ(position.x, mCamera.WorldPosToLogicalScreenPos(anchor).x * 800.0f);  // 1280 x 720 over 800 x 450
        EXPECT_EQ(drawnX[i], position.x);
    }
    EXPECT_NE(drawnX[1], drawnX[0]);
}

// "Hi" drawn on a 128 x 64 target whose reference size is the same (one overlay unit, one pixel), from a font
// of solid white cells 10 wide and 20 high on one uploaded page. The red box is found in the read-back: it
// is the two cells' size, the black shadow shows 2 pixels right of it and 2 below, and with 1 of 2
// characters revealed only the first cell is drawn. Tolerance 2 per channel.
TEST_F(TextObjectDraws, HiInRedWithItsShadowReadsBack) {
    Start();
    StartPixels();
    auto* font = new Font();
    font->mHeight = 20.0f;
    font->mBase = 16.0f;
    SetTwoCellGlyphs(*font, 'H', 'i', 10.0f, 20.0f);
    font->RebuildGlyphIndex();
    mFont = AddFont("hi.font", font);
    ASSERT_TRUE(FillGlyphPage(*font->mTexturePages.Push_Back(), [](int, int) { return 0xFFFFFFFFu; }));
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

    // Draws the text with `revealed` of its characters and answers the box of pure red pixels
    // (left, bottom, right, top; right and top exclusive; all 0 when there are none).
    const auto draw = [&](float revealed, int box[4]) {
        text.SetPercentToDisplay(revealed);
        text.SetPlaybackSpeed(1.0f);
        gGL.ClearColor(0, 0, 1, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        RenderSceneView* view = NewView();
        text.RenderView(*view);
        ASSERT_FALSE(Records(*view).empty());
        DrawAlphaPass(*view);
        mpList->EndFrame(mpFrame->mFrameIndex);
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
}

// A hundred unchanged styled texts drawn for ten frames: each builds on its first draw only (the frame of
// its build stays the first frame's), and every frame still draws them all.
TEST_F(TextObjectDraws, UnchangedStyledTextsBuildOnceOverTenFrames) {
    Start();
    mFont = MakeFont(1);
    const int32_t savedFrame = Metrics::mFrameNum;
    std::vector<std::unique_ptr<RenderObject_Text2>> texts;
    for (int i = 0; i < 100; ++i) {
        texts.push_back(std::make_unique<RenderObject_Text2>(Ptr<Scene>()));
        texts.back()->SetFont(mFont);
        texts.back()->SetOrientationMode(EnumTextOrientationType());
        Vector3 ahead(0.0f, 0.0f, 5.0f);
        texts.back()->SetOffset(ahead);
        texts.back()->SetText(String(("text number " + std::to_string(i)).c_str()));
    }
    const int32_t first = Metrics::mFrameNum = 1000;
    std::vector<const TextGeometryGroup*> groups(texts.size(), nullptr);
    for (int frame = 0; frame < 10; ++frame, ++Metrics::mFrameNum) {
        RenderSceneView* view = NewView();
        for (auto& text : texts) text->RenderView(*view);
        EXPECT_EQ(Records(*view).size(), texts.size()) << "frame " << frame;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (frame == 0) groups[i] = texts[i]->mpGeometryGroup;
            EXPECT_EQ(texts[i]->mGeometryFrame, first) << "text " << i << " at frame " << frame;
            EXPECT_EQ(texts[i]->mpGeometryGroup, groups[i]);
        }
    }
    // A forced-rebuild frame announced now builds each once more at its next draw.
    RenderObject_Text2::msForceCreateTextFrame = Metrics::mFrameNum;
    RenderSceneView* view = NewView();
    for (auto& text : texts) text->RenderView(*view);
    for (auto& text : texts) EXPECT_EQ(text->mGeometryFrame, Metrics::mFrameNum);
    RenderObject_Text2::msForceCreateTextFrame = -1;
    texts.clear();
    Metrics::mFrameNum = savedFrame;
}

// The draw groups kept across frames: an unchanged text's records read the same values from a copy in each
// frame's heap (never the object's own block), and a text that moves, fades, changes its overlay size or its
// words draws the new values while the records of a frame already built keep what they held.
TEST_F(TextObjectDraws, StyledTextGroupsKeptAcrossFramesFollowEveryChange) {
    Start();
    RenderObject_Text2& text = MakeText2("abc");
    text.SetShadowHeight(2.0f);
    struct Frame {  // a frame of its own heap, alive beside the others
        LinearHeap mHeap{1 << 20};
        RenderFrameUpdateList mList;
        RenderFrame mFrame;
        RenderSceneView* mpView;
        explicit Frame(Camera& camera) : mList(mHeap, 3), mFrame(mHeap, 3, mList) {
            RenderViewParams params;
            params.mpCamera = &camera;
            mpView = mFrame.PushView(*mFrame.AllocateEmptyScene(), params);
            mpView->PushDefaultPasses(ZqRenderClear());
        }
        ~Frame() { mFrame.Clear(); }
    };
    struct Seen {
        float mAlpha, mX, mProjection;
        uint32_t mCount;
        const void* mpSimple;
    };
    const auto draw = [&](Frame& frame) {
        text.RenderView(*frame.mpView);
        std::vector<Seen> seen;
        for (const ZqRenderInst* inst : Records(*frame.mpView)) {
            const auto* camera = static_cast<const ZqEffectParameter_BufferCamera*>(
                inst->mParameters.mpRest->mpTop->GetParameterBufferData(eEffectParameter_BufferCamera));
            if (camera == nullptr || ColourOf(inst) == nullptr || WorldOf(inst) == nullptr) {
                ADD_FAILURE() << "a record without its camera, simple or object buffer";
                continue;
            }
            seen.push_back({ColourOf(inst)[3], WorldOf(inst)[3], camera->sProjectionMatrix[0], inst->mPrimitiveCount,
                            ColourOf(inst)});
            const auto* block = reinterpret_cast<const char*>(text.mDrawCache.mBlock.data());
            const size_t size = text.mDrawCache.mBlock.size() * sizeof(TextDrawCache::Chunk);
            for (const void* p : {static_cast<const void*>(ColourOf(inst)), static_cast<const void*>(camera)})
                EXPECT_FALSE(p >= block && p < block + size) << "a record reads the object's own block";
        }
        return seen;
    };
    Frame a(mCamera);
    const std::vector<Seen> first = draw(a);
    ASSERT_EQ(first.size(), 2u);  // shadow and main
    const uint32_t builds = text.mDrawCache.mBuilds;
    Frame b(mCamera);
    const std::vector<Seen> same = draw(b);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(text.mDrawCache.mBuilds, builds);  // unchanged: copied, not built
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(same[i].mAlpha, first[i].mAlpha);
        EXPECT_EQ(same[i].mX, first[i].mX);
        EXPECT_EQ(same[i].mProjection, first[i].mProjection);
        EXPECT_NE(same[i].mpSimple, first[i].mpSimple);
    }

    // Faded and moved, with a smaller overlay: the new values; frame b keeps its own.
    text.SetTextAlphaScale(0.5f);
    Vector3 moved(0.01f, 0.0f, 5.0f);
    text.SetOffset(moved);
    text.SetRefScreenSize(Vector2(400.0f, 225.0f));
    Frame c(mCamera);
    const std::vector<Seen> changed = draw(c);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_GT(text.mDrawCache.mBuilds, builds);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(changed[i].mAlpha, 0.5f);
        EXPECT_NE(changed[i].mX, first[i].mX);
        EXPECT_FLOAT_EQ(changed[i].mProjection, 2.0f * first[i].mProjection);
    }
    const std::vector<Seen> kept = [&] {
        std::vector<Seen> v;
        for (const ZqRenderInst* inst : Records(*b.mpView)) v.push_back({ColourOf(inst)[3], WorldOf(inst)[3], 0, 0, nullptr});
        return v;
    }();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].mAlpha, first[1].mAlpha);
    EXPECT_EQ(kept[1].mX, first[1].mX);

    // New words: a new geometry, its records over four glyphs.
    text.SetText(String("abcd"));
    Frame d(mCamera);
    const std::vector<Seen> longer = draw(d);
    ASSERT_EQ(longer.size(), 2u);
    EXPECT_EQ(longer[1].mCount, 8u);
    EXPECT_FLOAT_EQ(longer[1].mAlpha, 0.5f);
    // Other words of the same length, then none: the records draw the new geometry's quads, then nothing.
    text.SetText(String("dcba"));
    Frame swapped(mCamera);
    ASSERT_EQ(draw(swapped).size(), 2u);
    ASSERT_EQ(text.mpGeometryGroup->mGeometries.size(), 1u);
    for (const ZqRenderInst* inst : Records(*swapped.mpView))
        EXPECT_EQ(inst->mpVertexState, text.mpGeometryGroup->mGeometries[0]->mpVertexState.get());
    text.SetText(String(""));
    Frame cleared(mCamera);
    EXPECT_EQ(draw(cleared).size(), 0u);
    text.SetText(String("abcd"));

    // Texts of one overlay drawn into one view share its camera block; another overlay size has its own.
    std::vector<std::unique_ptr<RenderObject_Text2>> others;
    for (const float height : {225.0f, 225.0f, 300.0f}) {
        others.push_back(std::make_unique<RenderObject_Text2>(Ptr<Scene>()));
        others.back()->SetFont(mFont);
        others.back()->SetOrientationMode(EnumTextOrientationType());
        others.back()->SetOffset(moved);
        others.back()->SetRefScreenSize(Vector2(400.0f, height));
        others.back()->SetText(String("xy"));
    }
    Frame e(mCamera);
    text.RenderView(*e.mpView);
    for (auto& other : others) other->RenderView(*e.mpView);
    const std::vector<ZqRenderInst*> r = Records(*e.mpView);
    ASSERT_EQ(r.size(), 5u);  // text's shadow and main, then one record each
    const auto cameraOf = [](const ZqRenderInst* inst) { return inst->mParameters.mpRest->mpTop; };
    EXPECT_EQ(cameraOf(r[2]), cameraOf(r[0]));
    EXPECT_EQ(cameraOf(r[3]), cameraOf(r[0]));
    EXPECT_NE(cameraOf(r[4]), cameraOf(r[0]));

    // Revealed in part, then drawn single-sided: the records follow while the groups stay as built, and the
    // records of an earlier frame keep theirs.
    const uint32_t built = text.mDrawCache.mBuilds;
    text.SetPercentToDisplay(0.5f);
    Frame f(mCamera);
    const std::vector<Seen> half = draw(f);
    ASSERT_EQ(half.size(), 2u);
    EXPECT_EQ(half[0].mCount, 4u);  // two of the four glyphs, shadow and main
    EXPECT_EQ(half[1].mCount, 4u);
    EXPECT_EQ(Records(*d.mpView)[1]->mPrimitiveCount, 8u);
    text.SetDoubleSided(false);
    Frame g(mCamera);
    ASSERT_EQ(draw(g).size(), 2u);
    const ZqRenderInst* single = Records(*g.mpView)[1];
    EXPECT_NE(std::memcmp(&single->mRenderState, &Records(*f.mpView)[1]->mRenderState, sizeof single->mRenderState), 0);
    EXPECT_EQ(single->mPrimitiveCount, 4u);
    EXPECT_EQ(text.mDrawCache.mBuilds, built);

    // The depth flip changed between two views: the camera's block is made again with it.
    const bool flip = RenderDevice::mDepthFlip;
    RenderDevice::mDepthFlip = !flip;
    Frame h(mCamera);
    const size_t flipped = draw(h).size();
    RenderDevice::mDepthFlip = flip;
    ASSERT_EQ(flipped, 2u);
    const auto unproject = [&](const Frame& frame) {
        return static_cast<const ZqEffectParameter_BufferCamera*>(
                   cameraOf(Records(*frame.mpView)[1])->GetParameterBufferData(eEffectParameter_BufferCamera))
            ->sUnprojectDepthParam[0];
    };
    EXPECT_NE(unproject(h), unproject(g));
    EXPECT_GT(text.mDrawCache.mBuilds, built);
}

// The fonts a view's texts draw from are marked for the frame: their pages used on it, with one busy store
// queued per font and view however many texts share the font, and marked again in the next frame's view.
TEST_F(TextObjectDraws, StyledTextFontsAreMarkedForEveryFrameTheyDrawIn) {
    Start();
    mFont = MakeFont(1);
    Handle<Font> other = AddFont("other.font", NewCellFont(1));
    std::vector<std::unique_ptr<RenderObject_Text2>> texts;
    for (const Handle<Font>* font : {&mFont, &mFont, &other, &mFont}) {
        texts.push_back(std::make_unique<RenderObject_Text2>(Ptr<Scene>()));
        texts.back()->SetFont(*font);
        texts.back()->SetOrientationMode(EnumTextOrientationType());
        Vector3 ahead(0.0f, 0.0f, 5.0f);
        texts.back()->SetOffset(ahead);
        texts.back()->SetText(String("ab"));
    }
    const auto page = [](const Handle<Font>& font) { return font.GetObject()->mTexturePages[0].GetLastUsedFrame(); };
    for (const uint32_t index : {5u, 6u}) {
        LinearHeap heap(1 << 20);
        RenderFrameUpdateList list(heap, index);
        RenderFrame frame(heap, index, list);
        RenderViewParams params;
        params.mpCamera = &mCamera;
        RenderSceneView* view = frame.PushView(*frame.AllocateEmptyScene(), params);
        view->PushDefaultPasses(ZqRenderClear());
        const int queued = list.GetPendingCallbacks();
        // The second frame draws the texts in the other font first.
        if (index == 6) std::swap(texts[0], texts[2]);
        for (auto& text : texts) text->RenderView(*view);
        EXPECT_EQ(Records(*view).size(), texts.size()) << "frame " << index;
        EXPECT_EQ(page(mFont), index);
        EXPECT_EQ(page(other), index);
        // Unchanged texts queue nothing else on the list: one busy store per font, its texts drawn together.
        if (index == 6) {
            EXPECT_EQ(list.GetPendingCallbacks() - queued, 2);
        }
        frame.Clear();
    }
    texts.clear();
    other.Clear();
}

// "WorldZ": the text stays in the overlay but takes the depth its anchor has in the view camera (z / w, the
// camera's depth from -1 at the near plane to 1 at the far one), with a projection that passes depth through;
// the depth scale is 1. "WorldXYZ": drawn with the view's camera at the anchor, and culled behind it.
TEST_F(TextObjectDraws, StyledTextWorldDepthAndWorldCulling) {
    Start();
    RenderObject_Text2& text = MakeText2("Hi");
    text.SetScaleNonProportional(Vector3(1.0f, 1.0f, 3.0f));
    mCamera.SetNearClip(1.0f);
    mCamera.SetFarClip(100.0f);
    mCamera.SetCullObjects(true);
    mCamera.SetHFOV(60.0f);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    EnumTextOrientationType orientation;
    orientation.mVal = 1;
    text.SetOrientationMode(orientation);
    const float n = 1.0f, f = 100.0f;
    for (const float distance : {5.0f, 20.0f}) {
        Vector3 ahead(0.0f, 0.0f, distance);
        text.SetOffset(ahead);
        Vector3 position, scale;
        Quaternion rotation;
        Camera* camera = nullptr;
        ASSERT_TRUE(text.CalculatePositionAndRotation(*view, position, rotation, scale, &camera));
        EXPECT_NEAR(position.z, 2.0f * f / (f - n) * (1.0f - n / distance) - 1.0f, 1e-4f) << distance;
        EXPECT_EQ(scale.z, 1.0f);
        ASSERT_TRUE(camera != nullptr && camera != &mCamera);
        const Matrix4& projection = camera->GetProjectionMatrix();
        EXPECT_EQ(projection(2, 2), 1.0f);
        EXPECT_EQ(projection(3, 2), 0.0f);
    }

    orientation.mVal = 2;
    text.SetOrientationMode(orientation);
    Vector3 ahead(0.0f, 0.0f, 5.0f), behind(0.0f, 0.0f, -5.0f);
    text.SetOffset(ahead);
    Vector3 position, scale;
    Quaternion rotation;
    Camera* camera = nullptr;
    ASSERT_TRUE(text.CalculatePositionAndRotation(*view, position, rotation, scale, &camera));
    EXPECT_EQ(camera, &mCamera);
    EXPECT_FLOAT_EQ(position.z, 5.0f);
    EXPECT_FLOAT_EQ(scale.x, 0.01f);  // 100 pixels per world unit
    text.SetOffset(behind);
    EXPECT_FALSE(text.CalculatePositionAndRotation(*view, position, rotation, scale, &camera));
    RenderSceneView* culled = NewView();
    text.RenderView(*culled);
    EXPECT_TRUE(Records(*culled).empty());
}

// A distance-field page on a 128 x 64 target (overlay of the same size), cells of 8 x 8 texels whose alpha is
// the distance value: 'A' 0.75 inside the edge, 'B' 0.25 outside it. Drawn with the edge at 0.5 and no
// smoothness, A is solid white with a solid black shadow (2 right, 2 down) and B leaves nothing, in both
// layers; a plain page of the same texels would blend both at their alpha. Tolerance 2 per channel.
TEST_F(TextObjectDraws, StyledDistanceFieldPageDrawsTheEdgeInBothLayers) {
    Start();
    StartPixels();
    auto* font = new Font();
    font->mHeight = font->mBase = 8.0f;
    font->mIsDistanceField = true;
    SetTwoCellGlyphs(*font, 'A', 'B', 8.0f, 8.0f);
    font->RebuildGlyphIndex();
    mFont = AddFont("field.font", font);
    ASSERT_TRUE(FillGlyphPage(*font->mTexturePages.Push_Back(),
                              [](int, int column) { return (column < 8 ? 0xBF000000u : 0x40000000u) | 0x00FFFFFFu; }));
    RenderObject_Text2& text = MakePixelText2("AB");

    gGL.ClearColor(0, 0, 1, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    RenderSceneView* view = NewView();
    text.RenderView(*view);
    const std::vector<ZqRenderInst*> r = Records(*view);
    ASSERT_EQ(r.size(), 2u);  // the shadow layer and the main layer, one page each
    const float* world = WorldOf(r[1]);
    ASSERT_NE(world, nullptr);
    const int x = int(std::lround(world[3])), y = int(std::lround(world[7]));  // the line's top left
    DrawAlphaPass(*view);
    const GLTestColor blue{0, 0, 255, 255}, white{255, 255, 255, 255}, black{0, 0, 0, 255};
    EXPECT_TRUE(GLRectHasColor(x + 1, y - 7, 6, 6, white, 2)) << "A at " << x << "," << y;
    EXPECT_TRUE(GLRectHasColor(x + 2, y - 10, 5, 2, black, 2)) << "A's shadow below it";
    EXPECT_TRUE(GLRectHasColor(x + 11, y - 10, 5, 9, blue, 2)) << "B and its shadow clear";
    mpList->EndFrame(mpFrame->mFrameIndex);
}
