// Exchange chore generation: the speakers' agents, the language resources laid with gaps and pauses, the
// agents' actor bindings.
#include "DialogRuntimeSupport.h"
#include "acting/Acting.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogLine.h"
#include "foundation/math/Vector.h"

namespace {

class ChoreGenerationTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        mSavedRandom = Random::Global::gtRand.GetState();
        mpChore = new Chore();
        mpChore->mName = "talk.chore";
        mhChore = Handle<Chore>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("talk.chore")), mpChore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        mpExchange = mpResource->AddSoloItem()->AddNewExchange();
        mpExchange->mhChore = mhChore;
    }
    void TearDown() override {
        mhChore = Handle<Chore>();
        Random::Global::gtRand.SetState(mSavedRandom);
        LegacyRuntimeTest::TearDown();
    }
    void Line(const char* speaker, const char* text) {
        AddRecord(mNextRecord, speaker, text);
        Ptr<DialogLine> line = mpExchange->AddNewLine();
        line->mLangResProxy.mLangID = mNextRecord++;
        line->mLangResProxy.RefreshFromDB();
    }
    // Where the line resource of a record starts.
    float StartOf(int record) const {
        DCArray<int> found;
        mpChore->FindResource(LanguageResource::ResourceName(record), found);
        if (found.GetSize() != 1) return -1.0f;
        const ChoreResource* resource = mpChore->GetResource(found[0]);
        return resource->mBlocks.GetSize() == 1 ? resource->mBlocks[0].mStartTime : -1.0f;
    }

    Random::RandomNumberGenerator::State mSavedRandom{};
    Chore* mpChore = nullptr;
    Handle<Chore> mhChore;
    Ptr<DialogExchange> mpExchange;
    int mNextRecord = 700;
};

TEST_F(ChoreGenerationTest, LinesAreLaidWithGapsUnlessAPauseSeparatesThem) {
    mPrefs.SetKeyValue<float>(Acting::kPauseCommandDefKey, 1.5f);
    Line("HERO", "hello");
    Line("EMMA", "{pause 2}now");
    Line("HERO", "mid {pause} x");
    Line("EMMA", "after");
    Line("HERO", "{look} bye");
    Line("EMMA", "{pause -4}ok");
    // The gaps come from the global generator, one draw per gap, each between 0.25 and 0.35 s.
    Random::Global::gtRand.SetState({123456789u, 362436069u, 521288629u, 88675123u});
    Random::RandomNumberGenerator draws(Random::Global::gtRand.GetState());
    const TRange<float> gapRange(0.25f, 0.35f);
    const float gap1 = gapRange.Random(draws);
    const float gap2 = gapRange.Random(draws);
    mpExchange->GenerateChoreContents(nullptr, nullptr);

    // Each line lasts 1 s (the text minimum) plus its inner pauses; a pause lasts what it names, else the
    // preference. No gap before the first line, none after a start pause (the pause is there instead), none
    // after a line with an inner pause; a command that is no pause changes nothing. A negative pause is none.
    constexpr float kWithin = 1e-4f;
    EXPECT_NEAR(StartOf(700), 0.0f, kWithin);
    EXPECT_NEAR(StartOf(701), 3.0f, kWithin) << "its start pause of 2 s, no gap";
    EXPECT_NEAR(StartOf(702), 4.0f + gap1, kWithin) << "a gap";
    EXPECT_NEAR(StartOf(703), 6.5f + gap1, kWithin) << "after an inner pause of 1.5 s, no gap";
    EXPECT_NEAR(StartOf(704), 7.5f + gap1 + gap2, kWithin) << "a look is no pause: a gap";
    EXPECT_NEAR(StartOf(705), 8.5f + gap1 + gap2, kWithin) << "a start pause of nothing, no gap";
    EXPECT_NEAR(mpChore->GetLength(), 9.5f + gap1 + gap2, kWithin);

    // One agent per speaker, bound to the actor it speaks for and holding its lines.
    ASSERT_EQ(mpChore->GetNumAgents(), 2);
    Ptr<ChoreAgent> hero = mpChore->GetAgent(mpChore->FindAgent(Symbol("Hero")));
    ASSERT_TRUE(hero);
    EXPECT_EQ(Str(hero->mAABinding.mActorName), "HERO");
    EXPECT_EQ(hero->GetNumResources(), 3);
    Ptr<ChoreAgent> emma = mpChore->GetAgent(mpChore->FindAgent(Symbol("Emma")));
    ASSERT_TRUE(emma);
    EXPECT_EQ(Str(emma->mAABinding.mActorName), "EMMA");
    ASSERT_EQ(emma->GetNumResources(), 3);
    for (int position = 0; position < emma->GetNumResources(); ++position)
        EXPECT_EQ(mpChore->GetResource(emma->GetResourceID(position))->mResName,
                  LanguageResource::ResourceName(701 + 2 * position));

    // Generating again starts from an empty chore.
    mpExchange->GenerateChoreContents(nullptr, nullptr);
    EXPECT_EQ(mpChore->GetNumResources(), 6);
}

// An action-line actor's lines take no part: no agent, and the next line is the first one laid.
TEST_F(ChoreGenerationTest, ActionLinesGetNoAgentAndNoPlace) {
    Line("ACTION", "waves");
    Line("HERO", "hello");
    mpExchange->GenerateChoreContents(nullptr, nullptr);
    ASSERT_EQ(mpChore->GetNumAgents(), 1);
    EXPECT_EQ(Str(mpChore->GetAgent(0)->GetAgentName()), "Hero");
    EXPECT_EQ(mpChore->GetNumResources(), 1);
    EXPECT_FLOAT_EQ(StartOf(701), 0.0f) << "no gap before it";
}

TEST_F(ChoreGenerationTest, TheSpeakersAgentsLoseOnlyTheirLanguageResources) {
    const int bravo = mpChore->AddAgent(String("Bravo"));
    const int other = mpChore->AddAgent(String("Other"));
    const MetaClassDescription* language = MetaClassDescription_Typed<LanguageResource>::GetMetaClassDescription();
    const int first = mpChore->AddResource(Symbol("1.langres"), language, 0);
    const int wave = mpChore->AddResource(Symbol("wave.anm"), MetaClassDescription_Typed<Animation>::GetMetaClassDescription(), 0);
    const int second = mpChore->AddResource(Symbol("2.langres"), language, 0);
    const int kept = mpChore->AddResource(Symbol("3.langres"), language, 0);
    for (int index : {first, wave, second}) mpChore->GetAgent(bravo)->AddChoreResource(index);
    mpChore->GetAgent(other)->AddChoreResource(kept);
    mpChore->GetAgent(bravo)->mAABinding.mActorName = "BRAVO";

    DCArray<DialogExchange::LineInfo> lines;
    DialogExchange::LineInfo line;
    line.mSpeakingAgent = "bravo";
    lines.Push_Back(line);
    EXPECT_TRUE(mpExchange->AgentNameInLineInfoList(String("BRAVO"), lines));
    mpExchange->PrepChoreAgents(lines);

    ASSERT_EQ(mpChore->GetNumResources(), 2);
    Ptr<ChoreAgent> agent = mpChore->GetAgent(bravo);
    ASSERT_EQ(agent->GetNumResources(), 1);
    EXPECT_EQ(mpChore->GetResource(agent->GetResourceID(0))->mResName, Symbol("wave.anm"));
    EXPECT_TRUE(agent->mAABinding.mActorName.empty());
    EXPECT_EQ(mpChore->GetResource(mpChore->GetAgent(other)->GetResourceID(0))->mResName, Symbol("3.langres"))
        << "an agent that speaks no line keeps everything";
}

TEST_F(ChoreGenerationTest, WhatCannotBeGeneratedChangesNothing) {
    // No chore: one report.
    mpExchange->mhChore = Handle<Chore>();
    Line("HERO", "hello");
    const size_t before = mLines.mLines.size();
    mpExchange->GenerateChoreContents(nullptr, nullptr);
    EXPECT_EQ(DialogLines(before).size(), 1u);

    // With the chore back, its old agents go and the speaker gets one; a binding to another actor is kept.
    mpExchange->mhChore = mhChore;
    mpChore->AddAgent(String("Hero"));
    mpExchange->GenerateChoreContents(nullptr, nullptr);
    ASSERT_EQ(mpChore->GetNumAgents(), 1) << "emptied, then made again for the one speaker";
    Ptr<ChoreAgent> hero = mpChore->GetAgent(0);
    hero->mAABinding.mActorName = "SOMEONE";
    DCArray<DialogExchange::LineInfo> lines;
    DialogExchange::LineInfo line;
    line.mSpeakingAgent = "Hero";
    line.mpLangResProxy = &mpExchange->GetLineAt(0)->mLangResProxy;
    lines.Push_Back(line);
    mpExchange->AutoActChoreAgents(lines);
    EXPECT_EQ(Str(hero->mAABinding.mActorName), "SOMEONE");
}

}  // namespace
