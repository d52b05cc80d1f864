// The legacy text object: its setters through the agent's keys, the module, the break rules, layout and
// paging, the typewriter reveal and the geometry build, over fonts of solid cells made in memory (advance 10,
// height 20, base 16).
#include <string>
#include <vector>

#include "../scene/SceneTestSupport.h"
#include "animation/PlaybackController.h"
#include "font/RenderObject_Text.h"
#include "reflection/ObjData.h"
#include "font/TextBreakRules.h"
#include "foundation/EngineConstants.h"
#include "reflection/Console.h"

namespace {

PropertySet* gTextDefaultsTarget = nullptr;
void CopyTextDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gTextDefaultsTarget != nullptr) *gTextDefaultsTarget = defaults;
}

// A font whose glyphs all advance 10 and are 10 x 20 cells; `pages` texture pages, glyph code c on page
// (c % pages) when `spread` is set, else page 0.
Font* MakeCellFont(int pages = 1, bool spread = false) {
    auto* font = new Font();
    font->mbUnicode = true;
    font->mHeight = 20.0f;
    font->mBase = 16.0f;
    font->mTexturePages.SetSize(pages);
    std::vector<unsigned> codes;
    for (unsigned c = 32; c < 127; ++c) codes.push_back(c);
    for (unsigned c : {0x3042u, 0x3002u, 0xFF21u, 0xFF08u}) codes.push_back(c);
    for (unsigned c : codes) {
        Font::GlyphInfo g;
        g.mTexturePage = spread ? static_cast<int>(c % pages) : 0;
        g.mGlyph.left = 0.0f;
        g.mGlyph.right = 0.5f;
        g.mGlyph.top = 0.0f;
        g.mGlyph.bottom = 1.0f;
        g.mWidth = 10.0f;
        g.mHeight = 20.0f;
        g.mXAdvance = 10.0f;
        font->mGlyphInfo[c] = g;
    }
    return font;
}

}  // namespace

class TextObjects : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mTextModule = ModuleSet(kTextPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyTextDefaults;
        gTextDefaultsTarget = SetOf(mTextModule);
        Text::CreateModuleProps(nullptr);
        gTextDefaultsTarget = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        mpScene = MakeScene("Room");
        mFont = CacheFont("cells.font", MakeCellFont());
        mSavedConsole = ConsoleBase::pgCon;
        ConsoleBase::pgCon = &mConsole;
        if (!mbLinesWatched) {
            mConsole.mLineCallbacks.AddCallbackBase(
                new MethodOptimizedImpl<TextObjects, void(const TextBuffer::Line&)>(this, &TextObjects::OnLine));
            mbLinesWatched = true;
        }
    }
    void TearDown() override {
        ConsoleBase::pgCon = mSavedConsole;
        for (RenderObject_Text* text : mBare) delete text;
        mBare.clear();
        mFont.Clear();
        SceneFixture::TearDown();
        RenderObject_Text::msbRenderEmptyChars = false;
    }
    void OnLine(const TextBuffer::Line& line) { mLines.push_back(line.GetText()); }

    static Handle<Font> CacheFont(const char* name, Font* font) {
        const MetaClassDescription* type = MetaClassDescription_Typed<Font>::GetMetaClassDescription();
        return Handle<Font>(
            HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), font, type));
    }

    Ptr<Agent> MakeTextAgent(const char* name) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mTextModule);
        return mpScene->CreateAgent(name, kind);
    }
    static RenderObject_Text* TextOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<RenderObject_Text>(Symbol(), false);
    }

    // A text object without an agent: left and top aligned, wrap off, the cell font.
    RenderObject_Text* Bare(const char* text, Handle<Font> font = Handle<Font>()) {
        auto* t = new RenderObject_Text(Ptr<Scene>());
        mBare.push_back(t);
        t->SetFont(font.IsEmpty() ? mFont : font);
        EnumHTextAlignmentType left;
        left.mVal = 1;
        t->SetHorizontalAlignment(left);
        EnumVTextAlignmentType top;
        top.mVal = 1;
        t->SetVerticalAlignment(top);
        t->SetText(String(text));
        return t;
    }

    Handle<PropertySet> mTextModule;
    Handle<Font> mFont;
    Scene* mpScene = nullptr;
    std::vector<RenderObject_Text*> mBare;
    ConsoleBase mConsole;
    ConsoleBase* mSavedConsole = nullptr;
    bool mbLinesWatched = false;
    std::vector<std::string> mLines;
};

TEST(TextBreakRules, SetsAndOpportunities) {
    EXPECT_EQ(TextBreakRules::kNoBreakBeforeCount, 89);
    EXPECT_EQ(TextBreakRules::kNoBreakAfterCount, 24);
    const struct {
        uint32_t c, n;
        bool breaks;
    } cases[] = {
        {'a', 'b', false},     {'a', ' ', true},      {'a', '\n', true},     {0xFF21, 0xFF08, true},
        {0xFF08, 0xFF21, false}, {0x3042, 0x3002, false}, {0x3042, 0x3042, true}, {0x31F5, 'a', true},
        {'a', 0x31F5, false},  {0x2014, 'a', false},  {0xBB, 0x3042, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextBreakRules::IsBreakOpportunity(c.c, c.n), c.breaks) << std::hex << c.c << " " << c.n;
}

TEST_F(TextObjects, ModuleWritesItsDefaults) {
    PropertySet* d = SetOf(mTextModule);
    // "Text Dialog File" waits for the legacy dialog code's hook.
    EXPECT_EQ(d->GetNumKeys(false), RenderObject_Text::spDialogHooks != nullptr ? 36 : 35);
    const Color* background = d->GetKeyValuePtr<Color>(Symbol("Text Background Color"));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->r, 0.27451f);
    EXPECT_EQ(background->g, 0.447059f);
    EXPECT_EQ(background->b, 0.843137f);
    EXPECT_EQ(background->a, 1.0f);
    const Vector2* reference = d->GetKeyValuePtr<Vector2>(Symbol("Text Reference Screen Size"));
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->x, 800.0f);
    EXPECT_EQ(reference->y, 600.0f);
    const struct {
        const char* mpKey;
        float mValue;
    } floats[] = {{"Text Scale", 1}, {"Text Shadow Height", 1}, {"Text Extrude X", 2}, {"Text Extrude Y", 2},
                  {"Text Playback Speed", 5}, {"Text Percent To Display", 1}, {"Text Width", 0}};
    for (const auto& f : floats) {
        const float* v = d->GetKeyValuePtr<float>(Symbol(f.mpKey));
        ASSERT_NE(v, nullptr) << f.mpKey;
        EXPECT_EQ(*v, f.mValue) << f.mpKey;
    }
    const EnumHTextAlignmentType* h = d->GetKeyValuePtr<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->mVal, 2);
    for (const char* key : {"Text Key Agent Name", "Text Key Name", "Text Key Format String", "Text Dialog 2.0 File"})
        EXPECT_TRUE(d->ExistKey(Symbol(key), false)) << key;
}

TEST_F(TextObjects, AgentsInheritingTheModuleGetOneObject) {
    Handle<PropertySet> middle = Cached("middle.prop");
    SetOf(middle)->AddParent(mTextModule);
    Handle<PropertySet> kind = Cached("grand_kind.prop");
    SetOf(kind)->AddParent(middle);
    Ptr<Agent> agent = mpScene->CreateAgent("Sign", kind);
    RenderObject_Text* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->mPlaybackSpeed, 5.0f);  // the module's values reached the object
    EXPECT_EQ(text->mExtrudeX, 2.0f);
    EXPECT_TRUE(text->mFlags.mFlags & RenderObject_Text::eCentered);
    EXPECT_FALSE(Text::OnSetupAgent(agent, mTextModule));
    EXPECT_EQ(TextOf(agent), text);

    Handle<PropertySet> plain = Cached("plain_kind.prop");
    Ptr<Agent> other = mpScene->CreateAgent("Rock", plain);
    EXPECT_EQ(TextOf(other), nullptr);
}

TEST_F(TextObjects, SettersFollowTheAgentKeys) {
    Ptr<Agent> agent = MakeTextAgent("Sign");
    RenderObject_Text* text = TextOf(agent);
    ASSERT_NE(text, nullptr);
    PropertySet* props = agent->GetAgentProps();
    auto setFloat = [&](const char* key, float value) {
        props->SetKeyValue<float>(Symbol(key), value);
        PropertySet::UpdatePropertyChanges();
    };
    const struct {
        const char* mpKey;
        float mValue;
        uint32_t mBit;
        bool mOn;
    } bits[] = {{"Text Width", 0.1f, RenderObject_Text::eWrap, false},
                {"Text Width", 0.11f, RenderObject_Text::eWrap, true},
                {"Text Shadow Height", 0.09f, RenderObject_Text::eShadow, false},
                {"Text Shadow Height", 0.1f, RenderObject_Text::eShadow, true}};
    for (const auto& b : bits) {
        setFloat(b.mpKey, b.mValue);
        EXPECT_EQ((text->mFlags.mFlags & b.mBit) != 0, b.mOn) << b.mpKey << " " << b.mValue;
    }
    EXPECT_EQ(text->mWidth, 0.11f * 100.0f);
    setFloat("Text Extrude X", -5.0f);
    EXPECT_EQ(text->mExtrudeX, 0.0f);

    props->SetKeyValue<String>(Symbol("Text String"), String("One"));
    PropertySet::UpdatePropertyChanges();
    text->mCurDisplayPage = 1;
    props->SetKeyValue<String>(Symbol("Text String"), String("One"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(text->mCurDisplayPage, 1);
    props->SetKeyValue<String>(Symbol("Text String"), String("Two"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(text->mCurDisplayPage, 0);

    EnumHTextAlignmentType none;
    props->SetKeyValue<EnumHTextAlignmentType>(Symbol("Text Alignment Horizontal"), none);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(text->mFlags.mFlags & 0x7, 0);

    props->SetKeyValue<Color>(Symbol("Text Color"), Color(1, 0, 0, 1));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(text->mColor.g, 0.0f);
}

TEST_F(TextObjects, ADestroyedObjectHearsNoMoreKeys) {
    Handle<PropertySet> plain = Cached("plain_kind.prop");
    Ptr<Agent> agent = mpScene->CreateAgent("Rock", plain);
    auto* text = new RenderObject_Text(Ptr<Scene>());
    text->SetAgent(agent);
    PropertySet* props = agent->GetAgentProps();
    props->SetKeyValue<Color>(Symbol("Text Color"), Color(0, 1, 0, 1));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(text->mColor.r, 0.0f);
    delete text;
    props->SetKeyValue<Color>(Symbol("Text Color"), Color(0, 0, 1, 1));
    PropertySet::UpdatePropertyChanges();  // a callback left behind would reach freed memory
}

TEST_F(TextObjects, PagesAndLinesBreakAtWords) {
    RenderObject_Text* text = Bare("ab cd");
    text->SetWidth(0.2f);  // two letters
    text->SetMaxLinesToDisplay(1);
    text->ComputePages(text->mTextValue);
    ASSERT_EQ(text->mPageStarts.GetSize(), 3);
    EXPECT_EQ(text->mPageStarts[1], 3);  // the second page starts at c
    EXPECT_EQ(text->mPageStarts[2], 5);

    text->SetMaxLinesToDisplay(0);
    DCArray<String> lines;
    EXPECT_EQ(text->GetLines(&lines, text->mTextValue), 2);
    ASSERT_EQ(lines.GetSize(), 2);
    EXPECT_EQ(lines[0], String("ab"));
    EXPECT_EQ(lines[1], String("cd"));

    RenderObject_Text* blank = Bare("a\n\nb");
    blank->SetWidth(1.0f);
    blank->SetMaxLinesToDisplay(2);
    EXPECT_EQ(blank->GetNumPages(), 1);

    // Fullwidth A, fullwidth opening bracket, fullwidth A: a line may end after the first only.
    RenderObject_Text* cjk = Bare("\xEF\xBC\xA1\xEF\xBC\x88\xEF\xBC\xA1");
    cjk->SetWidth(0.1f + 0.01f);  // 11 units: one character a line
    cjk->SetMaxLinesToDisplay(1);
    cjk->ComputePages(cjk->mTextValue);
    ASSERT_EQ(cjk->mPageStarts.GetSize(), 3);
    EXPECT_EQ(cjk->mPageStarts[1], 1);
    EXPECT_EQ(cjk->mPageStarts[2], 3);
}

TEST_F(TextObjects, MeasuresLinesAndExtents) {
    RenderObject_Text* two = Bare("a\nb");
    EXPECT_EQ(two->GetTextYDim(two->mTextValue), 0.0f);
    RenderObject_Text* one = Bare("ab");
    EXPECT_EQ(one->GetTextYDim(one->mTextValue), -20.0f);
    EXPECT_EQ(one->GetTextXDim(one->mTextValue), 20.0f);
    EXPECT_EQ(one->GetLineHeight(), 20.0f);
    EXPECT_EQ(one->GetYOffset(one->mTextValue), -20.0f);  // top aligned
    EXPECT_EQ(one->GetXOffset(one->mTextValue, one->mTextValue.data()), 0.0f);
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    one->SetHorizontalAlignment(centred);
    EXPECT_EQ(one->GetXOffset(one->mTextValue, one->mTextValue.data()), -10.0f);

    // A malformed byte is one character (code point 0) in every walk.
    RenderObject_Text* bad = Bare("a\xFF" "b");
    EXPECT_EQ(bad->Length(bad->mTextValue), 3);
    bad->ComputePages(bad->mTextValue);
    EXPECT_EQ(bad->mPageStarts[bad->mPageStarts.GetSize() - 1], 3);
    EXPECT_EQ(bad->GetNumLines(bad->mTextValue), 1);
    bad->CreateTextInto(nullptr, nullptr, bad->mTextValue);
    EXPECT_EQ(bad->mCharTexturePages.GetSize(), 3);
    EXPECT_EQ(bad->mGlyphVertexCount, 12);
}

TEST_F(TextObjects, RevealFollowsTheFractionAndTheController) {
    RenderObject_Text* text = Bare("abcdefghij");
    text->CreateTextInto(nullptr, nullptr, text->mTextValue);
    const struct {
        float mPercent, mSpeed;
        int mRevealed;
    } cases[] = {{0.5f, 1.0f, 5}, {0.5f, 0.0f, 0}, {1.0f, 0.0f, 10}, {0.0f, 5.0f, 0}};
    for (const auto& c : cases) {
        text->SetPercentToDisplay(c.mPercent);
        text->SetPlaybackSpeed(c.mSpeed);
        EXPECT_EQ(text->GetNumCharactersToDrawForPage(text->mTextValue, 0), c.mRevealed) << c.mPercent << " " << c.mSpeed;
    }

    text->SetPercentToDisplay(1.0f);
    Ptr<PlaybackController> controller(new PlaybackController());
    text->SetPlaybackController(controller);
    controller->mLength = 2.75f;
    controller->mCachedTime = 1.0f;
    EXPECT_EQ(text->GetPercentToDisplay(), 0.5f);
    controller->mLength = 0.75f;
    EXPECT_EQ(text->GetPercentToDisplay(), 1.0f);

    // The empty text: page 0, nothing revealed, no NaN on the way.
    RenderObject_Text* empty = Bare("");
    empty->SetPlaybackController(controller);
    empty->SetPercentToDisplay(0.5f);
    empty->ComputePages(empty->mTextValue);
    EXPECT_EQ(empty->ComputeCurPage(empty->mTextValue), 0);
    EXPECT_EQ(empty->GetNumCharactersToDrawForPage(empty->mTextValue, 0), 0);
    text->SetPlaybackController(nullptr);
    empty->SetPlaybackController(nullptr);
}

TEST_F(TextObjects, AdvancingTheLastPageRunsTheControllerToItsEnd) {
    RenderObject_Text* text = Bare("ab cd");
    text->SetWidth(0.2f);
    text->SetMaxLinesToDisplay(1);
    EXPECT_FALSE(text->AdvanceDisplayPage());
    Ptr<PlaybackController> controller(new PlaybackController());
    controller->mLength = 4.0f;
    text->SetPlaybackController(controller);
    text->ComputePages(text->mTextValue);
    text->mbGeometryDirty = false;
    text->SetCurDisplayPage(1);
    EXPECT_TRUE(text->AdvanceDisplayPage());
    EXPECT_EQ(controller->mTime, 4.0f);
    EXPECT_TRUE(controller->mFlags.mFlags & 0x100000);
    EXPECT_TRUE(controller->mFlags.mFlags & 0x2000000);
    text->SetPlaybackController(nullptr);
}

TEST_F(TextObjects, GeometryQuadsAndBounds) {
    RenderObject_Text* text = Bare("Hi i");
    float glyphs[4 * 4 * 5] = {};
    text->CreateTextInto(glyphs, nullptr, text->mTextValue);
    EXPECT_EQ(text->mGlyphVertexCount, 16);
    EXPECT_EQ(text->mPageIndexCounts[0], 18);  // the space has no quad
    ASSERT_EQ(text->mCharTexturePages.GetSize(), 4);
    EXPECT_EQ(text->mCharTexturePages[2], -1);
    // Top aligned: pen y -20, so the first quad spans y 0 .. -20 and x 0 .. 10 (top-left, bottom-left,
    // bottom-right, top-right).
    const float first[] = {0, 0, 0, 0, 0, 0, -20, 0, 0, 1, 10, -20, 0, 0.5f, 1, 10, 0, 0, 0.5f, 0};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(glyphs[i], first[i]) << i;
    EXPECT_EQ(glyphs[20], 10.0f);  // "i" at pen 10
    EXPECT_EQ(text->mLocalMaxX, 40.0f);
    EXPECT_EQ(text->mLocalMinY, -20.0f);

    // The background: extrusion around the bounds and the minimum width for centred text.
    RenderObject_Text* box = Bare("");
    EnumHTextAlignmentType centred;
    centred.mVal = 2;
    box->SetHorizontalAlignment(centred);
    box->EnableBackground(true);
    box->SetMinWidth(1.0f);
    box->SetExtrudeX(2.0f);
    float background[24] = {};
    box->CreateTextInto(nullptr, background, box->mTextValue);
    EXPECT_EQ(background[0], -52.0f);
    EXPECT_EQ(background[20], 52.0f);
    EXPECT_EQ(box->mLocalMinX, -52.0f);
    EXPECT_EQ(box->mLocalMaxX, 52.0f);
}

TEST_F(TextObjects, LongPagesAndManyTexturePagesStayInRange) {
    RenderObject_Text* text = Bare(std::string(20000, 'x').c_str());
    text->CreateTextInto(nullptr, nullptr, text->mTextValue);
    EXPECT_EQ(text->mGlyphVertexCount, 4 * 10922);
    EXPECT_EQ(text->mPageIndexCounts[0], 6 * 10922);
    int warnings = 0;
    for (const std::string& line : mLines) warnings += line.find("10922") != std::string::npos;
    EXPECT_EQ(warnings, 1);

    // Five texture pages, glyph code c on page c % 5: only pages 0 .. 3 get quads.
    Handle<Font> five = CacheFont("five.font", MakeCellFont(5, true));
    RenderObject_Text* spread = Bare("ABCDE", five);  // 65 .. 69: pages 0, 1, 2, 3, 4
    spread->CreateTextInto(nullptr, nullptr, spread->mTextValue);
    EXPECT_EQ(spread->mPageIndexCounts[3], 24);
    EXPECT_EQ(spread->mCharTexturePages[4], -1);
    EXPECT_EQ(spread->GetNumCharactersToDrawForPage(spread->mTextValue, 4), 0);
}
