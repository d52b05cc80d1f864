#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ActingFixture.h"
#include "acting/Acting.h"
#include "acting/ActingOverridablePropOwner.h"
#include "acting/ActingPalette.h"
#include "reflection/MetaDefaultOperations.h"

namespace {

using ActingValuesTest = ActingFixture;

bool Contains(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& run) {
    return std::search(bytes.begin(), bytes.end(), run.begin(), run.end()) != bytes.end();
}

TEST_F(ActingValuesTest, AFreshPaletteReadsTheFallBacks) {
    ActingPalette palette;
    EXPECT_EQ(palette.GetPriority(), -9999);
    EXPECT_FLOAT_EQ(palette.GetFadeInOut(), 0.25f);
    EXPECT_FLOAT_EQ(palette.GetPreDelay(), -9999.0f);
    EXPECT_FLOAT_EQ(palette.GetPostDelay(), -9999.0f);
    EXPECT_EQ(palette.GetBlending().mVal, eTangentFlat);
    // A value of another type under the key is no value.
    palette.mpOverridableValues->SetKeyValue<float>(Acting::kPriorityKey, 3.0f);
    EXPECT_EQ(palette.GetPriority(), -9999);
}

TEST_F(ActingValuesTest, TheFirstSetHoldingAKeyDecides) {
    // guide (int 10) <- wrong (float 3) <- palette: the float hides the guide's value.
    ActingOverridablePropOwner guide;
    guide.SetPriority(10);
    ActingOverridablePropOwner wrong;
    wrong.SetRuntimePropertyParent(guide.GetOverridableValuesHandle());
    wrong.CreateOverridableValuesPropertySet(true);
    wrong.mpOverridableValues->SetKeyValue<float>(Acting::kPriorityKey, 3.0f);
    ActingPalette palette;
    palette.SetRuntimePropertyParent(wrong.GetOverridableValuesHandle());
    EXPECT_EQ(palette.GetPriority(), -9999);
    // A set with two parents: the second one's value is found when the first lacks the key.
    ActingOverridablePropOwner empty;
    ActingPalette twoParents;
    twoParents.SetRuntimePropertyParent(empty.GetOverridableValuesHandle());
    twoParents.CreateOverridableValuesPropertySet(true);
    twoParents.mpOverridableValues->AddParent(guide.GetOverridableValuesHandle());
    ActingResource below;
    below.SetRuntimePropertyParent(twoParents.GetOverridableValuesHandle());
    EXPECT_EQ(below.GetPriority(), 10);
}

TEST_F(ActingValuesTest, AReadAgainFollowsEveryChangeOfTheChain) {
    // guide <- class <- palette <- resource, read from the resource between the changes (the read keeps
    // where it found the key until a key, a parent list or a handle object changes).
    ActingOverridablePropOwner guide;
    guide.SetPriority(10);
    ActingOverridablePropOwner other;
    other.SetPriority(20);
    ActingOverridablePropOwner paletteClass;
    paletteClass.SetRuntimePropertyParent(guide.GetOverridableValuesHandle());
    ActingPalette palette;
    palette.SetRuntimePropertyParent(paletteClass.GetOverridableValuesHandle());
    ActingResource resource;
    resource.SetRuntimePropertyParent(palette.GetOverridableValuesHandle());

    using Owner = ActingOverridablePropOwner;
    struct Step {
        const char* change;
        void (*apply)(Owner& guide, Owner& other, Owner& paletteClass, Owner& palette);
        int32_t priority;
    };
    const Step steps[] = {
        {"none", [](Owner&, Owner&, Owner&, Owner&) {}, 10},
        {"the guide's value written in place", [](Owner& g, Owner&, Owner&, Owner&) { g.SetPriority(11); }, 11},
        {"a key made lower in the chain", [](Owner&, Owner&, Owner&, Owner& p) { p.SetPriority(5); }, 5},
        {"that key removed",
         [](Owner&, Owner&, Owner&, Owner& p) { p.mpOverridableValues->RemoveKey(Acting::kPriorityKey); }, 11},
        {"the class given another guide",
         [](Owner&, Owner& o, Owner& c, Owner&) { c.SetRuntimePropertyParent(o.GetOverridableValuesHandle()); },
         20},
        {"the holder's value of another type",
         [](Owner&, Owner& o, Owner&, Owner&) {
             o.mpOverridableValues->SetKeyValue<float>(Acting::kPriorityKey, 3.0f);
         },
         -9999},
        {"the class without a parent",
         [](Owner&, Owner&, Owner& c, Owner&) { c.SetRuntimePropertyParent(Handle<PropertySet>()); }, -9999},
    };
    for (const Step& step : steps) {
        step.apply(guide, other, paletteClass, palette);
        EXPECT_EQ(resource.GetPriority(), step.priority) << step.change;
        // Another key read in between keeps its own place.
        EXPECT_FLOAT_EQ(resource.GetFadeInOut(), 0.25f) << step.change;
        EXPECT_EQ(resource.GetPriority(), step.priority) << step.change;
    }
}

TEST_F(ActingValuesTest, ARangeIsMadeInTheOwnSetOnlyWhenTheChainLacksIt) {
    ActingPalette parentless;
    TRange<float>& made = parentless.GetValidIntensityRange();
    EXPECT_FLOAT_EQ(made.min, 0.0f);
    EXPECT_FLOAT_EQ(made.max, 2.0f);
    EXPECT_TRUE(parentless.mpOverridableValues->ExistKey(Acting::kPropertyKeyValidIntensityRange, false));

    ActingOverridablePropOwner guide;
    guide.SetValidIntensityRange(TRange<float>(0.5f, 1.5f));
    Handle<PropertySet> guideValues = guide.GetOverridableValuesHandle();
    ActingPalette palette;
    palette.SetRuntimePropertyParent(guideValues);
    TRange<float>& inherited = palette.GetValidIntensityRange();
    EXPECT_FLOAT_EQ(inherited.min, 0.5f);
    EXPECT_FALSE(palette.mpOverridableValues->ExistKey(Acting::kPropertyKeyValidIntensityRange, false));
    // The reference is the guide's own value.
    inherited.max = 4.0f;
    EXPECT_FLOAT_EQ(guide.GetValidIntensityRange().max, 4.0f);
}

TEST_F(ActingValuesTest, AWriteStaysInTheOwnSet) {
    ActingOverridablePropOwner guide;
    guide.CreateKeys();
    guide.SetPriority(10);
    Handle<PropertySet> guideValues = guide.GetOverridableValuesHandle();
    ActingPalette palette;
    ActingPalette sibling;
    palette.SetRuntimePropertyParent(guideValues);
    sibling.SetRuntimePropertyParent(guideValues);
    palette.SetPriority(5);
    EXPECT_EQ(palette.GetPriority(), 5);
    EXPECT_EQ(guide.GetPriority(), 10);
    EXPECT_EQ(sibling.GetPriority(), 10);
    // The guide's keys: twelve, the validity range 0..2, and a blending that starts as a number, never unset.
    EXPECT_EQ(guide.mpOverridableValues->GetNumKeys(false), 12);
    EXPECT_FLOAT_EQ(sibling.GetValidIntensityRange().max, 2.0f);
    EXPECT_EQ(sibling.GetBlending().mVal, eTangentUnknown);
}

TEST_F(ActingValuesTest, WithoutOwnKeysOnlyTheMarkerAndFlagsAreStored) {
    ActingOverridablePropOwner empty;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = Write(empty, &written);
    ASSERT_EQ(written, eMetaOpResultSuccess);
    EXPECT_TRUE(Contains(Bytes(file), {0x0D, 0xF0, 0xEF, 0xBE, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(empty.mpOverridableValues, nullptr);

    ActingOverridablePropOwner read;
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(read.mpOverridableValues, nullptr);
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in),
              eMetaOpResultSuccess);
    ASSERT_NE(read.mpOverridableValues, nullptr);
    EXPECT_EQ(read.mpOverridableValues->GetNumKeys(false), 0);
}

TEST_F(ActingValuesTest, ValuesRoundTripWithoutTheirParent) {
    ActingOverridablePropOwner guide;
    guide.SetPriority(10);
    Handle<PropertySet> guideValues = guide.GetOverridableValuesHandle();
    ActingOverridablePropOwner owner(guideValues);
    owner.SetFadeInOut(0.75f);
    Ptr<DataStream> file = Write(owner);
    // Writing restored the parent link.
    EXPECT_EQ(owner.GetPriority(), 10);
    ActingOverridablePropOwner read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_FLOAT_EQ(read.GetFadeInOut(), 0.75f);
    EXPECT_EQ(read.GetPriority(), -9999);
    EXPECT_EQ(read.mpOverridableValues->GetNumParents(), 0);
}

TEST_F(ActingValuesTest, DataStartingWithTheSetIsReadFromItsFirstByte) {
    PropertySet older;
    older.SetKeyValue<int32_t>(Acting::kPriorityKey, 7);
    Ptr<DataStream> file = WriteWith([&](MetaStream& out) {
        PerformMetaOperation(&older, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    });
    ActingOverridablePropOwner read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetPriority(), 7);
}

TEST_F(ActingValuesTest, DuplicationChoosesTheTargetsParent) {
    ActingOverridablePropOwner first;
    ActingOverridablePropOwner second;
    Handle<PropertySet> firstValues = first.GetOverridableValuesHandle();
    Handle<PropertySet> secondValues = second.GetOverridableValuesHandle();
    first.SetPriority(1);
    second.SetPostDelay(2.0f);
    const ActingOverridablePropOwner withoutSet;

    // One parent: the target's set goes, the parent stays remembered.
    ActingOverridablePropOwner oneParent(firstValues);
    oneParent.SetPreDelay(3.0f);
    withoutSet.DuplicateSelf(oneParent, Handle<PropertySet>());
    EXPECT_EQ(oneParent.mpOverridableValues, nullptr);
    EXPECT_EQ(oneParent.GetPriority(), 1);

    // Two parents: none is kept.
    ActingOverridablePropOwner twoParents(firstValues);
    twoParents.CreateOverridableValuesPropertySet(true);
    twoParents.mpOverridableValues->AddParent(secondValues);
    withoutSet.DuplicateSelf(twoParents, Handle<PropertySet>());
    EXPECT_TRUE(twoParents.mhRuntimePropertyParent.IsEmpty());
    EXPECT_EQ(twoParents.GetPriority(), -9999);
    EXPECT_FLOAT_EQ(twoParents.GetPostDelay(), -9999.0f);

    // operator=: the source's values under the destination's own parent.
    ActingOverridablePropOwner source(secondValues);
    source.SetFadeInOut(0.5f);
    ActingOverridablePropOwner destination(firstValues);
    destination.SetFadeInOut(0.1f);
    destination = source;
    EXPECT_FLOAT_EQ(destination.GetFadeInOut(), 0.5f);
    EXPECT_EQ(destination.GetPriority(), 1);
    EXPECT_FLOAT_EQ(destination.GetPostDelay(), -9999.0f);
}

}  // namespace
