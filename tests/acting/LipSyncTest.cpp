#include <memory>
#include <vector>

#include "LipSyncFixture.h"
#include "acting/LipSync.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/EnumeTangentModes.h"
#include "scene/AgentModules.h"

namespace lipsync_test {

class LipSyncTest : public LipSyncFixture {
protected:
    void SetUp() override {
        LipSyncFixture::SetUp();
        mTable = CachedTable("bob.ptable");
        // Three phonemes feed one target, a fourth another.
        for (const char* phoneme : {"AA", "EE", "I"}) {
            const String clip = String(phoneme) + ".anm";
            mTable->AddPhonemeAnimation(Symbol(phoneme), MouthClip(clip.c_str(), 1.0f, "Mouth"));
        }
        mTable->AddPhonemeAnimation(Symbol("MM"), MouthClip("mm.anm", 1.0f, "Lips"));
        mModule = std::make_unique<LipSync>();
        mModule->SetAgent(Ptr<Agent>(mBob));
        Set(kPropKeyPhonemeTable, mTable);
    }
    void TearDown() override {
        mModule.reset();
        LipSyncFixture::TearDown();
    }
    PropertySet* Props() { return mBob->GetAgentProps(); }
    // Writes the agent's key; the module hears of it when the frame's property changes are delivered.
    template <class T>
    void Set(const Symbol& key, const T& value) {
        Props()->SetKeyValue<T>(key, value);
        PropertySet::UpdatePropertyChanges();
    }
    void Say(const PhonemeKey& key) { mModule->SetPhonemeKey(key); }
    std::vector<LipSync::PhonemeEntry*> Active() const {
        std::vector<LipSync::PhonemeEntry*> entries;
        for (LipSync::PhonemeEntry* e = mModule->GetCurrentTable()->mpActiveHead; e != nullptr; e = e->mpNext)
            entries.push_back(e);
        return entries;
    }

    Handle<PhonemeTable> mTable;
    std::unique_ptr<LipSync> mModule;
};

TEST_F(LipSyncTest, ATableEntryHasOneIdleEntryPerUsablePhonemeAndOneMixerPerTarget) {
    LipSync::TableEntry* entry = mModule->GetCurrentTable();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mhTable.GetObject(), mTable.GetObject());
    EXPECT_EQ(entry->mIdleEntries.size(), 4u);
    EXPECT_EQ(entry->mActiveCount, 0);
    EXPECT_EQ(entry->mMixingAnimation.mValues.GetSize(), 2);
    PlaybackController* table = entry->mpController.get();
    EXPECT_EQ(table->mPriority, LipSync::kTablePriority);
    EXPECT_NE(table->mFlags.mFlags & PlaybackController::eLoop, 0);
    EXPECT_TRUE(table->IsActive());
    EXPECT_EQ(table->mLength, 1.0f);
    for (const auto& [phoneme, idle] : entry->mIdleEntries) {
        ASSERT_EQ(idle.size(), 1u);
        EXPECT_EQ(idle[0]->mpController->mpParent.get(), table);
        EXPECT_EQ(idle[0]->mpController->mContribution, 0.0f);
        EXPECT_EQ(idle[0]->mpController->mPriority, LipSync::kTablePriority);
    }
    // The mixing animation plays on the agent under the table controller.
    AnimationManager* manager = ManagerOf(mBob);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->mpControllers.count(entry->mpController), 1u);
}

TEST_F(LipSyncTest, KeysOfOneFrameTakeRisingPrioritiesThatStartAgainOnceNothingPlays) {
    Say(Key("AA", 0.0625f, 0.0f, 0.0f));
    Say(Key("EE", 0.0625f, 0.0f, 0.0f));
    Say(Key("I", 0.0625f, 0.0f, 0.0f));
    // A phoneme the table cannot show uses up no priority.
    Say(Key("ZZ", 0.0625f, 0.0f, 0.0f));
    std::vector<int> priorities;
    for (LipSync::PhonemeEntry* e : Active()) priorities.push_back(e->mpController->mPriority);
    EXPECT_EQ(priorities, (std::vector<int>{11100, 11200, 11300}));
    EXPECT_EQ(mModule->mCurrentKey.mPhoneme, Symbol("ZZ"));
    mModule->PeriodicCall();
    EXPECT_TRUE(Active().empty());
    EXPECT_EQ(mModule->GetNextPhonemePriority(), 11100);
    Say(Key("MM", 0.25f, 0.0f, 0.0f));
    ASSERT_EQ(Active().size(), 1u);
    EXPECT_EQ(Active()[0]->mpController->mPriority, 11100);
}

TEST_F(LipSyncTest, TheEnvelopeRisesHoldsAboveTheTargetAndFallsFrameByFrame) {
    Say(Key("AA", 0.125f, 0.25f, 0.125f));
    ASSERT_EQ(Active().size(), 1u);
    PlaybackController* controller = Active()[0]->mpController.get();
    // Contribution after the frame that starts at each time (frames of 1/16 s).
    const struct {
        float mTime;
        float mContribution;
    } expected[] = {{0.0f, 0.0f}, {0.0625f, 0.5f}, {0.125f, 1.0f}, {0.25f, 1.125f}, {0.375f, 1.0f}};
    float time = 0.0f;
    for (const auto& e : expected) {
        for (; time < e.mTime + 1e-4f; time += kFrame) mModule->PeriodicCall();
        EXPECT_NEAR(controller->mContribution, e.mContribution, 1e-5f) << e.mTime;
        ASSERT_EQ(Active().size(), 1u) << e.mTime;
    }
    // The frame from 0.4375 (contribution 0.5) ends the key at 0.5: it stops and goes back among the idle
    // entries.
    EXPECT_NEAR(LipSync::EnvelopeAt(0.4375f, 0.125f, 0.25f, 0.125f, 1.0f), 0.5f, 1e-5f);
    mModule->PeriodicCall();
    EXPECT_TRUE(Active().empty());
    EXPECT_EQ(controller->mContribution, 0.0f);
    EXPECT_EQ(controller->mPriority, LipSync::kTablePriority);
    EXPECT_EQ(controller->mFlags.mFlags & PlaybackController::eActivated, 0);
}

TEST_F(LipSyncTest, EnvelopePhasesOfLengthZeroAreSkipped) {
    const struct {
        float mFadeIn, mHold, mFadeOut, mTime, mContribution;
    } cases[] = {
        {0.0f, 0.2f, 0.1f, 0.0f, 1.0f},    // no fade-in: the hold starts at the target
        {0.1f, 0.0f, 0.1f, 0.1f, 1.0f},    // no hold: the fade-out follows the fade-in
        {0.1f, 0.1f, 0.0f, 0.15f, 1.125f}, // no fade-out
        {0.1f, 0.1f, 0.0f, 0.2f, 0.0f},    // ... the entry ends with the hold
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},    // nothing at all
        {0.1f, 0.2f, 0.1f, -1.0f, 0.0f},   // a time before the key: x clamped
    };
    for (const auto& c : cases)
        EXPECT_NEAR(LipSync::EnvelopeAt(c.mTime, c.mFadeIn, c.mHold, c.mFadeOut, 1.0f), c.mContribution, 1e-5f)
            << c.mFadeIn << " " << c.mHold << " " << c.mFadeOut << " at " << c.mTime;
    // The key of the edge cases: 1.0 at 0.1 s, about 1.125 at 0.2 s, 1.0 at 0.3 s, 0 at 0.4 s.
    for (const auto& [t, c] : {std::pair{0.1f, 1.0f}, {0.2f, 1.125f}, {0.3f, 1.0f}, {0.4f, 0.0f}})
        EXPECT_NEAR(LipSync::EnvelopeAt(t, 0.1f, 0.2f, 0.1f, 1.0f), c, 1e-5f) << t;
}

TEST_F(LipSyncTest, AKeyOfLengthZeroStopsAtTheNextUpdateWithoutRising) {
    Set(kPropKeyPhonemeOverride, Key("AA", 0.0f, 0.0f, 0.0f, 0.8f));
    ASSERT_EQ(Active().size(), 1u);
    PlaybackController* controller = Active()[0]->mpController.get();
    EXPECT_EQ(controller->mContribution, 0.0f);
    mModule->PeriodicCall();
    EXPECT_TRUE(Active().empty());
    EXPECT_EQ(controller->mContribution, 0.0f);
}

TEST_F(LipSyncTest, OverlappingKeysOfOnePhonemePlayOnTwoControllers) {
    Say(Key("AA", 0.25f, 0.25f, 0.25f));
    mModule->PeriodicCall();
    Say(Key("AA", 0.25f, 0.25f, 0.25f));
    const std::vector<LipSync::PhonemeEntry*> active = Active();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_NE(active[0]->mpController, active[1]->mpController);
    EXPECT_LT(active[0]->mpController->mPriority, active[1]->mpController->mPriority);
    // Both now idle under AA, reused by later keys.
    for (int i = 0; i < 16; ++i) mModule->PeriodicCall();
    EXPECT_EQ(mModule->GetCurrentTable()->mIdleEntries[Symbol("AA")].size(), 2u);
}

TEST_F(LipSyncTest, DisablingSilencesEveryPhonemeAndEnablingRestoresIt) {
    Say(Key("AA", 0.0f, 1.0f, 0.0f, 0.5f));
    mModule->PeriodicCall();
    PlaybackController* phoneme = Active()[0]->mpController.get();
    ASSERT_NEAR(phoneme->mCachedContribution, 0.5f, 1e-5f);
    Set(kPropKeyPhonemeEnable, false);
    EXPECT_FALSE(mModule->IsEnabled());
    EXPECT_EQ(phoneme->mCachedContribution, 0.0f);
    mModule->PeriodicCall();
    EXPECT_EQ(phoneme->mCachedContribution, 0.0f);
    EXPECT_GT(phoneme->mContribution, 0.5f) << "the envelope keeps running";
    Set(kPropKeyPhonemeEnable, true);
    EXPECT_EQ(phoneme->mCachedContribution, phoneme->mContribution);
}

TEST_F(LipSyncTest, SwitchingTablesKeepsTheOldOneUntilItsLastPhonemeStops) {
    Handle<PhonemeTable> other = CachedTable("alt.ptable");
    other->AddPhonemeAnimation(Symbol("AA"), MouthClip("alt_aa.anm", 1.0f, "Mouth"));
    Say(Key("AA", 0.0f, 0.25f, 0.0f));
    LipSync::TableEntry* first = mModule->GetCurrentTable();
    Set(kPropKeyPhonemeTable, other);
    LipSync::TableEntry* second = mModule->GetCurrentTable();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(mModule->GetNumTableEntries(), 2);
    // Back to the first table: its entry is current again, not rebuilt; the same table again changes nothing.
    Set(kPropKeyPhonemeTable, mTable);
    EXPECT_EQ(mModule->GetCurrentTable(), first);
    mModule->SetPhonemeTable(mTable);
    EXPECT_EQ(mModule->GetCurrentTable(), first);
    EXPECT_EQ(mModule->GetNumTableEntries(), 2);
    // The second table, idle and not current, goes at the next update.
    mModule->PeriodicCall();
    EXPECT_EQ(mModule->GetNumTableEntries(), 1);

    // Now the first table plays a phoneme while the second becomes current.
    mModule->SetPhonemeTable(other);
    EXPECT_EQ(mModule->GetNumTableEntries(), 2);
    const int locks = mTable.GetHandleObjectInfo()->mLockCount.load();
    for (int frame = 0; frame < 2; ++frame) {
        mModule->PeriodicCall();
        EXPECT_EQ(mModule->GetNumTableEntries(), 2) << frame;
    }
    mModule->PeriodicCall();  // the key ends at 0.25 s
    EXPECT_EQ(mModule->GetNumTableEntries(), 1);
    EXPECT_EQ(mTable.GetHandleObjectInfo()->mLockCount.load(), locks - 1);
    // A table that does not load leaves the module without one; keys start nothing.
    mModule->SetPhonemeTable(Handle<PhonemeTable>());
    EXPECT_EQ(mModule->GetCurrentTable(), nullptr);
    Say(Key("AA", 0.1f, 0.1f, 0.1f));
    EXPECT_EQ(mModule->mCurrentKey.mPhoneme, Symbol("AA"));
}

TEST_F(LipSyncTest, TheModuleComesWithTheModuleSetAndIsNeverCopied) {
    Handle<PropertySet> defaults = ModuleSet(kLipSyncPropName);
    Agent* ann = MakeAgent(mRoom, "Ann");
    Agent* cid = MakeAgent(mRoom, "Cid");
    ann->GetAgentProps()->AddParent(defaults);
    for (Agent* agent : {ann, cid}) {
        Ptr<Agent> held(agent);
        LipSync::OnSetupAgent(held, defaults);
    }
    EXPECT_NE(ann->GetNode()->GetObjData<LipSync>(Symbol(), false), nullptr);
    EXPECT_EQ(cid->GetNode()->GetObjData<LipSync>(Symbol(), false), nullptr);
    const MetaClassDescription* type = MetaClassDescription_Typed<LipSync>::GetMetaClassDescription();
    EXPECT_EQ(type->mpTypedOps->mpCopyConstruct, nullptr);
}

// A line's "Phoneme" track, played on the agent, reaches the module through the agent's key (the runtime
// value its agent set inherits): each new key starts its phoneme.
TEST_F(LipSyncTest, ALinesPhonemeTrackPlayedOnTheAgentStartsItsPhonemes) {
    auto* track = new KeyframedValue<PhonemeKey>();
    track->mName = kPropKeyPhoneme;
    track->mFlags = chore_test::kPropertyCode | AnimationValueInterfaceBase::eRuntimeProperty;
    for (const auto& [time, phoneme] : {std::pair{0.1f, "AA"}, {0.3f, "MM"}}) {
        auto* sample = track->mSamples.Push_Back();
        sample->mTime = time;
        sample->mTangentMode = eTangentKnot;
        sample->mValue = Key(phoneme, 0.05f, 0.1f, 0.05f);
    }
    track->Update();
    CachedClip("spoken.anm", {track}, 1.0f);
    Handle<Animation> line(HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol("spoken.anm"))));
    // The key's mixer and computed value, as the start-up installs them.
    Meta::InstallCreateAnimMixer<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    Meta::InstallCreateComputedValue<PhonemeKey>(MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription());
    // The speaker's class holds the module's keys, as the module defaults give them.
    Handle<PropertySet> kind = testsupport::CachedPropertySet("speaker_kind.prop");
    kind->SetKeyValue<PhonemeKey>(kPropKeyPhoneme, PhonemeKey::kNeutralPhoneme);
    kind->SetKeyValue<Handle<PhonemeTable>>(kPropKeyPhonemeTable, mTable);
    Agent* cid = mRoom->CreateAgent("Cid", kind, Vector3(), Quaternion::kIdentity, false, false, {}).get();
    mModule = std::make_unique<LipSync>();
    mModule->SetAgent(Ptr<Agent>(cid));
    ASSERT_NE(mModule->GetCurrentTable(), nullptr);
    Ptr<PlaybackController> controller = NewController();
    controller->SetLength(1.0f);
    AnimationManager* manager = cid->GetNode()->GetObjData<AnimationManager>(Symbol(), true);
    manager->mpAgent = Ptr<Agent>(cid);
    manager->ApplyAnimation(controller, Ptr<Animation>(line.GetObject()), AnimationManager::eModeProperties);
    controller->Play();
    std::vector<Symbol> started;
    for (float t = 0.0f; t < 0.5f; t += kFrame) {
        PlaybackController::UpdatePlaybackControllers(kFrame, kFrame);
        manager->UpdateAnimation(AnimationManager::eModeProperties);
        PropertySet::UpdatePropertyChanges();
        for (LipSync::PhonemeEntry* e : Active())
            if (e->mTime == 0.0f) started.push_back(e->mPhoneme);
        mModule->PeriodicCall();
    }
    EXPECT_EQ(started, (std::vector<Symbol>{Symbol("AA"), Symbol("MM")}));
}

}  // namespace lipsync_test
