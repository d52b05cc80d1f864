// The text functions through real Lua, over agents that show text through a legacy text object ("Sign")
// or a styled one ("Board") in a cell font (glyphs 10 wide, 20 high): the "Text ..." keys, pages, lines,
// measures, the script text controller and the two switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "BindingWorld.h"

namespace {

class LuaTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = mWorld.MakeScene("Room");
        mFont = BindingWorld::MakeFont("cells.font");
        mSign = mWorld.MakeTextAgent(mRoom, "Sign", mFont, false, "Hello");
        mBoard = mWorld.MakeTextAgent(mRoom, "Board", mFont, true, "Hello");
        mWorld.MakeAgent(mRoom, "Rock");
        ASSERT_NE(BindingWorld::TextOf(mSign.get()), nullptr);
        ASSERT_NE(BindingWorld::Text2Of(mBoard.get()), nullptr);
    }
    void TearDown() override {
        mSign = mBoard = nullptr;
        mFont.Clear();
        mWorld.Stop();
    }
    template <class T>
    const T* Own(const Ptr<Agent>& agent, const char* key) {
        return agent->GetAgentProps()->GetKeyValuePtr<T>(Symbol(key));
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Handle<Font> mFont;
    Ptr<Agent> mSign, mBoard;
};

TEST_F(LuaTextTest, AlignmentsMapOneToThreeAndTheRestToNoneAndMinWidthIsStoredAsGiven) {
    const struct {
        const char* mpCall;
        const char* mpKey;
        int mExpected;
    } cases[] = {
        {"TextSetHorizAlign('Sign', 2)", "Text Alignment Horizontal", 2},
        {"TextSetHorizAlign('Sign', 7)", "Text Alignment Horizontal", 0},
        {"TextSetHorizAlign('Sign', 0)", "Text Alignment Horizontal", 0},
        {"TextSetVertAlign('Sign', 3.9)", "Text Alignment Vertical", 3},
        {"TextSetVertAlign('Sign', -1)", "Text Alignment Vertical", 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mWorld.Eval(c.mpCall), "") << c.mpCall;
        const bool horizontal = std::string(c.mpKey).ends_with("Horizontal");
        const int stored = horizontal ? Own<EnumHTextAlignmentType>(mSign, c.mpKey)->mVal
                                      : Own<EnumVTextAlignmentType>(mSign, c.mpKey)->mVal;
        EXPECT_EQ(stored, c.mExpected) << c.mpCall;
    }
    EXPECT_EQ(mWorld.Eval("TextSetMinWidth('Sign', 3) return TextGetMinWidth('Sign')"), "3");
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(BindingWorld::TextOf(mSign.get())->mMinWidth, 300.0f) << "the text object follows the key";
    // Neutral results: an agent without the key, a missing agent, an agent without a text object.
    EXPECT_EQ(mWorld.Eval("return TextGetMinWidth('Rock'), TextGetMinWidth('Nobody'), TextGet('Nobody')"),
              "nil, nil, nil");
    EXPECT_EQ(
        mWorld.Eval("TextSetWidth('Nobody', 4) TextSetKerning('Sign', 'x') return TextGetNumPages('Rock')"),
        "nil");
    EXPECT_EQ(*Own<float>(mSign, "Text Kerning"), 0.0f) << "a kerning that is no number is 0";
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaTextTest, AnInheritedStringIsReadAndTheWriteGoesToTheAgentsOwnSet) {
    Handle<PropertySet> kind = mWorld.TextKind(mRoom, "Plate", mFont, false, "Inherited");
    Ptr<Agent> plate = mWorld.MakeAgent(mRoom, "Plate", Vector3(), Quaternion::kIdentity, kind);
    EXPECT_EQ(mWorld.Eval("return TextGet('Plate')"), "Inherited");
    EXPECT_EQ(mWorld.Eval("TextSet('Plate', 'Open') return TextGet('Plate')"), "Open");
    EXPECT_EQ(*BindingWorld::SetOf(kind)->GetKeyValuePtr<String>(Symbol("Text String")), String("Inherited"))
        << "the class set keeps its text";
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(BindingWorld::TextOf(plate.get())->GetDisplayText(), String("Open"))
        << "the text object follows";
    EXPECT_EQ(mWorld.Eval("TextSet('Plate', 12.5) return TextGet('Plate')"), "12.5");
    EXPECT_EQ(mWorld.Eval("TextSet('Plate', {}) return TextGet('Plate')"), "");
    plate = nullptr;
}

TEST_F(LuaTextTest, TheScriptTextControllerIsNamedForTheAgentAndTheTextFollowsIt) {
    // Pages of two lines: a wrapping width (4 units) makes the lines.
    mSign->GetAgentProps()->SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 2);
    mSign->GetAgentProps()->SetKeyValue<float>(Symbol("Text Width"), 4.0f);
    // Without a controller an advance fails and the text stays on page 0.
    EXPECT_EQ(
        mWorld.Eval(
            "TextSet('Sign', 'a\\nb\\nc\\nd\\ne') return TextAdvancePage('Sign'), TextGetCurPage('Sign')"),
        "false, 0");
    EXPECT_EQ(
        mWorld.Eval("return TextAdvancePage('Board'), TextAdvancePage('Rock'), TextAdvancePage('Nobody')"),
        "false, false, false");
    PropertySet::UpdatePropertyChanges();
    for (const Ptr<Agent>& agent : {mSign, mBoard}) {
        const std::string name = agent->GetName().c_str();
        ASSERT_EQ(
            mWorld.Eval("pbc = TextCreatePlaybackController('" + name + "') return ControllerGetLength(pbc)"),
            "0");
        PlaybackController* controller = AgentTextObject::Find(agent.get()).GetController();
        ASSERT_NE(controller, nullptr) << name;
        EXPECT_EQ(controller->mName, Symbol(("ScriptTextPBC_" + name).c_str()));
        // The table is the controller's.
        EXPECT_EQ(mWorld.Eval("return ControllerGetLength(pbc)"), "0");
    }
    // Nothing keeps the controller but the text object: it lives through the frame's collection.
    mWorld.StepFrame(0.0f);
    ASSERT_NE(AgentTextObject::Find(mSign.get()).GetController(), nullptr);

    // With one, the advance moves the controller to the next page's start: 5 lines, 2 per page.
    ASSERT_EQ(mWorld.Eval("return TextGetNumPages('Sign')"), "3");
    PlaybackController* controller = AgentTextObject::Find(mSign.get()).GetController();
    controller->SetLength(10.0f);
    EXPECT_EQ(mWorld.Eval("return TextAdvancePage('Sign')"), "true");
    EXPECT_GT(controller->mTime, 0.0f);
    EXPECT_EQ(
        mWorld.Eval("return TextCreatePlaybackController('Rock'), TextCreatePlaybackController('Nobody')"),
        "nil, nil");
    // Handing over a controller of the script's; a value that is no controller changes nothing.
    EXPECT_EQ(mWorld.Eval("TextSetPlaybackController('Board', TextCreatePlaybackController('Sign'))"), "");
    EXPECT_EQ(AgentTextObject::Find(mBoard.get()).GetController(),
              AgentTextObject::Find(mSign.get()).GetController());
    EXPECT_EQ(mWorld.Eval("TextSetPlaybackController('Board', nil)"), "");
    EXPECT_NE(AgentTextObject::Find(mBoard.get()).GetController(), nullptr);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaTextTest, PageBoundsAreComputedFirstAndOutOfRangeIsNilAndColoursDefaultToOpaqueBlack) {
    // Pages of two lines: a wrapping width (4 units) makes the lines.
    mSign->GetAgentProps()->SetKeyValue<int32_t>(Symbol("Text Max Lines To Display"), 2);
    mSign->GetAgentProps()->SetKeyValue<float>(Symbol("Text Width"), 4.0f);
    mSign->GetAgentProps()->SetKeyValue<String>(Symbol("Text String"), String("one\ntwo\nthree\nfour\nfive"));
    PropertySet::UpdatePropertyChanges();
    // Asked before anything computed the pages.
    ASSERT_EQ(mWorld.Eval("return TextGetPageStart('Sign', 0), TextGetPageStart('Sign', 1)"), "0, 8");
    ASSERT_EQ(mWorld.Eval("return TextGetNumPages('Sign')"), "3");
    for (int p = 0; p < 2; ++p) {
        const std::string page = std::to_string(p);
        EXPECT_EQ(mWorld.Eval("return TextGetPageEnd('Sign', " + page + ") == TextGetPageStart('Sign', " +
                              page + " + 1) - 1"),
                  "true")
            << p;
    }
    EXPECT_EQ(mWorld.Eval("return TextGetPageEnd('Sign', 2)"), "22") << "the last character of the text";
    EXPECT_EQ(
        mWorld.Eval(
            "return TextGetPageStart('Sign', 3), TextGetPageEnd('Sign', 3), TextGetPageStart('Sign', -1)"),
        "nil, nil, nil");
    EXPECT_EQ(mWorld.Eval("return TextGetPageStart('Board', 0), TextGetPageEnd('Nobody', 0)"), "nil, nil");

    const struct {
        const char* mpCall;
        Color mExpected;
        size_t mReports;
    } colours[] = {
        {"TextSetColor('Sign', 5)", Color(0, 0, 0, 1), 1},
        {"TextSetColor('Sign', {r = 1})", Color(1, 0, 0, 0), 0},
        {"TextSetColor('Sign', {r = 0.5, g = 0.25, b = 1, a = 1})", Color(0.5f, 0.25f, 1, 1), 0},
    };
    for (const auto& c : colours) {
        ASSERT_EQ(mWorld.Eval(c.mpCall), "") << c.mpCall;
        const Color* stored = Own<Color>(mSign, "Text Color");
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->r == c.mExpected.r && stored->g == c.mExpected.g && stored->b == c.mExpected.b &&
                    stored->a == c.mExpected.a)
            << c.mpCall;
        const std::vector<BindingReport> reports = mWorld.TakeReports();
        EXPECT_EQ(reports.size(), c.mReports) << c.mpCall;
        if (!reports.empty()) {
            EXPECT_EQ(reports[0], (BindingReport{0, "ScriptError"}));
        }
    }
    EXPECT_EQ(mWorld.Eval(
                  "TextSetBackgroundColor('Sign', {g = 1, a = 0.5}) local c = TextGetBackgroundColor('Sign') "
                  "return c.r, c.g, c.b, c.a, TextGetBackgroundColor('Nobody')"),
              "0, 1, 0, 0.5, nil");
}

TEST_F(LuaTextTest, MeasuresAndLinesOfTheOwnTextOrAGivenOne) {
    EXPECT_EQ(mWorld.Eval("local a, b = TextGetExtents('Sign') return a.x, a.y, b.x, b.y"), "0, 0, 0, 0");
    EXPECT_EQ(mWorld.Eval("local a, b = TextGetExtents('Nobody') return a.x, b.y"), "0, 0");
    EXPECT_EQ(
        mWorld.Eval("return TextGetWidth('Sign'), TextGetWidth('Sign', ''), TextGetWidth('Sign', 'Hi')"),
        "50, 50, 20");
    EXPECT_EQ(
        mWorld.Eval("return TextGetHeight('Sign'), TextGetLineHeight('Sign'), TextGetLineHeight('Board')"),
        "20, 20, 0");
    EXPECT_EQ(mWorld.Eval("return TextGetWidth('Nobody'), TextGetHeight('Rock'), TextGetNumLines('Nobody')"),
              "0, 0, 0");
    // Two arguments lay out argument 2 (nil is the empty text), one the object's own text. The legacy
    // object keeps each line's break.
    const struct {
        const char* mpAgent;
        const char* mpTwoLines;
    } objects[] = {{"'Sign'", "{ab\n, cd}"}, {"'Board'", "{ab, cd}"}};
    for (const auto& object : objects) {
        const std::string a = object.mpAgent;
        EXPECT_EQ(mWorld.Eval("return TextGetLines(" + a + ")"), "{Hello}") << a;
        EXPECT_EQ(mWorld.Eval("return TextGetLines(" + a + ", 'ab\\ncd')"), object.mpTwoLines) << a;
        EXPECT_EQ(mWorld.Eval("return TextGetNumLines(" + a + ", 'ab\\ncd'), TextGetNumLines(" + a + ")"),
                  "2, 1")
            << a;
        const std::string empty = mWorld.Eval("return TextGetLines(" + a + ", nil)");
        EXPECT_NE(empty, "{Hello}") << a;
        EXPECT_EQ(empty, mWorld.Eval("return TextGetLines(" + a + ", '')")) << a;
        EXPECT_EQ(mWorld.Eval("return TextGetNumLines(" + a + ", nil) == #TextGetLines(" + a + ", nil)"),
                  "true")
            << a;
    }
    EXPECT_EQ(mWorld.Eval("return TextGetLines('Rock'), TextGetLines('Nobody', 'x')"), "nil, nil");
}

TEST_F(LuaTextTest, EmptyCharsArePlacedOnceSwitchedOnAndRefreshRaisesTheRebuildFrame) {
    // A code the font lacks takes glyph 0: no width, an advance of 4.
    Font::GlyphInfo empty;
    empty.mXAdvance = 4.0f;
    mFont.GetObject()->mGlyphInfo[0] = empty;
    // How far right of "A" the legacy object puts "B" of "A\1B": the last quad written against the first.
    RenderObject_Text* sign = BindingWorld::TextOf(mSign.get());
    const auto placeB = [sign] {
        float glyphs[3 * 20];
        std::fill(std::begin(glyphs), std::end(glyphs), std::nanf(""));
        sign->CreateTextInto(glyphs, nullptr, String("A\1B"));
        const float last = std::isnan(glyphs[40]) ? glyphs[20] : glyphs[40];
        return last - glyphs[0];
    };
    EXPECT_EQ(placeB(), 10.0f);
    EXPECT_EQ(mWorld.Eval("TextRenderEmptyChars(true)"), "");
    EXPECT_TRUE(RenderObject_Text::msbRenderEmptyChars);
    EXPECT_TRUE(RenderObject_Text2::msbRenderEmptyChars) << "the styled object's layout places it too";
    EXPECT_EQ(placeB(), 14.0f) << "the empty glyph takes its advance";
    EXPECT_EQ(mWorld.Eval("TextRenderEmptyChars(nil)"), "");
    EXPECT_FALSE(RenderObject_Text::msbRenderEmptyChars || RenderObject_Text2::msbRenderEmptyChars);
    EXPECT_EQ(placeB(), 10.0f);

    Metrics::mFrameNum = 41;
    EXPECT_EQ(mWorld.Eval("TextRefreshRenderedText()"), "");
    EXPECT_EQ(RenderObject_Text::msForceCreateTextFrame, 41);
    EXPECT_EQ(RenderObject_Text2::msForceCreateTextFrame, 41);
}

TEST_F(LuaTextTest, AFontIsWrittenOnlyWhenItLoads) {
    Handle<Font> other = BindingWorld::MakeFont("other.font");
    EXPECT_EQ(mWorld.Eval("TextSetFont('Sign', 'missing') TextSetFont('Sign', 42)"), "");
    EXPECT_EQ(Own<Handle<Font>>(mSign, "Text Font")->GetObjectName(), mFont.GetObjectName());
    EXPECT_EQ(mWorld.Eval("TextSetFont('Sign', 'other')"), "");
    EXPECT_EQ(Own<Handle<Font>>(mSign, "Text Font")->GetObjectName(), other.GetObjectName());
    EXPECT_EQ(
        mWorld.Eval("TextEnableBackground('Sign', 1) TextSetScale('Sign', '2') TextSetWidth('Sign', 4)"), "");
    EXPECT_TRUE(*Own<bool>(mSign, "Text Background"));
    EXPECT_EQ(*Own<float>(mSign, "Text Scale"), 2.0f);
    EXPECT_EQ(*Own<float>(mSign, "Text Width"), 4.0f);
    other.Clear();
}

}  // namespace
