// The text document: words and the break rule, wrapping and splitting, dropped blanks, lines and their
// metrics, pages with and without the leading fix, the page queries and the temporary text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextLayoutSupport.h"
#include "font/TextDocument.h"
#include "font/TextElementSpan.h"
#include "render/RenderDevice.h"

namespace {

using namespace textsupport;

class TextDocumentTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        MakeTextFont("doc.font", mDoc.mhFont);  // every ASCII glyph advances 1; height 10
        mSavedFix = RenderDevice::mRenderPrefs.mbTextLeadingFix;
    }
    void TearDown() override {
        RenderDevice::mRenderPrefs.mbTextLeadingFix = mSavedFix;
        mDoc.mhFont.Clear();
        mDoc.mPages.clear();
        CacheFixture::TearDown();
    }
    std::vector<std::string> Lines(const char* text) {
        mDoc.SetText(text);
        std::vector<String> lines;
        mDoc.GetLines(lines);
        std::vector<std::string> out;
        for (const String& l : lines) out.push_back(l.c_str());
        return out;
    }

    TextDocument mDoc;
    bool mSavedFix = false;
};

TEST_F(TextDocumentTest, EmptyTextHasNoPages) {
    EXPECT_TRUE(Lines("").empty());
    EXPECT_EQ(mDoc.GetNumLines(""), 0);
    EXPECT_EQ(mDoc.GetPageNumber(0.5f), -2);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(0), 1.0f);
    EXPECT_EQ(mDoc.mPageStarts.GetSize(), 0);
}

TEST_F(TextDocumentTest, WrapsSplitsAndDropsBlanks) {
    struct Case {
        const char* mpName;
        float mWidth;
        int mAlign;
        const char* mpText;
        std::vector<std::string> mLines;
    } const cases[] = {
        {"a tie wraps", 5, 3, "ab cd", {"ab ", "cd"}},
        {"just below the tie fits", 5.5f, 3, "ab cd", {"ab cd"}},
        {"a word exactly W wide splits before its last element", 4, 3, "abcd", {"abc", "d"}},
        {"a long word splits over lines", 3, 3, "abcdefg", {"ab", "cd", "ef", "g"}},
        {"width 0 breaks only at line feeds", 0, 3, "aaa bbb ccc\nd", {"aaa bbb ccc", "d"}},
        {"one trailing line feed adds no line", 0, 3, "ab\n", {"ab"}},
        {"two trailing line feeds add an empty line", 0, 3, "ab\n\n", {"ab", "\n"}},
        {"aligned text drops leading blanks", 0, 0, "  ab", {"ab"}},
        {"unaligned text keeps them", 0, 3, "  ab", {"  ab"}},
        {"an overflowing space is dropped on the next line", 4, 0, "abc d", {"abc", "d"}},
        {"Latin, Greek and Cyrillic letters join", 3, 3, "a\u03b1\u0431\u00e9", {"a\u03b1", "\u0431\u00e9"}},
        {"a right quote joins", 4, 3, "it\u2019s a", {"it\u2019", "s a"}},
        {"an image is a word of its own", 4, 3, "ab<icon>cd", {"ab\x1b", "cd"}},
        {"a split word's element that misses the line's rest waits for the next", 4, 3, "ab cdefg",
         {"ab ", "cde", "fg"}},
        {"an element as wide as the line is left out, its word goes on below", 5, 3, "a\u00c6b", {"a", "\n", "b"}},
        {"a no-break space binds its neighbours into one word", 6, 3, "x 1:\u00a0ab", {"x ", "1:\u00a0ab"}},
        {"where a plain space lets them part", 6, 3, "x 1: ab", {"x 1: ", "ab"}},
    };
    Handle<ZqTexture> icon;
    MakeTexture("icon.d3dtx", icon, 1, 1);
    Font* font = mDoc.mhFont.GetObject();
    for (unsigned c : {0x3b1u, 0x431u, 0xe9u, 0x2019u, 0xa0u}) font->mGlyphInfo[c] = LayoutGlyph(1.0f);
    font->mGlyphInfo[0xc6u] = LayoutGlyph(5.0f);
    for (const Case& c : cases) {
        mDoc.mWidth = c.mWidth;
        mDoc.mHAlign = c.mAlign;
        mDoc.Invalidate();
        EXPECT_EQ(Lines(c.mpText), c.mLines) << c.mpName;
    }
}

TEST_F(TextDocumentTest, BreakRuleTable) {
    struct Case {
        int mCurrent, mNext;
        bool mBreak;
    } const cases[] = {
        {'a', 'b', false},     {0x3b1, 0x3b2, false}, {0x431, 0x432, false}, {'a', 0x431, false},
        {0x4E00, 0x4E8C, true}, {0x4E00, 0x3002, false}, {0x300C, 0x4E00, false}, {'t', 0x2019, false},
        {0x2019, 's', false},  {'a', ' ', true},       {' ', 'a', true},       {0x300C, ' ', true},
        {'(', 0x4E00, false},  {0x4E00, '!', false},
    };
    for (const Case& c : cases) {
        TextElement current(c.mCurrent), next(c.mNext);
        EXPECT_EQ(TextDocument::IsBreakOpportunity(current, next), c.mBreak) << c.mCurrent << " " << c.mNext;
    }
    Handle<ZqTexture> none;
    ImageElement image(none, 0);
    TextElement letter('a');
    EXPECT_TRUE(TextDocument::IsBreakOpportunity(image, letter));
    EXPECT_TRUE(TextDocument::IsBreakOpportunity(letter, image));
}

TEST_F(TextDocumentTest, PagesOfMaxLinesAndTheirQueries) {
    mDoc.mMaxLines = 3;
    EXPECT_EQ(Lines("a\nb\nc\nd\ne\nf\ng").size(), 7u);
    ASSERT_EQ(mDoc.mPages.size(), 3u);
    EXPECT_EQ(mDoc.mPages[0].mLines.size(), 3u);
    EXPECT_EQ(mDoc.mPages[1].mLines.size(), 3u);
    EXPECT_EQ(mDoc.mPages[2].mLines.size(), 1u);
    ASSERT_EQ(mDoc.mPageStarts.GetSize(), 4);
    EXPECT_EQ(mDoc.mPageStarts[1], 3);
    EXPECT_EQ(mDoc.mPageStarts[3], mDoc.mTotalElements);
    EXPECT_EQ(mDoc.mTotalElements, 7);
    EXPECT_EQ(mDoc.GetPageNumber(0), 0);
    EXPECT_EQ(mDoc.GetPageNumber(0.5f), 1);
    EXPECT_EQ(mDoc.GetPageNumber(1), 2);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(0), 0.0f);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(1), 3.0f / 7.0f);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(3), 1.0f);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(9), 1.0f);

    // Empty lines only: a page without elements.
    EXPECT_EQ(Lines("\n\n"), (std::vector<std::string>{"\n", "\n"}));
    EXPECT_EQ(mDoc.mTotalElements, 0);
    EXPECT_EQ(mDoc.GetPageNumber(0.5f), 0);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(0), 0.0f);
    EXPECT_FLOAT_EQ(mDoc.GetInterval(1), 1.0f);
}

TEST_F(TextDocumentTest, LeadingAppliesTwiceWithoutTheFix) {
    mDoc.mLeading = 2.0f;
    mDoc.SetText("a\nb\nc");
    struct Case {
        bool mFix;
        float mLine, mPage;
    } const cases[] = {{false, 20, 3 * 40}, {true, 10, 20 * 2 + 10}};
    for (const Case& c : cases) {
        RenderDevice::mRenderPrefs.mbTextLeadingFix = c.mFix;
        mDoc.Invalidate();
        mDoc.RegenerateIfNeeded();
        ASSERT_EQ(mDoc.mPages.size(), 1u);
        EXPECT_FLOAT_EQ(mDoc.mPages[0].mLines[0].mHeight, c.mLine) << c.mFix;
        EXPECT_FLOAT_EQ(mDoc.mPages[0].mHeight, c.mPage) << c.mFix;
        EXPECT_FLOAT_EQ(mDoc.mPages[0].mLines[0].mBaseLine, 2.0f);
        EXPECT_FLOAT_EQ(mDoc.mPages[0].mLines[0].mDescent, 0.0f);
    }
}

TEST_F(TextDocumentTest, CentredAndRightLinesLoseTheirTrailingSpace) {
    mDoc.mWidth = 5;
    for (int align : {0, 1, 2, 3}) {
        mDoc.mHAlign = align;
        mDoc.Invalidate();
        Lines("ab cd");
        ASSERT_EQ(mDoc.mPages.size(), 1u);
        const float expected = align == 1 || align == 2 ? 2.0f : 3.0f;
        EXPECT_FLOAT_EQ(mDoc.mPages[0].mLines[0].mWidth, expected) << align;
    }
}

TEST_F(TextDocumentTest, MeasuringLeavesTheTextAndWithoutADialogManagerTheOwnTextShows) {
    mDoc.SetText("one");
    EXPECT_EQ(mDoc.GetNumLines("a\nb"), 2);
    EXPECT_STREQ(mDoc.mText.c_str(), "one");
    EXPECT_FALSE(mDoc.mbValid);
    EXPECT_EQ(Lines("one"), std::vector<std::string>{"one"});
    EXPECT_FALSE(mDoc.SetText("one"));
    EXPECT_TRUE(mDoc.SetDlgNodeName("line"));
    EXPECT_STREQ(mDoc.GetRawText().c_str(), "one");
    EXPECT_FALSE(mDoc.mbDlgTextDirty);
}

TEST_F(TextDocumentTest, WithoutAFontTheLayoutIsEmptyAndValid) {
    mDoc.mhFont.Clear();
    EXPECT_TRUE(Lines("abc").empty());
    EXPECT_TRUE(mDoc.mbValid);
}

}  // namespace
