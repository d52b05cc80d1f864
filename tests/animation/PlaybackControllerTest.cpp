#include <string>

#include "AnimationTestSupport.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"

namespace {

std::vector<std::string> sCallLog;
PlaybackController* sCalledWith = nullptr;

void LogEnd(PlaybackController& c) {
    sCallLog.push_back("end");
    sCalledWith = &c;
}
void LogCompleted(PlaybackController& c) {
    sCallLog.push_back((c.mFlags.mFlags & PlaybackController::eActive) ? "completed active" : "completed");
}
void LogActivated(PlaybackController& c) {
    sCallLog.push_back((c.mFlags.mFlags & PlaybackController::eActivated) ? "activated" : "deactivated");
}

class PlaybackControllerTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        sCallLog.clear();
        sCalledWith = nullptr;
    }
    static bool Dirty(const AnimationMixerBase& mixer) {
        return (mixer.mFlags & AnimationValueInterfaceBase::eMixerDirty) != 0;
    }
};

TEST_F(PlaybackControllerTest, ConstructionSetsTheDefaultsAndAppendsToTheList) {
    PlaybackController* first = Make();
    PlaybackController* second = Make();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, mCountBefore + 2);
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mpTail, second);
    EXPECT_EQ(second->mpPrevInList, first);
    EXPECT_EQ(first->mCachedContribution, 1.0f);
    EXPECT_EQ(first->mCachedMixerContribution, 0.0f);
    EXPECT_EQ(first->mContribution, 1.0f);
    EXPECT_EQ(first->mAdditiveMix, 1.0f);
    EXPECT_EQ(first->mTimeScale, 1.0f);
    EXPECT_EQ(first->mFlags.mFlags, 0);
    EXPECT_EQ(first->mRefCount.load(), 1);  // the fixture's reference
}

TEST_F(PlaybackControllerTest, GarbageCollectDeletesOnlyUnreferencedControllersAndReleasesTheirLocks) {
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(), nullptr, nullptr);
    ASSERT_NE(info, nullptr);
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    auto* dropped = new PlaybackController();
    dropped->LockResource(info);
    dropped->LockResource(info);
    Ptr<PlaybackController> kept(new PlaybackController());
    kept->LockResource(info);
    EXPECT_EQ(info->mLockCount.load(), 3);
    PlaybackController::GarbageCollect();
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 1);
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mpTail, kept.get());
    EXPECT_EQ(info->mLockCount.load(), 1);
    kept = nullptr;  // releasing the last reference does not delete
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 1);
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
    EXPECT_EQ(info->mLockCount.load(), 0);
}

TEST_F(PlaybackControllerTest, UnlockLowersEveryLockAndKeepsTheCapacity) {
    HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(), nullptr, nullptr);
    PlaybackController* controller = Make();
    for (int i = 0; i < 11; ++i) controller->LockResource(info);
    EXPECT_EQ(controller->mLockedResources.GetCapacity(), 20);
    controller->LockResource(nullptr);
    EXPECT_EQ(info->mLockCount.load(), 11);
    controller->UnlockLockedResources();
    EXPECT_EQ(info->mLockCount.load(), 0);
    EXPECT_EQ(controller->mLockedResources.GetSize(), 0);
    EXPECT_EQ(controller->mLockedResources.GetCapacity(), 20);
    controller->UnlockLockedResources();
    EXPECT_EQ(info->mLockCount.load(), 0);
}

TEST_F(PlaybackControllerTest, PlayAndStopActivateAndReportToTheMixers) {
    FixedTransformValue value;
    TestTransformMixer mixer;
    PlaybackController* controller = Make();
    controller->mActivatedCallbacks.AddCallbackBase(
        new FunctionImpl<void(PlaybackController&)>(&LogActivated));
    mixer.AddValue(controller, &value, Handle<TransitionMap>(), kDefaultContribution, 0);
    mixer.SortValues();
    controller->mFlags.mFlags |= PlaybackController::ePaused;
    controller->Play();
    EXPECT_EQ(controller->mFlags.mFlags & 0x1000034, 0x1000014);  // active, activated, just started, not paused
    EXPECT_EQ(controller->mCachedMixerContribution, 1.0f);
    EXPECT_TRUE(Dirty(mixer));  // 0 -> 1 crosses the threshold
    mixer.SortValues();
    controller->Play();  // already active: no second activation
    controller->Stop();
    EXPECT_EQ(controller->mFlags.mFlags & 0x1000034, 0);
    EXPECT_EQ(controller->mCachedMixerContribution, 0.0f);
    EXPECT_TRUE(Dirty(mixer));
    controller->Stop();  // inactive: nothing
    controller->DoActivated(false);  // calls its callbacks even when nothing changes
    EXPECT_EQ(sCallLog, (std::vector<std::string>{"activated", "deactivated", "deactivated"}));
}

TEST_F(PlaybackControllerTest, EqualValuesTellNoEntryAndAnInactiveControllerReportsZero) {
    FixedTransformValue value;
    TestTransformMixer mixer;
    PlaybackController* controller = Make();
    controller->mContribution = 0.5f;
    mixer.AddValue(controller, &value, Handle<TransitionMap>(), kDefaultContribution, 0);
    mixer.SortValues();
    // Inactive: the effective contribution changes, the mixers keep seeing 0.
    controller->_SetCachedContribution(0.5f, true);
    EXPECT_EQ(controller->mCachedContribution, 0.5f);
    EXPECT_EQ(controller->mCachedMixerContribution, 0.0f);
    EXPECT_FALSE(Dirty(mixer));
    controller->Play();
    EXPECT_EQ(controller->mCachedMixerContribution, 0.5f);
    mixer.SortValues();
    struct Case {
        const char* mpWhat;
        void (*mpChange)(PlaybackController*);
        bool mbMarks;
    };
    const Case cases[] = {
        {"equal priority", [](PlaybackController* c) { c->SetPriority(0); }, false},
        {"new priority", [](PlaybackController* c) { c->SetPriority(4); }, true},
        {"equal contribution", [](PlaybackController* c) { c->_SetCachedContribution(0.5f, true); }, false},
        {"contribution above the threshold", [](PlaybackController* c) { c->_SetCachedContribution(0.7f, true); },
         false},
        {"contribution to 0", [](PlaybackController* c) { c->_SetCachedContribution(0.0f, true); }, true},
        {"contribution kept from mixers", [](PlaybackController* c) { c->_SetCachedContribution(0.6f, false); },
         false},
        {"equal additive mix", [](PlaybackController* c) { c->SetAdditiveMix(1.0f); }, false},
        {"additive mix below 1", [](PlaybackController* c) { c->SetAdditiveMix(0.9f); }, true},
        {"additive mix staying below 1", [](PlaybackController* c) { c->SetAdditiveMix(0.2f); }, false},
    };
    for (const Case& c : cases) {
        mixer.SortValues();
        c.mpChange(controller);
        EXPECT_EQ(Dirty(mixer), c.mbMarks) << c.mpWhat;
    }
    EXPECT_EQ(controller->mPriority, 4);
    EXPECT_EQ(controller->mAdditiveMix, 0.2f);
    EXPECT_EQ(controller->mCachedContribution, 0.6f);
    EXPECT_EQ(controller->mCachedMixerContribution, 0.0f);  // the last report to the mixers
}

TEST_F(PlaybackControllerTest, EndAndCompleteCallTheirListsInOrder) {
    PlaybackController* controller = Playing(0);
    controller->mCompletedCallbacks.AddCallbackBase(
        new FunctionImpl<void(PlaybackController&)>(&LogCompleted));
    controller->mEndCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&LogEnd));
    controller->DoPlaybackEndAndComplete();
    EXPECT_EQ(sCallLog, (std::vector<std::string>{"end", "completed"}));
    EXPECT_EQ(sCalledWith, controller);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_EQ(controller->mFlags.mFlags & (PlaybackController::eActive | PlaybackController::eActivated), 0);
}

TEST_F(PlaybackControllerTest, MixedValuesLinkAndUnlinkInPlace) {
    PlaybackController* controller = Make();
    AnimationMixerValueInfo a, b, c, stray;
    controller->AddMixedValue(&a);
    controller->AddMixedValue(&b);
    controller->AddMixedValue(&c);
    controller->RemoveMixedValue(&stray);  // not linked: nothing
    EXPECT_EQ(controller->mMixedValueCount, 3);
    controller->RemoveMixedValue(&b);
    EXPECT_EQ(controller->mMixedValueCount, 2);
    EXPECT_EQ(a.mpNextForController, &c);
    EXPECT_EQ(c.mpPrevForController, &a);
    EXPECT_EQ(b.mpNextForController, nullptr);
    controller->RemoveMixedValue(&b);
    EXPECT_EQ(controller->mMixedValueCount, 2);
    controller->RemoveMixedValue(&a);
    controller->RemoveMixedValue(&c);
    EXPECT_EQ(controller->mMixedValueCount, 0);
    EXPECT_EQ(controller->mpFirstMixedValue, nullptr);
    EXPECT_EQ(controller->mpLastMixedValue, nullptr);
}

TEST_F(PlaybackControllerTest, TheSceneIsHeldWeaklyByTheTopController) {
    PlaybackController* controller = Make();
    EXPECT_EQ(controller->GetScene().get(), nullptr);
    {
        Scene scene;
        controller->SetScene(&scene);
        EXPECT_EQ(controller->GetScene().get(), &scene);
        ASSERT_NE(PlaybackController::smSceneHooks.mpTimeScale, nullptr);
        scene.mTimeScale = 0.5f;
        EXPECT_EQ(PlaybackController::smSceneHooks.mpTimeScale(controller->GetScene().get()), 0.5f);
    }
    EXPECT_EQ(controller->GetScene().get(), nullptr);
    controller->SetScene(nullptr);
    EXPECT_EQ(controller->GetScene().get(), nullptr);
}

TEST_F(PlaybackControllerTest, NameLengthAndReflection) {
    PlaybackController* controller = Make();
    controller->SetName(Symbol("walk"));
    controller->SetLength(2.5f);
    EXPECT_EQ(controller->mName, Symbol("walk"));
    EXPECT_EQ(controller->mLength, 2.5f);
    String name;
    EXPECT_EQ(PerformMetaOperation(controller, eMetaOpGetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_EQ(name, String("Controller"));
    MetaClassDescription* d = MetaClassDescription_Typed<PlaybackController>::GetMetaClassDescription();
    std::vector<std::string> members;
    for (MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember) members.push_back(m->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"mName", "mLength", "mTime", "mTimeScale", "mContribution",
                                                 "mSoundVolume", "mAdditiveMix", "mFlags", "mLoops", "mPriority"}));
}

}  // namespace
