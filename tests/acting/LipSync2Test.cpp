#include <memory>
#include <vector>

#include "LipSyncFixture.h"
#include "acting/LipSync2.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/EnumeTangentModes.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "gamelogic/choreplay/LineChoreInst.h"
#include "localization/LanguageRes.h"
#include "reflection/properties/EngineProperties.h"

namespace lipsync_test {

struct TimedKey {
    float mTime;
    PhonemeKey mKey;
};

class LipSync2Test : public LipSyncFixture {
protected:
    void SetUp() override {
        LipSyncFixture::SetUp();
        mSavedSwitch = LipSync2::UseLipSync20();
        mTable = CachedTable("bob.ptable");
        for (const char* phoneme : {"AA", "EE", "I", "Default"}) {
            const String clip = String(phoneme) + ".anm";
            mTable->AddPhonemeAnimation(Symbol(phoneme), MouthClip(clip.c_str(), 1.0f, "Mouth"));
        }
    }
    void TearDown() override {
        LipSync2::EnableLipSync20(mSavedSwitch);
        EngineProperties::InstallPreferencesGetter(nullptr);
        LipSyncFixture::TearDown();
    }
    // A line animation whose "Phoneme" track holds the keys.
    Handle<Animation> Line(const char* name, std::initializer_list<TimedKey> keys) {
        auto* track = new KeyframedValue<PhonemeKey>();
        track->mName = kPropKeyPhoneme;
        track->mFlags = chore_test::kPropertyCode;
        for (const TimedKey& k : keys) {
            auto* sample = track->mSamples.Push_Back();
            sample->mTime = k.mTime;
            sample->mValue = k.mKey;
        }
        CachedClip(name, {track}, 10.0f);
        return Handle<Animation>(HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol(name))));
    }
    Ptr<PlaybackController> LineController(float length) {
        Ptr<PlaybackController> controller = NewController();
        controller->SetLength(length);
        controller->Play();
        return controller;
    }
    static std::vector<std::pair<float, float>> Samples(ChoreResource* resource) {
        std::vector<std::pair<float, float>> samples;
        Ptr<AnimationValueInterfaceBase> value = resource->GetControlValue(ChoreResource::kValueContribution, 0);
        auto* curve = static_cast<KeyframedValue<float>*>(value.get());
        for (int i = 0; i < curve->mSamples.GetSize(); ++i)
            samples.emplace_back(curve->mSamples[i].mTime, curve->mSamples[i].mValue);
        return samples;
    }
    static void ExpectSamples(ChoreResource* resource, const std::vector<std::pair<float, float>>& expected,
                              const char* what) {
        const auto samples = Samples(resource);
        ASSERT_EQ(samples.size(), expected.size()) << what;
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_NEAR(samples[i].first, expected[i].first, 1e-5f) << what << " sample " << i;
            EXPECT_NEAR(samples[i].second, expected[i].second, 1e-5f) << what << " sample " << i;
        }
    }
    Chore* Build(const char* line, float length, std::initializer_list<TimedKey> keys, Map<String, String>& remap,
                 Agent* speaker = nullptr) {
        LipSync2::PhonemeAnimationData data;
        data.Setup(Ptr<Agent>(speaker != nullptr ? speaker : mBob), LineController(length), Line(line, keys));
        Chore* chore = data.CreateLipSyncChore(mTable, remap).GetObject();
        data.CleanUp();
        return chore;
    }

    bool mSavedSwitch = false;
    Handle<PhonemeTable> mTable;
};

TEST_F(LipSync2Test, AChoreIsNamedByTheAnimationAndTheTable) {
    EXPECT_EQ(LipSync2::LipSyncChoreName(Symbol("line.anm"), Symbol("bob.ptable")),
              "169345080698930645481989052075793812563.chore");
    Map<String, String> remap;
    Chore* chore = Build("line.anm", 2.0f, {{0.5f, Key("AA", 0.1f, 0.1f, 0.1f)}}, remap);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(chore->mName, "169345080698930645481989052075793812563.chore");
    EXPECT_EQ(chore->GetLength(), 2.0f);
}

TEST_F(LipSync2Test, AKeysContributionFollowsItsEnvelopeFittedIntoTheLine) {
    const struct {
        const char* mpLine;
        float mLength, mTarget;
        std::vector<std::pair<float, float>> mSamples;
    } cases[] = {
        {"long.anm", 10.0f, 0.5f, {{1.0f, 0.0f}, {1.1f, 0.5f}, {1.3f, 0.5f}, {1.4f, 0.0f}}},
        {"short.anm", 1.2f, 0.5f, {{1.0f, 0.0f}, {1.05f, 0.5f}, {1.15f, 0.5f}, {1.2f, 0.0f}}},
        {"loud.anm", 10.0f, 2.0f, {{1.0f, 0.0f}, {1.1f, 1.0f}, {1.3f, 1.0f}, {1.4f, 0.0f}}},
    };
    for (const auto& c : cases) {
        Map<String, String> remap;
        Chore* chore = Build(c.mpLine, c.mLength, {{1.0f, Key("AA", 0.1f, 0.2f, 0.1f, c.mTarget)}}, remap);
        ASSERT_NE(chore, nullptr) << c.mpLine;
        ASSERT_EQ(chore->GetNumResources(), 2) << c.mpLine;
        EXPECT_EQ(chore->GetResource(0)->mResName, Symbol("AA.anm"));
        ExpectSamples(chore->GetResource(0), c.mSamples, c.mpLine);
        Ptr<AnimationValueInterfaceBase> value = chore->GetResource(0)->GetControlValue(ChoreResource::kValueContribution, 0);
        auto* curve = static_cast<KeyframedValue<float>*>(value.get());
        EXPECT_EQ(curve->mSamples[0].mTangentMode, eTangentFlat);
        EXPECT_EQ(curve->mSamples[1].mTangentMode, eTangentSmooth);
        EXPECT_EQ(curve->mSamples[3].mTangentMode, eTangentFlat);
    }
}

TEST_F(LipSync2Test, KeysTakePrioritiesByTimeOverTheDefaultPose) {
    Map<String, String> remap;
    Chore* chore = Build("order.anm", 10.0f,
                         {{0.0f, Key("AA", 0.1f, 0.1f, 0.1f)},
                          {0.0f, Key("EE", 0.1f, 0.1f, 0.1f)},
                          {0.2f, Key("Default", 0.1f, 0.1f, 0.1f)},
                          {0.5f, Key("I", 0.1f, 0.2f, 0.1f)},
                          {10.5f, Key("AA", 0.1f, 0.1f, 0.1f)}},
                         remap);
    ASSERT_NE(chore, nullptr);
    // No resource for the "Default" key or for the key past the line's end.
    ASSERT_EQ(chore->GetNumResources(), 4);
    const int priorities[] = {1, 1, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chore->GetResource(i)->mPriority, priorities[i]) << i;
    // The base pose rises over 0.25 s and falls to 0 at the last key's hold end (0.5 + 0.1 + 0.2).
    EXPECT_EQ(chore->GetResource(3)->mResName, Symbol("Default.anm"));
    ExpectSamples(chore->GetResource(3), {{0.0f, 0.0f}, {0.25f, 1.0f}, {0.55f, 1.0f}, {0.8f, 0.0f}}, "base");
    // One chore agent, "default", standing for the speaker, holds every resource.
    ASSERT_EQ(chore->GetNumAgents(), 1);
    EXPECT_EQ(chore->GetAgent(0)->GetAgentName(), "default");
    EXPECT_EQ(chore->GetAgent(0)->GetNumResources(), 4);
    EXPECT_EQ(remap.size(), 1u);
    EXPECT_EQ(remap[String("default")], "Bob");
}

TEST_F(LipSync2Test, TheSecondLineOfAPairFindsTheChoreAndMapsDefaultToItsSpeaker) {
    Handle<Animation> line = Line("twice.anm", {{0.2f, Key("AA", 0.1f, 0.1f, 0.1f)}});
    Agent* ann = MakeAgent(mRoom, "Ann");
    LipSync2::PhonemeAnimationData first;
    first.Setup(Ptr<Agent>(mBob), LineController(3.0f), line);
    Ptr<PlaybackController> bobs = first.CreateLipSyncChoreInstance(mTable);
    ASSERT_TRUE(bobs);
    LipSync2::PhonemeAnimationData second;
    second.Setup(Ptr<Agent>(ann), LineController(3.0f), line);
    Map<String, String> remap;
    Chore* cached = second.CreateLipSyncChore(mTable, remap).GetObject();
    EXPECT_TRUE(remap.empty()) << "nothing was built";
    Ptr<PlaybackController> anns = second.CreateLipSyncChoreInstance(mTable);
    ASSERT_TRUE(anns);
    for (const auto& [controller, speaker] : {std::pair{bobs, mBob}, {anns, ann}}) {
        auto* inst = static_cast<ChoreInst*>(controller->FindObjDataBlind(
            Symbol(), MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()));
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->GetChore(), cached);
        EXPECT_TRUE(inst->GetChoreAgentInst(Ptr<Agent>(speaker))) << speaker->GetName().c_str();
        EXPECT_EQ(controller->mPriority, LipSync2::kChorePriority);
        EXPECT_EQ(controller->mpParent.get(), (speaker == mBob ? first : second).mpLineController.get());
        EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eTimeFromParent, 0);
    }
    first.CleanUp();
    second.CleanUp();
}

TEST_F(LipSync2Test, ChangingTablesDuringALineFadesTheChoresAcross) {
    Handle<PhonemeTable> other = CachedTable("alt.ptable");
    other->AddPhonemeAnimation(Symbol("AA"), MouthClip("alt_aa.anm", 1.0f, "Mouth"));
    LipSync2 module;
    module.SetAgent(Ptr<Agent>(mBob));
    module.SetPhonemeTable(mTable);
    Ptr<PlaybackController> line = LineController(10.0f);
    module.AddPhonemeAnimation(Line("fade.anm", {{0.5f, Key("AA", 0.1f, 0.1f, 0.1f)}}), line);
    ASSERT_EQ(module.GetLineData().size(), 1u);
    const LipSync2::PhonemeAnimationData& data = module.GetLineData().begin()->second;
    ASSERT_EQ(data.mChoreControllers.size(), 1u);
    PlaybackController* t1 = data.mChoreControllers.begin()->second.mpController.get();
    EXPECT_EQ(t1->mCachedContribution, 1.0f);
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            line->SetTime(line->mTime + kFrame);
            module.PeriodicCall();
        }
    };

    module.SetPhonemeTable(other);
    ASSERT_EQ(data.mChoreControllers.size(), 2u);
    PlaybackController* t2 = data.mChoreControllers.at(Symbol("alt.ptable")).mpController.get();
    EXPECT_EQ(t2->mCachedContribution, 1.0f) << "a new chore plays at once";
    EXPECT_NE(t1->mFlags.mFlags & PlaybackController::eFading, 0);
    frames(2);
    EXPECT_GT(t1->mCachedContribution, 0.0f);
    EXPECT_LT(t1->mCachedContribution, 1.0f);
    frames(2);
    EXPECT_EQ(t1->mCachedContribution, 0.0f);

    module.SetPhonemeTable(mTable);
    EXPECT_EQ(data.mChoreControllers.size(), 2u) << "the first table's chore is brought back";
    frames(2);
    EXPECT_GT(t1->mCachedContribution, 0.0f);
    EXPECT_LT(t1->mCachedContribution, 1.0f);
    EXPECT_LT(t2->mCachedContribution, 1.0f);
    frames(2);
    EXPECT_EQ(t1->mCachedContribution, 1.0f);
    EXPECT_EQ(t2->mCachedContribution, 0.0f);

    // The line completes: its data empties at once and leaves at the next update.
    line->DoPlaybackEndAndComplete();
    ASSERT_EQ(module.GetLineData().size(), 1u);
    EXPECT_TRUE(data.mChoreControllers.empty());
    module.PeriodicCall();
    EXPECT_TRUE(module.GetLineData().empty());
}

TEST_F(LipSync2Test, TheSwitchFollowsThePreferenceAndLinesReachTheModuleThroughTheirHook) {
    static PropertySet prefs;
    prefs.SetKeyValue<bool>(LipSync2::kEnableLipSync20Key, true);
    EngineProperties::InstallPreferencesGetter([] { return &prefs; });
    LipSync2::EnableLipSync20(true);
    LipSync2::Initialize();
    EXPECT_TRUE(LipSync2::UseLipSync20()) << "the value the preferences hold";
    prefs.SetKeyValue<bool>(LipSync2::kEnableLipSync20Key, false);
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(LipSync2::UseLipSync20());
    // A restart registers once more, not twice.
    LipSync2::Initialize();
    prefs.SetKeyValue<bool>(LipSync2::kEnableLipSync20Key, true);
    PropertySet::UpdatePropertyChanges();
    EXPECT_TRUE(LipSync2::UseLipSync20());
    prefs.RemoveAllCallbacks(nullptr, Symbol());

    ASSERT_NE(LineChoreInst::spLipSync2, nullptr);
    EXPECT_TRUE(LineChoreInst::spLipSync2->mpUseLipSync20());
    Handle<Animation> line = Line("hooked.anm", {{0.1f, Key("AA", 0.1f, 0.1f, 0.1f)}});
    Ptr<PlaybackController> controller = LineController(1.0f);
    // Without the module on the agent the line is told so.
    EXPECT_FALSE(LineChoreInst::spLipSync2->mpAddPhonemeAnimation(mBob, line.GetObject(), controller.get()));
    auto* module = new LipSync2();
    module->SetAgent(Ptr<Agent>(mBob));
    module->SetPhonemeTable(mTable);
    mBob->GetNode()->AddObjData(module, Symbol());
    EXPECT_TRUE(LineChoreInst::spLipSync2->mpAddPhonemeAnimation(mBob, line.GetObject(), controller.get()));
    ASSERT_EQ(module->GetLineData().size(), 1u);
    EXPECT_EQ(module->FindLineData(controller.get()), &module->GetLineData().begin()->second);
    EXPECT_EQ(module->GetLineData().begin()->second.mChoreControllers.size(), 1u);
}

// Controllers come from a pool: a line's controller, completed and collected, is a block the controllers
// of the next lines get, while the finished line's data still waits for the module's update. Two lines
// started in that frame, one of them on the freed block, each bake their own animation.
TEST_F(LipSync2Test, LinesStartedInTheFrameAnotherCompletedBakeTheirOwnAnimations) {
    LipSync2::EnableLipSync20(true);
    auto* module = new LipSync2();
    module->SetAgent(Ptr<Agent>(mBob));
    module->SetPhonemeTable(mTable);
    mBob->GetNode()->AddObjData(module, Symbol());
    ASSERT_NE(LineChoreInst::spLipSync2, nullptr);
    const auto line = [] {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(2.0f);
        controller->Play();
        return controller;
    };
    const auto start = [&](const Handle<Animation>& animation, const Ptr<PlaybackController>& controller) {
        EXPECT_TRUE(LineChoreInst::spLipSync2->mpAddPhonemeAnimation(mBob, animation.GetObject(), controller.get()));
    };
    const PlaybackController* freed = nullptr;
    {
        Ptr<PlaybackController> controller = line();
        start(Line("first.anm", {{0.1f, Key("AA", 0.1f, 0.1f, 0.1f)}}), controller);
        freed = controller.get();
        controller->DoPlaybackEndAndComplete();
    }
    PlaybackController::GarbageCollect();  // the frame's collection frees the line's controllers
    ASSERT_EQ(module->GetLineData().size(), 1u) << "the finished line waits for the update";

    // The next lines' controllers, made until one takes the freed block (the line's lip-sync controllers
    // were freed after it).
    std::vector<Ptr<PlaybackController>> made;
    while (made.size() < 8 && (made.empty() || made.back().get() != freed)) made.push_back(line());
    ASSERT_EQ(made.back().get(), freed) << "a new controller took the freed block";
    const Ptr<PlaybackController> controllers[] = {made.front(), made.back()};
    const Handle<Animation> lines[] = {Line("second.anm", {{0.1f, Key("EE", 0.1f, 0.1f, 0.1f)}}),
                                       Line("third.anm", {{0.1f, Key("I", 0.1f, 0.1f, 0.1f)}})};
    for (int i = 0; i < 2; ++i) start(lines[i], controllers[i]);
    for (int i = 0; i < 2; ++i) {
        const LipSync2::PhonemeAnimationData* data = module->FindLineData(controllers[i].get());
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ(data->mhAnimation.GetObject(), lines[i].GetObject()) << i;
        ASSERT_EQ(data->mChoreControllers.size(), 1u) << i;
        auto* inst = static_cast<ChoreInst*>(data->mChoreControllers.begin()->second.mpController->FindObjDataBlind(
            Symbol(), MetaClassDescription_Typed<ChoreInst>::GetMetaClassDescription()));
        ASSERT_NE(inst, nullptr) << i;
        EXPECT_EQ(inst->GetChore()->mName, LipSync2::LipSyncChoreName(lines[i].GetObjectName(), mTable.GetObjectName()))
            << i;
    }
    module->PeriodicCall();
    EXPECT_EQ(module->GetLineData().size(), 2u);
    for (const Ptr<PlaybackController>& controller : controllers) controller->DoPlaybackEndAndComplete();
    module->PeriodicCall();
    EXPECT_TRUE(module->GetLineData().empty());
}

Animation* sAddedToChore = nullptr;

// A real line on an agent that has the module: with lip sync 2.0 the module takes its animation under the
// line's controller; without it the animation, "Phoneme" track and all, joins the chore instance.
TEST_F(LipSync2Test, ALineHandsItsAnimationToTheModuleOnlyWithLipSync20) {
    auto* module = new LipSync2();
    module->SetAgent(Ptr<Agent>(mBob));
    module->SetPhonemeTable(mTable);
    mBob->GetNode()->AddObjData(module, Symbol());
    Chore* chore = CachedChore("talk.chore");
    chore->AddAgent("Bob");
    LanguageRes line;
    line.mResName = Symbol("hello.lang");
    line.mhAnimation = Line("spoken.anm", {{0.1f, Key("AA", 0.1f, 0.1f, 0.1f)}});
    // What joins the chore instance is recorded in place of the animation's operation 3.
    const Animation::AddToChoreInstStep savedStep = Animation::spAddToChoreInst;
    Animation::spAddToChoreInst = [](Animation& animation, void*) {
        sAddedToChore = &animation;
        return eMetaOpResultSuccess;
    };
    for (const bool on : {true, false}) {
        LipSync2::EnableLipSync20(on);
        ChoreAgentInst agentInst;
        agentInst.mpChoreAgent = chore->GetAgent(0);
        agentInst.SetAgent(mBob);
        ChoreResource resource;
        Ptr<PlaybackController> controller = LineController(2.0f);
        Meta::AddToChoreInstInfo info;
        info.mpChoreAgentInst = &agentInst;
        info.mpChoreResource = &resource;
        info.mpController = controller.get();
        EXPECT_EQ(PerformMetaOperation(&line, MetaClassDescription_Typed<LanguageRes>::GetMetaClassDescription(), nullptr,
                                       eMetaOpAddToChoreInst, &Meta::MetaOperation_AddToChoreInst, &info),
                  eMetaOpResultSuccess);
        const bool handedOver = module->FindLineData(controller.get()) != nullptr;
        EXPECT_EQ(handedOver, on);
        EXPECT_EQ(sAddedToChore == line.mhAnimation.GetObject(), !on);
        sAddedToChore = nullptr;
        if (handedOver) {
            const auto& data = *module->FindLineData(controller.get());
            ASSERT_EQ(data.mChoreControllers.size(), 1u);
            EXPECT_EQ(data.mChoreControllers.begin()->second.mpController->mpParent.get(), controller.get());
        }
        controller->DoPlaybackEndAndComplete();
        module->PeriodicCall();
    }
    Animation::spAddToChoreInst = savedStep;
}

}  // namespace lipsync_test
