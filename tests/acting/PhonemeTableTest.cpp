#include <string>

#include "LipSyncFixture.h"
#include "acting/CompressedPhonemeKeys.h"
#include "chore/ChoreInst.h"
#include "stream/DataStreamFactory.h"

namespace lipsync_test {

class PhonemeTableTest : public LipSyncFixture {};

TEST_F(PhonemeTableTest, ANewTableHoldsTheTwelvePhonemesNoneUsable) {
    PhonemeTable table;
    ASSERT_EQ(table.mAnimations.size(), 12u);
    for (int i = 0; i < 12; ++i) {
        const PhonemeTable::PhonemeEntry* entry = table.FindEntry(CompressedPhonemeKeys::smDefaultPhonemes[i]);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty() && entry->mAnimation.mhChore.IsEmpty());
        EXPECT_EQ(entry->mContributionScalar, 1.0f);
        EXPECT_EQ(entry->mTimeScalar, 1.0f);
    }
    EXPECT_EQ(table.FindEntry(Symbol("Neutral")), nullptr);
    EXPECT_EQ(table.mContributionScaler, 1.0f);
    Set<Symbol> usable;
    table.GetPhonemes(usable);
    EXPECT_TRUE(usable.empty());
}

TEST_F(PhonemeTableTest, AChoreReplacesAnAnimationAndTheScalarsStay) {
    PhonemeTable table;
    const Handle<Animation> clip = MouthClip("mm.anm", 0.5f);
    Chore* chore = CachedChore("mm.chore");
    chore->mLength = 3.0f;
    table.AddPhonemeAnimation(Symbol("MM"), clip);
    PhonemeTable::PhonemeEntry* entry = table.FindEntry(Symbol("MM"));
    entry->mContributionScalar = 0.5f;
    entry->mTimeScalar = 2.0f;
    EXPECT_EQ(table.GetPhonemeName(Symbol("MM")), Symbol("mm.anm"));
    EXPECT_EQ(table.GetPhonemeLength(Symbol("MM")), 0.5f);

    table.AddPhonemeChore(Symbol("MM"), ChoreHandle("mm.chore"));
    EXPECT_TRUE(entry->mAnimation.mhAnim.IsEmpty());
    EXPECT_EQ(table.GetPhonemeName(Symbol("MM")), Symbol("mm.chore"));
    EXPECT_EQ(table.GetPhonemeLength(Symbol("MM")), 3.0f);
    EXPECT_EQ(entry->mContributionScalar, 0.5f);
    EXPECT_EQ(entry->mTimeScalar, 2.0f);
    // A new phoneme gets an entry of its own with scalars 1.
    table.AddPhonemeAnimation(Symbol("XX"), clip);
    EXPECT_EQ(table.FindEntry(Symbol("XX"))->mContributionScalar, 1.0f);
    Set<Symbol> usable;
    table.GetPhonemes(usable);
    EXPECT_EQ(usable.size(), 2u);
    EXPECT_EQ(usable.count(Symbol("MM")) + usable.count(Symbol("XX")), 2u);
}

TEST_F(PhonemeTableTest, UnknownPhonemesGiveNothing) {
    PhonemeTable table;
    Ptr<PlaybackController> controller = NewController();
    EXPECT_EQ(table.GetPhonemeLength(Symbol("QQ")), 0.0f);
    EXPECT_EQ(table.GetPhonemeName(Symbol("QQ")), Symbol());
    EXPECT_FALSE(table.GetPhonemeAnimation(Symbol("QQ"), Ptr<Agent>(mBob), controller));
    // A known phoneme without anything to show gives nothing either.
    EXPECT_FALSE(table.GetPhonemeAnimation(Symbol("AA"), Ptr<Agent>(mBob), controller));
}

TEST_F(PhonemeTableTest, AnAnimationPhonemeIsLockedOnTheController) {
    PhonemeTable table;
    const Handle<Animation> clip = MouthClip("aa.anm");
    table.AddPhonemeAnimation(Symbol("AA"), clip);
    Ptr<PlaybackController> controller = NewController();
    const int locks = clip.GetHandleObjectInfo()->mLockCount.load();
    EXPECT_EQ(table.GetPhonemeAnimation(Symbol("AA"), Ptr<Agent>(mBob), controller).get(), clip.GetObject());
    EXPECT_EQ(clip.GetHandleObjectInfo()->mLockCount.load(), locks + 1);
}

// A chore phoneme plays through the chore agent named like the speaker, else through "default".
TEST_F(PhonemeTableTest, AChorePhonemePrefersTheSpeakersChoreAgentOverDefault) {
    const Handle<Animation> own = MouthClip("own.anm");
    const Handle<Animation> shared = MouthClip("shared.anm");
    Chore* both = CachedChore("both.chore");
    const int ownIndex = both->AddResource(Symbol("own.anm"), chore_test::ClipType(), 0);
    const int sharedIndex = both->AddResource(Symbol("shared.anm"), chore_test::ClipType(), 0);
    both->GetAgent(both->AddAgent("default"))->AddChoreResource(sharedIndex);
    both->GetAgent(both->AddAgent("Bob"))->AddChoreResource(ownIndex);
    Chore* other = CachedChore("other.chore");
    other->GetAgent(other->AddAgent("Alice"))->AddChoreResource(other->AddResource(Symbol("own.anm"), chore_test::ClipType(), 0));

    struct Case {
        const char* mpChore;
        const char* mpExpectedKey;  // the value the played animation holds; null: no animation
    } cases[] = {{"both.chore", "own"}, {"other.chore", nullptr}};
    for (const Case& c : cases) {
        PhonemeTable table;
        table.AddPhonemeChore(Symbol("OO"), ChoreHandle(c.mpChore));
        Ptr<PlaybackController> controller = NewController();
        Ptr<Animation> animation = table.GetPhonemeAnimation(Symbol("OO"), Ptr<Agent>(mBob), controller);
        // The chore instance stays on the controller either way.
        EXPECT_TRUE(controller->HasChoreInstObjDataAssigned()) << c.mpChore;
        if (c.mpExpectedKey == nullptr) {
            EXPECT_FALSE(animation) << c.mpChore;
            continue;
        }
        ASSERT_TRUE(animation) << c.mpChore;
        ASSERT_EQ(animation->mValues.GetSize(), 1) << c.mpChore;
        EXPECT_EQ(animation->mValues[0]->mName, Symbol(c.mpExpectedKey));
    }
    // With only "default" the speaker plays that one.
    Chore* fallback = CachedChore("fallback.chore");
    fallback->GetAgent(fallback->AddAgent("default"))
        ->AddChoreResource(fallback->AddResource(Symbol("shared.anm"), chore_test::ClipType(), 0));
    PhonemeTable table;
    table.AddPhonemeChore(Symbol("OO"), ChoreHandle("fallback.chore"));
    Ptr<Animation> animation = table.GetPhonemeAnimation(Symbol("OO"), Ptr<Agent>(mBob), NewController());
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->mValues.GetSize(), 1);
    EXPECT_EQ(animation->mValues[0]->mName, Symbol("shared"));
}

TEST_F(PhonemeTableTest, ATableRoundTripsAndAnOversizedCountIsRefused) {
    MouthClip("aa.anm");
    PhonemeTable table;
    table.mName = "bob.ptable";
    table.mContributionScaler = 0.75f;
    table.AddPhonemeAnimation(Symbol("AA"), Handle<Animation>(HandleObjectInfoCache::smSingleton->FindCachedObject(
                                                ResourceAddress(Symbol("aa.anm")))));
    table.FindEntry(Symbol("AA"))->mTimeScalar = 1.5f;
    std::string bytes = chore_test::WriteObject(&table, TableType());
    ASSERT_FALSE(bytes.empty());

    PhonemeTable back;
    back.mAnimations.clear();
    ASSERT_EQ(chore_test::ReadObject(bytes, &back, TableType()), eMetaOpResultSuccess);
    EXPECT_EQ(back.mName, "bob.ptable");
    EXPECT_EQ(back.mContributionScaler, 0.75f);
    ASSERT_EQ(back.mAnimations.size(), 12u);
    EXPECT_EQ(back.GetPhonemeName(Symbol("AA")), Symbol("aa.anm"));
    EXPECT_EQ(back.FindEntry(Symbol("AA"))->mTimeScalar, 1.5f);
    EXPECT_EQ(back.FindEntry(Symbol("EE"))->mContributionScalar, 1.0f);

    // The entry count follows the scaler and the map's block size: a count the bytes cannot hold fails the
    // read before any entry is made.
    const size_t at = bytes.find(std::string("\x00\x00\x40\x3f", 4));
    ASSERT_NE(at, std::string::npos);
    const size_t count = at + 8;
    ASSERT_EQ(static_cast<unsigned char>(bytes[count]), 12u);
    bytes[count + 3] = 0x7f;
    PhonemeTable damaged;
    damaged.mAnimations.clear();
    EXPECT_EQ(chore_test::ReadObject(bytes, &damaged, TableType()), eMetaOpResultFailure);
    EXPECT_TRUE(damaged.mAnimations.empty());
}

}  // namespace lipsync_test
