// The subtitle functions through real Lua, over subtitles made by playing chores that speak a legacy line
// and a current line: line lookup of both generations, comment stripping and comments, neutral results,
// callbacks, controllers, and advancing to the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "acting/Acting.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"
#include "core/EngineSteps.h"

namespace {

// The hooks passed while the observer is installed.
std::vector<std::string> gSubtitleHooks;
void RecordSubtitleHook(void*, const char*, const char*, const char* callee, bool built) {
    if (!built) gSubtitleHooks.push_back(callee);
}

class LuaSubtitleTest : public ::testing::Test {
protected:
    static constexpr int kLegacyLine = 7;
    static constexpr uint32_t kCurrentLine = 1234;

    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mRoom = BindingWorld::MakeCachedScene("Room", true);
        mGuard = mWorld.MakeAgent(mRoom, "Guard");
        mWorld.MakeAgent(mRoom, "Bob");
        mWorld.Preferences();
        mLegacy = mWorld.MakeLegacyDatabase("english.langdb", true);
        BindingWorld::LegacyLine(*mLegacy, kLegacyLine, "[a]Hello{b}", "GUARD");
        mCurrent = &mWorld.MakeLanguageDB(1);
        BindingWorld::CurrentLine(*mCurrent, kCurrentLine, "[a] x [b]", "BOB");
        BindingWorld::LineChore("say_legacy.chore", "Guard", "7.langres", 4.0f);
        BindingWorld::LineChore("say_current.chore", "Guard", "1234.lang", 4.0f);
        BindingWorld::LineChore("say_current2.chore", "Bob", "1234.lang", 4.0f);
    }
    void TearDown() override { mWorld.Stop(); }

    // Plays the chore from a script and gives the subtitle its line made (null when none was made).
    Subtitle* Say(const char* chore) {
        Subtitle* before = BindingWorld::LastSubtitle();
        EXPECT_EQ(mWorld.Eval(std::string("ChorePlay('") + chore + "')"), "");
        mWorld.StepFrame(0.0f);
        Subtitle* made = BindingWorld::LastSubtitle();
        return made != before ? made : nullptr;
    }
    // Evaluates `call` with "@" replaced by the subtitle's id.
    std::string With(Subtitle* subtitle, std::string call) {
        call.replace(call.find('@'), 1, std::to_string(subtitle->mSubID));
        return mWorld.Eval("return " + call);
    }
    void StripComments(bool strip) {
        mWorld.Preferences()->SetKeyValue(Symbol("Strip director's comments"), strip);
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard;
    LanguageDatabase* mLegacy = nullptr;
    LanguageDB* mCurrent = nullptr;
};

TEST_F(LuaSubtitleTest, LinesOfBothGenerationsGiveTheirPrefixTextAndId) {
    Subtitle* legacy = Say("say_legacy");
    Subtitle* current = Say("say_current");
    ASSERT_NE(legacy, nullptr);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(With(legacy, "SubtitleGetPrefix(@)"), "GUARD");
    EXPECT_EQ(With(current, "SubtitleGetPrefix(@)"), "BOB");
    EXPECT_EQ(With(current, "type(SubtitleGetLangResID(@))"), "string");
    EXPECT_EQ(With(current, "SubtitleGetLangResID(@)"), "1234");
    EXPECT_EQ(With(legacy, "SubtitleGetLangResID(@)"), "");
    // The current line is looked up afresh: a changed record shows at once.
    mCurrent->mLanguageResources[kCurrentLine].mLocalData[0].mText = "Changed";
    EXPECT_EQ(With(current, "SubtitleGetText(@)"), "Changed");
    // The speaker's agent waits for the actor-agent mapper.
    EXPECT_EQ(With(legacy, "SubtitleGetAgentName(@)"), "");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

// The agent map, when the game has one, names the speaker's agent ahead of the actor-agent mapper.
TEST_F(LuaSubtitleTest, TheSpeakerIsTheAgentTheAgentMapGivesTheActor) {
    Subtitle* legacy = Say("say_legacy");
    ASSERT_NE(legacy, nullptr);
    AgentMap* map = BindingWorld::MakeResource<AgentMap>("cast.amap").GetObject();
    map->MapActorToAgent("Guard", "Guard");
    mWorld.Preferences()->SetKeyValue<String>(Symbol("Agent Map"), String("cast.amap"));
    EXPECT_EQ(With(legacy, "SubtitleGetAgentName(@)"), "Guard");
    EXPECT_EQ(mWorld.Eval("return ActorToAgent(SubtitleGetPrefix(" + std::to_string(legacy->mSubID) + "))"),
              "Guard");
}

TEST_F(LuaSubtitleTest, TextIsStrippedByThePreferenceAndCommentsAreJoined) {
    Subtitle* legacy = Say("say_legacy");
    ASSERT_NE(legacy, nullptr);
    LanguageResource& line = mLegacy->mLanguageResources[kLegacyLine];
    EXPECT_EQ(With(legacy, "SubtitleGetText(@)"), "Hello") << "stripped when the preference is absent";
    StripComments(false);
    EXPECT_EQ(With(legacy, "SubtitleGetText(@)"), "[a]Hello{b}");
    mWorld.Preferences()->SetKeyValue(Symbol("Strip director's comments"), String("no"));
    EXPECT_EQ(With(legacy, "SubtitleGetText(@)"), "Hello") << "a value that is no boolean counts as true";

    const char* const comments[][2] = {{"[a] x [b]", "a, b"},
                                       {"[a x", ""},
                                       {"no brackets", ""},
                                       {"[one] [[two]", "one, [two"},
                                       {"{act} [c]", "c"}};
    for (const auto& c : comments) {
        line.SetText(c[0]);
        EXPECT_EQ(With(legacy, "SubtitleGetTextComments(@)"), c[1]) << c[0];
    }
}

TEST_F(LuaSubtitleTest, AnIdThatNamesNoSubtitleGivesNeutralResults) {
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    const char* const calls[][2] = {
        {"SubtitleGetPrefix(@)", ""},
        {"SubtitleGetText(@)", ""},
        {"SubtitleGetTextComments(@)", ""},
        {"SubtitleGetLangResID(@)", ""},
        {"SubtitleGetAgentName(@)", ""},
        {"SubtitleGetDlgInstanceID(@)", "nil"},
        {"SubtitleGetController(@)", "nil"},
        {"SubtitleGetContribution(@)", "0"},
        {"SubtitleGetLength(@)", "0"},
        {"SubtitleBindDisplayAgent(@, 'Guard')", ""},
        {"SubtitleUnbindDisplayAgent(@, 'Guard')", ""},
        {"SubtitleAdvanceToEnd(@)", ""},
    };
    for (const char* id : {"999999", "'x'", "nil", "{}"}) {
        for (const auto& call : calls) {
            std::string text = call[0];
            text.replace(text.find('@'), 1, id);
            EXPECT_EQ(mWorld.Eval("return " + text), call[1]) << text;
        }
    }
    EXPECT_FALSE(current->mbAdvanceToEnd);
    EXPECT_EQ(current->mpDisplayAgent.get(), nullptr);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaSubtitleTest, DialogInstanceIdIsNilWithoutAnInstanceAndIdsAreTruncated) {
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(With(current, "SubtitleGetDlgInstanceID(@)"), "nil");
    current->mDlgInstanceID = 5;
    EXPECT_EQ(With(current, "SubtitleGetDlgInstanceID(@ + 0.9)"), "5");
    EXPECT_EQ(With(current, "SubtitleGetDlgInstanceID('@')"), "5") << "a numeric text counts as its number";
}

TEST_F(LuaSubtitleTest, EachSetterKeepsOnlyItsLastCallbackLookedUpOnce) {
    ASSERT_EQ(mWorld.Eval("calls = {}\n"
                          "function f(id) table.insert(calls, 'f' .. id) end\n"
                          "function g(id) table.insert(calls, 'g' .. id) end\n"
                          "function gone(id) table.insert(calls, 'gone' .. id) end\n"
                          "SubtitleSetCreateCallback('f') SubtitleSetCreateCallback('g')\n"
                          "SubtitleSetDestroyCallback('gone') gone = nil\n"
                          "SubtitleSetBeginSequenceCallback('') SubtitleSetEndSequenceCallback('nothing')"),
              "");
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    const std::string id = std::to_string(current->mSubID);
    EXPECT_EQ(mWorld.Eval("return calls"), "{g" + id + "}");
    // The destroy callback was looked up when it was set: clearing the global later does not matter.
    current->mpController->SetContribution(0.0f);
    mWorld.StepFrame(0.0f);
    EXPECT_EQ(mWorld.Eval("return calls"), "{g" + id + ", gone" + id + "}");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaSubtitleTest, ControllerContributionAndLengthComeFromTheLine) {
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(With(current, "SubtitleGetLength(@)"), "4");
    EXPECT_EQ(With(current, "SubtitleGetContribution(@)"), "1");
    EXPECT_EQ(With(current, "ControllerGetLength(SubtitleGetController(@))"), "4");
    current->mpController->mCachedContribution = 0.25f;
    EXPECT_EQ(With(current, "SubtitleGetContribution(@)"), "0.25");
}

TEST_F(LuaSubtitleTest, AdvanceToEndMovesTheRootAtTheNextUpdate) {
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    PlaybackController* line = current->mpController.get();
    Ptr<PlaybackController> root = line->GetTopParent();
    while (root->mCachedTime < 1.0f - 1e-4f) mWorld.StepFrame(0.1f);
    ASSERT_NEAR(root->mCachedTime, 1.0f, 1e-4f);
    EXPECT_EQ(With(current, "SubtitleAdvanceToEnd(@)"), "");
    EXPECT_NEAR(root->mCachedTime, 1.0f, 1e-4f) << "nothing moves before the subtitle's update";
    EXPECT_NEAR(line->mLength - line->mCachedTime, 3.0f, 1e-4f);
    BindingWorld::UpdateSubtitles();
    EXPECT_NEAR(root->mCachedTime, 4.0f, 1e-4f) << "moved by the line's remaining 3 s";
    EXPECT_NE(root->mFlags.mFlags & 0x100000, 0);
    EXPECT_NE(line->mFlags.mFlags & 0x2000000, 0);
    EXPECT_FALSE(current->mbAdvanceToEnd);
}

TEST_F(LuaSubtitleTest, TheActiveSubtitleThatEndsFirstAdvancesAndTheEarlierWinsATie) {
    EXPECT_EQ(mWorld.Eval("AdvanceActiveSubtitles() LangAdvanceCurrentLine()"), "") << "none: nothing";
    Subtitle* first = Say("say_current");
    Subtitle* second = Say("say_current2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_FLOAT_EQ(first->mpController->mLength - first->mpController->mCachedTime,
                    second->mpController->mLength - second->mpController->mCachedTime);
    // A line of no contribution is not active, whatever its remaining time.
    struct Case {
        const char* mpCall;
        bool mFirst, mSecond;
    };
    const Case cases[] = {
        {"AdvanceActiveSubtitles()", true, false},   {"LangAdvanceCurrentLine()", true, false},
        {"LangAdvanceCurrentLine(-1)", true, false}, {"LangAdvanceCurrentLine(-1.5)", true, false},
        {"LangAdvanceCurrentLine(8)", false, true},  {"LangAdvanceCurrentLine(9)", false, false}};
    second->mDlgInstanceID = 8;
    for (const Case& c : cases) {
        first->mbAdvanceToEnd = second->mbAdvanceToEnd = false;
        EXPECT_EQ(mWorld.Eval(c.mpCall), "") << c.mpCall;
        EXPECT_EQ(first->mbAdvanceToEnd, c.mFirst) << c.mpCall;
        EXPECT_EQ(second->mbAdvanceToEnd, c.mSecond) << c.mpCall;
    }
    first->mbAdvanceToEnd = false;
    first->mpController->mCachedContribution = 0.0f;
    EXPECT_EQ(mWorld.Eval("AdvanceActiveSubtitles()"), "");
    EXPECT_FALSE(first->mbAdvanceToEnd);
    EXPECT_TRUE(second->mbAdvanceToEnd);
}

// A display agent the scripts destroy while its subtitle shows: the subtitle lets go of it, and the line's
// end (more frames, then every controller ending as the world stops) never reaches the freed agent.
TEST_F(LuaSubtitleTest, ADestroyedDisplayAgentIsForgotten) {
    Handle<Font> font = BindingWorld::MakeFont("cells.font");
    mWorld.MakeTextAgent(mRoom, "Plaque", font, false, "Halt");
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    mWorld.StepFrame(0.5f);
    EXPECT_EQ(With(current, "SubtitleBindDisplayAgent(@, 'Plaque')"), "");
    ASSERT_NE(current->mpDisplayAgent.get(), nullptr);
    EXPECT_EQ(mWorld.Eval("AgentDestroy('Plaque')"), "");
    mWorld.StepFrame(0.5f);
    ASSERT_EQ(mWorld.Eval("return AgentExists('Plaque')"), "false");
    EXPECT_EQ(current->mpDisplayAgent.get(), nullptr);
    mWorld.StepFrame(0.5f);  // TearDown stops the world, ending the line
}

TEST_F(LuaSubtitleTest, BindingADisplayAgentKeepsItUnbindingLeavesIt) {
    Handle<Font> font = BindingWorld::MakeFont("cells.font");
    Ptr<Agent> sign = mWorld.MakeTextAgent(mRoom, "Sign", font, false, "Halt");
    Ptr<Agent> board = mWorld.MakeTextAgent(mRoom, "Board", font, true, "Halt");
    RenderObject_Text* signText = BindingWorld::TextOf(sign.get());
    RenderObject_Text2* boardText = BindingWorld::Text2Of(board.get());
    ASSERT_TRUE(signText != nullptr && boardText != nullptr);
    Subtitle* current = Say("say_current");
    ASSERT_NE(current, nullptr);
    PlaybackController* line = current->mpController.get();
    mWorld.StepFrame(0.5f);  // the frame the line starts in moves no time
    gSubtitleHooks.clear();
    EngineSteps::SetObserver(&RecordSubtitleHook, nullptr);
    EXPECT_EQ(With(current, "SubtitleBindDisplayAgent(@, 'Nobody')"), "");
    EXPECT_EQ(current->mpDisplayAgent.get(), nullptr);
    // The sign's text follows the line: one second into the 4 s line, revealed over 3.25 s.
    EXPECT_EQ(With(current, "SubtitleBindDisplayAgent(@, 'Sign')"), "");
    EXPECT_EQ(current->mpDisplayAgent.get(), sign.get());
    ASSERT_EQ(signText->mpPlaybackController.get(), line);
    mWorld.StepFrame(1.0f);
    EXPECT_NEAR(signText->GetPercentToDisplay(), line->mCachedTime / 3.25f, 1e-5f);
    EXPECT_GT(signText->GetPercentToDisplay(), 0.0f);
    EXPECT_LT(signText->GetPercentToDisplay(), 1.0f);
    // Another agent takes it over; the sign lets go.
    EXPECT_EQ(With(current, "SubtitleBindDisplayAgent(@, 'Board')"), "");
    EXPECT_EQ(signText->mpPlaybackController.get(), nullptr);
    EXPECT_EQ(boardText->mpPlaybackController.get(), line);
    EXPECT_EQ(With(current, "SubtitleUnbindDisplayAgent(@, 'Board')"), "");
    EXPECT_EQ(boardText->mpPlaybackController.get(), nullptr);
    EXPECT_EQ(current->mpDisplayAgent.get(), board.get()) << "the subtitle keeps its display agent";
    EXPECT_EQ(With(current, "SubtitleGetAgentName(@)"), "");  // no agent map and no mapper
    // The speaker "BOB" is played by the agent the game's mapper names.
    auto* mapper = new ActorAgentMapper();
    mapper->SetActorAgentMapping("bob", "Bob");
    HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("subtitle.aam")), mapper,
                                                        MetaClassDescription_Typed<ActorAgentMapper>::GetMetaClassDescription());
    mWorld.Preferences()->SetKeyValue<String>(Symbol("Actor to Agent Map"), String("subtitle.aam"));
    EXPECT_EQ(With(current, "SubtitleGetAgentName(@)"), "Bob");
    mWorld.Preferences()->RemoveKey(Symbol("Actor to Agent Map"));
    Acting::Shutdown();
    EngineSteps::SetObserver(nullptr, nullptr);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    EXPECT_EQ(gSubtitleHooks, (std::vector<std::string>{}));

    // Bound again, the line's end takes the controller from the text object.
    EXPECT_EQ(With(current, "SubtitleBindDisplayAgent(@, 'Sign')"), "");
    ASSERT_EQ(signText->mpPlaybackController.get(), line);
    for (int i = 0; i < 5 && signText->mpPlaybackController; ++i) mWorld.StepFrame(1.0f);
    EXPECT_EQ(signText->mpPlaybackController.get(), nullptr);
    sign = board = nullptr;
    font.Clear();
}

}  // namespace
