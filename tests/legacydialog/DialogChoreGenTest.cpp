// Exchange chore generation: the speakers' agents, the language resources laid with gaps and pauses, the
// agents' actor bindings.
#include "DialogRuntimeSupport.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogLine.h"

namespace {

// Acting for generation: an actor's agent is its name with only the first letter upper-case, "{pause}"
// parses as a pause, a gap between lines is exactly 0.5 s and a pause 1 s.
class GenerationActing : public ActingDouble {
public:
    String GameActorToAgent(const String& actor) override {
        std::string name = Str(actor);
        for (size_t i = 1; i < name.size(); ++i) name[i] = static_cast<char>(std::tolower(name[i]));
        return String(name.c_str());
    }
    bool InterpretCommand(const String& text, const String& speaker, Command& command) override {
        if (Str(text) != "pause") return ActingDouble::InterpretCommand(text, speaker, command);
        command.mCommand = ePause;
        return true;
    }
    float GetDefaultPauseTime() override { return 1.0f; }
    void GetLineGapRange(float& min, float& max) override { min = max = 0.5f; }
};

class ChoreGenerationTest : public LegacyRuntimeTest {
protected:
    void SetUp() override {
        LegacyRuntimeTest::SetUp();
        LegacyDialogActing::Install(&mGeneration);
        mpChore = new Chore();
        mpChore->mName = "talk.chore";
        mhChore = Handle<Chore>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("talk.chore")), mpChore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription()));
        mpExchange = mpResource->AddSoloItem()->AddNewExchange();
        mpExchange->mhChore = mhChore;
    }
    void TearDown() override {
        mhChore = Handle<Chore>();
        LegacyDialogActing::Install(&mActing);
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

    GenerationActing mGeneration;
    Chore* mpChore = nullptr;
    Handle<Chore> mhChore;
    Ptr<DialogExchange> mpExchange;
    int mNextRecord = 700;
};

TEST_F(ChoreGenerationTest, LinesAreLaidWithGapsUnlessAPauseSeparatesThem) {
    Line("HERO", "hello");
    Line("EMMA", "{pause}now");
    Line("HERO", "mid {pause} x");
    Line("EMMA", "after");
    mpExchange->GenerateChoreContents(nullptr, nullptr);

    // Each line lasts 1 s (the text minimum) plus its inner pauses. No gap before the first line, none
    // after a start pause (the pause is there instead), none after a line with an inner pause.
    EXPECT_FLOAT_EQ(StartOf(700), 0.0f);
    EXPECT_FLOAT_EQ(StartOf(701), 2.0f) << "its start pause, no gap";
    EXPECT_FLOAT_EQ(StartOf(702), 3.5f) << "a gap";
    EXPECT_FLOAT_EQ(StartOf(703), 5.5f) << "after an inner pause, no gap";
    EXPECT_FLOAT_EQ(mpChore->GetLength(), 6.5f);

    // One agent per speaker, bound to the actor it speaks for and holding its lines.
    ASSERT_EQ(mpChore->GetNumAgents(), 2);
    Ptr<ChoreAgent> hero = mpChore->GetAgent(mpChore->FindAgent(Symbol("Hero")));
    ASSERT_TRUE(hero);
    EXPECT_EQ(Str(hero->mAABinding.mActorName), "HERO");
    EXPECT_EQ(hero->GetNumResources(), 2);

    // Generating again starts from an empty chore.
    mpExchange->GenerateChoreContents(nullptr, nullptr);
    EXPECT_EQ(mpChore->GetNumResources(), 4);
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
