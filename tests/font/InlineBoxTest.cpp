// Inline boxes and their builder: grouping by style, images and breaks, measuring, trailing blanks, the
// output of glyph instances and the boxes of a style without a font or an image without a texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TextLayoutSupport.h"
#include "font/InlineBox.h"
#include "font/RenderObject_Text2.h"
#include "font/TextGeometry.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

using namespace textsupport;

class InlineBoxTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        mFont = MakeTextFont("box.font", mhFont, 10.0f, 5.0f);  // base line (10 - 5) x scale
        mFont->mGlyphInfo[32] = LayoutGlyph(3.0f);  // a space with an image, advance 3
        mA.mhFont = mhFont;
        mB = mA;
        mB.mColor = Color(1, 0, 0, 1);
    }
    void TearDown() override {
        mBoxes.clear();
        mA = mB = TextStyleSet();
        mhFont.Clear();
        CacheFixture::TearDown();
    }
    // Kinds and sizes: "t2" a text box of two code points, "i" an image, "b" a break.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> kinds;
        for (const Ptr<IInlineBox>& box : mBoxes) {
            if (box->IsLineBreak()) kinds.push_back("b");
            else if (box->GetBaseLine() < 0) kinds.push_back("i");
            else kinds.push_back("t" + std::to_string(box->GetElementCount()));
        }
        return kinds;
    }

    Handle<Font> mhFont;
    Font* mFont = nullptr;
    TextStyleSet mA, mB;
    std::vector<Ptr<IInlineBox>> mBoxes;
};

TEST_F(InlineBoxTest, BuilderGroupsRunsOfOneStyle) {
    Handle<ZqTexture> hImage;
    MakeTexture("icon.d3dtx", hImage, 8, 4);
    struct Step {
        char mOp;  // c code point in A, d in B, i image, s SetStyles(B), l line break
        int mCode;
    };
    struct Case {
        const char* mpName;
        std::vector<Step> mSteps;
        std::vector<std::string> mKinds;
    } const cases[] = {
        {"styles and a break", {{'c', 72}, {'c', 105}, {'d', 33}, {'l', 0}}, {"t2", "t1", "b"}},
        {"an image between characters", {{'c', 97}, {'i', 0}, {'c', 98}}, {"t1", "i", "t1"}},
        {"SetStyles closes a run of another style", {{'c', 97}, {'s', 0}, {'d', 98}}, {"t1", "t1"}},
        {"SetStyles with an equal style does nothing", {{'d', 97}, {'s', 0}, {'d', 98}}, {"t2"}},
    };
    for (const Case& c : cases) {
        mBoxes.clear();
        InlineBoxBuilder builder(mBoxes);
        for (const Step& s : c.mSteps) {
            switch (s.mOp) {
                case 'c': builder.AddCodePoint(s.mCode, mA); break;
                case 'd': builder.AddCodePoint(s.mCode, mB); break;
                case 'i': builder.AddImage(hImage, 0, mA); break;
                case 's': builder.SetStyles(mB); break;
                case 'l': builder.AddLineBreak(); break;
            }
        }
        builder.CloseTextInlineBox();
        EXPECT_EQ(Kinds(), c.mKinds) << c.mpName;
    }
    EXPECT_EQ(std::string(mBoxes.back()->AsString().c_str()), "ab");
}

TEST_F(InlineBoxTest, MeasuresAndRemovesTrailingBlanksAtGlyphScale) {
    TextStyleSet big = mA;
    big.mGlyphScale = 2.0f;
    TextInlineBox box({97, 98, 32, 32}, big);
    EXPECT_FLOAT_EQ(box.GetWidth(), 2 * (1 + 1 + 3 + 3));
    EXPECT_FLOAT_EQ(box.GetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(box.RemoveTrailingSpace(), 12.0f);
    EXPECT_FLOAT_EQ(box.GetWidth(), 4.0f);
    EXPECT_EQ(box.GetElementCount(), 2);
    EXPECT_FLOAT_EQ(box.RemoveTrailingSpace(), 0.0f);

    TextInlineBox blanks({32, 9}, mA);
    blanks.RemoveTrailingSpace();
    EXPECT_EQ(blanks.GetElementCount(), 0);
}

TEST_F(InlineBoxTest, TopAndBottomFollowTheReferenceBaseLine) {
    TextInlineBox box({97}, mA);
    ASSERT_FLOAT_EQ(box.GetBaseLine(), 5.0f);
    const float h = box.GetHeight();
    EXPECT_FLOAT_EQ(box.GetTop(8), h);
    EXPECT_FLOAT_EQ(box.GetBottom(8), 0.0f);
    EXPECT_FLOAT_EQ(box.GetTop(2), h - 3);
    EXPECT_FLOAT_EQ(box.GetBottom(2), -3.0f);
    EXPECT_FLOAT_EQ(box.GetBottom(NAN), 0.0f);
}

TEST_F(InlineBoxTest, MissingGlyphsAndBlanksAdvanceTheIndexWithoutInstances) {
    // 0x4E00 is not in the font: advance -1 x kerning x scale, nothing emitted.
    TextStyleSet style = mA;
    style.mKerning = 2.0f;
    TextInlineBox box({97, 0x4E00, 32, 98}, style);
    EXPECT_FLOAT_EQ(box.GetWidth(), 2 * (1 - 1 + 3 + 1));
    std::vector<ZqTexture*> main, shadow;
    main.assign(6, nullptr);
    shadow.assign(6, nullptr);
    TextGeometryBuilder builder(main, shadow);
    box.OutputElements(10, 20, 100, 1, builder);
    ZqTexture* page = &mFont->mTexturePages[0];
    EXPECT_EQ(main, (std::vector<ZqTexture*>{nullptr, page, nullptr, nullptr, page, nullptr}));
    const auto& glyphs = builder.mMain.mGlyphs.at(page);
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_FLOAT_EQ(glyphs[0].mX, 10.0f);
    EXPECT_FLOAT_EQ(glyphs[1].mX, 10 + 2 + 0 + 6);  // the missing glyph does not move the pen, the space does
    EXPECT_FLOAT_EQ(glyphs[1].mY, 20.0f);
}

TEST_F(InlineBoxTest, GlyphsWithoutWidthArePlacedAndMoveThePenWhenEmptyCharsRender) {
    // Glyph 0 has no width and an advance of 4; 0x4E00 is not in the font and takes it.
    Font::GlyphInfo empty;
    empty.mXAdvance = 4.0f;
    mFont->mGlyphInfo[0] = empty;
    TextInlineBox box({97, 0x4E00, 98}, mA);
    const auto output = [&box] {
        std::vector<ZqTexture*> main(3, nullptr), shadow(3, nullptr);
        TextGeometryBuilder builder(main, shadow);
        box.OutputElements(0, 0, 0, 0, builder);
        std::vector<float> xs;
        for (const auto& [page, glyphs] : builder.mMain.mGlyphs)
            for (const auto& glyph : glyphs) xs.push_back(glyph.mX);
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    EXPECT_EQ(output(), (std::vector<float>{0.0f, 1.0f})) << "skipped: the pen stays";
    RenderObject_Text2::msbRenderEmptyChars = true;
    const std::vector<float> placed = output();
    RenderObject_Text2::msbRenderEmptyChars = false;
    EXPECT_EQ(placed, (std::vector<float>{0.0f, 1.0f, 5.0f}));
}

TEST_F(InlineBoxTest, BoxesWithoutFontOrTextureAreEmpty) {
    TextStyleSet none;
    TextInlineBox text({97, 98}, none);
    EXPECT_FLOAT_EQ(text.GetWidth(), 0.0f);
    EXPECT_FLOAT_EQ(text.GetHeight(), 0.0f);
    Handle<ZqTexture> missing;
    ImageInlineBox image(missing, 3, mA);
    EXPECT_FLOAT_EQ(image.GetWidth(), 0.0f);
    EXPECT_FLOAT_EQ(image.GetHeight(), 0.0f);
    EXPECT_EQ(image.GetElementCount(), 1);
    std::vector<ZqTexture*> main(4, nullptr), shadow(4, nullptr);
    TextGeometryBuilder builder(main, shadow);
    text.OutputElements(0, 0, 0, 0, builder);
    image.OutputElements(0, 0, 0, 2, builder);
    EXPECT_EQ(builder.EstimateVerts(), 0);

    // A break before any style takes the default style given to the builder.
    InlineBoxBuilder boxes(mBoxes, &mA);
    boxes.AddLineBreak();
    ASSERT_EQ(mBoxes.size(), 1u);
    EXPECT_FLOAT_EQ(mBoxes[0]->GetHeight(), 10.0f);
    EXPECT_FLOAT_EQ(mBoxes[0]->GetWidth(), 0.0f);
    EXPECT_EQ(mBoxes[0]->GetElementCount(), 0);
}

TEST_F(InlineBoxTest, ImageBoxScalesAndOffsets) {
    Handle<ZqTexture> hImage;
    ZqTexture* texture = MakeTexture("img.d3dtx", hImage, 8, 4);
    TextStyleSet style = mA;
    style.mImageScale = 2.0f;
    ImageInlineBox box(hImage, 1.5f, style);
    EXPECT_FLOAT_EQ(box.GetWidth(), 16.0f);
    EXPECT_FLOAT_EQ(box.GetHeight(), 8.0f);
    EXPECT_FLOAT_EQ(box.GetBaseLine(), -1.0f);
    EXPECT_FLOAT_EQ(box.GetBottom(2), 5.0f);
    EXPECT_FLOAT_EQ(box.GetTop(2), 13.0f);
    std::vector<ZqTexture*> main(1, nullptr), shadow(1, nullptr);
    TextGeometryBuilder builder(main, shadow);
    box.OutputElements(4, 10, 2, 0, builder);
    const auto& images = builder.mMain.mImages.at(texture);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FLOAT_EQ(images[0].mY, 15.0f);
    EXPECT_FLOAT_EQ(images[0].mWidth, 8.0f);
    EXPECT_FLOAT_EQ(images[0].mScale, 2.0f);
}

// A font as `vhcontent font` makes it from a TrueType face (DejaVu Sans, 20 px, built with the tests): its
// space has an advance but no image, and still moves the pen, so "a b" is wider than "ab" by that advance
// and its "b" is drawn that much further right.
TEST_F(InlineBoxTest, TheSpaceOfAFontMadeByTheContentToolMovesThePen) {
    std::ifstream file(VH_TOOL_FONT, std::ios::binary);
    ASSERT_TRUE(file.good()) << VH_TOOL_FONT;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MetaStream in;
    ASSERT_TRUE(in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("sans.font"), bytes.data(), bytes.size()),
                          eMetaStream_Read, MetaStreamParams()));
    Handle<Font> hSans;
    Font* sans = Cached<Font>("sans.font", hSans);
    ASSERT_EQ(PerformMetaOperation(sans, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    const Font::GlyphInfo& space = sans->GetGlyphInfo(32);
    ASSERT_EQ(&space, &sans->mGlyphInfo[32]);
    ASSERT_GT(space.mXAdvance, 1.0f);
    EXPECT_EQ(space.mHeight, 0.0f);  // no image: its quad would cover no pixel

    TextStyleSet style;
    style.mhFont = hSans;
    TextInlineBox joined({97, 98}, style), spaced({97, 32, 98}, style);
    EXPECT_FLOAT_EQ(spaced.GetWidth(), joined.GetWidth() + space.mXAdvance);
    std::vector<ZqTexture*> main(5, nullptr), shadow(5, nullptr);
    TextGeometryBuilder builder(main, shadow);
    joined.OutputElements(0, 0, 0, 0, builder);
    spaced.OutputElements(0, 40, 0, 2, builder);
    const auto& glyphs = builder.mMain.mGlyphs.at(&sans->mTexturePages[0]);
    ASSERT_EQ(glyphs.size(), 4u);  // a, b, a, b: the space emits nothing
    EXPECT_FLOAT_EQ(glyphs[3].mX - glyphs[2].mX, glyphs[1].mX - glyphs[0].mX + space.mXAdvance);
    hSans.Clear();
}

}  // namespace
