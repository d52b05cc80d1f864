// Text geometry: glyph and image quads grouped by texture page, shadows before main quads, the colour word,
// the per-element texture entries, the vertex buffer written by Finalize and the texture free callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "TextLayoutSupport.h"
#include "font/TextGeometry.h"
#include "foundation/memory/LinearHeap.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderUtility.h"

namespace {

using namespace textsupport;
using Vertex = RenderVertex_Position3Texture2Color;

struct CountingCallback : TextGeometry::IDeletedCallback {
    void Do() override { ++mCalls; }
    int mCalls = 0;
};

class TextGeometryTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        mFont = MakeFont("geo.font", mhFont, 10.0f, 8.0f, {65});
        mGlyph.mXOffset = 1.0f;
        mGlyph.mYOffset = 2.0f;
        mGlyph.mWidth = 4.0f;
        mGlyph.mHeight = 6.0f;
        mGlyph.mGlyph.left = 0.1f;
        mGlyph.mGlyph.right = 0.2f;
        mGlyph.mGlyph.top = 0.3f;
        mGlyph.mGlyph.bottom = 0.4f;
        mPageA = new ZqTexture();
        mPageB = new ZqTexture();
    }
    void TearDown() override {
        delete mPageA;
        delete mPageB;
        mhFont.Clear();
        CacheFixture::TearDown();
    }
    // Realizes the builder into a buffer of its estimate.
    std::vector<Vertex> Realize(const TextGeometryBuilder& builder, std::vector<TexturePageDraw>& main,
                                std::vector<TexturePageDraw>& shadow) {
        std::vector<Vertex> v(size_t(builder.EstimateVerts()));
        EXPECT_EQ(builder.RealizeVerts(v.data(), int(v.size()), main, shadow), int(v.size()));
        return v;
    }

    Handle<Font> mhFont;
    Font* mFont = nullptr;
    Font::GlyphInfo mGlyph;
    ZqTexture* mPageA = nullptr;
    ZqTexture* mPageB = nullptr;
    const Color kWhite{1, 1, 1, 1};
    const Color kBlack{0, 0, 0, 1};
};

TEST_F(TextGeometryTest, ShadowQuadsComeFirstOffsetRightAndDown) {
    TextGeometry geometry(2, 0, 0, 0, 0, Flags(), nullptr);
    TextGeometryBuilder* b = geometry.Begin(2);
    b->AddGlpyhInstance(0, mPageA, mGlyph, mhFont, 5, 7, 0, kWhite, 2, kBlack, 1);
    b->AddGlpyhInstance(1, mPageA, mGlyph, mhFont, 20, 7, 0, kWhite, 0, kBlack, 1);
    std::vector<TexturePageDraw> main, shadow;
    std::vector<Vertex> v = Realize(*b, main, shadow);
    ASSERT_EQ(v.size(), 12u);
    // top = y + (H - YO) x S = 7 + 8; bottom = top - GH x S.
    const float kExpected[][5] = {
        {5 + 2 + 1, 15 - 2, 0.1f, 0.3f, 0}, {8, 7, 0.1f, 0.4f, 0}, {12, 7, 0.2f, 0.4f, 0}, {12, 13, 0.2f, 0.3f, 0},
        {6, 15, 0.1f, 0.3f, 1}, {6, 9, 0.1f, 0.4f, 1}, {10, 9, 0.2f, 0.4f, 1}, {10, 15, 0.2f, 0.3f, 1},
        {21, 15, 0.1f, 0.3f, 1}};
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_FLOAT_EQ(v[i].mX, kExpected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].mY, kExpected[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].mZ, 0.0f) << i;
        EXPECT_FLOAT_EQ(v[i].mU, kExpected[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].mV, kExpected[i][3]) << i;
        EXPECT_EQ(v[i].mColor, kExpected[i][4] != 0 ? 0xFFFFFFFFu : 0xFF000000u) << i;
    }
    ASSERT_EQ(shadow.size(), 1u);
    EXPECT_EQ(shadow[0].mIndexCount, 6);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].mVertexCount, 8);
    EXPECT_EQ(main[0].mIndexCount, 12);
    EXPECT_EQ(geometry.mShadowTextures, (std::vector<ZqTexture*>{mPageA, nullptr}));
    EXPECT_EQ(geometry.mMainTextures, (std::vector<ZqTexture*>{mPageA, mPageA}));
}

TEST_F(TextGeometryTest, SkewShearsTopRightAndBottomLeft) {
    TextGeometry geometry(1, 0, 0, 0, 0, Flags(), nullptr);
    TextGeometryBuilder* b = geometry.Begin(1);
    b->AddGlpyhInstance(0, mPageA, mGlyph, mhFont, 0, 0, 0.25f, kWhite, 0, kBlack, 2);
    std::vector<TexturePageDraw> main, shadow;
    std::vector<Vertex> v = Realize(*b, main, shadow);
    ASSERT_EQ(v.size(), 4u);
    // Unskewed at scale 2: left 2, right 10; top 16, bottom 4.
    EXPECT_FLOAT_EQ(v[0].mX, 2.5f);
    EXPECT_FLOAT_EQ(v[1].mX, 1.5f);
    EXPECT_FLOAT_EQ(v[2].mX, 9.5f);
    EXPECT_FLOAT_EQ(v[3].mX, 10.5f);
    EXPECT_FLOAT_EQ(v[0].mY, 16.0f);
    EXPECT_FLOAT_EQ(v[1].mY, 4.0f);
}

TEST(TextGeometryColor, PacksClampedTruncatedBytesRedFirst) {
    struct Case {
        Color mColor;
        uint8_t mBytes[4];
    } const cases[] = {
        {{1.2f, 0.5f, -0.3f, 1.0f}, {0xFF, 0x7F, 0x00, 0xFF}},
        {{0.0f, 1.0f, 0.999f, 0.0f}, {0x00, 0xFF, 0xFE, 0x00}},
        {{NAN, 0.25f, 2.0f, 0.5f}, {0x00, 0x3F, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        const uint32_t word = TextGeometryQuads::PackColor(c.mColor);
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(word >> (8 * i));
        EXPECT_EQ(std::memcmp(bytes, c.mBytes, 4), 0) << std::hex << word;
    }
}

TEST_F(TextGeometryTest, PagesGroupInstancesInTheOrderAdded) {
    Handle<Font> hField;
    Font* field = MakeFont("field.font", hField, 10, 8, {65});
    field->mIsDistanceField = true;
    Handle<ZqTexture> hImage;
    ZqTexture* image = MakeTexture("pic.d3dtx", hImage, 16, 8);
    image->mUVOffset = Vector2(0.5f, 0.25f);
    image->mUVScale = Vector2(0.5f, 0.5f);

    TextGeometry geometry(5, 0, 0, 0, 0, Flags(), nullptr);
    TextGeometryBuilder* b = geometry.Begin(5);
    b->AddGlpyhInstance(0, mPageA, mGlyph, mhFont, 1, 0, 0, kWhite, 0, kBlack, 1);
    b->AddGlpyhInstance(1, mPageB, mGlyph, hField, 2, 0, 0, kWhite, 0, kBlack, 1);
    b->AddImageInstance(2, image, 3, 1, 99, 99, kWhite, 0, kBlack, 2);
    b->AddGlpyhInstance(3, mPageA, mGlyph, mhFont, 4, 0, 0, kWhite, 0, kBlack, 1);
    b->AddGlpyhInstance(9, mPageA, mGlyph, mhFont, 5, 0, 0, kWhite, 0, kBlack, 1);  // past the count: dropped
    std::vector<TexturePageDraw> main, shadow;
    std::vector<Vertex> v = Realize(*b, main, shadow);
    ASSERT_EQ(v.size(), 16u);
    ASSERT_EQ(main.size(), 3u);
    EXPECT_TRUE(shadow.empty());
    // Ordinary glyph pages, then distance-field pages, then images.
    EXPECT_EQ(main[0].mpTexturePage, mPageA);
    EXPECT_EQ(main[0].mVertexCount, 8);
    EXPECT_FALSE(main[0].mbDistanceField);
    EXPECT_EQ(main[1].mpTexturePage, mPageB);
    EXPECT_TRUE(main[1].mbDistanceField);
    EXPECT_EQ(main[2].mpTexturePage, image);
    EXPECT_FALSE(main[2].mbDistanceField);
    // Same-page glyphs added apart are adjacent, in the order added.
    EXPECT_FLOAT_EQ(v[0].mX, 2.0f);
    EXPECT_FLOAT_EQ(v[4].mX, 5.0f);
    // The image takes the texture's own size (16 x 8) at scale 2 and its UV rectangle.
    EXPECT_FLOAT_EQ(v[12].mX, 3.0f);
    EXPECT_FLOAT_EQ(v[12].mY, 17.0f);
    EXPECT_FLOAT_EQ(v[14].mX, 35.0f);
    EXPECT_FLOAT_EQ(v[14].mY, 1.0f);
    EXPECT_FLOAT_EQ(v[12].mU, 0.5f);
    EXPECT_FLOAT_EQ(v[12].mV, 0.25f);
    EXPECT_FLOAT_EQ(v[14].mU, 1.0f);
    EXPECT_FLOAT_EQ(v[14].mV, 0.75f);
    std::set<Handle<Font>> fonts;
    b->GetFontList(fonts);
    EXPECT_EQ(fonts.size(), 2u);
}

TEST_F(TextGeometryTest, BeginTwiceKeepsTheBuilderAndItsEntries) {
    TextGeometry geometry(2, 0, 0, 0, 0, Flags(), nullptr);
    TextGeometryBuilder* b = geometry.Begin(2);
    b->AddGlpyhInstance(1, mPageA, mGlyph, mhFont, 0, 0, 0, kWhite, 0, kBlack, 1);
    EXPECT_EQ(geometry.Begin(2), b);
    EXPECT_EQ(geometry.mMainTextures[1], mPageA);
}

class TextGeometryFinalizeTest : public TextGeometryTest {
protected:
    void SetUp() override {
        TextGeometryTest::SetUp();
        ZqMeshUtil::Initialize();
    }
    void TearDown() override {
        ZqMeshUtil::Shutdown();
        TextGeometryTest::TearDown();
    }
    LinearHeap mHeap{0x10000};
};

TEST_F(TextGeometryFinalizeTest, NothingAddedMakesNoVertexState) {
    TextGeometry geometry(3, 0, 0, 0, 0, Flags(), nullptr);
    EXPECT_EQ(geometry.mVertexCapacity, 12);
    geometry.Begin(3);
    RenderFrameUpdateList list(mHeap, 1);
    geometry.Finalize(list);
    EXPECT_EQ(geometry.mVertexCapacity, 0);
    EXPECT_EQ(geometry.mVertexCount, 0);
    EXPECT_FALSE(geometry.mpVertexState);
    EXPECT_EQ(geometry.mpBuilder, nullptr);
}

TEST_F(TextGeometryFinalizeTest, FinalizeWritesTheBufferAndAFreedTextureAsksForARebuildOnce) {
    CountingCallback rebuild;
    auto* geometry = new TextGeometry(2, 0, 0, 0, 0, Flags(), &rebuild);
    TextGeometryBuilder* b = geometry->Begin(2);
    b->AddGlpyhInstance(0, mPageA, mGlyph, mhFont, 0, 0, 0, kWhite, 1, kBlack, 1);
    b->AddGlpyhInstance(1, mPageB, mGlyph, mhFont, 0, 0, 0, kWhite, 0, kBlack, 1);
    {
        RenderFrameUpdateList list(mHeap, 1);
        geometry->Finalize(list);
    }
    EXPECT_EQ(geometry->mpBuilder, nullptr);
    EXPECT_EQ(geometry->mVertexCapacity, 12);
    EXPECT_EQ(geometry->mVertexCount, 12);
    ASSERT_TRUE(geometry->mpVertexState);
    EXPECT_EQ(geometry->mpVertexState->mpIndexBuffer.get(), RenderUtility::GetQuadIndices());
    EXPECT_EQ(geometry->mFonts.size(), 1u);
    EXPECT_EQ(geometry->mShadowPages.size(), 1u);
    EXPECT_EQ(geometry->mMainPages.size(), 2u);
    EXPECT_EQ(geometry->mTextures, (std::set<ZqTexture*>{mPageA, mPageB}));
    EXPECT_EQ(mPageA->mDestroyCallbacks.GetNumCallbacks(), 1);

    mPageA->OnDestroyFromMainThread();  // calls and clears the free callbacks
    EXPECT_EQ(rebuild.mCalls, 1);
    EXPECT_EQ(geometry->mTextures, (std::set<ZqTexture*>{mPageB}));
    delete geometry;
    EXPECT_EQ(mPageB->mDestroyCallbacks.GetNumCallbacks(), 0);
    mPageA->OnDestroyFromMainThread();
    EXPECT_EQ(rebuild.mCalls, 1);
}

}  // namespace
