// The chore functions through real Lua: playing (priority, remaps, flags, waiting), queries and edits of a
// chore made in memory, attachments and location keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BindingWorld.h"
#include "animation/AnimationMixer.h"
#include "animation/KeyframedEditing.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "scene/LocationInfoAnimation.h"
#include "scene/ProceduralLookAt.h"
#include "script/ControllerWaits.h"
#include "script/LuaFunctionRegistration.h"
#include "sound/SoundData.h"

namespace {

class LuaChoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mWorld.Start());
        mSavedRandom = Random::Global::gtRand.GetState();
        mRoom = mWorld.MakeScene("Room");
        mGuard = mWorld.MakeAgent(mRoom, "Guard", Vector3(1, 0, 0));
        mPorter = mWorld.MakeAgent(mRoom, "Porter", Vector3(0, 0, 3));
        mBob = mWorld.MakeAgent(mRoom, "Bob", Vector3(0, 0, 2), Quaternion::kIdentity, mWorld.BodyKind());
        mWalkHandle = BindingWorld::MakeResource<Chore>("walk.chore");
        mWalk = mWalkHandle.GetObject();
        mWalk->mName = "walk.chore";
        mWalk->mLength = 4.0f;
        mWalk->AddAgent("Guard");
    }
    void TearDown() override {
        const Map<String, String> none;
        Chore::SetAgentRemap(&none);
        Random::Global::gtRand.SetState(mSavedRandom);
        mWorld.Stop();
    }
    // The controller bound to a global's table (null when none).
    PlaybackController* ControllerOf(const char* global) {
        lua_getglobal(mWorld.L, global);
        Ptr<ScriptObject> record = ScriptManager::GetScriptObject(mWorld.L, -1, true);
        lua_pop(mWorld.L, 1);
        return record ? record->GetObjectPtr<PlaybackController>() : nullptr;
    }
    ChoreInst* InstOf(PlaybackController* controller) {
        return controller ? controller->GetObjData<ChoreInst>(Symbol(), false) : nullptr;
    }
    // A resource of the chore agent at `agent`, of the type and name; returns it.
    ChoreResource* AgentResource(int agent, const char* name, const MetaClassDescription* type) {
        const int index = mWalk->AddResource(Symbol(name), type, Chore::eAgentResource);
        mWalk->GetAgent(agent)->AddChoreResource(index);
        return mWalk->GetResource(index);
    }
    ChoreResource* PropertyResource() {
        return AgentResource(0, "Guard", MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    }

    BindingWorld mWorld;
    Scene* mRoom = nullptr;
    Ptr<Agent> mGuard, mPorter, mBob;
    Handle<Chore> mWalkHandle;
    Chore* mWalk = nullptr;
    Random::RandomNumberGenerator::State mSavedRandom{};
};

TEST_F(LuaChoreTest, PlayTakesPriorityAndRemapPairs) {
    struct Case {
        const char* mpCall;
        int mPriority;
        Agent* mpPlaysOn;
    };
    const Case cases[] = {
        {"ChorePlay('walk')", 100, mGuard.get()},
        {"ChorePlay('walk', 7.9)", 7, mGuard.get()},
        {"ChorePlay('walk', 5, 'Guard')", 5, mGuard.get()},
        {"ChorePlay('walk', 5, 'Guard', 'Porter', 'Clerk')", 5, mPorter.get()},
        {"ChorePlay('walk', 5, 'Clerk', 'Porter')", 5, mGuard.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        ASSERT_EQ(mWorld.Eval(std::string("c = ") + c.mpCall), "");
        PlaybackController* controller = ControllerOf("c");
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(controller->mPriority, c.mPriority);
        EXPECT_EQ(controller->mName, Symbol("walk.chore"));
        EXPECT_EQ(controller->mLength, 4.0f);
        ChoreInst* inst = InstOf(controller);
        ASSERT_NE(inst, nullptr);
        ASSERT_EQ(inst->mAgentInsts.size(), 1u);
        EXPECT_EQ(inst->mAgentInsts[0]->GetAgent(), c.mpPlaysOn);
        EXPECT_EQ(mWorld.Eval("return ControllerIsPlaying(c)"), "true");
        mWorld.Eval("ControllerKill(c) c = nil");
    }
    // The default remap applies without pairs, and an odd count empties it.
    mWorld.Eval("ChoreSetAgentRemap('Guard', 'Porter') c = ChorePlay('walk')");
    EXPECT_EQ(InstOf(ControllerOf("c"))->mAgentInsts[0]->GetAgent(), mPorter.get());
    mWorld.Eval("ControllerKill(c) ChoreSetAgentRemap('a', 'b', 'c') c = ChorePlay('walk')");
    EXPECT_TRUE(Chore::spAgentNameRemap.empty());
    EXPECT_EQ(InstOf(ControllerOf("c"))->mAgentInsts[0]->GetAgent(), mGuard.get());
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaChoreTest, APlayedChoreDoesNotLoopAndHoldsAtTheEndWithEndPause) {
    mWalk->mFlags.mFlags |= Chore::eEndPause;
    mWorld.Eval("c = ChorePlay('walk') ControllerSetLooping(c, true) d = ChorePlay('walk')");
    PlaybackController* controller = ControllerOf("d");
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->IsActive());
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::eLoop, 0);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eEndPause, 0);
    EXPECT_EQ(mWorld.Eval("return ChoreGetEndPause('walk'), ChoreGetBackgroundLoop(walk)"), "true, false");
}

TEST_F(LuaChoreTest, AChoreThatDoesNotLoadGivesTheNeutralResults) {
    const char* const calls[][2] = {
        {"ChorePlay('nothing')", "nil"},
        {"ChoreGetAgents('nothing')", "nil"},
        {"ChoreGetLength('nothing')", "0"},
        {"ChoreSetLength('nothing', 3)", "false"},
        {"ChoreRemoveAgent('nothing', 'Guard')", "false"},
        {"ChoreGetResetNavCamsOnExit('nothing')", "false"},
        {"ChoreGetBaseChore('nothing')", "nil"},
        {"ChoreGetMasterCut(nil)", "nil"},
        {"ChoreGetBlockingKeysTable('nothing', 'Guard')", "nil"},
        {"ChoreGetPropertyKeysAsStrings('nothing', 'Guard', 'x')", "nil"},
        {"ChoreGetAgentAttachment('nothing', 'Guard')", "nil"},
        {"ChoreGoToPauseAndKill('nothing', 1)", ""},
        // A handle table of another resource type is no chore.
        {"ChoreGetLength(wave)", "0"},
        {"ChoreGetAgents(wave)", "nil"},
    };
    Handle<Animation> wave = BindingWorld::MakeResource<Animation>("wave.anm");
    ASSERT_EQ(ScriptManager::PushHandle(mWorld.L, wave), 1);
    lua_setglobal(mWorld.L, "wave");
    for (const auto& call : calls)
        EXPECT_EQ(mWorld.Eval(std::string("return ") + call[0]), call[1]) << call[0];
    // ChorePlayAndWait returns at once, with nothing, and waits for nothing.
    ASSERT_EQ(mWorld.Run("r = select('#', ChorePlayAndWait('nothing')) done = true"), "");
    EXPECT_EQ(mWorld.Eval("return done, r, bindingRunError"), "true, 0, nil");
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
}

TEST_F(LuaChoreTest, AgentsLengthAndRemoval) {
    mWalk->AddAgent("Porter");
    EXPECT_EQ(mWorld.Eval("local t = ChoreGetAgents('walk') return t[0], t[1], t[2]"), "Guard, Porter, nil");
    ChoreResource* resource = PropertyResource();
    resource->mBlocks.Push_Back(ChoreResource::Block{0.0f, 3.0f, false, 1.0f, false});
    mWalk->mLength = 5.0f;
    EXPECT_EQ(mWorld.Eval("return ChoreSetLength('walk', -2), ChoreGetLength('walk')"), "true, 5");
    EXPECT_EQ(mWorld.Eval("return ChoreSetLength('walk', 0), ChoreGetLength('walk')"), "true, 3");
    EXPECT_EQ(mWorld.Eval("return ChoreSetLength('walk', 2.5), ChoreGetLength('walk')"), "true, 2.5");
    EXPECT_EQ(mWorld.Eval("return ChoreRemoveAgent('walk', 'Guard'), ChoreRemoveAgent('walk', 'Guard')"),
              "true, false");
    EXPECT_EQ(mWorld.Eval("local t = ChoreGetAgents('walk') return t[0], t[1]"), "Porter, nil");
}

TEST_F(LuaChoreTest, BaseChoreAndMasterCutAreTheChoreItselfWithoutLinks) {
    EXPECT_EQ(
        mWorld.Eval(
            "return ChoreGetLength(ChoreGetBaseChore('walk')), ChoreGetLength(ChoreGetMasterCut('walk'))"),
        "4, 4");
    Handle<Chore> base = BindingWorld::MakeResource<Chore>("base.chore");
    base.GetObject()->mLength = 9.0f;
    mWalk->mhBaseChore = base;
    mWalk->mFlags.mFlags |= Chore::eDerived;
    EXPECT_EQ(mWorld.Eval("return ChoreGetLength(ChoreGetBaseChore('walk'))"), "9");
}

TEST_F(LuaChoreTest, RandomSoundEffectsEnableOneDrawnSound) {
    const MetaClassDescription* sound = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    std::vector<ChoreResource*> sounds = {AgentResource(0, "a.wav", sound), AgentResource(0, "b.wav", sound),
                                          AgentResource(0, "c.wav", sound)};
    ChoreResource* other = PropertyResource();
    other->SetEnabled(false);
    Random::Global::gtRand.SetSeeds(11, 22, 33, 44);
    for (int round = 0; round < 4; ++round) {
        Random::RandomNumberGenerator probe = Random::Global::gtRand;
        const uint32_t chosen = probe.Xor128() % 3;
        mWorld.Eval("ChoreAgentEnableRandomSFX('walk', 'Guard')");
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(sounds[i]->mbEnabled, i == chosen) << round;
        EXPECT_FALSE(other->mbEnabled) << "only sounds take part";
    }
    // A single sound is always the one.
    mWalk->AddAgent("Porter");
    ChoreResource* only = AgentResource(1, "d.wav", sound);
    for (int round = 0; round < 3; ++round) {
        only->SetEnabled(false);
        mWorld.Eval("ChoreAgentEnableRandomSFX('walk', Porter)");
        EXPECT_EQ(only->mbEnabled, false) << "no global Porter: no agent";
        mWorld.Eval("ChoreAgentEnableRandomSFX('walk', 'Porter')");
        EXPECT_TRUE(only->mbEnabled);
    }
}

TEST_F(LuaChoreTest, BlockingKeysAreMadeOnDemandAndReadInNines) {
    EXPECT_EQ(mWorld.Eval("return ChoreGetBlockingKeysTable('walk', 'Guard')"), "nil");
    ChoreResource* blocking = mWalk->GetAgent(0)->GetAgentBlockingResource(false);
    ASSERT_NE(blocking, nullptr) << "an empty blocking resource was left";
    EXPECT_EQ(blocking->mResName, Symbol("Guard blocking"));
    EXPECT_EQ(blocking->mPriority, 100000);
    EXPECT_NE(blocking->mFlags.mFlags & 0x10, 0);
    EXPECT_EQ(mWorld.Eval("ChoreGetBlockingKeysTable('walk', 'Guard') return ChoreGetLength('walk')"), "4");
    EXPECT_EQ(mWalk->GetNumResources(), 1) << "a second call finds the one made";

    auto* keys = new KeyframedValue<Transform>();
    keys->SetType(AnimationValueInterfaceBase::eTypeAbsoluteNode);
    KeyframedSetValue(*keys, 0.5f, Transform(Quaternion(0, 0, 0, 1), Vector3(1, 2, 3)), eTangentStepped);
    KeyframedSetValue(*keys, 1.5f, Transform(Quaternion(0, 1, 0, 0), Vector3(4, 5, 6)), eTangentSmooth);
    blocking->GetControlAnimation()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(keys));
    EXPECT_EQ(mWorld.Eval("return ChoreGetBlockingKeysTable('walk', 'Guard')"),
              "{0.5, 1, 1, 2, 3, 0, 0, 0, 1, 1.5, 3, 4, 5, 6, 0, 1, 0, 0}");
}

TEST_F(LuaChoreTest, PropertyKeysComeAsTimeModeAndText) {
    ChoreResource* resource = PropertyResource();
    auto* keys = new KeyframedValue<String>();
    keys->mName = Symbol("Mood");
    KeyframedSetValue(*keys, 2.0f, String("angry"), eTangentStepped);
    KeyframedSetValue(*keys, 1.0f, String("calm"), eTangentStepped);
    resource->GetControlAnimation()->mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(keys));
    EXPECT_EQ(mWorld.Eval("return ChoreGetPropertyKeysAsStrings('walk', 'Guard', 'Mood')"),
              "{1, 1, calm, 2, 1, angry}");
    EXPECT_EQ(mWorld.Eval("return ChoreGetPropertyKeysAsStrings('walk', 'Guard', 'Nothing'),"
                          "ChoreGetPropertyKeysAsStrings('walk', 'Nobody', 'Mood')"),
              "nil, nil");
}

TEST_F(LuaChoreTest, AttachmentFieldsAreReadAndWritten) {
    const ChoreAgent::Attachment& attachment = mWalk->GetAgent(0)->mAttachment;
    EXPECT_EQ(mWorld.Eval("ChoreSetAttachmentAgent('walk', 'Guard', 'Bob', 'head')"
                          "return ChoreGetAgentAttachment('walk', 'Guard')"),
              "{Bob, head}");
    // An empty target clears the switch but keeps the node name.
    EXPECT_EQ(mWorld.Eval("ChoreSetAttachmentAgent('walk', 'Guard', '', 'hand')"
                          "return ChoreGetAgentAttachment('walk', 'Guard')"),
              "nil");
    EXPECT_FALSE(attachment.mbDoAttach);
    EXPECT_EQ(attachment.mAttachToNode, String("hand"));

    mWorld.Eval(
        "ChoreSetAttachmentPosition('walk', 'Guard', 1, 2, 3)"
        "ChoreSetAttachmentPreserveWorldPos('walk', 'Guard', true)"
        "ChoreSetAttachmentLeaveAttached('walk', 'Guard', 1)");
    EXPECT_EQ(attachment.mAttachPos, Vector3(1, 2, 3));
    EXPECT_TRUE(attachment.mbAttachPreserveWorldPos);
    EXPECT_TRUE(attachment.mbLeaveAttachedWhenComplete);

    struct Case {
        const char* mpArguments;
        Quaternion mStored;
    };
    const Case cases[] = {{"0, 0, 0, 0", Quaternion(0, 0, 0, 1)},
                          {"0, 0, 0, 2", Quaternion(0, 0, 0, 1)},
                          {"1, 1, 1, 1", Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
                          {"0, 3, 0, -4", Quaternion(0, 0.6f, 0, -0.8f)}};
    for (const Case& c : cases) {
        mWorld.Eval(std::string("ChoreSetAttachmentQuaternion('walk', 'Guard', ") + c.mpArguments + ")");
        EXPECT_NEAR(attachment.mAttachQuat.x, c.mStored.x, 1e-6f) << c.mpArguments;
        EXPECT_NEAR(attachment.mAttachQuat.y, c.mStored.y, 1e-6f) << c.mpArguments;
        EXPECT_NEAR(attachment.mAttachQuat.z, c.mStored.z, 1e-6f) << c.mpArguments;
        EXPECT_NEAR(attachment.mAttachQuat.w, c.mStored.w, 1e-6f) << c.mpArguments;
    }
    mWorld.Eval("ChoreSetAttachmentRotation('walk', 'Guard', 0, 90, 0)");
    Quaternion expected;
    expected.SetEuler(0.0f, 90.0f * 0.017453292f, 0.0f);
    EXPECT_NEAR(attachment.mAttachQuat.y, expected.y, 1e-6f);
    EXPECT_NEAR(attachment.mAttachQuat.w, expected.w, 1e-6f);
    // An agent that is not in the chore changes nothing.
    mWorld.Eval("ChoreSetAttachmentPosition('walk', 'Porter', 7, 7, 7)");
    EXPECT_EQ(attachment.mAttachPos, Vector3(1, 2, 3));
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
}

TEST_F(LuaChoreTest, AttachmentKeysGoIntoTheLocationTrackInTimeOrder) {
    ChoreResource* resource = PropertyResource();
    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Guard', 2, '', 'x')");
    Ptr<AnimationValueInterfaceBase> found =
        resource->GetControlAnimation()->FindAnimatedValue(Scene::kSceneLocationInfo, nullptr, 0, 0);
    auto* track = dynamic_cast<KeyframedValue<LocationInfo>*>(found.get());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetType(), AnimationValueInterfaceBase::eTypeProperty);
    EXPECT_EQ(track->mFlags & 0xffffff, 0x400000 | 0x80000);
    ASSERT_EQ(track->mSamples.mSize, 1);
    EXPECT_EQ(track->mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_TRUE(track->mSamples[0].mValue.mAttachmentAgent.empty());
    EXPECT_EQ(track->mSamples[0].mValue.mAttachmentNode, Symbol());
    EXPECT_EQ(track->mSamples[0].mValue.mInitialLocalTransform.mTrans, Vector3(1, 0, 0))
        << "the guard's place";

    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Guard', 1, '', '', 1)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));
    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Guard', 1.00005, '', '', 7, true)");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}})) << "a bad key mode";
    ASSERT_EQ(track->mSamples.mSize, 3);
    EXPECT_EQ(track->mSamples[0].mTime, 1.0f);
    EXPECT_EQ(track->mSamples[1].mTime, 1.00005f);
    EXPECT_EQ(track->mSamples[2].mTime, 2.0f);
    EXPECT_EQ(track->mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(track->mSamples[1].mTangentMode, eTangentKnot);
    EXPECT_EQ(track->mSamples[0].mRecipTimeToNextSample, 0.0f) << "5e-5 apart";
    EXPECT_EQ(track->mFlags & 0x100000, 0) << "an existing track keeps its flags";

    // Placed keys: eight arguments ignore the position; nine give it, here under Bob's head (world y 2).
    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Guard', 3, '', '', 0, false, Vector(5, 5, 5))");
    EXPECT_EQ(track->mSamples[3].mValue.mInitialLocalTransform.mTrans, Vector3(1, 0, 0));
    mWorld.Eval(
        "ChoreAddAttachmentKey('walk', 'Guard', 4, 'Bob', 'head', 0, false, Vector(1, 3, 2), {w = 1})");
    const LocationInfo& attached = track->mSamples[4].mValue;
    EXPECT_EQ(attached.mAttachmentAgent, String("Bob"));
    EXPECT_EQ(attached.mAttachmentNode, Symbol("head"));
    const Vector3 local = attached.mInitialLocalTransform.mTrans;
    EXPECT_NEAR(local.x, 1.0f, 1e-5f);
    EXPECT_NEAR(local.y, 1.0f, 1e-5f);
    EXPECT_NEAR(local.z, 0.0f, 1e-5f);
    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Guard', 5, 'Nobody', 'head')");
    EXPECT_EQ(track->mSamples[5].mValue.mInitialLocalTransform.mTrans, Vector3(0, 0, 0)) << "identity";
    EXPECT_EQ(track->mSamples[5].mTangentMode, eTangentStepped);

    // A new track made with the switch is a transient one; the removal takes a value off a resource.
    mWalk->AddAgent("Porter");
    ChoreResource* porter =
        AgentResource(1, "Porter", MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription());
    mWorld.Eval("ChoreAddAttachmentKey('walk', 'Porter', 0, '', '', 0, true)");
    Ptr<AnimationValueInterfaceBase> porterTrack =
        porter->GetControlAnimation()->FindAnimatedValue(Scene::kSceneLocationInfo, nullptr, 0, 0);
    ASSERT_TRUE(porterTrack);
    EXPECT_EQ(porterTrack->mFlags & 0xffffff, 0x400000 | 0x100000);
    mWorld.Eval("ChoreResourceRemoveAnimatedValue('walk', 1, 'Scene: Location Info')");
    EXPECT_FALSE(porter->GetControlAnimation()->FindAnimatedValue(Scene::kSceneLocationInfo, nullptr, 0, 0));
}

TEST_F(LuaChoreTest, AForcedLookAtConstraintReachesTheLookAtsOfThePlayingChore) {
    EXPECT_EQ(mGuard->GetNode()->GetObjData<AnimationManager>(Symbol(), false), nullptr);
    mWorld.Eval("c = ChorePlay('walk') ChoreForceLookAtConstraint('Guard', 'walk.chore', 'head', 2)");
    AnimationManager* manager = mGuard->GetNode()->GetObjData<AnimationManager>(Symbol(), false);
    ASSERT_NE(manager, nullptr) << "made on demand";
    PlaybackController* controller = ControllerOf("c");
    Ptr<ChoreAgentInst> agentInst = InstOf(controller)->GetChoreAgentInst(mGuard);
    ASSERT_TRUE(agentInst);

    // The chore's controller known to the guard's manager, and a rotation mixer of the agent instance with a
    // look-at value among its inactive entries.
    manager->mpControllers.insert(Ptr<PlaybackController>(controller));
    Procedural_LookAt lookAt;
    Procedural_LookAt_Value value;
    value.mpLookAt = &lookAt;
    AnimationMixerValueInfo entry;
    entry.mpValue = &value;
    auto* mixer = new AnimationMixer<Quaternion>();
    mixer->mName = Symbol("head");
    mixer->mpInactiveFirst = mixer->mpInactiveLast = &entry;
    mixer->mInactiveCount = 1;
    agentInst->mAnimation.mValues.Push_Back(Ptr<AnimationValueInterfaceBase>(mixer));

    struct Case {
        const char* mpCall;
        int32_t mIndex;
    };
    const Case cases[] = {
        {"ChoreForceLookAtConstraint('Guard', 'walk.chore', 'head', 2.7)", 2},
        {"ChoreForceLookAtConstraint('Guard', 'walk.chore', 'neck', 5)", 2},
        {"ChoreForceLookAtConstraint('Guard', 'run.chore', 'head', 5)", 2},
        {"ChoreForceLookAtConstraint('Porter', 'walk.chore', 'head', 5)", 2},
        {"ChoreForceLookAtConstraint('Guard', 'walk.chore', 'head', -1)", -1},
    };
    for (const Case& c : cases) {
        mWorld.Eval(c.mpCall);
        EXPECT_EQ(lookAt.mForcedConstraintIndex, c.mIndex) << c.mpCall;
    }
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{}));

    mixer->mpInactiveFirst = mixer->mpInactiveLast = nullptr;
    mixer->mInactiveCount = 0;
    Ptr<AnimationValueInterfaceBase> added(mixer);
    agentInst->mAnimation.RemoveAnimatedValue(added);
    manager->mpControllers.erase(Ptr<PlaybackController>(controller));
}

TEST_F(LuaChoreTest, PoseAndKillEndsTheChoreAtTheSecondFrame) {
    mWorld.Eval("ChoreGoToPauseAndKill('walk', 1.5)");
    PlaybackController* controller = nullptr;
    for (PlaybackController* c = PlaybackController::msPlaybackControllerList.mpHead; c; c = c->mpNextInList)
        if (c->mName == Symbol("walk.chore")) controller = c;
    ASSERT_NE(controller, nullptr);
    Ptr<PlaybackController> hold(controller);
    EXPECT_EQ(controller->mPriority, 9999999);
    EXPECT_EQ(controller->mTime, 1.5f);
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);
    EXPECT_EQ(controller->mTime, 1.5f);
    mWorld.StepFrame(0.1f);
    EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eCompleted, 0);
}

TEST_F(LuaChoreTest, PlayAndWaitResumesWhenTheChoreIsKilled) {
    ASSERT_EQ(mWorld.Run("ChorePlayAndWait('walk') done = true"), "");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return done"), "nil");
    mWorld.Eval("ControllerStop(ControllerFind('walk.chore'))");
    mWorld.StepFrame(0.1f);
    EXPECT_EQ(mWorld.Eval("return done"), "nil") << "a stop wakes nobody";
    mWorld.Eval("ControllerKill(ControllerFind('walk.chore'))");
    EXPECT_EQ(mWorld.Eval("return done, bindingRunError"), "true, nil");
    // Outside a thread: reported, no yield, the chore plays.
    mWorld.TakeReports();
    EXPECT_EQ(
        mWorld.Eval("ChorePlayAndWait('walk') return ControllerIsPlaying(ControllerFind('walk.chore'))"),
        "true");
    EXPECT_EQ(mWorld.TakeReports(), (std::vector<BindingReport>{{0, "ScriptError"}}));
    EXPECT_EQ(ControllerWaits::CountWaitedControllers(), 0);
    // A chore that holds at its end (end pause) ends the wait there.
    mWorld.Eval("ControllerKill(ControllerFind('walk.chore')) done = nil");
    mWalk->mFlags.mFlags |= Chore::eEndPause;
    ASSERT_EQ(mWorld.Run("ChorePlayAndWait('walk') done = true"), "");
    for (int i = 0; i < 8 && mWorld.Eval("return done") == "nil"; ++i) mWorld.StepFrame(1.0f);
    EXPECT_EQ(mWorld.Eval("return done, ControllerIsPaused(ControllerFind('walk.chore'))"), "true, true");
}

}  // namespace

namespace {

TEST(LuaChoreCollections, TheChoreAnimationAndControllerSlotsHoldTheirNames) {
    const std::pair<const char*, int> expected[] = {
        {"LuaChore", 27}, {"LuaAnimation", 9}, {"LuaPlaybackController", 36}};
    for (const auto& slot : expected) {
        int count = 0;
        for (const ScriptBindings::Part& part : ScriptBindings::Parts())
            if (std::string(part.mpSlot) == slot.first)
                for (const LuaFunctionRegObject* record = part.mpCollection->mpFirst; record;
                     record = record->mpNext)
                    ++count;
        EXPECT_EQ(count, slot.second) << slot.first;
    }
}

}  // namespace
