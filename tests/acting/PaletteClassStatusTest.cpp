#include <cstring>

#include "StyleIdleFixture.h"
#include "scene/Scene.h"

namespace style_test {

class PaletteClassStatusTest : public StyleIdleFixture {};

TEST_F(PaletteClassStatusTest, TransitionTimesBetweenGroups) {
    ActingPaletteGroup with02, with07, without;
    with02.mIdleTransitionTimeOverride = 0.2f;
    with07.mIdleTransitionTimeOverride = 0.7f;
    struct Case {
        const ActingPaletteGroup* from;
        const ActingPaletteGroup* to;
        bool preference;  // "Style Idle Transition Time" = 0.9
        float expected;
    };
    const Case cases[] = {
        {&with02, &without, false, 0.2f}, {&without, &with02, false, 0.2f}, {&with02, &with07, false, 0.7f},
        {&without, &without, false, 0.5f}, {&without, &without, true, 0.9f}, {nullptr, nullptr, false, 0.5f},
        {nullptr, nullptr, true, 0.9f},   {nullptr, &with07, false, 0.7f},  {&with02, nullptr, true, 0.2f},
    };
    for (const Case& c : cases) {
        mPrefs->RemoveKey(Acting::kStyleIdleTransitionTimeKey);
        if (c.preference) mPrefs->SetKeyValue<float>(Acting::kStyleIdleTransitionTimeKey, 0.9f);
        EXPECT_FLOAT_EQ(ActingPaletteClass::GetIdleTransitionTime(c.from, c.to), c.expected)
            << (c.from ? c.from->mIdleTransitionTimeOverride : 0) << " -> " << (c.to ? c.to->mIdleTransitionTimeOverride : 0);
    }
}

// The fade-in a status starts with: the in-override only without a previous status, the instant change and
// the floor of 1e-5 s.
TEST_F(PaletteClassStatusTest, FadeInTimesOfNewStatuses) {
    StyleGuide* guide = Guide("guard.style", {"Happy", "Sad"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    ActingPaletteClass* sad = guide->FindPaletteClass(String("Sad"));
    mPrefs->SetKeyValue<float>(Acting::kStyleIdleTransitionInTimeOverrideKey, 0.3f);
    ASSERT_TRUE(Request(1, happy));
    EXPECT_FLOAT_EQ(Active(1, "Bob")->mpController->mFadeDuration, 0.3f);
    ASSERT_TRUE(Request(1, sad));
    EXPECT_FLOAT_EQ(Active(1, "Bob")->mpController->mFadeDuration, 0.5f);  // the groups decide

    mPrefs->RemoveKey(Acting::kStyleIdleTransitionInTimeOverrideKey);
    sad->mInstantChange = true;
    ASSERT_TRUE(Request(2, sad));
    EXPECT_FLOAT_EQ(Active(2, "Bob")->mpController->mFadeDuration, 1e-5f);
    sad->mInstantChange = false;
    happy->GetDefaultActingPaletteGroup()->mIdleTransitionTimeOverride = 0.0f;
    ASSERT_TRUE(Request(3, happy));
    EXPECT_FLOAT_EQ(Active(3, "Bob")->mpController->mFadeDuration, 1e-5f);
    // An instant status lets the replaced one go on the frame it reaches full weight (the first frame only
    // starts its controller).
    Frames(2);
    EXPECT_EQ(Active(2, "Bob")->mState, Status::eStateActive);
}

TEST_F(PaletteClassStatusTest, OneGameTakesAShortFadeBetweenBAndOtherClassesOfOneAgent) {
    StyleGuide* guide = Guide("guard.style", {"bold", "Calm", "brave"});
    ActingPaletteClass* bold = guide->FindPaletteClass(String("bold"));
    ActingPaletteClass* calm = guide->FindPaletteClass(String("Calm"));
    ActingPaletteClass* brave = guide->FindPaletteClass(String("brave"));
    MakeAgent(mRoom, "rUSK");
    struct Case {
        const char* game;
        const char* agent;
        ActingPaletteClass* second;
        float expected;
    };
    const Case cases[] = {
        {"FennickRusk1 Remastered", "rUSK", calm, 0.05f}, {"FennickRusk1", "rUSK", brave, 0.5f},
        {"fennickrusk1", "rUSK", calm, 0.5f},             {"FennickRusk1", "Bob", calm, 0.5f},
    };
    for (const Case& c : cases) {
        static const char* sGame = nullptr;
        sGame = c.game;
        ActingPaletteClass::spGameName = [] { return sGame; };
        ASSERT_TRUE(Request(1, bold, -1, -1, c.agent));
        ASSERT_TRUE(Request(1, c.second, -1, -1, c.agent));
        EXPECT_FLOAT_EQ(Active(1, c.agent)->mpController->mFadeDuration, c.expected) << c.game << " " << c.agent;
        ActingPaletteClass::DeleteAllPaletteClassStatus();
    }
}

// The first request plays at the idle priority; a second group replaces it one above, the first leaves over
// 0.01 s once the second is in and is deleted in the frame it ends, and the second returns to -600.
TEST_F(PaletteClassStatusTest, AReplacingStatusFadesInAboveAndTheReplacedOneLeavesAfterwards) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    ASSERT_TRUE(Request(1, happy));
    Status* first = Active(1, "Bob");
    EXPECT_EQ(first->mPriority, -600);
    EXPECT_EQ(first->mpPreviousStatus, nullptr);
    EXPECT_EQ(first->mState, Status::eStateIn);
    ASSERT_NE(first->mpController, nullptr);
    EXPECT_EQ(first->mpController->mName, Symbol("Happy.anm"));
    EXPECT_NE(first->mpController->mFlags.mFlags & PlaybackController::eLoop, 0);
    Frames(10);
    EXPECT_EQ(first->mState, Status::eStateActive);

    ASSERT_TRUE(Request(1, happy, GroupId(happy, "Relaxed")));
    Status* second = Active(1, "Bob");
    EXPECT_EQ(second->mPriority, -599);
    EXPECT_EQ(second->mpController->mPriority, -599);
    EXPECT_EQ(second->mpPreviousStatus, first);
    int frames = 0;
    while (first->mState != Status::eStateOut && frames < 20) {
        Frames(1);
        ++frames;
    }
    EXPECT_EQ(frames, 9);  // a frame to start, then 0.5 s of fade-in
    EXPECT_FLOAT_EQ(first->mpController->mFadeDuration, 0.01f);
    Frames(1);
    ASSERT_EQ(Statuses(1, "Bob").size(), 1u);
    EXPECT_EQ(ActingPaletteClass::GetFinishedStatusCount(), 0);
    EXPECT_EQ(Active(1, "Bob"), second);
    EXPECT_EQ(second->mPriority, -600);
    EXPECT_EQ(second->mpController->mPriority, -600);
    EXPECT_EQ(second->mpPreviousStatus, nullptr);
}

TEST_F(PaletteClassStatusTest, TheFixFlagKeepsSlotTwoAtTheIdlePriorityAndLowersTheReplacedOne) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    mPrefs->SetKeyValue<bool>(Acting::kFixPopInAdditiveIdleTransition, true);
    for (int slot : {1, 2}) {
        ASSERT_TRUE(Request(slot, happy));
        ASSERT_TRUE(Request(slot, happy, GroupId(happy, "Relaxed")));
    }
    EXPECT_EQ(Active(1, "Bob")->mPriority, -599);
    EXPECT_EQ(Statuses(1, "Bob")[0]->mPriority, -600);
    EXPECT_EQ(Active(2, "Bob")->mPriority, -600);
    EXPECT_EQ(Statuses(2, "Bob")[0]->mPriority, -601);
    EXPECT_EQ(Statuses(2, "Bob")[0]->mpController->mPriority, -601);
}

TEST_F(PaletteClassStatusTest, TheSameClassAndGroupAgainIsRefusedUnlessItFadesOut) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    ASSERT_TRUE(Request(1, happy));
    EXPECT_FALSE(Request(1, happy));  // fading in
    Frames(10);
    EXPECT_FALSE(Request(1, happy, GroupId(happy, "Default")));  // active
    EXPECT_EQ(Statuses(1, "Bob").size(), 1u);
    // Ended with a fade, the same request restarts it and a new status follows it.
    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClass(1, String("Bob"), mhGuide, Ptr<ActingPaletteClass>(),
                                                                false, -1, -1));
    Status* first = Active(1, "Bob");
    EXPECT_EQ(first->mState, Status::eStateOut);
    EXPECT_TRUE(Request(1, happy));
    ASSERT_EQ(Statuses(1, "Bob").size(), 2u);
    EXPECT_EQ(first->mState, Status::eStateIn);
    EXPECT_EQ(Active(1, "Bob")->mpPreviousStatus, first);
}

TEST_F(PaletteClassStatusTest, EndingFadesOverTheOutOverrideOrTheGroupsTime) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    happy->GetDefaultActingPaletteGroup()->mIdleTransitionTimeOverride = 0.25f;
    Handle<StyleGuide> none;
    struct Case {
        bool set;
        float preference;
        float expected;
    };
    for (const Case& c : {Case{true, 0.5f, 0.5f}, Case{true, -1.0000005f, 0.25f}, Case{false, 0.0f, 0.25f}}) {
        mPrefs->RemoveKey(Acting::kStyleIdleTransitionOutTimeOverrideKey);
        if (c.set) mPrefs->SetKeyValue<float>(Acting::kStyleIdleTransitionOutTimeOverrideKey, c.preference);
        ASSERT_TRUE(Request(4, happy));
        Frames(2);  // some weight to fade out
        ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClass(4, String("Bob"), none, Ptr<ActingPaletteClass>(),
                                                                    false, -1, -1));
        Status* status = Active(4, "Bob");
        EXPECT_EQ(status->mState, Status::eStateOut);
        EXPECT_FLOAT_EQ(status->mpController->mFadeDuration, c.expected) << c.preference;
        ActingPaletteClass::DeleteAllPaletteClassStatus();
    }
    // A fade of 0 ends the status in the call; so does any ending of a status that fades out already.
    ASSERT_TRUE(Request(4, happy));
    Frames(2);
    Status* status = Active(4, "Bob");
    Ptr<PlaybackController> controller = status->mpController;
    status->TransitionOut(0.0f);
    EXPECT_EQ(status->mState, Status::eStateFinished);
    EXPECT_EQ(status->mpController, nullptr);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);
}

TEST_F(PaletteClassStatusTest, AReplacingIdleContinuesAtTheFractionTheOldOneReached) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    happy->GetDefaultActingPaletteGroup()->mIdle = Idle("long.anm", 2.0f);
    ASSERT_TRUE(Request(1, happy));
    Active(1, "Bob")->mpController->SetTime(0.8f);  // 40 %
    Frames(0);
    ASSERT_TRUE(Request(1, happy, GroupId(happy, "Relaxed")));
    EXPECT_NEAR(Active(1, "Bob")->mpController->mTime, 0.4f, 1e-4f);  // 40 % of 1 s
}

TEST_F(PaletteClassStatusTest, ManualStatusesRefuseAnotherManualIdleAndEndOnAnEmptyOne) {
    AnimOrChore wave = Idle("wave.anm"), nod = Idle("nod.anm");
    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClassManual(1, String("Bob"), wave, false, -1));
    Status* first = Active(1, "Bob");
    EXPECT_EQ(first->mKind, Status::eKindManual);
    EXPECT_EQ(first->mPaletteGroupID, -1);
    EXPECT_FALSE(ActingPaletteClass::AgentTransitionPaletteClassManual(1, String("Bob"), nod, false, -1));
    EXPECT_EQ(Statuses(1, "Bob").size(), 1u);
    // The same animation again cross-fades from the old status.
    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClassManual(1, String("Bob"), wave, false, -1));
    EXPECT_EQ(Active(1, "Bob")->mpPreviousStatus, first);
    Frames(2);
    ASSERT_TRUE(ActingPaletteClass::AgentTransitionPaletteClassManual(1, String("Bob"), AnimOrChore(), false, -1));
    EXPECT_EQ(Active(1, "Bob")->mState, Status::eStateOut);
}

TEST_F(PaletteClassStatusTest, RequestsOutsideTheSlotsOrForAMissingGroupChangeNothing) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    EXPECT_FALSE(Request(5, happy));
    EXPECT_FALSE(Request(0, happy));
    EXPECT_FALSE(ActingPaletteClass::AgentTransitionPaletteClassManual(5, String("Bob"), Idle("wave.anm"), false, -1));
    EXPECT_FALSE(Request(1, happy, 12345));
    EXPECT_EQ(ActingPaletteClass::msPaletteClassStatusMap.count(String("Bob")), 0u);
    Status* out = reinterpret_cast<Status*>(0x1);
    EXPECT_FALSE(ActingPaletteClass::GetAgentActivePaletteClassStatus(5, String("Bob"), &out));
    EXPECT_EQ(out, nullptr);
}

TEST_F(PaletteClassStatusTest, EndingADialogEndsItsStatusesAndTheAgentsStyle) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ActingPaletteClass* happy = guide->FindPaletteClass(String("Happy"));
    PropertySet* props = mBob->GetAgentProps();
    props->SetKeyValue<bool>(styleIdlesOnKey, true);
    props->SetKeyValue<String>(styleIdleKey3, String("Happy"));
    props->SetKeyValue<String>(styleGuideKey5, String("guard"));
    ASSERT_TRUE(Request(1, happy, -1, 7));
    ASSERT_TRUE(Request(2, happy, -1, 8));
    ASSERT_TRUE(Request(3, happy, -1, 7, "Ann"));  // no such agent: its statuses end all the same
    ActingPaletteClass::TerminateActivePaletteClasses(7);
    EXPECT_TRUE(Statuses(1, "Bob").empty());
    EXPECT_TRUE(Statuses(3, "Ann").empty());
    ASSERT_EQ(Statuses(2, "Bob").size(), 1u);
    bool on = true;
    props->GetKeyValue<bool>(styleIdlesOnKey, on);
    EXPECT_FALSE(on);
    for (const Symbol* key : {&styleIdleKey1, &styleIdleKey3, &styleGuideKey5}) {
        String value("x");
        EXPECT_TRUE(props->GetKeyValue<String>(*key, value));
        EXPECT_TRUE(value.empty());
    }
}

TEST_F(PaletteClassStatusTest, DestroyedClassesAndSceneShutdownDeleteTheirStatuses) {
    auto* spare = new ActingPaletteClass();
    spare->GetDefaultActingPaletteGroup()->mIdle = Idle("spare.anm");
    ASSERT_TRUE(Request(1, spare));
    Ptr<PlaybackController> controller = Active(1, "Bob")->mpController;
    delete spare;
    EXPECT_TRUE(Statuses(1, "Bob").empty());
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);

    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ASSERT_TRUE(Request(2, guide->FindPaletteClass(String("Happy"))));
    controller = Active(2, "Bob")->mpController;
    Scene::ShutdownAll();
    EXPECT_TRUE(Statuses(2, "Bob").empty());
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);
}

// The engine's shutdown leaves a restart with empty slot maps and the style switches off.
TEST_F(PaletteClassStatusTest, TheEngineShutdownEmptiesTheMapsAndResetsTheSwitches) {
    StyleGuide* guide = Guide("guard.style", {"Happy"});
    ASSERT_TRUE(Request(3, guide->FindPaletteClass(String("Happy"))));
    Style::SetUseManualOnOffControl(true);
    Acting::Shutdown();
    EXPECT_TRUE(ActingPaletteClass::msPaletteClassStatusMap3.empty());
    EXPECT_FALSE(Style::msStyleIdlesOnManualControl);
    EXPECT_FALSE(Style::msabUsePersistentBehavior[0]);
}

}  // namespace style_test
