#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/ObjectCacheSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/Thread.h"
#include "font/Font.h"
#include "font/FontTool.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/GFXResourceServices.h"
#include "render/RenderUtility.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// The glyph used throughout: advance 10, height 20 (the fonts of these tests have line height 20, base 16).
Font::GlyphInfo Glyph(float left, float right, int page = 0) {
    Font::GlyphInfo g;
    g.mTexturePage = page;
    g.mGlyph = {left, right, 0.25f, 0.5f};
    g.mWidth = 8.0f;
    g.mHeight = 20.0f;
    g.mXAdvance = 10.0f;
    return g;
}

struct FontConsoleLines {
    std::vector<std::string> mLines;
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }
};

// The serializers, a graphics context double that records each page's memory category, and a console that
// keeps its lines; all put back after each test.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        mServices = GFXResourceServices::sServices;
        GFXResourceServices::sServices.mpHasGraphicsContext = [] { return true; };
        GFXResourceServices::sServices.mpSetAllocationType = [](GFXPlatformMemoryOwner& owner,
                                                                GFXPlatformAllocationType type) {
            owner.mAllocationType = type;
        };
        mConsole.mLineCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<FontConsoleLines, void(const TextBuffer::Line&)>(&mLines, &FontConsoleLines::OnLine));
        mpConsole = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
    }
    void TearDown() override {
        ConsoleBase::pgCon = mpConsole;
        GFXResourceServices::sServices = mServices;
    }

    // `font` written to a temporary stream, then read into `into`; the read's answer.
    static MetaOpResult RoundTrip(Font& font, Font& into) {
        MetaStream out;
        if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return eMetaOpResultFailure;
        const MetaOpResult written =
            PerformMetaOperation(&font, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
        Ptr<DataStream> bytes = out.CloseAndDetachStream();
        if (written != eMetaOpResultSuccess || !bytes) return eMetaOpResultFailure;
        MetaStream in;
        if (!in.Attach(bytes, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        return PerformMetaOperation(&into, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    }

    GFXResourceServices mServices{};
    ConsoleBase mConsole;
    FontConsoleLines mLines;
    ConsoleBase* mpConsole = nullptr;
};

TEST_F(FontTest, GlyphLookupFallsBackToEntryZeroThenToTheDummy) {
    const float nan = std::nanf("");
    const struct Case {
        const char* mWhat;
        std::vector<std::pair<unsigned, Font::GlyphInfo>> mTable;
        unsigned mCode;
        int mExpected;  // index into the table, -1 for the dummy
    } kCases[] = {
        {"empty table", {}, 65, -1},
        {"a glyph with a rectangle", {{0, Glyph(0, 0.1f)}, {65, Glyph(0.2f, 0.3f)}}, 65, 1},
        {"left = right gives entry 0", {{0, Glyph(0, 0.1f)}, {65, Glyph(0.3f, 0.3f)}}, 65, 0},
        {"a NaN width counts as none", {{0, Glyph(0, 0.1f)}, {65, Glyph(nan, 0.3f)}}, 65, 0},
        {"a missing code gives entry 0", {{0, Glyph(0, 0.1f)}, {65, Glyph(0.2f, 0.3f)}}, 66, 0},
        {"smallest code 32: code 7 gets the dummy", {{32, Glyph(0, 0.1f)}, {65, Glyph(0.2f, 0.3f)}}, 7, -1},
        {"a zero-width entry 0 still answers 0", {{0, Glyph(0.1f, 0.1f)}}, 0, 0},
        {"a zero-width entry without entry 0", {{32, Glyph(0.1f, 0.1f)}}, 32, -1},
        {"a large code beside small ones", {{0, Glyph(0, 0.1f)}, {0x3042, Glyph(0.2f, 0.3f)}}, 0x3042, 1},
        {"a missing large code gives entry 0", {{0, Glyph(0, 0.1f)}, {255, Glyph(0.2f, 0.3f)}}, 0x3042, 0},
        {"code 255 at the index's end", {{32, Glyph(0, 0.1f)}, {255, Glyph(0.2f, 0.3f)}}, 255, 1},
    };
    // Each case through the table search and through the direct index of the small codes.
    for (const bool indexed : {false, true}) {
        for (const Case& c : kCases) {
            Font font;
            for (const auto& [code, glyph] : c.mTable) font.mGlyphInfo[code] = glyph;
            if (indexed) font.RebuildGlyphIndex();
            const Font::GlyphInfo& found = font.GetGlyphInfo(c.mCode);
            if (c.mExpected < 0) {
                EXPECT_EQ(&found, &Font::sDummyGlyphInfo) << c.mWhat << " indexed " << indexed;
            } else {
                EXPECT_EQ(&found, &font.mGlyphInfo[c.mTable[size_t(c.mExpected)].first])
                    << c.mWhat << " indexed " << indexed;
            }
        }
    }
    const Font::GlyphInfo& dummy = Font::sDummyGlyphInfo;
    EXPECT_EQ(dummy.mWidth, -1.0f);
    EXPECT_EQ(dummy.mHeight, -1.0f);
    EXPECT_EQ(dummy.mXAdvance, -1.0f);
    EXPECT_EQ(dummy.mTexturePage, 0);
    EXPECT_EQ(dummy.mGlyph.left + dummy.mGlyph.right + dummy.mGlyph.top + dummy.mGlyph.bottom, 0.0f);
}

// The direct index follows glyphs changed in place, and a table whose count changed since is searched.
TEST_F(FontTest, TheGlyphIndexSeesChangesInPlaceAndAddedGlyphs) {
    Font font;
    font.mGlyphInfo[32] = Glyph(0, 0.1f);
    font.mGlyphInfo[65] = Glyph(0.2f, 0.2f);
    font.RebuildGlyphIndex();
    EXPECT_EQ(&font.GetGlyphInfo(65), &Font::sDummyGlyphInfo);
    font.mGlyphInfo[65].mGlyph.right = 0.3f;
    EXPECT_EQ(&font.GetGlyphInfo(65), &font.mGlyphInfo[65]);
    font.mGlyphInfo[0] = Glyph(0.5f, 0.6f);
    font.mGlyphInfo[66] = Glyph(0.6f, 0.7f);
    EXPECT_EQ(&font.GetGlyphInfo(66), &font.mGlyphInfo[66]);
    EXPECT_EQ(&font.GetGlyphInfo(7), &font.mGlyphInfo[0]);
    font.mGlyphInfo.erase(66);
    font.RebuildGlyphIndex();
    EXPECT_EQ(&font.GetGlyphInfo(66), &font.mGlyphInfo[0]);
}

TEST_F(FontTest, ReadingMovesThePagesToTheFontCategoryAndWritingLeavesThem) {
    Font font;
    font.mName = "two pages";
    font.mbUnicode = true;
    font.mHeight = 20.0f;
    font.mBase = 16.0f;
    font.mIsDistanceField = true;
    font.mGlyphInfo[65] = Glyph(0.0f, 0.5f, 0);
    font.mGlyphInfo[0x3042] = Glyph(0.5f, 1.0f, 1);
    font.mTexturePages.Push_Back();
    font.mTexturePages.Push_Back();
    for (int i = 0; i < 2; ++i) font.mTexturePages[i].SetGFXAllocationType(eGFXPlatformAllocation_DiffuseTexture);

    Font read;
    ASSERT_EQ(RoundTrip(font, read), eMetaOpResultSuccess);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(font.mTexturePages[i].mMemoryOwner.mAllocationType, eGFXPlatformAllocation_DiffuseTexture);
        EXPECT_EQ(read.mTexturePages[i].mMemoryOwner.mAllocationType, eGFXPlatformAllocation_FontTexture);
    }
    EXPECT_STREQ(read.mName.c_str(), "two pages");
    EXPECT_TRUE(read.mbUnicode);
    EXPECT_TRUE(read.mIsDistanceField);
    EXPECT_EQ(read.mHeight, 20.0f);
    EXPECT_EQ(read.mBase, 16.0f);
    ASSERT_EQ(read.mGlyphInfo.size(), 2u);
    EXPECT_EQ(read.GetGlyphInfo(0x3042).mTexturePage, 1);
    EXPECT_EQ(read.GetGlyphInfo(0x3042).mGlyph.left, 0.5f);
    EXPECT_EQ(read.GetGlyphInfo(65).mXAdvance, 10.0f);
    EXPECT_TRUE(mLines.mLines.empty());
}

TEST_F(FontTest, AGlyphOnAPageTheFontLacksRefusesTheFont) {
    for (const int page : {1, -1}) {
        Font font;
        font.mName = "short";
        font.mGlyphInfo[65] = Glyph(0.0f, 0.5f, 0);
        font.mGlyphInfo[66] = Glyph(0.0f, 0.5f, page);
        font.mTexturePages.Push_Back();
        Font read;
        mLines.mLines.clear();
        EXPECT_EQ(RoundTrip(font, read), eMetaOpResultFailure) << page;
        ASSERT_EQ(mLines.mLines.size(), 1u);
        EXPECT_NE(mLines.mLines[0].find("short"), std::string::npos) << mLines.mLines[0];
    }
}

TEST_F(FontTest, HeapUsageIsRecordedInKilobytesRoundedUp) {
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    auto* font = new Font;
    for (unsigned code = 0; code < 100; ++code) font->mGlyphInfo[code] = Glyph(0.0f, 0.5f);
    font->mTexturePages.Push_Back();
    font->mTexturePages.Push_Back();
    const size_t bytes = sizeof(Font) + 100 * sizeof(Font::GlyphInfo) + 2 * sizeof(ZqTexture);
    EXPECT_EQ(font->GetHeapUsageBytes(), bytes);
    const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
    {
        HandleBase handle = HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("heap.font"), ResourceAddress::kCache), font, type);
        ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
        EXPECT_EQ(handle.GetHandleObjectInfo()->mHeapUsageKB, (bytes + 1023) / 1024);
    }
    testsupport::EmptyAndDestroyObjectCache();
}

TEST_F(FontTest, VideoMemoryIsThePagesSum) {
    Font font;
    uint32_t bytes = 99;
    const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
    ASSERT_EQ(type->GetOperationSpecialization(eMetaOpGetEstimatedVramUsage)(&font, type, nullptr, &bytes),
              eMetaOpResultSuccess);
    EXPECT_EQ(bytes, 0u);
    font.mTexturePages.Push_Back()->mMemoryOwner.mUsage = 1000;
    font.mTexturePages.Push_Back()->mMemoryOwner.mUsage = 24;
    ASSERT_EQ(type->GetOperationSpecialization(eMetaOpGetEstimatedVramUsage)(&font, type, nullptr, &bytes),
              eMetaOpResultSuccess);
    EXPECT_EQ(bytes, 1024u);
}

int gFontFinishes = 0;
bool gFontOnRenderThread = false;

TEST_F(FontTest, TheDestructorWaitsForTheRenderThreadOnceUnlessOnIt) {
    const Font::RenderThreadWait saved = Font::sRenderThreadWait;
    Font::sRenderThreadWait = {[] { return gFontOnRenderThread; }, [] { ++gFontFinishes; }};
    for (const bool onRenderThread : {false, true}) {
        gFontFinishes = 0;
        gFontOnRenderThread = onRenderThread;
        auto* font = new Font;
        font->mTexturePages.Push_Back();
        font->mTexturePages.Push_Back();
        // Queueing for destruction marks every page.
        font->OnDestroyFromMainThread();
        for (int i = 0; i < 2; ++i) EXPECT_NE(font->mTexturePages[i].GetFlags() & ZqRenderResource::kFlag_DestroyRequested, 0u);
        delete font;
        EXPECT_EQ(gFontFinishes, onRenderThread ? 0 : 1);
    }
    Font::sRenderThreadWait = saved;
}

// Frames stamp the pages, not the font: the font answers for the newest page on both clocks.
TEST_F(FontTest, TheFontsFramesAreThoseOfItsNewestPages) {
    Font font;
    font.mTexturePages.Push_Back();
    font.mTexturePages.Push_Back();
    ZqRenderResource::SetUsedOnFrame(&font, 2);
    ZqRenderResource::SetUsedOnFrame(&font.mTexturePages[1], 7);
    ZqRenderResource::SetGFXBusyOnFrame(&font.mTexturePages[0], 4u);
    uint32_t used = 0, busy = 0;
    font.GetFramesWithOwned(used, busy);
    EXPECT_EQ(used, 7u);
    EXPECT_EQ(busy, 4u);
}

TEST_F(FontTest, CreateParamsStoreSixMembersAndShareTheRangeText) {
    Font::FontCreateParam params;
    params.faceName = "Face";
    params.pointSize = 12;
    params.bUnfiltered = true;
    params.mPageWidth = 1024;  // not stored
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&params, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> bytes = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(in.Attach(bytes, eMetaStream_Read, MetaStreamParams()));
    Font::FontCreateParam read;
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_STREQ(read.faceName.c_str(), "Face");
    EXPECT_EQ(read.pointSize, 12);
    EXPECT_TRUE(read.bUnfiltered);
    EXPECT_TRUE(read.bSuperSampling);
    EXPECT_EQ(read.mPageWidth, 512);
    EXPECT_EQ(read.mPaddingY, 4);
    const Font::FontCreateParam copy = params;
    EXPECT_EQ(copy.mpCharacterRanges, params.mpCharacterRanges);
    EXPECT_STREQ(copy.mpCharacterRanges, "32-126,160-255");
}

// A font configuration describes its export place, name and parameters, in that order; a default one has its
// first field set and empty symbols, and a copy owns its face name. The configurations by language set name
// their entries by the language set's text (nothing for a number without a name), and store and read back.
TEST_F(FontTest, FontConfigurationsByLanguageSet) {
    const MetaClassDescription* type = MetaClassDescription_Typed<FontConfig>::GetMetaClassDescription();
    std::vector<std::string> members;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        members.push_back(m->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"mExportLocation", "mExportName", "mCreateParams"}));
    FontConfig config;
    EXPECT_TRUE(config.mbUnlisted);
    EXPECT_EQ(config.mExportName, Symbol());
    config.mCreateParams.faceName = "A face name longer than any inline room";
    config.mExportName = Symbol("big.font");
    FontConfig copy = config;
    EXPECT_NE(copy.mCreateParams.faceName.c_str(), config.mCreateParams.faceName.c_str());
    EXPECT_STREQ(copy.mCreateParams.faceName.c_str(), "A face name longer than any inline room");

    FontConfigsByLanguageSet configs;
    FontTool::EnumLanguageSet russian, unnamed;
    russian.mVal = 2;
    unnamed.mVal = 7;
    configs[russian].Push_Back(copy);
    configs[unnamed];
    EXPECT_STREQ(configs.GetElementName(0).c_str(), "Russian");
    EXPECT_STREQ(configs.GetElementName(1).c_str(), "");
    String text("kept");
    PerformMeta_ToString(&text, unnamed);
    EXPECT_STREQ(text.c_str(), "kept");

    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&configs, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> bytes = out.CloseAndDetachStream();
    MetaStream in;
    ASSERT_TRUE(in.Attach(bytes, eMetaStream_Read, MetaStreamParams()));
    FontConfigsByLanguageSet read;
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[russian].GetSize(), 1);
    EXPECT_EQ(read[russian][0].mExportName, Symbol("big.font"));
    EXPECT_STREQ(read[russian][0].mCreateParams.faceName.c_str(), "A face name longer than any inline room");
    EXPECT_EQ(read[unnamed].GetSize(), 0);
}

// The default font as `vhpack font` writes it (the FontRead corpus holds the tool's output): every printable
// ASCII character on its one 128 x 64 ARGB8 page, the box of entry 0 for what it lacks.
TEST_F(FontTest, TheDefaultFontReadsWithEveryPrintableCharacter) {
    std::string path = VH_TEST_DATA_DIR;
    path.erase(path.rfind("/tests/"));
    std::ifstream file(path + "/fuzz/corpus/FontRead/default.font", std::ios::binary);
    ASSERT_TRUE(file.good());
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MetaStream in;
    ASSERT_TRUE(in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("default.font"), bytes.data(), bytes.size()),
                          eMetaStream_Read, MetaStreamParams()));
    Font font;
    ASSERT_EQ(PerformMetaOperation(&font, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_STREQ(font.mName.c_str(), "default");
    EXPECT_FALSE(font.mbUnicode);
    EXPECT_EQ(font.mHeight, 10.0f);
    EXPECT_EQ(font.mBase, 8.0f);
    EXPECT_EQ(font.mGlyphInfo.size(), 96u);
    ASSERT_EQ(font.mTexturePages.GetSize(), 1);
    const ZqTexture& page = font.mTexturePages[0];
    EXPECT_EQ(page.mWidth, 128u);
    EXPECT_EQ(page.mHeight, 64u);
    EXPECT_EQ(page.mSurfaceFormat, eSurface_ARGB8);
    EXPECT_EQ(page.mMemoryOwner.mAllocationType, eGFXPlatformAllocation_FontTexture);
    for (unsigned code = 32; code < 127; ++code) {
        const Font::GlyphInfo& g = font.GetGlyphInfo(code);
        ASSERT_EQ(&g, &font.mGlyphInfo[code]) << code;
        const unsigned cell = code - 32;
        EXPECT_EQ(g.mGlyph.left, float(cell % 16 * 8) / 128.0f) << code;
        EXPECT_EQ(g.mGlyph.top, float(cell / 16 * 8) / 64.0f) << code;
        EXPECT_EQ(g.mWidth, 6.0f);
        EXPECT_EQ(g.mXAdvance, 6.0f);
    }
    EXPECT_EQ(&font.GetGlyphInfo(0xE9), &font.mGlyphInfo[0]);
    EXPECT_EQ(font.mGlyphInfo[0].mGlyph.left, 120.0f / 128.0f);
}

// What the render utility's strings get: the first page's glyphs, by byte; nothing for a code the font
// lacks or a glyph on another page.
TEST_F(FontTest, TheRenderUtilityReadsGlyphsOfTheFirstPage) {
    Font::InstallRenderFontServices();
    const RenderFontServices& services = RenderFontServices::sServices;
    ASSERT_NE(services.mpGetGlyphInfo, nullptr);
    EXPECT_EQ(services.mpGetFontDescription(), MetaClassDescription_Typed<Font>::GetMetaClassDescription());
    Font font;
    font.mHeight = 20.0f;
    font.mGlyphInfo[65] = Glyph(0.125f, 0.25f, 0);
    font.mGlyphInfo[66] = Glyph(0.125f, 0.25f, 1);
    font.mGlyphInfo[0xE9] = Glyph(0.5f, 0.75f, 0);
    EXPECT_EQ(services.mpGetTexture(font), nullptr);
    font.mTexturePages.Push_Back();
    font.mTexturePages.Push_Back();
    EXPECT_EQ(services.mpGetTexture(font), &font.mTexturePages[0]);
    EXPECT_EQ(services.mpGetHeight(font), 20.0f);
    RenderFontGlyph g;
    ASSERT_TRUE(services.mpGetGlyphInfo(font, 'A', g));
    EXPECT_EQ(g.mLeft, 0.125f);
    EXPECT_EQ(g.mRight, 0.25f);
    EXPECT_EQ(g.mBottom, 0.5f);
    EXPECT_EQ(g.mXAdvance, 10.0f);
    EXPECT_FALSE(services.mpGetGlyphInfo(font, 'B', g));
    EXPECT_FALSE(services.mpGetGlyphInfo(font, 'C', g));
    ASSERT_TRUE(services.mpGetGlyphInfo(font, int(static_cast<signed char>('\xE9')), g));
    EXPECT_EQ(g.mLeft, 0.5f);
}

}  // namespace
