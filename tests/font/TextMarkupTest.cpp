#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "font/Font.h"
#include "font/TextElementSpan.h"
#include "font/TextSpanFactory.h"
#include "font/TextStyleManager.h"
#include "font/TextUTF8Utilities.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

// ---------------------------------------------------------------------------------------------------------
// UTF-8 walking. Each text is copied into a heap block of exactly its size, so that a read past its end is
// an AddressSanitizer report.
struct ExactText {
    explicit ExactText(const std::string& bytes) : mBytes(new char[bytes.size() + (bytes.empty() ? 1 : 0)]), mSize(bytes.size()) {
        bytes.copy(mBytes.get(), bytes.size());
    }
    UTF8Iterator At(size_t offset) const { return UTF8Iterator(mBytes.get(), mBytes.get() + mSize, mBytes.get() + offset); }
    UTF8Iterator End() const { return At(mSize); }
    std::unique_ptr<char[]> mBytes;
    size_t mSize;
};

struct Utf8Case {
    const char* bytes;
    int utf8Code, utf8Length;  // the first character in UTF-8 mode and its length in bytes
    int byteCode;              // the first character in byte mode (always one byte)
};

TEST(TextUTF8UtilitiesTest, FirstCharacterInBothModes) {
    const Utf8Case cases[] = {
        {"\x41", 65, 1, 65},
        {"\xC3\xA9", 0xE9, 2, 0xC3},
        {"\xE2\x82\xAC", 0x20AC, 3, 0xE2},
        {"\xF0\x9F\x98\x80", 0x1F600, 4, 0xF0},
        {"\x80", 0x80, 1, 0x80},
        {"\xFF", 0xFF, 1, 0xFF},
        {"\xC3\x41", 0xC1, 2, 0xC3},  // the continuation byte is not checked
        {"\xE2\x82", 0x2080, 2, 0xE2},  // cut short by the end: the bytes present, nothing beyond
        {"\xF0", 0, 1, 0xF0},
    };
    for (const Utf8Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        ExactText text(c.bytes);
        for (bool utf8 : {true, false}) {
            const int code = utf8 ? c.utf8Code : c.byteCode;
            const int length = utf8 ? c.utf8Length : 1;
            UTF8Iterator it = text.At(0);
            EXPECT_EQ(UTF8Utilities::Peek(it, utf8), code);
            EXPECT_EQ(it.Offset(), 0);
            EXPECT_EQ(UTF8Utilities::Next(it, utf8), code);
            EXPECT_EQ(it.Offset(), length);
            UTF8Iterator stepped = text.At(0);
            UTF8Utilities::Advance(stepped, 1, utf8);
            EXPECT_EQ(stepped.Offset(), length);
            EXPECT_EQ(UTF8Utilities::Distance(text.At(0), text.End(), utf8), utf8 ? 1 : static_cast<int>(text.mSize));
        }
    }
}

TEST(TextUTF8UtilitiesTest, WalksStopAtBothEnds) {
    ExactText text("\xE2\x82");
    UTF8Iterator it = text.End();
    EXPECT_EQ(UTF8Utilities::Next(it, true), 0);
    EXPECT_EQ(UTF8Utilities::Peek(it, true), 0);
    EXPECT_EQ(UTF8Utilities::PeekNext(text.At(0), true), 0);
    UTF8Iterator far = text.At(0);
    UTF8Utilities::Advance(far, 5, true);
    EXPECT_EQ(far, text.End());
    UTF8Utilities::Advance(far, 5, false);
    EXPECT_EQ(far, text.End());
    // Previous over continuation bytes that reach back to the start stops there.
    ExactText tail("\x80\x80");
    UTF8Iterator back = tail.End();
    EXPECT_EQ(UTF8Utilities::Previous(back, true), 0x80);
    EXPECT_EQ(back.Offset(), 0);
    EXPECT_EQ(UTF8Utilities::Previous(back, true), 0);
    EXPECT_EQ(back.Offset(), 0);
    UTF8Utilities::Advance(back, -3, false);
    EXPECT_EQ(back.Offset(), 0);
}

TEST(TextUTF8UtilitiesTest, PreviousAdvanceDistanceAndPeekNext) {
    ExactText word("\x68\xC3\xA9\x6C\x6C\x6F");
    EXPECT_EQ(UTF8Utilities::Length(String("\x68\xC3\xA9\x6C\x6C\x6F"), true), 5);
    EXPECT_EQ(UTF8Utilities::Length(String("\x68\xC3\xA9\x6C\x6C\x6F"), false), 6);

    UTF8Iterator it = word.At(3);  // just after C3 A9
    EXPECT_EQ(UTF8Utilities::Previous(it, true), 0xE9);
    EXPECT_EQ(it.Offset(), 1);
    it = word.At(3);
    EXPECT_EQ(UTF8Utilities::Previous(it, false), 0xA9);
    EXPECT_EQ(it.Offset(), 2);

    it = word.At(4);
    UTF8Utilities::Advance(it, -2, true);
    EXPECT_EQ(it.Offset(), 4);
    UTF8Utilities::Advance(it, -2, false);
    EXPECT_EQ(it.Offset(), 2);
    it = word.At(0);
    UTF8Utilities::Advance(it, 2, true);
    EXPECT_EQ(it.Offset(), 3);

    EXPECT_EQ(UTF8Utilities::Distance(word.At(4), word.At(1), true), 0);
    EXPECT_EQ(UTF8Utilities::Distance(word.At(4), word.At(1), false), -3);
    EXPECT_EQ(UTF8Utilities::Distance(word.At(0), word.At(2), true), 2);  // a sequence reaching past counts

    ExactText ab("\x61\x62");
    UTF8Iterator first = ab.At(0);
    EXPECT_EQ(UTF8Utilities::PeekNext(first, true), 98);
    EXPECT_EQ(first.Offset(), 0);
    UTF8Iterator end = ab.End();
    EXPECT_EQ(UTF8Utilities::Previous(end, false), 98);
    EXPECT_EQ(end.Offset(), 1);

    String encoded;
    for (int code : {0x41, 0xE9, 0x20AC, 0x1F600}) UTF8Utilities::Append(encoded, code);
    EXPECT_EQ(std::string(encoded.c_str()), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// ---------------------------------------------------------------------------------------------------------
// Styles and markup over fonts and textures held in the object cache.
class TextMarkupTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!AsyncHeap::IsInitialized()) {
            AsyncHeap::Initialize();
            mOwnHeap = true;
        }
        if (Memory::GetAsyncHeapAllocator() == nullptr) {
            Memory::Initialize();
            mOwnMemory = true;
        }
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mBase.mhFont = CachedFont("Base.font", true);
        mSerif = CachedFont("Serif.font", true);
        mSerifUpper = CachedFont("Serif.FONT.font", false);
        CachedTexture("icon.d3dtx", 16);
        CachedTexture("coin.d3dtx", 8);
    }
    void TearDown() override {
        mBase = TextStyleSet();
        mSerif.Clear();
        mSerifUpper.Clear();
        testsupport::EmptyAndDestroyObjectCache();
        HandleBase::Shutdown();
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }

    // A font whose glyphs 32-126 advance 10 and are 8 wide; line height 20, base 16.
    static Handle<Font> CachedFont(const char* name, bool unicode) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        auto* font = static_cast<Font*>(type->New());
        font->mbUnicode = unicode;
        font->mHeight = 20.0f;
        font->mBase = 16.0f;
        for (unsigned int code = 32; code < 127; ++code) {
            Font::GlyphInfo& glyph = font->mGlyphInfo[code];
            glyph.mGlyph = {0.0f, 0.125f, 0.0f, 0.25f};
            glyph.mWidth = 8.0f;
            glyph.mHeight = 20.0f;
            glyph.mXAdvance = 10.0f;
        }
        return Handle<Font>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), font, type));
    }
    static void CachedTexture(const char* name, uint32_t width) {
        const MetaClassDescription* type = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        auto* texture = static_cast<ZqTexture*>(type->New());
        texture->mWidth = width;
        texture->mHeight = width / 2;
        texture->mNumMipLevels = 1;
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name), ResourceAddress::kCache),
                                                            texture, type);
    }

    // Each span as "text@colour" (w, y, r or ?) or "[image offset]".
    std::vector<std::string> Describe(const String& markup) const {
        std::vector<Ptr<IElementSpan>> spans;
        TextSpanFactory::CreateTextSpans(markup, mBase, spans);
        std::vector<std::string> out;
        for (const Ptr<IElementSpan>& span : spans) {
            const auto* image = dynamic_cast<const ImageElement*>(span->GetElement(0));
            if (image != nullptr) {
                EXPECT_EQ(span->GetElementCount(), 1);
                char offset[32];
                std::snprintf(offset, sizeof offset, "%g", image->mOffset);
                out.push_back("[" + std::string(image->mhImage.GetObjectName() == Symbol("icon.d3dtx") ? "icon"
                                               : image->mhImage.GetObjectName() == Symbol("coin.d3dtx") ? "coin"
                                                                                                          : "?") +
                              " " + offset + "]");
                continue;
            }
            String text;
            for (int i = 0; i < span->GetElementCount(); ++i)
                UTF8Utilities::Append(text, static_cast<const TextElement*>(span->GetElement(i))->mCodePoint);
            const Color& c = span->GetStyleSet()->mColor;
            const char* colour = c == Color(1, 1, 1, 1) ? "w" : c == Color(1, 1, 0, 1) ? "y" : c == Color(1, 0, 0, 1) ? "r" : "?";
            out.push_back(std::string(text.c_str()) + "@" + colour);
        }
        return out;
    }

    TextStyleSet mBase;
    Handle<Font> mSerif;
    Handle<Font> mSerifUpper;
    bool mOwnHeap = false;
    bool mOwnMemory = false;
};

TEST_F(TextMarkupTest, FontHandlesChooseTheMode) {
    const String word("\x68\xC3\xA9\x6C\x6C\x6F");
    EXPECT_EQ(UTF8Utilities::Length(word, mSerif), 5);
    EXPECT_EQ(UTF8Utilities::Length(word, mSerifUpper), 6);
    EXPECT_EQ(UTF8Utilities::Length(word, Handle<Font>()), 5);  // no font: UTF-8
    UTF8Iterator it(word, 1);
    EXPECT_EQ(UTF8Utilities::Peek(it, mSerifUpper), 0xC3);
    EXPECT_EQ(UTF8Utilities::PeekNext(it, mSerif), 0x6C);
    EXPECT_EQ(UTF8Utilities::Next(it, mSerif), 0xE9);
    UTF8Utilities::Advance(it, 1, mSerifUpper);
    EXPECT_EQ(UTF8Utilities::Previous(it, mSerif), 0x6C);
    EXPECT_EQ(UTF8Utilities::Distance(UTF8Iterator(word), it, mSerifUpper), 3);
}

TEST_F(TextMarkupTest, ColourValues) {
    const Color orange(1.0f, 0.5019608f, 0.0f, 1.0f), white(1, 1, 1, 1);
    const struct {
        const char* text;
        Color expected;
    } cases[] = {
        {"#ff8000", orange}, {"#FF8000", orange}, {"#ff800080", orange}, {"#12", white},
        {"#xyzxyz", white}, {"Red", white}, {"grey", white}, {"", white},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"dark-cyan", {0, 0.5f, 0.5f, 1}}, {"black", {0, 0, 0, 1}},
        // The same texts again, each after another (a value met again is not looked up again).
        {"black", {0, 0, 0, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"grey", white}, {"grey", white},
        {"#ff8000", orange}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TextStyleSet set;
        set.mColor = Color(0.25f, 0.25f, 0.25f, 0.25f);
        TheStyleManager().ApplyStyle("color", c.text, set);
        EXPECT_NEAR(set.mColor.r, c.expected.r, 1e-6f);
        EXPECT_NEAR(set.mColor.g, c.expected.g, 1e-6f);
        EXPECT_NEAR(set.mColor.b, c.expected.b, 1e-6f);
        EXPECT_EQ(set.mColor.a, c.expected.a);
    }
}

TEST_F(TextMarkupTest, NumberAttributesAndUnknownNames) {
    const struct {
        const char* name;
        const char* value;
        float TextStyleSet::*field;
        float expected;
    } cases[] = {
        {"kerning", "1.5em", &TextStyleSet::mKerning, 1.5f},
        {"kerning", "wide", &TextStyleSet::mKerning, 0.0f},
        {"skew", " -0.25", &TextStyleSet::mSkew, -0.25f},
        {"shadowHeight", "2", &TextStyleSet::mShadowHeight, 2.0f},
        {"glyphScale", "3", &TextStyleSet::mGlyphScale, 3.0f},
        {"imageScale", "0.5", &TextStyleSet::mImageScale, 0.5f},
        {"glyphscale", "3", &TextStyleSet::mGlyphScale, 1.0f},  // names are case-sensitive
        {"leading", "3", &TextStyleSet::mLeading, 1.0f},        // not a markup attribute
        // The same texts again, each after another and for other attributes.
        {"skew", "3", &TextStyleSet::mSkew, 3.0f},
        {"kerning", "1.5em", &TextStyleSet::mKerning, 1.5f},
        {"kerning", "1.5em", &TextStyleSet::mKerning, 1.5f},
        {"shadowHeight", "1.5", &TextStyleSet::mShadowHeight, 1.5f},
        {"kerning", "wide", &TextStyleSet::mKerning, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.value);
        TextStyleSet set;
        TheStyleManager().ApplyStyle(c.name, c.value, set);
        EXPECT_EQ(set.*c.field, c.expected);
    }
}

// The chunk stream hands out chunks the caller owns, each keeping its own parse after the next.
TEST_F(TextMarkupTest, ChunkStreamHandsOutOwnedChunks) {
    const String text("a\\^b^color : red^<icon: 2>x^^");
    TextSpanConversion::ChunkStream stream(text);
    std::vector<std::unique_ptr<TextSpanConversion::IChunk>> chunks;
    while (TextSpanConversion::IChunk* chunk = stream.GetNextChunk()) chunks.emplace_back(chunk);
    ASSERT_EQ(chunks.size(), 5u);
    const auto* literal = dynamic_cast<const TextSpanConversion::TextChunk*>(chunks[0].get());
    const auto* markup = dynamic_cast<const TextSpanConversion::MarkupChunk*>(chunks[1].get());
    const auto* image = dynamic_cast<const TextSpanConversion::ImageChunk*>(chunks[2].get());
    const auto* last = dynamic_cast<const TextSpanConversion::TextChunk*>(chunks[3].get());
    const auto* reset = dynamic_cast<const TextSpanConversion::MarkupChunk*>(chunks[4].get());
    ASSERT_TRUE(literal && markup && image && last && reset);
    EXPECT_EQ(literal->mCodePoints, (std::vector<int>{'a', '^', 'b'}));
    EXPECT_EQ(std::string(markup->mName), "color");
    EXPECT_EQ(std::string(markup->mValue), "red");
    EXPECT_EQ(std::string(image->mImageName.c_str()), "icon");
    EXPECT_EQ(image->mOffset, 2.0f);
    EXPECT_EQ(last->mCodePoints, (std::vector<int>{'x'}));
    EXPECT_TRUE(reset->mName.empty() && reset->mValue.empty());
}

// A long run of plain bytes ends exactly at the first byte that is not plain, wherever in the run it falls
// (runs are tested several bytes at a time): a tag, an escape or a character beyond ASCII.
TEST_F(TextMarkupTest, PlainRunsEndAtTheFirstSpecialByte) {
    const struct {
        const char* tail;
        std::vector<int> after;  // the code points of the first chunk after the run's letters
        bool markup;             // the run is ended by a tag
    } cases[] = {{"^color:red^b", {}, true}, {"\\^b", {'^', 'b'}, false}, {"\xC3\xA9" "b", {0xE9, 'b'}, false}};
    for (const auto& c : cases) {
        for (size_t run = 0; run < 20; ++run) {
            SCOPED_TRACE(testing::Message() << c.tail << " after " << run);
            const String text((std::string(run, 'a') + c.tail).c_str());
            TextSpanConversion::ChunkStream stream(text);
            std::vector<std::unique_ptr<TextSpanConversion::IChunk>> chunks;
            while (TextSpanConversion::IChunk* chunk = stream.GetNextChunk()) chunks.emplace_back(chunk);
            ASSERT_FALSE(chunks.empty());
            std::vector<int> expected(run, 'a');
            if (!c.markup) expected.insert(expected.end(), c.after.begin(), c.after.end());
            const auto* first = dynamic_cast<const TextSpanConversion::TextChunk*>(chunks[0].get());
            if (expected.empty()) {
                EXPECT_EQ(first, nullptr);
            } else {
                ASSERT_NE(first, nullptr);
                EXPECT_EQ(first->mCodePoints, expected);
            }
            if (c.markup) {
                ASSERT_EQ(chunks.size(), run == 0 ? 2u : 3u);
                const auto* markup = dynamic_cast<const TextSpanConversion::MarkupChunk*>(chunks[run == 0 ? 0 : 1].get());
                ASSERT_NE(markup, nullptr);
                EXPECT_EQ(std::string(markup->mValue), "red");
            }
        }
    }
}

// Numbers read as atof reads them, whichever way they are parsed (plain decimals take a faster path).
TEST_F(TextMarkupTest, NumbersReadAsAtofReadsThem) {
    for (const char* value : {"-.5", "7.", "1e3", "1.5e", "1.5e+", "2.5E-2x", " 2", "+3", "0x1p3", "inf", "-nan", "-",
                              ".", "1e400", "-1e-400", "0.1", "123456789.123456789", "00012", "9e"}) {
        SCOPED_TRACE(value);
        TextStyleSet set;
        TheStyleManager().ApplyStyle("kerning", value, set);
        const float expected = static_cast<float>(std::atof(value));
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(set.mKerning));
        else
            EXPECT_EQ(set.mKerning, expected);
    }
}

TEST_F(TextMarkupTest, FontAttributeTakesOnlyBareNamesOfLoadableFonts) {
    const struct {
        const char* value;
        const Handle<Font>* expected;  // null: the previous font stays
    } cases[] = {
        {"Serif", &mSerif}, {"Serif.font", &mSerif}, {"Serif.FONT", &mSerifUpper},
        {"Missing", nullptr}, {"file:x", nullptr}, {"../x", nullptr}, {"/etc/x", nullptr},
        {".Serif", nullptr}, {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        TextStyleSet set = mBase;
        TheStyleManager().ApplyStyle("font", c.value, set);
        EXPECT_TRUE(set.mhFont.EqualTo(c.expected ? *c.expected : mBase.mhFont));
    }
}

TEST_F(TextMarkupTest, CopyFormRestoresOneAttributeAndEqualityCountsNaNAsEqual) {
    TextStyleSet target = mBase;
    TheStyleManager().ApplyStyle("color", "red", target);
    TheStyleManager().ApplyStyle("kerning", "2", target);
    TheStyleManager().ApplyStyle("font", "Serif", target);
    TheStyleManager().ApplyStyle("color", mBase, target);
    EXPECT_EQ(target.mColor, mBase.mColor);
    EXPECT_EQ(target.mKerning, 2.0f);
    EXPECT_TRUE(target.mhFont.EqualTo(mSerif));
    TheStyleManager().ApplyStyle("font", mBase, target);
    TheStyleManager().ApplyStyle("kerning", mBase, target);
    EXPECT_TRUE(target == mBase);

    TextStyleSet nan = mBase;
    nan.mSkew = std::numeric_limits<float>::quiet_NaN();
    nan.mColor.g = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(nan == mBase);
    EXPECT_TRUE(nan == nan);
    nan.mImageScale = 2.0f;
    EXPECT_FALSE(nan == mBase);
    TextStyleSet other = mBase;
    other.mhFont = mSerif;
    EXPECT_FALSE(other == mBase);
}

TEST_F(TextMarkupTest, MarkupIntoSpans) {
    using V = std::vector<std::string>;
    const struct {
        const char* markup;
        V spans;
    } cases[] = {
        {"Press ^color:yellow^Enter^color:^ to go on", {"Press @w", "Enter@y", " to go on@w"}},
        {"a\\^b", {"a^b@w"}},
        {"a\\\\b", {"a\\b@w"}},
        {"a\\<b>c:d", {"a<b>c:d@w"}},
        {"a\\", {"a@w"}},
        {"a^b", {"a@w"}},
        {"a^bold^c", {"a@w"}},
        {"a^  ^c", {"a@w"}},
        {"^color:red^^^x", {"x@w"}},
        {"^color:red^^ : ^x", {"x@w"}},
        {"^color:red:blue^x", {"x@w"}},
        {"^ color : red ^x", {"x@r"}},
        {"^Color:red^x", {"x@w"}},
        {"^color:red^a^kerning:2^b", {"a@r", "b@r"}},
        {"<icon>", {"[icon 0]"}},
        {"<icon.d3dtx>", {"[icon 0]"}},
        {"<icon:>", {"[icon 0]"}},
        {"<icon: 2.5>", {"[icon 2.5]"}},
        {"< icon :x>", {"[icon 0]"}},
        {"Gold <coin:2> x3", {"Gold @w", "[coin 2]", " x3@w"}},
        {"a<missing>b", {"a@w", "b@w"}},
        {"</etc/x>z", {"z@w"}},
        {"<file:icon>z", {"z@w"}},
        {"<..\\icon>z", {"z@w"}},
        {"<.icon>z", {"z@w"}},
        {"x<y", {"x@w"}},
        {"x<icon", {"x@w"}},
        {"", {}},
        {"^color:red^<icon>", {"[icon 0]"}},
        {"caf\xC3\xA9 \xE2\x82", {"caf\xC3\xA9 \xE2\x82\x80@w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(Describe(c.markup), c.spans);
    }
}

TEST_F(TextMarkupTest, SpansKeepTheirStylesAndElementsMeasure) {
    std::vector<Ptr<IElementSpan>> spans;
    TextSpanFactory::CreateTextSpans("a\nb^font:Serif^^glyphScale:2^^kerning:0.5^c<icon>", mBase, spans);
    ASSERT_EQ(spans.size(), 3u);
    ASSERT_EQ(spans[0]->GetElementCount(), 3);
    EXPECT_TRUE(spans[0]->GetElement(1)->IsLineFeed());
    EXPECT_FALSE(spans[0]->GetElement(0)->IsLineFeed());
    EXPECT_TRUE(spans[0]->GetStyleSet()->mhFont.EqualTo(mBase.mhFont));
    EXPECT_EQ(spans[0]->GetElement(0)->GetAdvance(*spans[0]->GetStyleSet()), 10.0f);
    // Missing glyph: the font's missing-glyph advance of -1, times the scales.
    EXPECT_EQ(TextElement(0x4E2D).GetAdvance(*spans[0]->GetStyleSet()), -1.0f);

    const TextStyleSet& styled = *spans[1]->GetStyleSet();
    EXPECT_TRUE(styled.mhFont.EqualTo(mSerif));
    EXPECT_EQ(spans[1]->GetElement(0)->GetAdvance(styled), 2.0f * 10.0f * 0.5f);
    EXPECT_EQ(spans[2]->GetElement(0)->GetAdvance(*spans[2]->GetStyleSet()), 16.0f);
    EXPECT_FALSE(spans[2]->GetElement(0)->IsWhiteSpace());
    EXPECT_TRUE(TextElement(9).IsWhiteSpace());
    EXPECT_TRUE(TextElement(13).IsLineFeed());

    // The list is appended to, not cleared; the spans outlive the conversion.
    TextSpanFactory::CreateTextSpans("z", mBase, spans);
    EXPECT_EQ(spans.size(), 4u);
}

// Spans are shared by count between threads; the style manager and the colour table are built on first use
// from whichever thread comes first.
TEST_F(TextMarkupTest, SpanCountsAndStyleTablesAcrossThreads) {
    std::vector<Ptr<IElementSpan>> spans;
    TextSpanFactory::CreateTextSpans("ab^color:red^c", mBase, spans);
    ASSERT_EQ(spans.size(), 2u);
    std::vector<std::thread> threads;
    std::vector<Color> colours(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&spans, &colours, t] {
            TextStyleSet set;
            TheStyleManager().ApplyStyle("color", t % 2 ? "dark-blue" : "#00ff00", set);
            colours[static_cast<size_t>(t)] = set.mColor;
            for (int i = 0; i < 20000; ++i) {
                Ptr<IElementSpan> copy = spans[static_cast<size_t>(i % 2)];
                Ptr<IElementSpan> again = copy;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(spans[0]->mRefCount, 1);
    EXPECT_EQ(spans[1]->mRefCount, 1);
    EXPECT_EQ(colours[1], Color(0, 0, 0.5f, 1));
    EXPECT_EQ(colours[2], Color(0, 1, 0, 1));
}

}  // namespace
