#include <gtest/gtest.h>

#include <vector>

#include "../animation/CompressedStreamTestSupport.h"
#include "animation/Animation.h"
#include "chore/AnimOrChoreValues.h"
#include "resource/HandleObjectInfo.h"

namespace anim_or_chore_values_test {

class AnimOrChoreValues : public ::testing::Test {
protected:
    void SetUp() override {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        mInfoA = HandleObjectInfo::Alloc(ResourceAddress(Symbol("aoc_values_a.anm")), type, nullptr);
        mInfoB = HandleObjectInfo::Alloc(ResourceAddress(Symbol("aoc_values_b.anm")), type, nullptr);
        ASSERT_TRUE(mInfoA && mInfoB);
        mA.mhAnim = Handle<Animation>(mInfoA);
        mB.mhAnim = Handle<Animation>(mInfoB);
        mB.mbLocked = true;  // copied with the reference, never taken
        mCountA = mInfoA->mHandleCount.load();
        mCountB = mInfoB->mHandleCount.load();
    }
    KeyframedValue<AnimOrChore> Track(int firstMode, int secondMode) {
        KeyframedValue<AnimOrChore> track;
        for (int i = 0; i < 2; ++i) {
            auto& s = *track.mSamples.Push_Back();
            s.mTime = float(i);
            s.mTangentMode = i == 0 ? firstMode : secondMode;
            s.mValue = i == 0 ? mA : mB;
        }
        track.Update();
        return track;
    }
    // 'A', 'B' or '-' (the empty reference) for a computed reference.
    char Which(const AnimOrChore& value) {
        if (value.mhAnim.GetHandleObjectInfo() == mInfoA) return 'A';
        if (value.mhAnim.GetHandleObjectInfo() == mInfoB) return 'B';
        if (value.mhAnim.GetObjectName() == mA.mhAnim.GetObjectName() && value.mhAnim.GetObjectName().mCrc64) return 'A';
        if (value.mhAnim.GetObjectName() == mB.mhAnim.GetObjectName() && value.mhAnim.GetObjectName().mCrc64) return 'B';
        return value.mhAnim.GetHandleObjectInfo() == nullptr ? '-' : '?';
    }
    static ComputedValue<AnimOrChore> At(AnimationValueInterfaceBase& value, float time, float c = 1.0f) {
        ComputedValue<AnimOrChore> out;
        value.ComputeValue(&out, nullptr, time, &c);
        return out;
    }
    static ComputedValue<AnimOrChore> RateAt(AnimationValueInterfaceBase& value, float time, float c = 1.0f) {
        ComputedValue<AnimOrChore> out;
        value.ComputeDerivativeValue(&out, nullptr, time, &c);
        return out;
    }

    HandleObjectInfo* mInfoA = nullptr;
    HandleObjectInfo* mInfoB = nullptr;
    AnimOrChore mA, mB;
    int mCountA = 0, mCountB = 0;
};

TEST_F(AnimOrChoreValues, KeyframedReferencesSwitchAtTheMiddleOfTheSegment) {
    {
        struct Case {
            int first, second;
            float time;
            char expected;
        };
        const Case cases[] = {
            {eTangentKnot, eTangentKnot, 0.49f, 'A'},   {eTangentKnot, eTangentKnot, 0.5f, 'B'},
            {eTangentSmooth, eTangentKnot, 0.49f, 'A'}, {eTangentSmooth, eTangentKnot, 0.5f, 'B'},
            {eTangentStepped, eTangentKnot, 0.9f, 'A'}, {eTangentKnot, eTangentKnot, -1.0f, 'A'},
            {eTangentKnot, eTangentKnot, 1.0f, 'B'},
        };
        for (const Case& c : cases) {
            KeyframedValue<AnimOrChore> track = Track(c.first, c.second);
            const ComputedValue<AnimOrChore> out = At(track, c.time, 0.25f);
            EXPECT_EQ(Which(out.mValue), c.expected) << c.first << " " << c.time;
            EXPECT_EQ(out.mContribution, 0.25f);
        }
        // The whole reference is taken, its lock flag too.
        KeyframedValue<AnimOrChore> locked = Track(eTangentKnot, eTangentKnot);
        EXPECT_TRUE(At(locked, 0.75f).mValue.mbLocked);
        // Rates: the empty reference between two knots, the segment's first key on a spline, nothing on a step.
        KeyframedValue<AnimOrChore> knots = Track(eTangentKnot, eTangentKnot);
        EXPECT_EQ(Which(RateAt(knots, 0.7f).mValue), '-');
        KeyframedValue<AnimOrChore> smooth = Track(eTangentSmooth, eTangentSmooth);
        EXPECT_EQ(Which(RateAt(smooth, 0.7f).mValue), 'A');
        KeyframedValue<AnimOrChore> stepped = Track(eTangentStepped, eTangentKnot);
        EXPECT_EQ(RateAt(stepped, 0.7f, 0.5f).mContribution, 0.0f);

        KeyframedValue<AnimOrChore> empty;
        empty.mFlags = AnimationValueInterfaceBase::eAdditive;
        const ComputedValue<AnimOrChore> none = At(empty, 0.0f, 0.5f);
        EXPECT_EQ(Which(none.mAdditiveValue), '-');
        EXPECT_EQ(none.mContribution, 0.0f);

        // Scaling leaves a reference as it is.
        EXPECT_EQ(Which(mB * 0.25f), 'B');
    }
    EXPECT_EQ(mInfoA->mHandleCount.load(), mCountA);
    EXPECT_EQ(mInfoB->mHandleCount.load(), mCountB);
}

TEST_F(AnimOrChoreValues, CompressedAndSingleReferencesOwnTheirValues) {
    AnimOrChore values[2] = {mA, mB};
    float times[2] = {0.0f, 1.0f};
    uint8_t codes[1] = {0x05};
    CompressedKeys<AnimOrChore> source;
    source.mpValues = values;
    source.mpTimes = times;
    source.mpTangentModes = codes;
    source.mNumSamples = 2;
    const std::vector<uint8_t> bytes = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(CompressedKeys<AnimOrChore>::WriteStoredForm(&source, &out), eMetaOpResultSuccess);
    });
    source.mNumSamples = 0;
    source.mpValues = nullptr;
    {
        ValueReadFixture read(bytes);
        CompressedKeys<AnimOrChore> keys;
        ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
        EXPECT_EQ(keys.mOwnedArrays, eCompressedOwnsValues);
        EXPECT_EQ(read.Context().mUsed, 12);  // the times and the code byte only
        EXPECT_EQ(read.Stream().GetBytesLeftToRead(), 0u);
        // The names read name no object without a cache; the track's own array takes the references.
        keys.mpValues[0] = mA;
        keys.mpValues[1] = mB;
        EXPECT_EQ(Which(At(keys, 0.49f).mValue), 'A');
        EXPECT_EQ(Which(At(keys, 0.5f).mValue), 'B');
        keys.mFlags = AnimationValueInterfaceBase::eAdditive;
        const ComputedValue<AnimOrChore> out = At(keys, 2.0f, 0.5f);
        EXPECT_EQ(Which(out.mAdditiveValue), 'B');
        EXPECT_EQ(out.mContribution, 0.0f);

        SingleValue<AnimOrChore> single;
        single.mValue = mA;
        EXPECT_EQ(Which(At(single, 5.0f).mValue), 'A');
        EXPECT_TRUE(single.IsPoseValue());
    }
    // The track released what its array held; `values` still holds one each.
    EXPECT_EQ(mInfoA->mHandleCount.load(), mCountA + 1);
    EXPECT_EQ(mInfoB->mHandleCount.load(), mCountB + 1);
}

}  // namespace anim_or_chore_values_test
