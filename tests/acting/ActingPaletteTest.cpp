#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "ActingFixture.h"
#include "acting/Acting.h"
#include "acting/ActingPalette.h"
#include "animation/Animation.h"

namespace {

using ActingPaletteTest = ActingFixture;

TEST_F(ActingPaletteTest, ANewPaletteTakesTheTalkingDelaysFromThePreferences) {
    PropertySet prefs;
    prefs.SetKeyValue<float>(Acting::kTalkingDefaultMinInitialDelayKey, 1.5f);
    prefs.SetKeyValue<float>(Acting::kTalkingDefaultMaxInitialDelayKey, 3.0f);
    prefs.SetKeyValue<float>(Acting::kListeningDefaultMinInitialDelayKey, 4.0f);
    prefs.SetKeyValue<float>(Acting::kListeningDefaultMaxInitialDelayKey, 6.0f);
    UsePreferences(prefs);
    ActingPalette palette;
    EXPECT_EQ(palette.mName, "please enter palette name");
    EXPECT_EQ(palette.mActiveDuring.mVal, ActingPalette::talking);
    EXPECT_FLOAT_EQ(palette.mTimeBetweenActions.min, 2.0f);
    EXPECT_FLOAT_EQ(palette.mTimeBetweenActions.max, 10.0f);
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.min, 1.5f);
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.max, 3.0f);
    EXPECT_EQ(palette.mFirstActionEndRel.mVal, ActingPalette::beginning);
    EXPECT_EQ(palette.mEndOffsetRel.mVal, ActingPalette::langres);
    EXPECT_EQ(palette.mLatestStartOffsetRel.mVal, ActingPalette::langres);
    EXPECT_EQ(palette.mOverrunAllowed.mVal, ActingPalette::disallowed);
    EXPECT_EQ(palette.mJunket, 1);
    EXPECT_EQ(palette.mGroupMembershipUID, -1);

    palette.ResetFirstActionDelay(ActingPalette::EnumActiveDuring(ActingPalette::listening));
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.min, 4.0f);
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.max, 6.0f);
    palette.ResetFirstActionDelay(ActingPalette::EnumActiveDuring(0));
    EXPECT_FLOAT_EQ(palette.mFirstActionDelayRange.max, 0.0f);
}

std::vector<int> PickAndMark(ActingPalette& palette, int picks) {
    std::vector<int> order;
    for (int i = 0; i < picks; ++i) {
        order.push_back(palette.GetShuffledIndex());
        palette.MarkShuffleIndex(order.back());
    }
    return order;
}

TEST_F(ActingPaletteTest, TheShufflePicksWithoutRepeats) {
    ActingPalette three;
    for (int i = 0; i < 3; ++i) three.AddResource(Symbol(), nullptr);
    // The generator at its starting seeds: 2, 0, 1, then a new cycle that does not start with 1.
    EXPECT_EQ(PickAndMark(three, 4), (std::vector<int>{2, 0, 1, 0}));

    ActingPalette one;
    one.AddResource(Symbol(), nullptr);
    EXPECT_EQ(PickAndMark(one, 3), (std::vector<int>{0, 0, 0}));

    ActingPalette none;
    EXPECT_EQ(none.GetShuffledIndex(), -1);
}

TEST_F(ActingPaletteTest, StoredPalettesRepairTheOverrunAndCarryTheStoredFlag) {
    ActingPalette palette;
    palette.mName = "nods";
    palette.mOverrunAllowed.mVal = 5;
    palette.AddResource(Symbol(), nullptr)->SetPriority(3);
    palette.AddResource(Symbol(), nullptr);
    Ptr<DataStream> file = Write(palette);
    EXPECT_EQ(palette.mFlags.mFlags & ActingPalette::eStored, ActingPalette::eStored);
    ActingPalette read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mName, "nods");
    EXPECT_EQ(read.mOverrunAllowed.mVal, 1);
    EXPECT_EQ(read.mFlags.mFlags & ActingPalette::eStored, ActingPalette::eStored);
    ASSERT_EQ(read.mResourcePtrs.GetSize(), 2);
    EXPECT_EQ(read.mResourcePtrs[0]->GetPriority(), 3);
    // The second inherits from the palette it was read into.
    read.SetPriority(8);
    EXPECT_EQ(read.mResourcePtrs[1]->GetPriority(), 8);
}

TEST_F(ActingPaletteTest, AResourceCountTheDataCannotHoldFailsBeforeAnyResourceIsMade) {
    for (const int32_t count : {-1, INT_MAX, 3}) {
        Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
            ActingPalette stored;
            Meta::MetaOperation_SerializeAsync(&stored, MetaClassDescription_Typed<ActingPalette>::GetMetaClassDescription(),
                                               nullptr, &out);
            int n = count;
            out.serialize_int(n);
        });
        ActingPalette read;
        EXPECT_NE(Read(file, read), eMetaOpResultSuccess) << count;
        EXPECT_EQ(read.mResourcePtrs.GetSize(), 0) << count;
    }
}

TEST_F(ActingPaletteTest, DuplicationKeepsTheTargetsOwnFieldsAndTakesAFreshId) {
    ActingPalette source;
    source.mName = "shrugs";
    source.miUniqueID = 4;
    source.mDisableAct = false;
    source.mGroupMembershipUID = 2;
    source.AddResource(Symbol(), nullptr)->SetPriority(6);
    ActingPalette target;
    target.mDisableAct = true;
    target.AddResource(Symbol(), nullptr);
    target.AddResource(Symbol(), nullptr);
    UID::Generator ids;
    ids.miNextUniqueID = 30;
    source.DuplicateSelf(target, ids, Handle<PropertySet>(), nullptr);
    EXPECT_EQ(target.mName, "shrugs");
    EXPECT_TRUE(target.mDisableAct);
    EXPECT_EQ(target.miUniqueID, 30);
    EXPECT_EQ(target.mGroupMembershipUID, 2);
    ASSERT_EQ(target.mResourcePtrs.GetSize(), 1);
    EXPECT_NE(target.mResourcePtrs[0], source.mResourcePtrs[0]);
    EXPECT_EQ(target.mResourcePtrs[0]->GetPriority(), 6);
    target.SetFadeInOut(0.9f);
    EXPECT_FLOAT_EQ(target.mResourcePtrs[0]->GetFadeInOut(), 0.9f);
}

TEST_F(ActingPaletteTest, ACopyOwnsItsResources) {
    auto* source = new ActingPalette();
    source->miUniqueID = 7;
    source->AddResource(Symbol(), nullptr)->SetPreDelay(1.0f);
    // The reflected copy goes through the copy constructor.
    const MetaClassDescription* type = MetaClassDescription_Typed<ActingPalette>::GetMetaClassDescription();
    auto* copy = static_cast<ActingPalette*>(type->New());
    copy->~ActingPalette();
    type->CopyConstruct(copy, source);
    delete source;
    EXPECT_EQ(copy->miUniqueID, 7);
    ASSERT_EQ(copy->mResourcePtrs.GetSize(), 1);
    EXPECT_FLOAT_EQ(copy->mResourcePtrs[0]->GetPreDelay(), 1.0f);
    copy->SetFadeInOut(0.3f);
    EXPECT_FLOAT_EQ(copy->mResourcePtrs[0]->GetFadeInOut(), 0.3f);
    type->Delete(copy);
}

TEST_F(ActingPaletteTest, RemovingANameRemovesEveryResourceHoldingIt) {
    ActingPalette palette;
    ActingResource* first = palette.AddResource(Symbol(), nullptr);
    ActingResource* kept = palette.AddResource(Symbol(), nullptr);
    ActingResource* second = palette.AddResource(Symbol(), nullptr);
    // Two resources name the same (not loaded) animation, one names another.
    const Symbol wave("wave.anm");
    first->mResource.mhAnim = wave;
    second->mResource.mhAnim = wave;
    kept->mResource.mhAnim = Symbol("bow.anm");
    ASSERT_EQ(first->mResource.GetName(), wave);
    palette.RemoveResource(wave);
    ASSERT_EQ(palette.mResourcePtrs.GetSize(), 1);
    EXPECT_EQ(palette.mResourcePtrs[0], kept);
    EXPECT_FALSE(palette.HasResource(wave));
}

}  // namespace
