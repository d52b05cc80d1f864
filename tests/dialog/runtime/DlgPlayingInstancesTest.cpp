#include <cmath>
#include <limits>
#include <string>

#include "DlgRuntimeFixture.h"
#include "animation/KeyframedValue.h"
#include "animation/PlaybackController.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/runtime/DlgNodeInstanceChorePlayer.h"
#include "dialog/runtime/DlgNodeInstancePlaying.h"
#include "dialog/runtime/DlgNodeInstanceWait.h"
#include "gamelogic/choreplay/IdleManager.h"
#include "reflection/ObjData.h"
#include "script/ScriptThread.h"

namespace {

int sPlayingEnds = 0;
int sPlayingCompletions = 0;
void PlayingCountEnd() { ++sPlayingEnds; }
void PlayingCountCompletion() { ++sPlayingCompletions; }

}  // namespace

class DlgPlayingInstancesTest : public DlgRuntimeFixture {
protected:
    void SetUp() override {
        DlgRuntimeFixture::SetUp();
        sPlayingEnds = 0;
        sPlayingCompletions = 0;
    }
    void TearDown() override {
        mInstances.clear();
        PlaybackController::TerminateAll();
        IdleManager::msIdleManager.Clear();
        mChores.clear();
        DlgRuntimeFixture::TearDown();
    }

    // A chore of the length in the cache under the name.
    Chore* CachedChore(const char* name, float length) {
        auto* chore = new Chore();
        chore->mName = name;
        chore->mLength = length;
        Handle<Chore> handle(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), chore,
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        chore->SetHandle(handle);
        mChores.push_back(handle);
        return chore;
    }

    // Gives the chore an agent and a resource of that name whose crossfade control has keys at the times.
    static void AddCrossfade(Chore* chore, const char* agent, std::initializer_list<float> keys) {
        chore->AddAgent(agent);
        ChoreResource* resource = chore->GetResource(chore->AddResource(Symbol(agent), nullptr, 0));
        auto* control = new KeyframedValue<bool>();
        control->mName = Symbol("Chore Crossfade");
        for (float t : keys) {
            KeyframedValue<bool>::Sample sample;
            sample.mTime = t;
            sample.mValue = true;
            control->mSamples.Push_Back(sample);
        }
        resource->mControlAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(control));
    }

    template <class Instance>
    Instance* Start(DlgNode* node, Ptr<DlgContext> context) {
        Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
        auto* typed = dynamic_cast<Instance*>(instance.get());
        EXPECT_NE(typed, nullptr);
        mInstances.push_back(instance);
        return typed;
    }

    static void Advance(float dt) { PlaybackController::UpdatePlaybackControllers(dt, dt); }

    static void CountCallbacks(PlaybackController* controller) {
        controller->mEndCallbacks.AddCallbackBase(new FunctionImpl<void()>(&PlayingCountEnd));
        controller->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void()>(&PlayingCountCompletion));
    }

    std::vector<Handle<Chore>> mChores;
    std::vector<Ptr<DlgNodeInstance>> mInstances;
};

// ---- Chore

TEST_F(DlgPlayingInstancesTest, ChoreNodeFadesInOnlyBackgroundFadeChoresAndSetsLooping) {
    struct Case {
        int32_t choreFlags;
        bool looping;
        bool fadingIn;
    } cases[] = {{Chore::eBackgroundFade, false, true}, {0, true, false}};
    for (const Case& c : cases) {
        Chore* chore = CachedChore(c.fadingIn ? "fade.chore" : "plain.chore", 4.0f);
        chore->mFlags.mFlags = c.choreFlags;
        auto* node = AddNode<DlgNodeChore>(c.fadingIn ? "fade" : "plain");
        node->mChore = chore->GetHandle();
        node->mPriority = 7;
        node->mLooping = c.looping;
        auto* instance = Start<DlgNodeInstanceChore>(node, Root());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
        PlaybackController* controller = instance->mpController.get();
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mRefCount.load(), 2) << "held once by the instance, once by its playing chore";
        EXPECT_EQ((controller->mFlags.mFlags & PlaybackController::eFadingIn) != 0, c.fadingIn);
        EXPECT_EQ((controller->mFlags.mFlags & PlaybackController::eLoop) != 0, c.looping);
        EXPECT_EQ(controller->mPriority, 7);
        EXPECT_EQ(controller->mLength, 4.0f);
        EXPECT_EQ(instance->mCrossfadeTime, -1.0f);
        EXPECT_EQ(instance->GetIDExecutionCount(node->GetID()), 1);
    }
}

TEST_F(DlgPlayingInstancesTest, ChoreNodeWithoutALoadableChoreFinishesAtOnce) {
    auto* node = AddNode<DlgNodeChore>("none");
    auto* instance = Start<DlgNodeInstanceChore>(node, Root());
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
    EXPECT_FALSE(instance->mpController);
    EXPECT_EQ(instance->GetIDExecutionCount(node->GetID()), 1);
}

TEST_F(DlgPlayingInstancesTest, CrossfadeUsesTheLastKeyOfTheSceneAgentInExactCase) {
    // The fading chore goes one above its priority; the largest one (from data) stays.
    const int32_t largest = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* name;
        int32_t priority;
        int32_t fading;
    };
    for (const Case& c : {Case{"talk", 10, 11}, Case{"loud", largest, largest}}) {
        SCOPED_TRACE(c.name);
        Chore* chore = CachedChore((std::string(c.name) + ".chore").c_str(), 3.0f);
        AddCrossfade(chore, "intro.scene", {1.0f, 1.5f});
        AddCrossfade(chore, "other.SCENE", {0.5f});  // not the scene agent: ignored
        auto* node = AddNode<DlgNodeChore>(c.name);
        node->mChore = chore->GetHandle();
        node->mPriority = c.priority;
        auto* instance = Start<DlgNodeInstanceChore>(node, Root());
        ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
        EXPECT_EQ(instance->mCrossfadeTime, 1.5f);
        PlaybackController* controller = instance->mpController.get();

        float steps = 0.0f;
        while (controller->mCachedTime < 1.5f && steps < 100.0f) {
            EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning) << "at " << controller->mCachedTime;
            Advance(0.25f);
            steps += 1.0f;
        }
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
        EXPECT_EQ(instance->mCrossfadeTime, 0.0f);
        EXPECT_EQ(controller->mPriority, c.fading);
        EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eFadingOut, 0);
        EXPECT_EQ(controller->mFadeDuration, 3.0f - controller->mCachedTime);
        EXPECT_EQ(instance->mpController.get(), controller) << "kept while it fades";
    }
}

TEST_F(DlgPlayingInstancesTest, StopRequestEndsAPlayingControllerOnceAndOnlyReleasesACompletedOne) {
    Chore* chore = CachedChore("stop.chore", 5.0f);
    auto* node = AddNode<DlgNodeChore>("stop");
    node->mChore = chore->GetHandle();
    for (bool completed : {false, true}) {
        sPlayingEnds = sPlayingCompletions = 0;
        auto* instance = Start<DlgNodeInstanceChore>(node, Root());
        ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
        Ptr<PlaybackController> controller = instance->mpController;
        // A completed one has run its completion (its chore let go of it) before the callbacks are counted.
        if (completed) controller->DoPlaybackCompleted();
        CountCallbacks(controller.get());
        instance->mbStopRequested = true;
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStopped);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStopped);
        EXPECT_FALSE(instance->mpController);
        EXPECT_EQ(sPlayingEnds, completed ? 0 : 1);
        EXPECT_EQ(sPlayingCompletions, completed ? 0 : 1);
        EXPECT_EQ(controller->mRefCount.load(), 1) << "only the test holds it";
    }
}

TEST_F(DlgPlayingInstancesTest, ResumePlaysOnlyAPausedController) {
    Chore* chore = CachedChore("pause.chore", 5.0f);
    auto* node = AddNode<DlgNodeChore>("pause");
    node->mChore = chore->GetHandle();
    auto* instance = Start<DlgNodeInstanceChore>(node, Root());
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    PlaybackController* controller = instance->mpController.get();
    Advance(0.1f);
    ASSERT_EQ(controller->mFlags.mFlags & PlaybackController::eJustStarted, 0);
    instance->Resume();
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::eJustStarted, 0) << "not paused: untouched";
    instance->Pause();
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::ePaused, 0);
    instance->Resume();
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::ePaused, 0);
}

TEST_F(DlgPlayingInstancesTest, ChoreNodeCompletesWithItsController) {
    Chore* chore = CachedChore("short.chore", 0.5f);
    auto* node = AddNode<DlgNodeChore>("short");
    node->mChore = chore->GetHandle();
    auto* instance = Start<DlgNodeInstanceChore>(node, Root());
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    for (int i = 0; i < 10 && instance->mStatus == DlgNodeInstance::eRunning; ++i) {
        Advance(0.25f);
        instance->Update();
    }
    EXPECT_EQ(instance->mStatus, DlgNodeInstance::eFinished);
    EXPECT_FALSE(instance->mpController);
}

// ---- Exchange

TEST_F(DlgPlayingInstancesTest, ExchangePriorityTruncatesAfterClampingAndNaNGivesZero) {
    struct Case {
        float priority;
        int32_t expected;
    } cases[] = {{5.9f, 5},
                 {-0.5f, 0},
                 {-7.9f, -7},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {3.0e9f, std::numeric_limits<int32_t>::max()},
                 {-3.0e9f, std::numeric_limits<int32_t>::min()},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int32_t>::max()}};
    for (const Case& c : cases) EXPECT_EQ(DlgNodeInstanceExchange::PriorityOf(c.priority), c.expected) << c.priority;

    Chore* chore = CachedChore("spoken.chore", 2.0f);
    auto* node = AddNode<DlgNodeExchange>("spoken");
    node->mhChore = chore->GetHandle();
    node->mPriority = 5.9f;
    auto* instance = Start<DlgNodeInstanceExchange>(node, Root());
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    PlaybackController* controller = instance->mpController.get();
    EXPECT_EQ(controller->mPriority, 5);
    EXPECT_EQ(controller->mFlags.mFlags & (PlaybackController::eLoop | PlaybackController::eDialogExchange), 0);
    EXPECT_EQ(controller->GetObjData<Chore>(Symbol("Exchange-generated chore"), false), nullptr);
}

TEST_F(DlgPlayingInstancesTest, ExchangeWithLinesButNoChorePlaysAPlaceholder) {
    auto* node = AddNode<DlgNodeExchange>("lines");
    node->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eNote});
    node->mEntries.Push_Back(DlgNodeExchange::Entry{2, DlgNodeExchange::eLine});
    auto* instance = Start<DlgNodeInstanceExchange>(node, Root());
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    Ptr<PlaybackController> controller = instance->mpController;
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->mPriority, 9900);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eDialogExchange, 0);
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::eLoop, 0);
    Chore* placeholder = controller->GetObjData<Chore>(Symbol("Exchange-generated chore"), false);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetNumResources(), 0);
    ASSERT_NE(placeholder->GetHandle().GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(placeholder->GetHandle().GetObject(), placeholder);

    // Stopping while it plays marks the controller, calls back once and lets the cache entry go.
    CountCallbacks(controller.get());
    instance->mbStopRequested = true;
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStopped);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eTimeJumped, 0);
    EXPECT_EQ(sPlayingEnds, 1);
    EXPECT_EQ(sPlayingCompletions, 1);
    EXPECT_EQ(placeholder->GetHandle().GetHandleObjectInfo(), nullptr);
    EXPECT_FALSE(instance->mpController);
}

TEST_F(DlgPlayingInstancesTest, ExchangeOfNotesOnlyFinishesAtOnce) {
    auto* node = AddNode<DlgNodeExchange>("notes");
    node->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eNote});
    auto* instance = Start<DlgNodeInstanceExchange>(node, Root());
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
    EXPECT_FALSE(instance->mpController);
}

TEST_F(DlgPlayingInstancesTest, PlayingKindsOnlyFinishWhenEvaluating) {
    Chore* chore = CachedChore("eval.chore", 2.0f);
    auto* choreNode = AddNode<DlgNodeChore>("evalchore");
    choreNode->mChore = chore->GetHandle();
    auto* exchange = AddNode<DlgNodeExchange>("evalexchange");
    exchange->mhChore = chore->GetHandle();
    auto* text = AddNode<DlgNodeText>("evaltext");
    for (DlgContext::Mode mode : {DlgContext::eModeEvaluate, DlgContext::eModeEvaluateCounted}) {
        Ptr<DlgContext> root = Root(mode);
        for (DlgNode* node : std::initializer_list<DlgNode*>{choreNode, exchange, text}) {
            mState.Clear();
            Ptr<DlgNodeInstance> instance = node->CreateInstance(root, Handle<Dlg>());
            ASSERT_TRUE(instance);
            EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
            EXPECT_EQ(root->GetIDExecutionCount(node->GetID()), mode == DlgContext::eModeEvaluateCounted ? 1 : 0);
            EXPECT_TRUE(instance->IsVisited());
        }
    }
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, 0);
}

// ---- Script

TEST_F(DlgPlayingInstancesTest, ScriptSelfIsTheRunsTableAndGlobalsStayGlobal) {
    Ship();
    auto* node = AddNode<DlgNodeScript>("script");
    node->mScriptText = "self.runs = (self.runs or 0) + 1; x = 1";
    node->mbBlocking = false;
    Ptr<DlgContext> root = Root();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Start<DlgNodeInstanceScript>(node, root)->Update(), DlgNodeInstance::eFinished);
    root->GetScriptTable().Push(L);
    lua_getfield(L, -1, "runs");
    EXPECT_EQ(lua_tointeger(L, -1), 2);
    lua_settop(L, 0);
    EXPECT_EQ(Lua("return x"), "1");
    EXPECT_EQ(Lua("return self"), "nil") << "self is not a global";
}

TEST_F(DlgPlayingInstancesTest, BlockingScriptWaitsForTheThreadToBeKilled) {
    Ship();
    auto* node = AddNode<DlgNodeScript>("wait");
    node->mScriptText = "while true do WaitForNextFrame() end";
    node->mbBlocking = true;
    auto* instance = Start<DlgNodeInstanceScript>(node, Root());
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    ScriptThread* thread = instance->mpScriptThread.get();
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eRunning);
    thread->Kill(L);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(instance->mpScriptThread.get(), nullptr);
}

TEST_F(DlgPlayingInstancesTest, BlockingScriptsThatStartNoThreadFinishAtOnce) {
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushinteger(S, 7);
        lua_setglobal(S, "ran");
        return 0;
    });
    lua_setglobal(L, "mark");
    luaL_loadstring(L, "return string.dump(function() mark() end)");
    lua_pcall(L, 0, 1, 0);
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    const String binary(bytes, size);
    lua_settop(L, 0);

    struct Case {
        const char* name;
        String text;
        bool shipped;
    } cases[] = {{"not shipped", String("mark()"), false},
                 {"empty", String(), true},
                 {"compiled chunk", binary, true},
                 {"shipped", String("mark()"), true}};
    for (Case& c : cases) {
        if (c.shipped && mpShipped == nullptr) Ship();
        auto* node = AddNode<DlgNodeScript>(c.name);
        node->mScriptText = c.text;
        node->mbBlocking = true;
        EXPECT_EQ(Start<DlgNodeInstanceScript>(node, Root())->Update(), DlgNodeInstance::eFinished) << c.name;
        EXPECT_EQ(Lua("return ran"), std::string(c.name) == "shipped" ? "7" : "nil") << c.name;
    }
}

// A script node whose text is a compiled chunk runs only where compiled chunks are allowed.
TEST_F(DlgPlayingInstancesTest, CompiledScriptTextRunsOnlyWhenAllowed) {
    Ship();
    Lua("ran = 0");
    auto* node = AddNode<DlgNodeScript>("compiled");
    node->mScriptText = DumpedChunk("function() ran = ran + 1 end");
    node->mbBlocking = false;
    for (bool allowed : {false, true, false}) {
        ScriptManager::AllowCompiledChunks(allowed);
        EXPECT_EQ(Start<DlgNodeInstanceScript>(node, Root())->Update(), DlgNodeInstance::eFinished);
    }
    ScriptManager::AllowCompiledChunks(false);
    EXPECT_EQ(Lua("return ran"), "1");
}

TEST_F(DlgPlayingInstancesTest, RetiredScriptTextIsQueuedOncePerExecutionAndNeverRun) {
    Ship();
    auto* node = AddNode<DlgNodeScript>("retire");
    node->mScriptText = "retired = true";
    node->mbExecuteOnInstanceRetire = true;
    Ptr<DlgContext> root = Root();
    for (bool blocking : {true, false}) {
        node->mbBlocking = blocking;
        auto* instance = Start<DlgNodeInstanceScript>(node, root);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
        EXPECT_EQ(instance->mpScriptThread.get(), nullptr);
    }
    DCArray<String> scripts;
    root->GetPostExitScripts(scripts);
    ASSERT_EQ(scripts.GetSize(), 2);
    EXPECT_EQ(scripts[0], "retired = true");
    EXPECT_EQ(Lua("return retired"), "nil");
}

// ---- Idle and text

TEST_F(DlgPlayingInstancesTest, IdlesOfTwoRunsGoToTheirOwnGroups) {
    auto* node = AddNode<DlgNodeIdle>("idle");
    Ptr<DlgContext> first = Root();
    Ptr<DlgContext> second = Root();
    EXPECT_EQ(Start<DlgNodeInstanceIdle>(node, first)->Update(), DlgNodeInstance::eFinished);
    EXPECT_EQ(Start<DlgNodeInstanceIdle>(node, second)->Update(), DlgNodeInstance::eFinished);
    ASSERT_NE(first->GetUniqueContextSymbol(), second->GetUniqueContextSymbol());
    IdleGroup* a = IdleManager::msIdleManager.FindIdleGroup(first->GetUniqueContextSymbol());
    IdleGroup* b = IdleManager::msIdleManager.FindIdleGroup(second->GetUniqueContextSymbol());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a->FindIdleInstance(static_cast<IdleConstants::SlotT>(node->mIdleSlot)), nullptr);
    EXPECT_EQ(IdleManager::msIdleManager.mIdleGroups.size(), 2u);
}

TEST_F(DlgPlayingInstancesTest, TextCountsInRunAndCountedModesAndIgnoresStops) {
    auto* node = AddNode<DlgNodeText>("text");
    struct Case {
        DlgContext::Mode mode;
        int count;
    } cases[] = {{DlgContext::eModeRun, 1}, {DlgContext::eModeEvaluate, 0}, {DlgContext::eModeEvaluateCounted, 1}};
    for (const Case& c : cases) {
        mState.Clear();
        auto* instance = Start<DlgNodeInstanceText>(node, Root(c.mode));
        instance->mbStopRequested = true;
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eFinished);
        EXPECT_EQ(instance->GetIDExecutionCount(node->GetID()), c.count);
        EXPECT_TRUE(instance->IsVisited());
    }
}

// ---- Wait

TEST_F(DlgPlayingInstancesTest, WaitFinishesInItsStartUpdateWhenItsConditionsHoldElseWaits) {
    auto* open = AddNode<DlgNodeWait>("open");
    auto* input = AddNode<DlgNodeWait>("input");
    input->AddCondition(new DlgConditionInput());
    EXPECT_EQ(Start<DlgNodeInstanceWait>(open, Root())->Update(), DlgNodeInstance::eFinished);

    auto* waiting = Start<DlgNodeInstanceWait>(input, Root());
    EXPECT_EQ(waiting->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(waiting->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(waiting->GetIDExecutionCount(input->GetID()), 1);
    int32_t id = -1;
    ASSERT_TRUE(const_cast<DlgConditionSetInstance&>(waiting->GetConditions()).HasConditionInstanceInput(id));
    DlgConditionInstanceInput::SetSatisfied(id, true);
    EXPECT_EQ(waiting->Update(), DlgNodeInstance::eFinished);

    auto* stopped = Start<DlgNodeInstanceWait>(input, Root());
    EXPECT_EQ(stopped->Update(), DlgNodeInstance::eRunning);
    stopped->mbStopRequested = true;
    EXPECT_EQ(stopped->Update(), DlgNodeInstance::eStopped);
}

TEST_F(DlgPlayingInstancesTest, AWaitingNodeTestsAScriptVisibilityConditionOnEveryUpdate) {
    Ship();
    Lua("function bump() runs = (runs or 0) + 1 return true end");
    auto* wait = AddNode<DlgNodeWait>("scripted");
    wait->AddCondition(new DlgConditionInput());
    wait->mVisCond.mScriptVisCond = "bump()";
    auto* waiting = Start<DlgNodeInstanceWait>(wait, Root());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(waiting->Update(), DlgNodeInstance::eRunning);
    EXPECT_EQ(Lua("return runs"), "3");
    EXPECT_TRUE(waiting->IsVisited());
}
