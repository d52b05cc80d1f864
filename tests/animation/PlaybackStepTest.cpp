#include <cmath>
#include <limits>
#include <string>

#include "AnimationTestSupport.h"
#include "foundation/PlaybackStateSignal.h"
#include "reflection/MetaOperations.h"
#include "scene/Scene.h"

namespace {

std::vector<std::string> sStepLog;

void StepEnd(PlaybackController&) { sStepLog.push_back("end"); }
void StepCompleted(PlaybackController&) { sStepLog.push_back("completed"); }
void StepFadeComplete(PlaybackController&) { sStepLog.push_back("fade complete"); }

class PlaybackStepTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        sStepLog.clear();
    }
    static void Log(PlaybackController* c) {
        c->mEndCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&StepEnd));
        c->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&StepCompleted));
        c->mFadeCompleteCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&StepFadeComplete));
    }
    static bool Has(const PlaybackController* c, int32_t bits) { return (c->mFlags.mFlags & bits) == bits; }
    static void Step(float dt) { PlaybackController::UpdatePlaybackControllers(dt, dt); }
    // A playing controller of that length whose first (starting) step has been taken.
    PlaybackController* Started(float length, float time, int32_t flags = 0) {
        PlaybackController* c = Make();
        c->SetLength(length);
        c->mFlags.mFlags |= flags;
        c->SetTime(time);
        c->Play();
        Step(0.001f);
        EXPECT_FALSE(Has(c, PlaybackController::eJustStarted));
        return c;
    }
};

TEST_F(PlaybackStepTest, PlayWaitsOneStepThenMovesByTheFullDelta) {
    PlaybackController* c = Make();
    c->SetLength(10.0f);
    c->Play();
    Step(0.25f);
    EXPECT_EQ(c->mTime, 0.0f);
    Step(0.25f);
    EXPECT_EQ(c->mTime, 0.25f);
    EXPECT_EQ(c->mCachedTime, 0.25f);
    Step(0.0f);  // no game time: nothing moves
    EXPECT_EQ(c->mTime, 0.25f);
}

TEST_F(PlaybackStepTest, ReachingTheEndEndsAndCompletesInTheNextStep) {
    PlaybackController* c = Started(2.0f, 1.9f);
    Log(c);
    Step(0.2f);
    EXPECT_EQ(c->mTime, 2.0f);
    EXPECT_TRUE(Has(c, PlaybackController::eEndPending));
    EXPECT_TRUE(sStepLog.empty());
    Step(0.2f);
    EXPECT_EQ(sStepLog, (std::vector<std::string>{"end", "completed"}));
    EXPECT_TRUE(Has(c, PlaybackController::eCompleted));
    EXPECT_FALSE(c->IsActive());
}

TEST_F(PlaybackStepTest, AnEndPauseStopsAtTheEndAndCompletesWithoutCallingCompletion) {
    PlaybackController* c = Started(2.0f, 1.9f, PlaybackController::eEndPause);
    Log(c);
    Step(0.2f);
    EXPECT_TRUE(Has(c, PlaybackController::eEndPending | PlaybackController::ePaused));
    Step(0.2f);
    EXPECT_EQ(sStepLog, std::vector<std::string>{"end"});
    EXPECT_TRUE(Has(c, PlaybackController::eCompleted));
    EXPECT_TRUE(c->IsActive());
    EXPECT_EQ(c->mTime, 2.0f);
}

TEST_F(PlaybackStepTest, LoopingWrapsOneLengthPerLoop) {
    struct Case {
        float length, time, delta, scale, expect;
        int loops;
    };
    const Case cases[] = {
        {1.0f, 0.9f, 0.3f, 1.0f, 0.2f, 1},   {1.0f, 0.9f, 2.3f, 1.0f, 0.2f, 3},
        {1.0f, 0.1f, 0.3f, -1.0f, 0.8f, 1},  // a negative scale wraps below 0 to the top
        {1.0f, 0.5f, 1e7f, 1.0f, -1.0f, -1},  // bounded work: a huge delta finishes; checked below
    };
    for (const Case& k : cases) {
        PlaybackController* c = Started(k.length, k.time, PlaybackController::eLoop);
        c->mTimeScale = k.scale;
        Step(k.delta);
        if (k.loops < 0) {
            EXPECT_GE(c->mTime, 0.0f);
            EXPECT_LE(c->mTime, 1.0f);
            EXPECT_NEAR(c->mLoops, 1e7, 2.0);
            continue;
        }
        EXPECT_NEAR(c->mTime, k.expect, 1e-5f) << k.delta;
        EXPECT_EQ(c->mLoops, k.loops) << k.delta;
        EXPECT_FALSE(Has(c, PlaybackController::eEndPending));
    }
}

TEST_F(PlaybackStepTest, AHugeLoopingStepWrapsAtOnceAndTheLoopCountStopsAtItsLargest) {
    struct Case {
        float delta, scale, expect;
        int32_t loops;
    };
    constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
    const Case cases[] = {
        {3e9f, 1.0f, 0.0f, kMost},   // more wraps than the count holds
        {1e30f, 1.0f, 0.0f, kMost},  // a time where taking one length away changes nothing
        {std::numeric_limits<float>::max(), 1.0f, 0.0f, kMost},
        {1e30f, -1.0f, 0.0f, kMost},
        {1000.25f, 1.0f, 0.75f, 1000},  // then 1001: a whole number of lengths ends at the length
    };
    for (const Case& k : cases) {
        PlaybackController* c = Started(1.0f, 0.5f, PlaybackController::eLoop);
        c->mTimeScale = k.scale;
        Step(k.delta);
        EXPECT_GE(c->mTime, 0.0f) << k.delta;
        EXPECT_LE(c->mTime, 1.0f) << k.delta;
        if (k.expect > 0.0f) {
            EXPECT_EQ(c->mTime, k.expect) << k.delta;
        }
        EXPECT_EQ(c->mLoops, k.loops) << k.delta;
        EXPECT_TRUE(std::isfinite(c->mFadeStartTime)) << k.delta;
        Step(k.delta);  // counting on from the largest count stays there
        EXPECT_EQ(c->mLoops, k.loops == kMost ? kMost : 2 * k.loops) << k.delta;
    }
}

TEST_F(PlaybackStepTest, ANonFiniteLoopingTimeBecomesZero) {
    PlaybackController* c = Started(1.0f, 0.5f, PlaybackController::eLoop);
    Step(std::numeric_limits<float>::infinity());
    EXPECT_EQ(c->mTime, 0.0f);
    EXPECT_EQ(c->mLoops, 0);
}

TEST_F(PlaybackStepTest, SetTimeClampsWrapsAndAdoptsALength) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float length;
        bool loop;
        float time, expectTime, expectLength;
    };
    // Times inside the length (kept as they are) and every way out of it, on both sides of each bound.
    const Case cases[] = {
        {2.0f, false, 5.0f, 2.0f, 2.0f},   {2.0f, true, 5.0f, 1.0f, 2.0f},    {2.0f, false, -0.5f, 1.5f, 2.0f},
        {2.0f, true, -0.5f, 1.5f, 2.0f},   {0.0f, false, 5.0f, 5.0f, 5.0f},   {0.0f, false, 0.0f, 0.0f, 0.0f},
        {2.0f, true, std::numeric_limits<float>::quiet_NaN(), 0.0f, 2.0f},
        {2.0f, false, 1.25f, 1.25f, 2.0f}, {2.0f, false, 2.0f, 2.0f, 2.0f},   {2.0f, true, 0.0f, 0.0f, 2.0f},
        {2.0f, false, kInf, 2.0f, 2.0f},   {2.0f, true, kInf, 0.0f, 2.0f},    {kInf, false, 5.0f, 5.0f, kInf},
        {kInf, false, kInf, 0.0f, kInf},   {-1.0f, false, 0.5f, 0.0f, -1.0f},
    };
    for (const Case& k : cases) {
        PlaybackController* c = Make();
        c->SetLength(k.length);
        if (k.loop) c->mFlags.mFlags |= PlaybackController::eLoop;
        c->mCachedTime = 0.75f;  // a cached time that every case changes
        const uint64_t signalBefore = PlaybackStateSignal::Read();
        c->SetTime(k.time);
        EXPECT_EQ(c->mTime, k.expectTime) << k.length << " " << k.time << " loop " << k.loop;
        EXPECT_EQ(c->mLength, k.expectLength);
        EXPECT_EQ(c->mCachedTime, k.expectTime);
        // The time and the cached time each raise the playback-state signal once.
        EXPECT_EQ(PlaybackStateSignal::Read() - signalBefore, 2u);
    }
}

TEST_F(PlaybackStepTest, SetTimeReachesTheChildrenThatFollowIt) {
    PlaybackController* parent = Make();
    parent->SetLength(5.0f);
    PlaybackController* follower = Make();
    follower->mFlags.mFlags |= PlaybackController::eTimeFromParent;
    follower->SetParent(parent);
    PlaybackController* own = Make();
    own->SetLength(5.0f);
    own->SetParent(parent);
    own->SetTime(1.0f);
    uint64_t signalBefore = PlaybackStateSignal::Read();
    parent->SetTime(2.5f);
    EXPECT_EQ(parent->mCachedTime, 2.5f);
    EXPECT_EQ(follower->mCachedTime, 2.5f);
    EXPECT_EQ(own->mCachedTime, 1.0f);
    EXPECT_EQ(PlaybackStateSignal::Read() - signalBefore, 3u);
    // The same time again: nothing to pass on.
    signalBefore = PlaybackStateSignal::Read();
    parent->SetTime(2.5f);
    EXPECT_EQ(PlaybackStateSignal::Read() - signalBefore, 2u);
    // A follower's own time leaves its cached time to the parent.
    follower->SetLength(5.0f);
    follower->SetTime(4.0f);
    EXPECT_EQ(follower->mTime, 4.0f);
    EXPECT_EQ(follower->mCachedTime, 2.5f);
    follower->SetParent(nullptr);
    own->SetParent(nullptr);
}

TEST_F(PlaybackStepTest, ScalesOfControllerAndSceneMultiply) {
    Scene scene;
    scene.mTimeScale = 0.5f;
    PlaybackController* parent = Make();
    parent->SetScene(&scene);
    PlaybackController* c = Make();
    c->mTimeScale = 2.0f;
    c->SetParent(parent);
    c->SetLength(10.0f);
    c->Play();
    Step(0.3f);
    Step(0.3f);
    EXPECT_FLOAT_EQ(c->mTime, 0.3f);
    EXPECT_EQ(c->GetTimeScale(), 2.0f);  // the child's own scene only
    c->SetScene(&scene);                // stored in the top-most controller
    EXPECT_EQ(c->GetTimeScale(), 2.0f);
    parent->mTimeScale = 3.0f;
    EXPECT_EQ(parent->GetTimeScale(), 1.5f);
    c->SetParent(nullptr);
}

TEST_F(PlaybackStepTest, AShortTimelineEndsAndCompletesInItsFirstAdvance) {
    PlaybackController* c = Make();
    c->SetLength(0.00005f);
    Log(c);
    c->Play();
    Step(0.1f);
    EXPECT_TRUE(sStepLog.empty());
    Step(0.1f);
    EXPECT_EQ(sStepLog, (std::vector<std::string>{"end", "completed"}));
}

TEST_F(PlaybackStepTest, NoTimeSyncMovesByTheRealTimeAndKeepsTimeZero) {
    PlaybackController* c = Make();
    c->SetLength(1.0f);
    c->mFlags.mFlags |= PlaybackController::eNoTimeSync;
    c->Play();
    PlaybackController::UpdatePlaybackControllers(0.0f, 0.1f);  // starts on the real time alone
    EXPECT_FALSE(Has(c, PlaybackController::eJustStarted));
    c->FadeTo(0.5f, 1.0f, 0.0f, false, PlaybackController::eFadeLinear);
    PlaybackController::UpdatePlaybackControllers(0.0f, 0.1f);
    EXPECT_EQ(c->mTime, 0.0f);
    // The linear fade steps by the game delta, which is 0 here.
    EXPECT_EQ(c->mCachedContribution, 1.0f);
}

// Tree ------------------------------------------------------------------------------------------------

TEST_F(PlaybackStepTest, AMutedChildStaysAtZeroAndGetsItsShareBackWhenUnmuted) {
    PlaybackController* parent = Make();
    PlaybackController* child = Make();
    child->SetContribution(0.5f);
    child->SetParent(parent);
    child->SetMuted(true);
    parent->SetContribution(0.8f);
    EXPECT_EQ(child->mCachedContribution, 0.0f);
    child->SetMuted(false);
    EXPECT_FLOAT_EQ(child->mCachedContribution, 0.4f);
    parent->SetSoundVolume(0.5f);
    child->SetSoundVolume(0.5f);
    EXPECT_EQ(child->mCachedSoundVolume, 0.25f);
    child->SetParent(nullptr);
}

TEST_F(PlaybackStepTest, AChildJoinsAnActiveParentAndFallsBackWhenTheParentCompletes) {
    PlaybackController* parent = Make();
    parent->SetLength(5.0f);
    parent->SetContribution(0.5f);
    parent->Play();
    parent->SetTime(3.0f);
    PlaybackController* child = Make();
    child->SetLength(5.0f);
    child->mFlags.mFlags |= PlaybackController::eTimeFromParent;
    child->SetParent(parent);
    EXPECT_TRUE(child->IsActive());
    EXPECT_EQ(child->mCachedTime, 3.0f);
    EXPECT_EQ(child->mCachedContribution, 0.5f);
    EXPECT_EQ(child->mRefCount.load(), 3);  // the fixture, the parent's first-child link, the closure
    parent->DoPlaybackCompleted();
    EXPECT_EQ(child->mpParent.get(), nullptr);
    EXPECT_EQ(parent->mpFirstChild.get(), nullptr);
    EXPECT_FALSE(child->IsActive());
    EXPECT_EQ(child->mCachedTime, 0.0f);
    EXPECT_EQ(child->mCachedContribution, 1.0f);
    EXPECT_EQ(child->mRefCount.load(), 1);
}

TEST_F(PlaybackStepTest, AParentThatIsItselfOrADescendantIsRefused) {
    PlaybackController* a = Make();
    PlaybackController* b = Make();
    PlaybackController* c = Make();
    b->SetParent(a);
    c->SetParent(b);
    a->SetParent(c);
    a->SetParent(a);
    EXPECT_EQ(a->mpParent.get(), nullptr);
    Set<Ptr<PlaybackController>> children;
    b->GetChildren(children);
    EXPECT_EQ(children.size(), 1u);
    EXPECT_EQ(children.begin()->get(), c);
    c->SetParent(nullptr);
    b->SetParent(nullptr);
}

// A completed callback that drops the last reference to its controller and asks for a sweep: the
// controller is not deleted under its callbacks.
Ptr<PlaybackController>* sHeld = nullptr;
void DropAndCollect(PlaybackController& c) {
    *sHeld = nullptr;
    PlaybackController::GarbageCollect();
    c.mName = Symbol("still here");
}

TEST_F(PlaybackStepTest, ACallbackDroppingTheLastReferenceAndCollectingIsSafe) {
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    Ptr<PlaybackController> held(new PlaybackController());
    sHeld = &held;
    held->SetLength(1.0f);
    held->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&DropAndCollect));
    held->Play();
    held->mFlags.mFlags |= PlaybackController::eEndPending;
    Step(0.1f);  // just started
    Step(0.1f);  // end, completed: the callback drops the reference; the step deletes it afterwards
    EXPECT_EQ(held.get(), nullptr);
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);

    // The same through TerminateAll, which also leaves controllers made by its callbacks alone.
    Ptr<PlaybackController> again(new PlaybackController());
    sHeld = &again;
    again->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&DropAndCollect));
    PlaybackController::TerminateAll();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
    sHeld = nullptr;
}

Ptr<PlaybackController>* sSpawned = nullptr;
void Spawn(PlaybackController&) {
    if (*sSpawned == nullptr) *sSpawned = new PlaybackController();
}

TEST_F(PlaybackStepTest, TerminateAllVisitsOnlyTheControllersThatExistedWhenItBegan) {
    Ptr<PlaybackController> spawned;
    sSpawned = &spawned;
    PlaybackController* c = Make();
    c->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&Spawn));
    PlaybackController::TerminateAll();
    ASSERT_NE(spawned.get(), nullptr);
    EXPECT_FALSE(Has(spawned.get(), PlaybackController::eCompleted));
    EXPECT_TRUE(Has(c, PlaybackController::eCompleted));
    sSpawned = nullptr;
}

std::vector<PlaybackController*> sEnded;
void RecordEnd(PlaybackController& c) { sEnded.push_back(&c); }
void RecordEndAndSpawn(PlaybackController& c) {
    RecordEnd(c);
    Spawn(c);
    (*sSpawned)->Play();
}

// The step keeps the list's order after controllers have gone, and steps a controller made by a callback in
// the same pass, as a walk of the list would.
TEST_F(PlaybackStepTest, TheStepKeepsTheListOrderAndReachesControllersMadeDuringIt) {
    Ptr<PlaybackController> spawned;
    sSpawned = &spawned;
    sEnded.clear();
    std::vector<Ptr<PlaybackController>> controllers;
    for (int i = 0; i < 12; ++i) {
        controllers.emplace_back(new PlaybackController());
        controllers.back()->SetLength(1.0f);
        controllers.back()->mEndCallbacks.AddCallbackBase(
            new FunctionImpl<void(PlaybackController&)>(i == 0 ? &RecordEndAndSpawn : &RecordEnd));
    }
    // Two of every three go, so the step's array is closed up before the next step.
    std::vector<PlaybackController*> expected;
    for (int i = 0; i < 12; ++i) {
        if (i % 3 != 0) {
            controllers[static_cast<size_t>(i)] = nullptr;
        } else {
            controllers[static_cast<size_t>(i)]->mFlags.mFlags |= PlaybackController::eEndPending;
            expected.push_back(controllers[static_cast<size_t>(i)].get());
        }
    }
    PlaybackController::GarbageCollect();
    Step(0.1f);
    EXPECT_EQ(sEnded, expected);
    ASSERT_NE(spawned.get(), nullptr);
    EXPECT_FALSE(Has(spawned.get(), PlaybackController::eJustStarted)) << "stepped in the pass that made it";
    sSpawned = nullptr;
}

TEST_F(PlaybackStepTest, TheScriptUnlockCompletesOnlyWhatWouldPlayOnForever) {
    struct Case {
        int32_t flags;
        bool completes;
    };
    const Case cases[] = {
        {PlaybackController::eLoop, true},
        {PlaybackController::ePaused, true},
        {0, false},
        {PlaybackController::eLoop | PlaybackController::eDrift, false},
        {PlaybackController::eLoop | PlaybackController::eFadingOut, false},
    };
    for (const Case& k : cases) {
        PlaybackController* c = Make();
        c->Play();
        c->mFlags.mFlags |= k.flags;
        EXPECT_EQ(PerformMetaOperation(c, eMetaOpScriptLock, nullptr, nullptr), eMetaOpResultSuccess);
        EXPECT_TRUE(Has(c, PlaybackController::eScriptLocked));
        EXPECT_EQ(PerformMetaOperation(c, eMetaOpScriptUnlock, nullptr, nullptr), eMetaOpResultSuccess);
        EXPECT_FALSE(Has(c, PlaybackController::eScriptLocked));
        EXPECT_EQ(Has(c, PlaybackController::eCompleted), k.completes) << k.flags;
        EXPECT_EQ(c->IsActive(), !k.completes) << k.flags;
    }
}

int sUnbinds = 0;
void Unbind(PlaybackController* c) {
    ++sUnbinds;
    c->ScriptUnlock();
}

TEST_F(PlaybackStepTest, TheSweepLetsTheScriptSideUnbindBeforeDeleting) {
    const auto saved = PlaybackController::spUnbindScriptObject;
    PlaybackController::spUnbindScriptObject = &Unbind;
    sUnbinds = 0;
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    auto* c = new PlaybackController();
    c->mFlags.mFlags |= PlaybackController::eScriptLocked;
    PlaybackController::GarbageCollect();
    EXPECT_EQ(sUnbinds, 1);
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
    PlaybackController::spUnbindScriptObject = saved;
}

// Fades -----------------------------------------------------------------------------------------------

TEST_F(PlaybackStepTest, ALinearFadeOutReachesZeroInTheEighthStepThenEnds) {
    PlaybackController* c = Started(100.0f, 0.0f);
    Log(c);
    c->FadeOut(0.5f, PlaybackController::eFadeLinear);
    for (int i = 1; i <= 8; ++i) {
        Step(0.0625f);
        EXPECT_NEAR(c->mCachedContribution, 1.0f - 0.125f * i, 1e-6f) << i;
    }
    EXPECT_TRUE(Has(c, PlaybackController::eEndPending));
    EXPECT_EQ(sStepLog, std::vector<std::string>{"fade complete"});
    Step(0.0625f);
    EXPECT_EQ(sStepLog, (std::vector<std::string>{"fade complete", "end", "completed"}));
}

TEST_F(PlaybackStepTest, AnImmediateFadeOutCompletesWithoutTheEndCallbacks) {
    for (const float contribution : {1.0f, 0.0f}) {
        sStepLog.clear();
        PlaybackController* c = Started(10.0f, 0.0f);
        c->SetContribution(contribution);
        Log(c);
        c->FadeOut(contribution > 0.0f ? 0.0f : 1.0f, PlaybackController::eFadeLinear);
        EXPECT_EQ(sStepLog, std::vector<std::string>{"completed"});
        EXPECT_FALSE(c->IsActive());
    }
}

TEST_F(PlaybackStepTest, TheEasedCurveIsTheMeanOfLinearAndSmooth) {
    PlaybackController* c = Started(10.0f, 0.0f);
    c->FadeTo(1.0f, 0.0f, 1.0f, false, PlaybackController::eFadeEased);
    Step(0.25f);
    EXPECT_FLOAT_EQ(c->mCachedContribution, 0.203125f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(c->mCachedContribution, 0.5f);
    // Another style computes 0.
    PlaybackController* other = Started(10.0f, 0.0f);
    other->FadeTo(1.0f, 1.0f, 0.5f, false, static_cast<PlaybackController::FadeStyleT>(7));
    Step(0.1f);
    EXPECT_EQ(other->mCachedContribution, 0.5f);  // 0, then the falling fade completes at its target
}

TEST_F(PlaybackStepTest, FadeToWithPauseAtEndPausesThere) {
    PlaybackController* c = Started(10.0f, 0.0f);
    Log(c);
    c->FadeTo(0.6f, 0.2f, 0.8f, true, PlaybackController::eFadeLinear);
    EXPECT_FLOAT_EQ(c->mCachedContribution, 0.2f);
    for (int i = 0; i < 7 && !Has(c, PlaybackController::ePaused); ++i) Step(0.1f);
    EXPECT_TRUE(Has(c, PlaybackController::ePaused));
    EXPECT_FALSE(Has(c, PlaybackController::ePauseAtFadeEnd));
    EXPECT_FLOAT_EQ(c->mCachedContribution, 0.8f);
    EXPECT_EQ(sStepLog, std::vector<std::string>{"fade complete"});
}

TEST_F(PlaybackStepTest, AChildUnderAHalfParentFadesInToHalf) {
    PlaybackController* parent = Make();
    parent->SetContribution(0.5f);
    parent->SetLength(10.0f);
    parent->Play();
    PlaybackController* child = Make();
    child->SetLength(10.0f);
    child->Play();  // its own activation: Play under an active parent would not set it
    child->SetParent(parent);
    Log(child);
    child->FadeIn(0.4f, PlaybackController::eFadeLinear);
    EXPECT_EQ(child->mCachedContribution, 0.0f);
    for (int i = 0; i < 8; ++i) Step(0.1f);
    EXPECT_EQ(child->mCachedContribution, 0.5f);
    EXPECT_EQ(child->mContribution, 1.0f);
    EXPECT_EQ(sStepLog, std::vector<std::string>{"fade complete"});
    EXPECT_FALSE(Has(child, PlaybackController::eFading));
    child->SetParent(nullptr);
}

TEST_F(PlaybackStepTest, ARisingFadeOnAMutedControllerNeverCompletes) {
    PlaybackController* c = Started(10.0f, 0.0f);
    c->SetMuted(true);
    Log(c);
    c->FadeTo(0.2f, 0.0f, 1.0f, false, PlaybackController::eFadeLinear);
    for (int i = 0; i < 10; ++i) Step(0.1f);
    EXPECT_TRUE(sStepLog.empty());
    EXPECT_TRUE(Has(c, PlaybackController::eFading));
}

TEST_F(PlaybackStepTest, CrossfadeFadesOneOutAndTheOtherToTheOutgoingShare) {
    PlaybackController* from = Started(10.0f, 0.0f);
    from->SetContribution(0.7f);
    PlaybackController* to = Started(10.0f, 0.0f);
    to->SetContribution(0.0f);
    PlaybackController::Crossfade(from, to, 0.5f, -1.0f, PlaybackController::eFadeLinear);
    EXPECT_TRUE(Has(from, PlaybackController::eFadingOut | PlaybackController::eFading));
    EXPECT_EQ(to->mFadeTo, 0.7f);
    for (int i = 0; i < 6; ++i) Step(0.1f);
    EXPECT_FLOAT_EQ(to->mCachedContribution, 0.7f);
    EXPECT_EQ(from->mCachedContribution, 0.0f);
    PlaybackController* lone = Make();
    lone->SetContribution(0.0f);
    PlaybackController::Crossfade(nullptr, lone, 0.5f, -1.0f, PlaybackController::eFadeLinear);
    EXPECT_EQ(lone->mFadeTo, 1.0f);
}

}  // namespace
