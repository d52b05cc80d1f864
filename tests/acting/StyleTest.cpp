#include <string>
#include <vector>

#include "StyleGuideFixture.h"
#include "StyleIdleFixture.h"
#include "acting/AgentMap.h"
#include "animation/ControllerCallback.h"
#include "scene/AgentModules.h"
#include "walking/WalkAnimator.h"

namespace style_test {

// Bob with the style module (his set inherits "module_style.prop"), the guide "guard.style" (classes Happy
// and Sad) and, through the agent map "bob.amap", the face set "bob-face.prop" with the moods calm and happy
// ("calm.anm", "happy.anm", 2 s long).
class StyleTest : public StyleIdleFixture {
protected:
    void SetUp() override {
        StyleIdleFixture::SetUp();
        Guide("guard.style", {"Happy", "Sad"});
        auto* map = new AgentMap();
        map->MapStyleIdleToAgent(String("bob-face.prop"), String("Bob"));
        Cache("bob.amap", map);
        mPrefs->SetKeyValue<String>(Symbol(AgentMap::mszPropertyKey), String("bob.amap"));
        mhFace = ModuleSet(String("bob-face.prop"));
        for (const char* mood : {"calm", "happy"}) {
            PropertySet moodSet;
            moodSet.SetKeyValue<AnimOrChore>(Style::kStyleIdleMoodIdleKey, Idle((std::string(mood) + ".anm").c_str(), 2.0f));
            moodSet.SetKeyValue<AnimOrChore>(Style::kStyleIdleTalkingIdleKey, Idle((std::string(mood) + "-talk.anm").c_str()));
            mhFace->SetKeyValue<PropertySet>(Symbol(mood), moodSet);
        }
        mhModule = ModuleSet(kStylePropName);
        mBob->GetAgentProps()->AddParent(mhModule);
        mhModule->SetKeyValue<bool>(styleIdlesOnKey, false);
    }
    void TearDown() override {
        if (mBob->GetNode() != nullptr) delete RemoveModule(mBob);
        AgentMap::Shutdown();
        StyleIdleFixture::TearDown();
    }
    template <class T>
    static Handle<T> Cache(const char* name, T* object) {
        const MetaClassDescription* type = MetaClassDescription_Typed<T>::GetMetaClassDescription();
        return Handle<T>(HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol(name)), object, type));
    }
    Style* SetUpStyle(Agent* agent) {
        Ptr<Agent> held(agent);
        Style::OnSetupAgent(held, mhModule);
        return ModuleOf(agent);
    }
    static Style* ModuleOf(Agent* agent) { return agent->GetNode()->GetObjData<Style>(Symbol(), false); }
    static Style* RemoveModule(Agent* agent) {
        return static_cast<Style*>(agent->GetNode()->RemoveObjDataBlind(
            Symbol(), MetaClassDescription_Typed<Style>::GetMetaClassDescription()));
    }
    PropertySet* Props() { return mBob->GetAgentProps(); }
    template <class T>
    void Set(const Symbol& key, const T& value) {
        Props()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }
    bool IdlesOn() {
        bool on = false;
        Props()->GetKeyValue<bool>(styleIdlesOnKey, on);
        return on;
    }
    String Value(const Symbol& key) {
        String value("<none>");
        Props()->GetKeyValue<String>(key, value);
        return value;
    }
    void UseIdleManager() { mPrefs->SetKeyValue<bool>(kUseNewStyleIdle, true); }
    PlaybackController* Face(Style* style) { return style->mIdleManager.GetExecutingIdle(styleIdlePropsKey1); }
    template <class Method>
    bool Listens(Style* style, const Symbol& key, Method method) {
        MethodOptimizedImpl<Style, void(const String&)> probe(style, method);
        return Props()->HasCallback(key, &probe);
    }

    Handle<PropertySet> mhFace, mhModule;
};

// --- The module ---

TEST_F(StyleTest, TheModuleFileHoldsTwentyTwoKeysAndTheHooksReachTheModule) {
    static int sKeys = 0;
    static bool sOn = true;
    static std::string sName;
    AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
    AgentModules::spGenerateProps = [](const Ptr<ResourceConcreteLocation>&, const String& name, const PropertySet& d) {
        sName = name.c_str();
        sKeys = d.GetNumKeys(false);
        const_cast<PropertySet&>(d).GetKeyValue<bool>(styleIdlesOnKey, sOn);
    };
    ASSERT_NE(AgentModules::spStylePropsWriter, nullptr);
    AgentModules::spStylePropsWriter(Ptr<ResourceConcreteLocation>());
    AgentModules::spGenerateProps = saved;
    EXPECT_EQ(sName, "module_style.prop");
    EXPECT_EQ(sKeys, 22);
    EXPECT_FALSE(sOn);

    // A child of the module set gets the module through the set-up row; another agent does not.
    Agent* cid = MakeAgent(mRoom, "Cid");
    ASSERT_NE(AgentModules::spStyleSetup, nullptr);
    for (Agent* agent : {mBob, cid}) {
        Ptr<Agent> held(agent);
        AgentModules::spStyleSetup(held, mhModule);
    }
    Style* style = ModuleOf(mBob);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->mpAgent.get(), mBob);
    EXPECT_EQ(ModuleOf(cid), nullptr);
    ASSERT_NE(AnimationManager::sTargets.mpStyle, nullptr);
    EXPECT_EQ(AnimationManager::sTargets.mpStyle(mBob), style);
}

TEST_F(StyleTest, PersistentAndManualSwitches) {
    struct Case {
        bool manual;
        int index;
        std::vector<bool> persistent;
    };
    const Case cases[] = {
        {false, -1, {true, true, true, true, true}}, {false, 2, {false, false, true, false, false}},
        {false, 5, {false, false, false, false, false}}, {true, 99, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        Style::ResetSwitches();
        if (c.manual)
            Style::SetUseManualOnOffControl(true);
        else
            Style::SetUsePersistentBehavior(true, c.index);
        EXPECT_EQ(std::vector<bool>(Style::msabUsePersistentBehavior, Style::msabUsePersistentBehavior + 5), c.persistent)
            << c.index;
    }
    // Manual control off again keeps the slots persistent; while it is on, the module's switch is left alone.
    Style::SetUseManualOnOffControl(true);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    Style::SetAgentStyleIdlesOn(*Props(), false);
    EXPECT_TRUE(IdlesOn());
    Style::SetUseManualOnOffControl(false);
    EXPECT_TRUE(Style::msabUsePersistentBehavior[4]);
    Style::SetAgentStyleIdlesOn(*Props(), false);
    EXPECT_FALSE(IdlesOn());
}

TEST_F(StyleTest, WithoutPersistentSlotsOnlyTheSwitchIsHeard) {
    Style* style = SetUpStyle(mBob);
    ASSERT_NE(style, nullptr);
    MethodOptimizedImpl<Style, void(bool)> on(style, &Style::StyleIdlesOnChanged);
    EXPECT_TRUE(Props()->HasCallback(styleIdlesOnKey, &on));
    EXPECT_FALSE(Listens(style, styleIdleKey1, &Style::StyleIdleChanged1));
    EXPECT_FALSE(Listens(style, styleGuideKey3, &Style::StyleGuideChanged3));
    Set(styleIdlesOnKey, true);
    Set(styleGuideKey1, String("guard"));
    Set(styleIdleKey1, String("Happy"));
    EXPECT_EQ(Active(1, "Bob"), nullptr);
}

// A new guide name on a persistent slot re-applies every persistent slot, as a user idle change does; the
// same name again does nothing. (Acting palette mode: a re-applied slot whose status fades out restarts it
// and adds a status.)
TEST_F(StyleTest, GuideAndUserIdleChangesReapplyThePersistentSlots) {
    Style::SetUsePersistentBehavior(true, -1);
    Style* style = SetUpStyle(mBob);
    EXPECT_TRUE(Listens(style, styleIdleKey4, &Style::StyleIdleChanged4));
    EXPECT_TRUE(Listens(style, styleUser3Key, &Style::UserIdleOnChanged));
    Set(styleIdlesOnKey, true);
    Set(styleGuideKey1, String("guard"));
    Set(styleIdleKey1, String("Happy"));
    ASSERT_EQ(Statuses(1, "Bob").size(), 1u);
    auto fadeOut = [] {
        Handle<StyleGuide> none;
        ActingPaletteClass::AgentTransitionPaletteClass(1, String("Bob"), none, Ptr<ActingPaletteClass>(), false, -1, -1);
    };
    fadeOut();
    Set(styleGuideKey1, String("guard"));
    EXPECT_EQ(Statuses(1, "Bob").size(), 1u);
    Set(styleUser3Key, String("anything"));
    EXPECT_EQ(Statuses(1, "Bob").size(), 2u);
    Guide("other.style", {"Happy"});
    Set(styleGuideKey1, String("other"));
    ASSERT_EQ(Statuses(1, "Bob").size(), 3u);
    EXPECT_EQ(Active(1, "Bob")->mhStyleGuide.GetObjectName(), Symbol("other.style"));
}

TEST_F(StyleTest, StyleIdlePropsNames) {
    for (const auto& [guide, expected] : {std::pair{"a/b/Guard.style", "Guard-IDLES.prop"}, {"Guard", "Guard-IDLES.prop"}}) {
        String out;
        Style::ConvertStyleGuideNameToStyleIdlePropsName(String(guide), out);
        EXPECT_EQ(std::string(out.c_str()), expected) << guide;
    }
}

TEST_F(StyleTest, DestructionRemovesOnlyTheStyleIdlePropsKeys) {
    SetUpStyle(mBob);
    for (const Symbol* key : {&styleIdlePropsKey1, &styleIdlePropsKey5}) Props()->SetKeyValue<PropertySet>(*key, PropertySet());
    Props()->SetKeyValue<String>(styleIdleKey2, String("kept"));
    delete RemoveModule(mBob);
    EXPECT_FALSE(Props()->ExistKey(styleIdlePropsKey1, false));
    EXPECT_FALSE(Props()->ExistKey(styleIdlePropsKey5, false));
    EXPECT_EQ(Value(styleIdleKey2), String("kept"));
}

// --- Idle manager mode ---

TEST_F(StyleTest, MoodsPlayCrossFadeFromThePhaseAndReturnToTheIdlePriority) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(1, String("guard"), String("calm"), false);
    PlaybackController* calm = Face(style);
    ASSERT_NE(calm, nullptr);
    EXPECT_EQ(calm->mName, Symbol("calm.anm"));
    EXPECT_EQ(calm->mPriority, -600);
    EXPECT_FLOAT_EQ(calm->mFadeDuration, 0.5f);
    EXPECT_EQ(calm->mFadeStyle, PlaybackController::eFadeLinear);
    Frames(12);
    // The same mood again only rewrites the agent's two keys.
    Props()->SetKeyValue<AnimOrChore>(WalkAnimator::kTalkAnimKeyName, AnimOrChore());
    style->ProcessIdleVal(1, String("guard"), String("calm"), false);
    EXPECT_EQ(Face(style), calm);
    AnimOrChore talking;
    Props()->GetKeyValue<AnimOrChore>(WalkAnimator::kTalkAnimKeyName, talking);
    EXPECT_EQ(talking.GetName(), Symbol("calm-talk.anm"));

    style->ProcessIdleVal(1, String("guard"), String("happy"), false);
    PlaybackController* happy = Face(style);
    ASSERT_NE(happy, calm);
    EXPECT_EQ(happy->mPriority, -599);
    EXPECT_NEAR(happy->mTime / happy->mLength, calm->mCachedTime / calm->mLength, 1e-4f);
    Frames(9);  // a frame to start, 0.5 s to fade in: calm is cut over 0.01 s
    EXPECT_FLOAT_EQ(calm->mFadeDuration, 0.01f);
    Frames(2);
    EXPECT_EQ(style->mIdleManager.CountControllers(styleIdlePropsKey1), 1);
    EXPECT_EQ(happy->mPriority, -600);
}

TEST_F(StyleTest, MoodFadeTimesAndCurves) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    struct Case {
        bool overrideSet;
        float override;
        bool preference;
        int kind;
        float fade;
        int style;
    };
    const Case cases[] = {
        {true, 2.0f, false, 1, 2.0f, PlaybackController::eFadeLinear},
        {true, -1.0f, true, 2, 0.7f, PlaybackController::eFadeEased},
        {true, -1.0f, false, 3, 0.0f, PlaybackController::eFadeEased},  // no fade: full weight at once
        {false, 0.0f, true, 1, 0.5f, PlaybackController::eFadeLinear},
    };
    for (const Case& c : cases) {
        PropertySet* calm = mhFace->GetKeyValuePtr<PropertySet>(Symbol("calm"));
        calm->RemoveKey(Style::kStyleIdleTransitionTimeOverrideKey);
        if (c.overrideSet) calm->SetKeyValue<float>(Style::kStyleIdleTransitionTimeOverrideKey, c.override);
        calm->SetKeyValue<int32_t>(Style::kStyleIdleTransitionKindKey, c.kind);
        mPrefs->RemoveKey(Acting::kStyleIdleTransitionTimeKey);
        if (c.preference) mPrefs->SetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, 0.7f);
        style->ProcessIdleVal(1, String("guard"), String("calm"), false);
        PlaybackController* idle = Face(style);
        ASSERT_NE(idle, nullptr);
        if (c.fade > 0.0f) {
            EXPECT_FLOAT_EQ(idle->mFadeDuration, c.fade) << c.override;
            EXPECT_EQ(idle->mFadeStyle, c.style) << c.kind;
        } else {
            EXPECT_FLOAT_EQ(idle->mCachedContribution, 1.0f);
        }
        style->ProcessIdleVal(1, String("guard"), String(" "), false);
    }
}

TEST_F(StyleTest, AStopValueEndsEverythingAtOnceEvenWithIdlesOff) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(1, String("guard"), String("calm"), false);
    Ptr<PlaybackController> calm(Face(style));
    style->ProcessIdleVal(1, String("guard"), String("happy"), false);
    Ptr<PlaybackController> happy(Face(style));
    for (const char* stop : {" ", ""}) {
        Props()->SetKeyValue<bool>(styleIdlesOnKey, false);
        style->ProcessIdleVal(1, String("guard"), String(stop), false);
        EXPECT_EQ(style->mIdleManager.CountControllers(styleIdlePropsKey1), 0) << '"' << stop << '"';
    }
    EXPECT_NE(calm->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_NE(happy->mFlags.mFlags & PlaybackController::eCompleted, 0);
    // Without a guide name the slot neither plays nor stops.
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(1, String(), String("calm"), false);
    EXPECT_EQ(Face(style), nullptr);
}

TEST_F(StyleTest, FilesOfSlotsThreeToFiveShareOneEntryAndUserIdlesAreIndirections) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    Idle("wave.anm");
    Idle("nod.anm");
    style->ProcessIdleVal(3, String("guard"), String("wave.anm"), false);
    style->ProcessIdleVal(4, String("guard"), String("nod.anm"), false);
    EXPECT_EQ(style->mIdleManager.GetExecutingIdleName(Symbol()), Symbol("nod.anm"));
    EXPECT_EQ(style->mIdleManager.CountControllers(Symbol()), 2);
    // A mood name in slot 3 plays nothing: only slots 1 and 2 have style idle sets.
    style->ProcessIdleVal(5, String("guard"), String("calm"), false);
    EXPECT_EQ(style->mIdleManager.GetExecutingIdleName(Symbol()), Symbol("nod.anm"));

    Props()->SetKeyValue<String>(styleUser1Key, String("calm"));
    style->ProcessIdleVal(1, String("guard"), String("User Idle 1"), false);
    ASSERT_NE(Face(style), nullptr);
    EXPECT_EQ(Face(style)->mName, Symbol("calm.anm"));
    Props()->SetKeyValue<String>(styleUser1Key, String());
    style->ProcessIdleVal(1, String("guard"), String("User Idle 1"), false);
    EXPECT_EQ(Face(style), nullptr);
}

// Quick mood changes never stack idles, and cut idles are let go of.
TEST_F(StyleTest, AHundredMoodChangesLeaveAtMostTwoIdlesPerSlot) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    int most = 0;
    for (int i = 0; i < 100; ++i) {
        style->ProcessIdleVal(1, String("guard"), String(i % 2 == 0 ? "calm" : "happy"), false);
        Frames(1);
        most = std::max(most, style->mIdleManager.CountControllers(styleIdlePropsKey1));
    }
    EXPECT_LE(most, 3);
    Frames(2);
    EXPECT_LE(style->mIdleManager.CountControllers(styleIdlePropsKey1), 2);
    PlaybackController::GarbageCollect();
    EXPECT_LT(PlaybackController::msPlaybackControllerList.mCount, 12);
}

namespace {
struct StopFromCallback {
    Style* mpStyle = nullptr;
    int mCalls = 0;
    void Completed(PlaybackController*) {
        ++mCalls;
        mpStyle->ProcessIdleVal(1, String("guard"), String(" "), false);
    }
};
}  // namespace

TEST_F(StyleTest, AStopFromACompletedCallbackIsSafe) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(1, String("guard"), String("calm"), false);
    StopFromCallback stopper{style};
    ControllerCallback<StopFromCallback>::AddCompleted(Face(style), &stopper, &StopFromCallback::Completed);
    style->ProcessIdleVal(1, String("guard"), String("happy"), false);
    Frames(12);  // happy fades in, calm is cut, completes, and its callback stops the slot
    EXPECT_EQ(stopper.mCalls, 1);
    EXPECT_EQ(style->mIdleManager.CountControllers(styleIdlePropsKey1), 0);
}

// --- Acting palette mode ---

TEST_F(StyleTest, PaletteValuesNameAClassAndAGroupOfTheSlotsGuide) {
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    ActingPaletteClass* happy = mhGuide->FindPaletteClass(String("Happy"));
    struct Case {
        const char* value;
        const char* group;
    };
    for (const Case& c : {Case{"Happy (Relaxed)", "Relaxed"}, Case{"Happy", "Default"}, Case{" Happy (Nope) ", "Default"}}) {
        style->ProcessIdleVal(2, String("guard"), String(c.value), false);
        Status* status = Active(2, "Bob");
        ASSERT_NE(status, nullptr) << c.value;
        EXPECT_EQ(status->mpPaletteClass, happy) << c.value;
        EXPECT_EQ(status->mPaletteGroupID, GroupId(happy, c.group)) << c.value;
        ActingPaletteClass::DeleteAllPaletteClassStatus();
    }
    // "a)b(c" names a class without group (none here): the slot is asked to play nothing.
    style->ProcessIdleVal(2, String("guard"), String("a)b(c"), false);
    EXPECT_EQ(Active(2, "Bob"), nullptr);
}

TEST_F(StyleTest, PaletteValuesNeedTheSwitchAGuideAndBareNames) {
    Style* style = SetUpStyle(mBob);
    StyleGuideConsoleCapture console;
    style->ProcessIdleVal(1, String("guard"), String("Happy"), false);  // idles off
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(1, String("missing"), String("Happy"), false);
    style->ProcessIdleVal(1, String("../guard"), String("Happy"), false);
    style->ProcessIdleVal(1, String("../guard"), String("Sad"), false);
    style->ProcessIdleVal(1, String("guard"), String("file:/x.anm"), false);
    EXPECT_EQ(Active(1, "Bob"), nullptr);
    int refused = 0;
    for (const std::string& line : console.mLines) refused += line.find("not a bare resource name") != std::string::npos;
    EXPECT_EQ(refused, 2) << ::testing::PrintToString(console.mLines);  // one per refused name
    // A file plays through a manual status, made in the current dialog instance.
    Idle("wave.anm");
    style->ProcessIdleVal(1, String("guard"), String("wave.anm"), false);
    ASSERT_NE(Active(1, "Bob"), nullptr);
    EXPECT_EQ(Active(1, "Bob")->mKind, Status::eKindManual);
    EXPECT_EQ(Active(1, "Bob")->mDialogInstanceID, -1);
    Style::spGetCurrentSingleDialogInstanceID = [] { return 4; };
    style->ProcessIdleVal(3, String("guard"), String("wave.anm"), false);
    Style::spGetCurrentSingleDialogInstanceID = nullptr;
    EXPECT_EQ(Active(3, "Bob")->mDialogInstanceID, 4);
    // Slot 5 has no statuses: its requests change nothing.
    style->ProcessIdleVal(5, String("guard"), String("Happy"), false);
}

// --- Driven slots and the base idle ---

TEST_F(StyleTest, AnAnimationDrivingASlotKeyBindsTheSlotUntilItIsRemoved) {
    UseIdleManager();
    Style* style = SetUpStyle(mBob);
    auto* drive = new chore_test::TimeFloat(styleIdleKey2, AnimationValueInterfaceBase::eStyleValue);
    Animation* clip = CachedClip("drive.anm", {drive}, 1.0f);
    AnimationManager* manager = mBob->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
    manager->mpAgent = Ptr<Agent>(mBob);
    Ptr<PlaybackController> first = NewController(), second = NewController();
    manager->ApplyAnimation(first, Ptr<Animation>(clip), -1);
    EXPECT_EQ(style->mSlotIdleControllers[1], first);
    EXPECT_TRUE(IdlesOn());
    EXPECT_TRUE(Listens(style, styleIdleKey2, &Style::StyleIdleChanged2));
    manager->ApplyAnimation(second, Ptr<Animation>(clip), -1);
    EXPECT_EQ(style->mSlotIdleControllers[1], first);

    first->DoPlaybackEndAndComplete();
    EXPECT_EQ(style->mSlotIdleControllers[1], nullptr);
    EXPECT_FALSE(Listens(style, styleIdleKey2, &Style::StyleIdleChanged2));
    EXPECT_EQ(Value(styleIdleKey2), String(" "));
    EXPECT_FALSE(IdlesOn());
}

TEST_F(StyleTest, TheBaseIdleFadesInAndOutWithItsOwnTimes) {
    Style* style = SetUpStyle(mBob);
    Props()->SetKeyValue<AnimOrChore>(styleBaseIdleKey, Idle("base.anm"));
    struct Case {
        bool preference;
        float in, out;
    };
    for (const Case& c : {Case{false, 0.5f, 1.5f}, Case{true, 0.8f, 0.8f}}) {
        mPrefs->RemoveKey(Acting::kStyleBaseIdleTransitionTimeKey);
        if (c.preference) mPrefs->SetKeyValue<float>(Acting::kStyleBaseIdleTransitionTimeKey, 0.8f);
        Set(styleIdlesOnKey, true);
        Ptr<PlaybackController> base = style->mpBaseIdleController;
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->mPriority, Style::msBaseIdlePriority);
        EXPECT_FLOAT_EQ(base->mFadeDuration, c.in);
        Frames(3);
        Set(styleIdlesOnKey, false);
        EXPECT_EQ(style->mpBaseIdleController, nullptr);
        EXPECT_FLOAT_EQ(base->mFadeDuration, c.out);
        EXPECT_NE(base->mFlags.mFlags & PlaybackController::eFadingOut, 0);
    }
}

TEST_F(StyleTest, AChoreBaseIdleOfTheDefaultAgentPlaysOnTheModulesAgent) {
    Style* style = SetUpStyle(mBob);
    Chore* chore = CachedChore("base.chore");
    CachedClip("base-pose.anm", {new chore_test::TimeFloat(Symbol("Face"))});
    const int index = chore->AddResource(Symbol("base-pose.anm"), chore_test::ClipType(), 0);
    chore->GetAgent(chore->AddAgent(String("default")))->AddChoreResource(index);
    AnimOrChore base;
    base.SetChore(chore->GetHandle());
    Props()->SetKeyValue<AnimOrChore>(styleBaseIdleKey, base);
    Set(styleIdlesOnKey, true);
    Ptr<PlaybackController> controller = style->mpBaseIdleController;
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->mPriority, Style::msBaseIdlePriority);
    ChoreInst* inst = controller->GetObjData<ChoreInst>(Symbol(), false);
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->GetChoreAgentInst(Ptr<Agent>(mBob)));
    mControllers.push_back(controller);
    // A file outside the registered locations is refused: nothing plays.
    UseIdleManager();
    Props()->SetKeyValue<bool>(styleIdlesOnKey, true);
    style->ProcessIdleVal(3, String("guard"), String("file:/x.chore"), false);
    EXPECT_EQ(style->mIdleManager.GetExecutingIdle(Symbol()), nullptr);
}

}  // namespace style_test
