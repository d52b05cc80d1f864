// The acting functions through real Lua: names through the game's agent map, the style idle switches, and
// the idle of a style guide's mood group in both idle modes. Reports have no channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "acting/ActingPaletteClass.h"
#include "acting/ActingPaletteGroup.h"
#include "acting/AgentMap.h"
#include "acting/Style.h"
#include "acting/StyleGuide.h"

namespace {

// The resource an idle names, by its name's symbol; "" for an empty idle.
Symbol IdleName(const AnimOrChore& idle) {
    return idle.mhAnim.IsEmpty() && idle.mhChore.IsEmpty() ? Symbol() : idle.GetName();
}
Symbol NameOf(const char* name) {
    return *name == '\0' ? Symbol() : Symbol(name);
}

class LuaActingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mWorld.Preferences();
    }
    void TearDown() override { mWorld.Stop(); }

    // The game's agent map: Guard (actor GUARD, three models entered out of order), Zed sharing a model,
    // Bob without models.
    void MakeAgentMap() {
        AgentMap* map = BindingWorld::MakeResource<AgentMap>("cast.amap").GetObject();
        ASSERT_NE(map, nullptr);
        map->MapActorToAgent("GUARD", "Guard");
        for (const char* model : {"c_cape", "a_head", "b_body"}) map->MapModelToAgent(model, "Guard");
        map->MapModelToAgent("a_head", "Zed");
        map->MapActorToAgent("BOB", "Bob");
        mWorld.Preferences()->SetKeyValue<String>(Symbol("Agent Map"), String("cast.amap"));
    }
    static std::string Flags() {
        std::string flags;
        for (bool on : Style::msabUsePersistentBehavior) flags += on ? 'T' : 'F';
        return flags + (Style::msStyleIdlesOnManualControl ? " manual" : "");
    }

    BindingWorld mWorld;
};

TEST_F(LuaActingTest, NamesGoThroughTheAgentMap) {
    MakeAgentMap();
    const struct {
        const char* mpCall;
        const char* mpResult;
    } cases[] = {
        {"ActorToAgent('guard')", "Guard"},
        {"ActorToAgent('NOBODY')", ""},
        {"AgentToActor('GUARD')", "GUARD"},
        {"AgentToActor('Zed')", ""},
        {"AgentToModels('Guard')", "{a_head, b_body, c_cape}"},
        {"AgentToModels('Bob')", "{}"},
        {"ModelToAgents('A_HEAD')", "{Guard, Zed}"},
        {"ModelToAgents('wings')", "{}"},
        {"GetAgents()", "{Bob, Guard, Zed}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mWorld.Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    EXPECT_EQ(mWorld.CountReports(""), 0);
}

TEST_F(LuaActingTest, WithoutAnAgentMapTheNamesAreNeutral) {
    const struct {
        const char* mpCall;
        const char* mpResult;  // "" with no result at all
    } cases[] = {
        {"ActorToAgent('GUARD')", ""},
        {"AgentToActor('Guard')", ""},
        {"AgentToModels('Guard')", ""},
        {"ModelToAgents('a_head')", ""},
        {"GetAgents()", ""},
        {"select('#', GetAgents())", "0"},
        {"select('#', AgentToModels('Guard'))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mWorld.Eval(std::string("return ") + c.mpCall), c.mpResult) << c.mpCall;
    // A map named that does not load answers the same.
    mWorld.Preferences()->SetKeyValue<String>(Symbol("Agent Map"), String("missing.amap"));
    EXPECT_EQ(mWorld.Eval("return select('#', ModelToAgents('a_head')), AgentToActor('Guard')"), "0, ");
}

TEST_F(LuaActingTest, StyleIdleSwitchesFollowTheirSlots) {
    const struct {
        const char* mpCall;
        const char* mpFlags;
    } steps[] = {
        {"StyleIdleSetPersistentBehavior(2.9, true)", "FTFFF"},
        {"StyleIdleSetPersistentBehavior(0, true)", "TTTTT"},
        {"StyleIdleSetPersistentBehavior(5, false)", "TTTTF"},
        {"StyleIdleSetPersistentBehavior(6, false)", "TTTTF"},
        {"StyleIdleSetPersistentBehavior(nil, false)", "FFFFF"},
        {"StyleIdleSetPersistentBehavior(nil, true)", "TTTTT"},
        {"StyleIdleSetPersistentBehavior(-3, false)", "FFFFF"},
        {"StyleIdleUsePersistentBehavior()", "TTTTT"},
        {"StyleIdleSetPersistentBehavior(1)", "FTTTT"},
        {"StyleIdleSetManualControl(true)", "TTTTT manual"},
        {"StyleIdleSetPersistentBehavior(3, false)", "TTFTT manual"},
        {"StyleIdleSetManualControl(false)", "TTFTT"},
    };
    ASSERT_EQ(Flags(), "FFFFF");
    for (const auto& step : steps) {
        EXPECT_EQ(mWorld.Eval(step.mpCall), "") << step.mpCall;
        EXPECT_EQ(Flags(), step.mpFlags) << step.mpCall;
    }
}

class LuaActingGuideTest : public LuaActingTest {
protected:
    void SetUp() override {
        LuaActingTest::SetUp();
        mGuide = BindingWorld::MakeResource<StyleGuide>("guard.style").GetObject();
        ASSERT_NE(mGuide, nullptr);
        ActingPaletteClass* happy = mGuide->AddPaletteClass(true);
        happy->mName = "Happy";
        happy->GetAlternateNames().Push_Back(String("Glad"));
        mCalm = happy->AddActingPaletteGroup("calm");
        mAngry = happy->AddActingPaletteGroup("angry");
        ASSERT_TRUE(happy->SetDefaultActingPaletteGroup(mAngry->miUniqueID));
        BindingWorld::MakeResource<Animation>("wave.anm");
        BindingWorld::MakeResource<Chore>("shrug.chore");
    }
    void NewStyleIdles(bool on) {
        mWorld.Preferences()->SetKeyValue<bool>(Symbol("Use New Style Idles"), on);
    }

    StyleGuide* mGuide = nullptr;
    ActingPaletteGroup* mCalm = nullptr;
    ActingPaletteGroup* mAngry = nullptr;
};

TEST_F(LuaActingGuideTest, PaletteModeSetsTheGroupIdle) {
    const struct {
        const char* mpCall;
        const char* mpResult;
        const char* mpCalm;  // the idles' names afterwards
        const char* mpAngry;
    } cases[] = {
        {"'guard.style', 'happy', '', 'wave.anm'", "true", "", "wave.anm"},
        {"'guard.style', 'Glad', 'calm', 'shrug.chore'", "true", "shrug.chore", "wave.anm"},
        {"'guard.style', 'Sad', '', 'shrug.chore'", "false", "shrug.chore", "wave.anm"},
        {"'guard.style', 'Happy', 'wild', 'shrug.chore'", "false", "shrug.chore", "wave.anm"},
        {"'guard.style', 'Happy', '', 'missing.anm'", "false", "shrug.chore", "wave.anm"},
        {"'nobody.style', 'Happy', '', 'shrug.chore'", "false", "shrug.chore", "wave.anm"},
        {"nil, 'Happy', 'calm', 'wave.anm'", "false", "shrug.chore", "wave.anm"},
    };
    for (const auto& c : cases) {
        const std::string call = std::string("return StyleGuideSetMoodGroupIdle(") + c.mpCall + ")";
        EXPECT_EQ(mWorld.Eval(call), c.mpResult) << call;
        EXPECT_EQ(IdleName(mCalm->mIdle), NameOf(c.mpCalm)) << call;
        EXPECT_EQ(IdleName(mAngry->mIdle), NameOf(c.mpAngry)) << call;
        EXPECT_EQ(mWorld.TakeReports(),
                  (std::string(c.mpResult) == "true" ? std::vector<BindingReport>{}
                                                     : std::vector<BindingReport>{{0, ""}}))
            << call;
    }
}

TEST_F(LuaActingGuideTest, IdleManagerModeStoresTheMoodIdleInTheGuidesIdleSet) {
    NewStyleIdles(true);
    PropertySet* idles = BindingWorld::SetOf(BindingWorld::MakePropertySet("guard-IDLES.prop"));
    PropertySet happy;
    happy.SetKeyValue<float>(Style::kStyleIdleWeightKey, 2.0f);
    idles->SetKeyValue<PropertySet>(Symbol("Happy"), happy);

    EXPECT_EQ(mWorld.Eval("return StyleGuideSetMoodGroupIdle('guard.style', 'Happy', 'calm', 'wave.anm')"),
              "true");
    EXPECT_EQ(mWorld.Eval("return StyleGuideSetMoodGroupIdle('guard', 'Sad', '', 'shrug.chore')"), "true");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    const struct {
        const char* mpClass;
        const char* mpIdle;
    } stored[] = {{"Happy", "wave.anm"}, {"Sad", "shrug.chore"}};
    for (const auto& s : stored) {
        PropertySet* mood = idles->GetKeyValuePtr<PropertySet>(Symbol(s.mpClass));
        ASSERT_NE(mood, nullptr) << s.mpClass;
        AnimOrChore* idle = mood->GetKeyValuePtr<AnimOrChore>(Style::kStyleIdleMoodIdleKey);
        ASSERT_NE(idle, nullptr) << s.mpClass;
        EXPECT_EQ(IdleName(*idle), Symbol(s.mpIdle)) << s.mpClass;
    }
    float weight = 0.0f;
    EXPECT_TRUE(
        idles->GetKeyValuePtr<PropertySet>(Symbol("Happy"))->GetKeyValue(Style::kStyleIdleWeightKey, weight));
    EXPECT_EQ(weight, 2.0f) << "the class's other mood keys stay";
    EXPECT_EQ(IdleName(mCalm->mIdle), Symbol()) << "the palette groups are not touched";

    // No idle set, or an idle that does not load: false with a report, nothing stored.
    EXPECT_EQ(mWorld.Eval("return StyleGuideSetMoodGroupIdle('bob.style', 'Happy', '', 'wave.anm')"),
              "false");
    EXPECT_EQ(mWorld.Eval("return StyleGuideSetMoodGroupIdle('guard.style', 'Calm', '', 'missing.anm')"),
              "false");
    EXPECT_EQ(idles->GetKeyValuePtr<PropertySet>(Symbol("Calm")), nullptr);
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, ""}, {0, ""}}));
}

}  // namespace
