#include <gtest/gtest.h>

#include "../../chore/ChoreSupport.h"
#include "gamelogic/IdleSettings.h"
#include "gamelogic/choreplay/IdleManager.h"
#include "reflection/properties/EngineProperties.h"

namespace {

using chore_test::ChoreFixture;

// Slot defaults come from the preferences the test installs here.
PropertySet* gIdleTestPrefs = nullptr;
PropertySet* IdleTestPreferences() { return gIdleTestPrefs; }

class IdleManagerTest : public ChoreFixture {
protected:
    void SetUp() override {
        ChoreFixture::SetUp();
        mSavedPrefs = EngineProperties::GetPreferences();
        gIdleTestPrefs = nullptr;
        EngineProperties::InstallPreferencesGetter(&IdleTestPreferences);
        CachedChore("wave.chore");
        CachedChore("nod.chore");
        mWave = ChoreHandle("wave.chore");
        mNod = ChoreHandle("nod.chore");
    }
    void TearDown() override {
        mManager.Clear();
        gIdleTestPrefs = mSavedPrefs;
        ChoreFixture::TearDown();
    }
    IdleInstance* Slot1() { return mManager.GetIdleGroup(Symbol("talk"), true)->GetIdleInstance(IdleConstants::eSlotIdle1, true); }
    static Handle<Chore> ChoreHandle(const char* name) {
        Handle<Chore> handle;
        handle = ResourceAddress(Symbol(name));
        return handle;
    }
    static void CompleteFade(PlaybackController* controller) {
        controller->mFadeCompleteCallbacks.Call(controller, nullptr);
    }

    PropertySet* mSavedPrefs = nullptr;
    IdleManager mManager;
    Handle<Chore> mWave, mNod;
};

TEST_F(IdleManagerTest, PrioritiesStepUpWhileFadingAndSettleAtTheBase) {
    IdleInstance* idle = Slot1();
    EXPECT_EQ(idle->mNextChorePriority, 100);
    idle->Play(mWave, IdleConstants::eTransitionImmediate, 0.5f);
    ASSERT_TRUE(idle->mpCurrentController);
    PlaybackController* first = idle->mpCurrentController.get();
    EXPECT_EQ(first->mPriority, 100);
    EXPECT_NE(first->mFlags.mFlags & PlaybackController::eLoop, 0);
    EXPECT_EQ(idle->mNextChorePriority, 101);

    idle->Play(mNod, IdleConstants::eTransitionEase, 0.5f);
    ASSERT_EQ(idle->mFadingInControllers.size(), 1u);
    Ptr<PlaybackController> second = idle->mFadingInControllers[0];
    EXPECT_EQ(second->mPriority, 101);
    EXPECT_EQ(idle->mpCurrentController.get(), first);
    // The fade completes (the callback takes itself off the list it runs from): the new idle settles at the base
    // and the old one ends.
    CompleteFade(second.get());
    EXPECT_EQ(idle->mpCurrentController, second);
    EXPECT_EQ(second->mPriority, 100);
    EXPECT_EQ(idle->mNextChorePriority, 101);
    EXPECT_TRUE(idle->mFadingInControllers.empty());
    EXPECT_NE(first->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_EQ(second->mFadeCompleteCallbacks.GetNumCallbacks(), 0);
}

TEST_F(IdleManagerTest, TimesAndStylesResolveFromCallInstanceSlotAndBuiltIns) {
    {
        // Time 0 switches at once whatever the style.
        IdleInstance* idle = Slot1();
        idle->Play(mWave, IdleConstants::eTransitionLinear, 0.0f);
        EXPECT_TRUE(idle->mpCurrentController);
        EXPECT_TRUE(idle->mFadingInControllers.empty());
        mManager.Clear();
    }
    {
        // -1.0 without slot defaults: 0.25 s, eased.
        IdleInstance* idle = Slot1();
        idle->Play(mWave, IdleConstants::eTransitionUnspecified, -1.0f);
        ASSERT_EQ(idle->mFadingInControllers.size(), 1u);
        EXPECT_FLOAT_EQ(idle->mFadingInControllers[0]->mFadeDuration, 0.25f);
        EXPECT_EQ(idle->mFadingInControllers[0]->mFadeStyle, PlaybackController::eFadeEased);
        mManager.Clear();
    }
    // Slot defaults in the preferences: in phase 0.5 s linear, base priority 7; the instance's own middle
    // time wins over the slot's.
    PropertySet prefs;
    IdleSlotDefaults slot;
    slot.SetToUninit();
    slot.mTransitionInDefault.mTransitionTime = 0.5f;
    slot.mTransitionInDefault.mTransitionStyle = IdleConstants::eTransitionLinear;
    slot.mTransitionDefault.mTransitionTime = 2.0f;
    slot.mBasePriority = 7;
    prefs.SetKeyValue<IdleSlotDefaults>(Symbol("Idle Defaults: Idle Slot 1"), slot);
    gIdleTestPrefs = &prefs;
    IdleInstance* idle = Slot1();
    EXPECT_EQ(idle->mNextChorePriority, 7);
    idle->mTransitionDefault.mTransitionTime = 1.5f;
    idle->Play(mWave, IdleConstants::eTransitionUnspecified, -1.0f);
    ASSERT_EQ(idle->mFadingInControllers.size(), 1u);
    EXPECT_FLOAT_EQ(idle->mFadingInControllers[0]->mFadeDuration, 0.5f);
    EXPECT_EQ(idle->mFadingInControllers[0]->mFadeStyle, PlaybackController::eFadeLinear);
    EXPECT_EQ(idle->GetDefaultTransitionTime(), 1.5f);
    EXPECT_EQ(idle->GetDefaultTransitionOutStyle(), IdleConstants::eTransitionEase);  // unspecified everywhere
    // Another slot has no key: built-in values.
    IdleInstance* other = mManager.GetIdleGroup(Symbol("talk"), true)->GetIdleInstance(IdleConstants::eSlotBackground, true);
    EXPECT_EQ(other->GetDefaultBasePriority(), 100);
    mManager.Clear();
    gIdleTestPrefs = nullptr;
}

TEST_F(IdleManagerTest, AChoreThatDoesNotLoadStops) {
    IdleInstance* idle = Slot1();
    idle->Play(mWave, IdleConstants::eTransitionImmediate, 0.0f);
    Ptr<PlaybackController> current = idle->mpCurrentController;
    idle->Play(ChoreHandle("missing.chore"), IdleConstants::eTransitionImmediate, 0.0f);
    EXPECT_FALSE(idle->IsPlaying());
    EXPECT_NE(current->mFlags.mFlags & PlaybackController::eCompleted, 0);
}

TEST_F(IdleManagerTest, ASecondPlayMidFadeTakesTheTransitionOver) {
    IdleInstance* idle = Slot1();
    idle->Play(mWave, IdleConstants::eTransitionImmediate, 0.0f);
    Ptr<PlaybackController> settled = idle->mpCurrentController;
    idle->Play(mNod, IdleConstants::eTransitionLinear, 1.0f);
    Ptr<PlaybackController> first = idle->mFadingInControllers[0];
    idle->Play(mWave, IdleConstants::eTransitionLinear, 1.0f);
    ASSERT_EQ(idle->mFadingInControllers.size(), 2u);
    Ptr<PlaybackController> second = idle->mFadingInControllers[1];
    // The first keeps fading but no longer completes the transition.
    CompleteFade(first.get());
    EXPECT_EQ(idle->mpCurrentController, settled);
    CompleteFade(second.get());
    EXPECT_EQ(idle->mpCurrentController, second);
    EXPECT_NE(first->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_NE(settled->mFlags.mFlags & PlaybackController::eCompleted, 0);
}

TEST_F(IdleManagerTest, StopFadesOrEndsAndTheEmptyGroupGoesAtTheNextPass) {
    IdleInstance* idle = Slot1();
    idle->Play(mWave, IdleConstants::eTransitionImmediate, 0.0f);
    idle->Play(mNod, IdleConstants::eTransitionEase, 1.0f);
    Ptr<PlaybackController> a = idle->mpCurrentController;
    Ptr<PlaybackController> b = idle->mFadingInControllers[0];
    idle->Stop(IdleConstants::eTransitionLinear, 0.5f);
    EXPECT_FALSE(idle->mpCurrentController);
    ASSERT_EQ(idle->mFadingOutControllers.size(), 2u);
    // The current idle joins the end of the fading-in ones, which all fade out in that order.
    EXPECT_EQ(idle->mFadingOutControllers[0], b);
    EXPECT_EQ(idle->mFadingOutControllers[1], a);
    EXPECT_EQ(b->mFadeCompleteCallbacks.GetNumCallbacks(), 1);  // out only: the in callback is gone

    // Stopping at once leaves the fading-out idles alone.
    idle->Stop(IdleConstants::eTransitionImmediate, -1.0f);
    EXPECT_EQ(idle->mFadingOutControllers.size(), 2u);

    mManager.PeriodicCall();
    ASSERT_NE(mManager.FindIdleGroup(Symbol("talk")), nullptr);
    CompleteFade(b.get());
    CompleteFade(a.get());
    EXPECT_TRUE(idle->mFadingOutControllers.empty());
    mManager.PeriodicCall();
    EXPECT_EQ(mManager.FindIdleGroup(Symbol("talk")), nullptr);
}

TEST_F(IdleManagerTest, GroupsAndInstancesAreMadeOncePerName) {
    IdleGroup* group = mManager.CreateIdleGroup(Symbol("talk"));
    ASSERT_NE(group, nullptr);
    IdleInstance* idle = group->CreateIdleInstance(IdleConstants::eSlotIdle1);
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(mManager.CreateIdleGroup(Symbol("talk")), nullptr);
    EXPECT_EQ(mManager.GetIdleGroup(Symbol("talk"), false), group);
    EXPECT_EQ(group->FindIdleInstance(IdleConstants::eSlotIdle1), idle);
    EXPECT_EQ(group->CreateIdleInstance(IdleConstants::eSlotIdle1), nullptr);
    EXPECT_EQ(mManager.GetIdleGroup(Symbol("other"), false), nullptr);
    EXPECT_FALSE(mManager.RemoveIdleGroup(Symbol("other")));
    EXPECT_TRUE(group->RemoveIdleInstance(IdleConstants::eSlotIdle1));
    EXPECT_FALSE(group->RemoveIdleInstance(IdleConstants::eSlotIdle1));
    EXPECT_TRUE(mManager.RemoveIdleGroup(Symbol("talk")));
}

TEST_F(IdleManagerTest, TransitionSettingsStoreTheStyleThroughItsCopy) {
    IdleTransitionSettings written;
    written.mTransitionTime = 0.75f;
    written.mTransitionStyle = IdleConstants::eTransitionLinear;
    written.mTransitionStyleDummy = 99;
    std::string bytes = chore_test::WriteObject(&written, MetaClassDescription_Typed<IdleTransitionSettings>::GetMetaClassDescription());
    EXPECT_EQ(written.mTransitionStyleDummy, IdleConstants::eTransitionLinear);
    IdleTransitionSettings read;
    read.mTransitionTime = 0.0f;
    read.mTransitionStyle = IdleConstants::eTransitionImmediate;
    ASSERT_EQ(chore_test::ReadObject(bytes, &read, MetaClassDescription_Typed<IdleTransitionSettings>::GetMetaClassDescription()),
              eMetaOpResultSuccess);
    EXPECT_FLOAT_EQ(read.mTransitionTime, 0.75f);
    EXPECT_EQ(read.mTransitionStyle, IdleConstants::eTransitionLinear);
    // A truncated form fails.
    std::string cut = bytes.substr(0, bytes.size() - 2);
    IdleTransitionSettings broken;
    EXPECT_NE(chore_test::ReadObject(cut, &broken, MetaClassDescription_Typed<IdleTransitionSettings>::GetMetaClassDescription()),
              eMetaOpResultSuccess);
}

}  // namespace
