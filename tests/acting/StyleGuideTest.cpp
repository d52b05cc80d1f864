#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "StyleGuideFixture.h"
#include "acting/Acting.h"
#include "acting/MergeInGuideInfo.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"

namespace {

using StyleGuideTest = StyleGuideFixture;

const MetaClassDescription* GuideType() { return MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription(); }

// ---- Construction

TEST_F(StyleGuideTest, ConstructionTakesTheAutoActingPreferencesOfTheirTypes) {
    struct Case {
        const char* mpWhat;
        std::function<void(PropertySet&)> mSet;  // null: no preferences at all
        int32_t mPriority;
        float mFade;
        TRange<float> mScale;
    };
    const Case cases[] = {
        {"defaults", [](PropertySet&) {}, 30, 0.25f, TRange<float>(1.0f, 1.0f)},
        {"priority as int32",
         [](PropertySet& p) {
             p.SetKeyValue<int32_t>(Acting::kAnimPriorityDefKey, 12);
             p.SetKeyValue<float>(Acting::kAnimFadeTimeDefKey, 0.5f);
             p.SetKeyValue<TRange<float>>(Acting::kAnimScaleRangeDefKey, TRange<float>(0.5f, 2.0f));
         },
         12, 0.5f, TRange<float>(0.5f, 2.0f)},
        {"priority as float", [](PropertySet& p) { p.SetKeyValue<float>(Acting::kAnimPriorityDefKey, 12.0f); }, 30,
         0.25f, TRange<float>(1.0f, 1.0f)},
        // Without preferences only the intensity ranges are set; the rest keeps the keys' own defaults.
        {"no preferences", nullptr, 0, 0.0f, TRange<float>(0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        PropertySet prefs;
        if (c.mSet) {
            c.mSet(prefs);
            UsePreferences(prefs);
        } else {
            EngineProperties::InstallPreferencesGetter(nullptr);
        }
        StyleGuide guide;
        EXPECT_EQ(guide.GetPriority(), c.mPriority);
        EXPECT_FLOAT_EQ(guide.GetFadeInOut(), c.mFade);
        EXPECT_EQ(R(guide.GetScaleRange()), R(c.mScale));
        if (c.mSet) {
            EXPECT_EQ(guide.GetBlending().mVal, eTangentFlat);
            EXPECT_EQ(R(guide.GetContributionRange()), R(TRange<float>(1.0f, 1.0f)));
        }
        EXPECT_EQ(R(guide.GetIntensityTimeBetweenActionsMultiplierRange()), R(TRange<float>(1.0f, 1.0f)));
        EXPECT_EQ(R(guide.GetIntensityContributionMultiplierRange()), R(TRange<float>(1.0f, 1.0f)));
        EXPECT_EQ(R(guide.GetIntensityScaleMultiplierRange()), R(TRange<float>(1.0f, 1.0f)));
        EXPECT_EQ(R(guide.GetValidIntensityRange()), R(TRange<float>(0.0f, 2.0f)));
        EXPECT_EQ(guide.mDefPaletteClassID, -1);
        EXPECT_TRUE(guide.mbGeneratesLookAts);
    }
}

// ---- Lookups

TEST_F(StyleGuideTest, NamesMatchIgnoringCaseAndNamesBeatAlternateNames) {
    StyleGuide guide;
    ActingPaletteClass* calm = guide.AddPaletteClass(true);
    calm->mName = "Calm";
    calm->mAlternateNames.Push_Back(String("Tense"));
    ActingPaletteClass* tense = guide.AddPaletteClass(true);
    tense->mName = "TENSE";
    tense->mAlternateNames.Push_Back(String("relaxed"));

    EXPECT_EQ(guide.FindPaletteClass(String("calm")), calm);
    EXPECT_EQ(guide.FindPaletteClass(String("tense")), tense);  // a later name beats an earlier alternate
    EXPECT_EQ(guide.FindPaletteClass(String("Relaxed")), tense);
    EXPECT_EQ(guide.FindPaletteClass(String("calm ")), nullptr);
    EXPECT_EQ(guide.FindPaletteClass(tense->miUniqueID), tense);
    EXPECT_EQ(guide.FindPaletteClass(99), nullptr);
    EXPECT_EQ(guide.GetDefaultPaletteClass(), calm);
    EXPECT_FALSE(guide.SetDefaultPaletteClass(99));
    EXPECT_TRUE(guide.SetDefaultPaletteClass(tense->miUniqueID));
    EXPECT_EQ(guide.GetDefaultPaletteClass(), tense);
}

TEST_F(StyleGuideTest, TheUserClassIsMadeOnceAndNeverBecomesTheDefault) {
    StyleGuide empty;
    EXPECT_EQ(empty.GetDefaultPaletteClass(), nullptr);
    EXPECT_EQ(empty.FindPaletteClass(String("x")), nullptr);
    ActingPaletteClass* user = empty.GetUserPaletteClass();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->miUniqueID, 1);
    EXPECT_EQ(user->mName, "__uSeR_pAl_cLaSS___");
    EXPECT_EQ(empty.mDefPaletteClassID, -1);
    EXPECT_EQ(empty.GetUserPaletteClass(), user);

    StyleGuide other;
    other.AddPaletteClass(true)->mName = "__USER_PAL_CLASS___";
    ActingPaletteClass* existing = other.mPaletteClassPtrs[0].get();
    EXPECT_EQ(other.GetUserPaletteClass(), existing);
    EXPECT_EQ(other.mPaletteClassPtrs.GetSize(), 1);
}

TEST_F(StyleGuideTest, AddingAndRemovingChoosesTheDefault) {
    StyleGuide guide;
    ActingPaletteClass* first = guide.AddPaletteClass(true);
    EXPECT_EQ(guide.mDefPaletteClassID, first->miUniqueID);
    guide.AddPaletteClass(true);
    EXPECT_EQ(guide.mDefPaletteClassID, first->miUniqueID);
    ActingPaletteClass* third = guide.AddPaletteClass(false);
    // Every class takes the guide's values as parent.
    guide.SetPriority(77);
    EXPECT_EQ(third->GetPriority(), 77);

    guide.RemovePaletteClass(first->miUniqueID);
    EXPECT_EQ(Ids(guide), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(guide.mDefPaletteClassID, 2);
    guide.RemovePaletteClass(42);
    EXPECT_EQ(Ids(guide), (std::vector<int32_t>{2, 3}));

    // Two classes of one id both go.
    guide.mPaletteClassPtrs[1]->miUniqueID = 2;
    guide.RemovePaletteClass(2);
    EXPECT_EQ(guide.mPaletteClassPtrs.GetSize(), 0);
    EXPECT_EQ(guide.mDefPaletteClassID, -1);

    ActingPaletteClass* only = guide.AddPaletteClass(true);
    guide.RemovePaletteClass(only->miUniqueID);
    EXPECT_EQ(guide.mDefPaletteClassID, -1);
}

TEST_F(StyleGuideTest, TheDumpNamesTheClassesAndTheDefault) {
    StyleGuide* guide = MakeGuide({"A", "B"});
    guide->SetDefaultPaletteClass(guide->mPaletteClassPtrs[1]->miUniqueID);
    std::ostringstream out;
    out << *guide;
    EXPECT_EQ(out.str(), "A B Default: B ");
    delete guide;
}

TEST_F(StyleGuideTest, AutoActResetForgetsEachClassesGroupChoice) {
    StyleGuide* guide = MakeGuide({"A", "B"});
    for (int i = 0; i < 2; ++i) guide->mPaletteClassPtrs[i]->GetRandomActingPaletteGroup(true);
    EXPECT_NE(guide->mPaletteClassPtrs[1]->mRandomPaletteGroupID, -1);
    guide->AutoActReset();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(guide->mPaletteClassPtrs[i]->mRandomPaletteGroupID, -1);
    delete guide;
}

// ---- Stored guide

// A guide of the older layout: the classes held by value, flags bit 0 clear, nothing after the members.
Ptr<DataStream> WriteOlderGuide(const std::vector<int32_t>& ids, int32_t defaultIndex) {
    StyleGuide guide;
    for (int32_t id : ids) {
        ActingPaletteClass c;
        c.miUniqueID = id;
        c.mName = String::Format("class %d", id);
        guide.mPaletteClasses.Push_Back(c);
    }
    guide.mDefPaletteClassIndex = defaultIndex;
    guide.mFlags.mFlags = 0;
    return ActingFixture::WriteWith(
        [&](MetaStream& out) { EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&guide, GuideType(), nullptr, &out), 1); });
}

TEST_F(StyleGuideTest, AnOlderGuideIsConverted) {
    struct Case {
        int32_t mIndex;
        int32_t mDefault;
    };
    for (const Case c : {Case{1, 7}, Case{5, 4}}) {
        SCOPED_TRACE(c.mIndex);
        StyleGuide guide;
        uint32_t flags = 0;
        ASSERT_EQ(Read(WriteOlderGuide({4, 7, 9}, c.mIndex), guide, &flags), eMetaOpResultSuccess);
        EXPECT_EQ(Ids(guide), (std::vector<int32_t>{4, 7, 9}));
        EXPECT_EQ(Names(guide), (std::vector<std::string>{"class 4", "class 7", "class 9"}));
        EXPECT_EQ(guide.mDefPaletteClassID, c.mDefault);
        EXPECT_EQ(guide.mPaletteClasses.GetSize(), 0);
        EXPECT_EQ(guide.mDefPaletteClassIndex, -1);
        EXPECT_EQ(guide.mFlags.mFlags & StyleGuide::eClassesAfterMembers, StyleGuide::eClassesAfterMembers);
        EXPECT_NE(flags & MetaStream::eStreamFlag_MembersConverted, 0u);
        // The converted classes inherit the guide's values.
        guide.SetPriority(5);
        EXPECT_EQ(guide.mPaletteClassPtrs[2]->GetPriority(), 5);
    }
}

TEST_F(StyleGuideTest, AStoredGuideReadsBackWithItsClassesIdsAndCounter) {
    StyleGuide* source = MakeGuide({"Calm", "Angry"});
    source->mPaletteClassPtrs[1]->mAlternateNames.Push_Back(String("Mad"));
    source->mPaletteClassPtrs[1]->AddPalette();
    source->SetDefaultPaletteClass(2);
    source->mbGeneratesLookAts = false;
    source->mFlags.mFlags = 0;
    source->SetPriority(44);
    const Ptr<DataStream> file = Write(*source);
    EXPECT_EQ(source->mFlags.mFlags & 1, 1);

    StyleGuide back;
    uint32_t flags = 0;
    ASSERT_EQ(Read(file, back, &flags), eMetaOpResultSuccess);
    EXPECT_EQ(Names(back), (std::vector<std::string>{"Calm", "Angry"}));
    EXPECT_EQ(Ids(back), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(back.miNextUniqueID, 3);
    EXPECT_EQ(back.mDefPaletteClassID, 2);
    EXPECT_FALSE(back.mbGeneratesLookAts);
    EXPECT_EQ(back.FindPaletteClass(String("mad")), back.mPaletteClassPtrs[1].get());
    EXPECT_EQ(back.mPaletteClassPtrs[1]->mPalettePtrs.GetSize(), 1);
    EXPECT_EQ(flags & MetaStream::eStreamFlag_MembersConverted, 0u);
    // The classes' values inherit from the read guide's.
    EXPECT_EQ(back.mPaletteClassPtrs[0]->GetPriority(), 44);

    // The stored members hold bit 0 and an empty legacy list.
    StyleGuide members;
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(Meta::MetaOperation_SerializeAsync(&members, GuideType(), nullptr, &in), eMetaOpResultSuccess);
    EXPECT_EQ(members.mFlags.mFlags & 1, 1);
    EXPECT_EQ(members.mPaletteClasses.GetSize(), 0);
    EXPECT_EQ(members.mDefPaletteClassIndex, -1);
    delete source;
}

TEST_F(StyleGuideTest, ReadingRepairsIdsAndTheDefault) {
    struct Case {
        const char* mpWhat;
        std::function<void(StyleGuide&)> mDamage;
        std::vector<int32_t> mIds;
        int32_t mDefault;
        int32_t mNext;
        bool mChanged;
    };
    const Case cases[] = {
        {"an id of 0 takes the next id", [](StyleGuide& g) { g.mPaletteClassPtrs[1]->miUniqueID = 0; }, {1, 3}, 1, 4,
         false},
        {"a default naming no class", [](StyleGuide& g) { g.mDefPaletteClassID = 99; }, {1, 2}, 1, 3, true},
        {"the largest next id", [](StyleGuide& g) { g.miNextUniqueID = INT_MAX; }, {1, 2}, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        StyleGuide* source = MakeGuide({"A", "B"});
        c.mDamage(*source);
        const Ptr<DataStream> file = Write(*source);
        StyleGuide back;
        uint32_t flags = 0;
        ASSERT_EQ(Read(file, back, &flags), eMetaOpResultSuccess);
        EXPECT_EQ(Ids(back), c.mIds);
        EXPECT_EQ(back.mDefPaletteClassID, c.mDefault);
        EXPECT_EQ(back.miNextUniqueID, c.mNext);
        EXPECT_EQ((flags & MetaStream::eStreamFlag_MembersConverted) != 0, c.mChanged);
        delete source;
    }
}

TEST_F(StyleGuideTest, AStoredClassCountThatCannotBeRightFailsBeforeAnyClassIsMade) {
    for (const int32_t count : {-1, INT_MAX}) {
        SCOPED_TRACE(count);
        StyleGuide members;
        members.mFlags.mFlags = StyleGuide::eClassesAfterMembers;
        const Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
            Meta::MetaOperation_SerializeAsync(&members, GuideType(), nullptr, &out);
            int stored = count;
            out.serialize_int(stored);
        });
        StyleGuideConsoleCapture console;
        StyleGuide back;
        EXPECT_EQ(Read(file, back), eMetaOpResultFailure);
        EXPECT_EQ(back.mPaletteClassPtrs.GetSize(), 0);
        EXPECT_EQ(console.mLines.size(), 1u);
    }
}

// A guide whose classes end before its count does not read: no part of it may stand in for the rest.
TEST_F(StyleGuideTest, AGuideWhoseClassesRunOutDoesNotRead) {
    StyleGuide members;
    members.mFlags.mFlags = StyleGuide::eClassesAfterMembers;
    ActingPaletteClass one;
    one.AddPalette();
    const Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
        Meta::MetaOperation_SerializeAsync(&members, GuideType(), nullptr, &out);
        int count = 3;
        out.serialize_int(count);
        PerformMetaOperation(&one, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    });
    StyleGuide back;
    EXPECT_NE(Read(file, back), eMetaOpResultSuccess);
}

TEST_F(StyleGuideTest, LoadingDependentResourcesAsksEveryClass) {
    StyleGuide empty;
    EXPECT_EQ(PerformMetaOperation(&empty, eMetaOpLoadDependentResources, nullptr, nullptr), eMetaOpResultSuccess);
    StyleGuide* guide = MakeGuide({"A", "B"});
    EXPECT_EQ(PerformMetaOperation(guide, eMetaOpLoadDependentResources, nullptr, nullptr), eMetaOpResultSuccess);
    delete guide;
}

// ---- Duplicate and merge

TEST_F(StyleGuideTest, DuplicateSelfReplacesTheTargetsClassesKeepingIds) {
    StyleGuide* source = MakeGuide({"Calm", "Angry", "Sad"});
    source->RemovePaletteClass(2);
    source->SetDefaultPaletteClass(3);
    source->mbGeneratesLookAts = false;
    source->SetPriority(9);
    StyleGuide* target = MakeGuide({"Old", "Older"});

    source->DuplicateSelf(*target);
    EXPECT_EQ(Names(*target), (std::vector<std::string>{"Calm", "Sad"}));
    EXPECT_EQ(Ids(*target), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(target->miNextUniqueID, 4);
    EXPECT_EQ(target->mDefPaletteClassID, 3);
    EXPECT_FALSE(target->mbGeneratesLookAts);
    EXPECT_EQ(target->GetPriority(), 9);
    EXPECT_EQ(target->mPaletteClassPtrs[1]->GetPriority(), 9);
    // The copies are the target's own.
    source->mPaletteClassPtrs[0]->mName = "changed";
    EXPECT_EQ(target->mPaletteClassPtrs[0]->mName, "Calm");

    StyleGuide empty;
    empty.DuplicateSelf(*target);
    EXPECT_EQ(target->mPaletteClassPtrs.GetSize(), 0);
    EXPECT_EQ(target->mDefPaletteClassID, -1);
    delete source;
    delete target;
}

TEST_F(StyleGuideTest, AFullMergeTakesEverythingAndAMoodMergeOnlyTheNamedClasses) {
    StyleGuide* source = MakeGuide({"Calm", "calm", "Angry"});
    source->mbGeneratesLookAts = false;
    source->SetPriority(21);
    const Handle<StyleGuide> sourceHandle = Cache("source.style", source);

    // A full merge into an empty guide: the source default (its first class) becomes the first copy.
    StyleGuide full;
    full.AddPaletteClass(false);
    full.RemovePaletteClass(1);  // an empty guide whose next id is 2
    MergeInGuideInfo info;
    info.mhSrcGuide = sourceHandle;
    info.mbRenameJoints = true;
    info.mRemapInChoreName[String("a")] = String("b");
    full.MergeFrom(&info);
    EXPECT_EQ(Names(full), (std::vector<std::string>{"Calm", "calm", "Angry"}));
    // Each copy is added with the next id and then given a fresh one by the class copy.
    EXPECT_EQ(Ids(full), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_EQ(full.mDefPaletteClassID, 3);
    EXPECT_FALSE(full.mbGeneratesLookAts);
    EXPECT_EQ(full.GetPriority(), 21);

    // The same source again: its classes twice, with other ids.
    full.MergeFrom(&info);
    EXPECT_EQ(Ids(full), (std::vector<int32_t>{3, 5, 7, 9, 11, 13}));
    // A full merge takes the source's default id as it is, though it names no class here.
    EXPECT_EQ(full.mDefPaletteClassID, 1);

    // A mood merge takes exactly the named class and leaves the guide's own values, default and flag.
    StyleGuide* mood = MakeGuide({"Own"});
    mood->SetPriority(3);
    MergeInMoodInfo moods;
    moods.mhSrcGuide = sourceHandle;
    moods.mMoodNames.insert(String("Calm"));
    mood->MergeFrom(&moods);
    EXPECT_EQ(Names(*mood), (std::vector<std::string>{"Own", "Calm"}));
    EXPECT_EQ(Ids(*mood), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(mood->mDefPaletteClassID, 1);
    EXPECT_TRUE(mood->mbGeneratesLookAts);
    EXPECT_EQ(mood->GetPriority(), 3);
    delete mood;

    // No source, or a source without classes, changes nothing.
    StyleGuide* untouched = MakeGuide({"Only"});
    MergeInGuideInfo none;
    untouched->MergeFrom(&none);
    none.mhSrcGuide = Cache("empty.style", new StyleGuide());
    MergeInMoodInfo emptyMood;
    emptyMood.mhSrcGuide = none.mhSrcGuide;
    untouched->MergeFrom(&emptyMood);
    EXPECT_EQ(Names(*untouched), (std::vector<std::string>{"Only"}));
    EXPECT_EQ(untouched->mDefPaletteClassID, 1);
    delete untouched;
}

TEST_F(StyleGuideTest, MergeDescriptionsAreTellApartByTheirDescriptions) {
    MergeInMoodInfo mood;
    const MergeInGuideInfo& asBase = mood;
    EXPECT_EQ(asBase.GetMetaClassDescription(), MetaClassDescription_Typed<MergeInMoodInfo>::GetMetaClassDescription());
    const MetaClassDescription* moodType = MetaClassDescription_Typed<MergeInMoodInfo>::GetMetaClassDescription();
    ASSERT_NE(moodType->mpFirstMember, nullptr);
    EXPECT_STREQ(moodType->mpFirstMember->mpName, "Baseclass_MergeInGuideInfo");
}

// A track that switches an agent's style guide keeps its guides through a write and a read and takes the
// key that wins at the time asked.
TEST_F(StyleGuideTest, AKeyframedStyleGuideValueTakesTheWinningGuide) {
    KeyframedValue<Handle<StyleGuide>> track;
    const char* names[] = {"calm.style", "tense.style"};
    for (int i = 0; i < 2; ++i) {
        KeyframedValue<Handle<StyleGuide>>::Sample* key = track.mSamples.Push_Back();
        key->mTime = static_cast<float>(i);
        key->mTangentMode = eTangentKnot;
        key->mValue = ResourceAddress(Symbol(names[i]));
    }
    track.Update();
    KeyframedValue<Handle<StyleGuide>> read;
    ASSERT_EQ(Read(Write(track), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mSamples.mSize, 2);
    ComputedValue<Handle<StyleGuide>> out;
    const float contribution = 1.0f;
    read.ComputeValue(&out, nullptr, 0.25f, &contribution);
    EXPECT_EQ(out.mValue.GetObjectName(), Symbol("tense.style"));
    read.ComputeValue(&out, nullptr, -1.0f, &contribution);
    EXPECT_EQ(out.mValue.GetObjectName(), Symbol("calm.style"));
}

}  // namespace
