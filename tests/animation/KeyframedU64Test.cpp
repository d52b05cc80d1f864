#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "reflection/MetaIntrinsicOperations.h"

namespace keyframed_u64_test {

using U64 = unsigned long long;
constexpr U64 kTwo40 = 1ull << 40;

struct Key {
    float mTime;
    int mMode;
    U64 mValue;
};

KeyframedValue<U64> Track(std::initializer_list<Key> keys, int32_t flags = 0) {
    KeyframedValue<U64> track;
    track.mFlags = flags;
    for (const Key& k : keys) {
        auto& s = *track.mSamples.Push_Back();
        s.mTime = k.mTime;
        s.mTangentMode = k.mMode;
        s.mValue = k.mValue;
    }
    track.Update();
    return track;
}

ComputedValue<U64> Value(KeyframedValue<U64>& track, float time, float c = 1.0f) {
    ComputedValue<U64> out;
    out.mValue = 99;
    out.mAdditiveValue = 99;
    track.ComputeValue(&out, nullptr, time, &c);
    return out;
}

TEST(KeyframedU64, ValuesAtTimes) {
    struct Case {
        const char* mName;
        std::initializer_list<Key> mKeys;
        float mTime;
        U64 mExpected;
    };
    const Case cases[] = {
        {"stepped holds", {{0, eTangentStepped, 5}, {1, eTangentStepped, 7}}, 0.0f, 5},
        {"stepped holds", {{0, eTangentStepped, 5}, {1, eTangentStepped, 7}}, 0.999f, 5},
        {"stepped next", {{0, eTangentStepped, 5}, {1, eTangentStepped, 7}}, 1.0f, 7},
        {"stepped after", {{0, eTangentStepped, 5}, {1, eTangentStepped, 7}}, 3.0f, 7},
        {"knots", {{0, eTangentKnot, 0}, {1, eTangentKnot, 1000}}, 0.5f, 500},
        // Only the difference passes through single precision.
        {"large knots", {{0, eTangentKnot, kTwo40}, {1, eTangentKnot, kTwo40 + (1ull << 20)}}, 0.5f,
         kTwo40 + (1ull << 19)},
        {"single", {{2, eTangentKnot, 42}}, -5.0f, 42},
        {"before first", {{1, eTangentKnot, 8}, {2, eTangentKnot, 9}}, 0.0f, 8},
    };
    for (const Case& c : cases) {
        auto track = Track(c.mKeys);
        const ComputedValue<U64> out = Value(track, c.mTime, 0.25f);
        EXPECT_EQ(out.mValue, c.mExpected) << c.mName << " at " << c.mTime;
        EXPECT_EQ(out.mContribution, 0.25f) << c.mName;
    }
    auto single = Track({{0, eTangentKnot, 1}});
    EXPECT_TRUE(single.IsPoseValue());
}

TEST(KeyframedU64, EmptyAdditiveAndUpdate) {
    auto empty = Track({});
    const ComputedValue<U64> none = Value(empty, 0.5f);
    EXPECT_EQ(none.mValue, 0u);
    EXPECT_EQ(none.mContribution, 0.0f);
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(empty.GetMaxTime(), 0.0f);

    auto additive = Track({{0, eTangentKnot, 0}, {1, eTangentKnot, 1000}}, AnimationValueInterfaceBase::eAdditive);
    const ComputedValue<U64> added = Value(additive, 0.5f, 0.5f);
    EXPECT_EQ(added.mAdditiveValue, 500u);  // never scaled
    EXPECT_EQ(added.mValue, 99u);
    EXPECT_EQ(added.mContribution, 0.0f);

    KeyframedValue<U64> unset;
    auto& s = *unset.mSamples.Push_Back();
    s.mbInterpolateToNextKey = false;
    unset.Update();
    EXPECT_EQ(unset.mSamples[0].mTangentMode, eTangentStepped);
}

// A falling pair wraps modulo 2^64 and every float-to-integer step saturates, so nothing is undefined.
TEST(KeyframedU64, FallingPairsAndConversionsStayDefined) {
    auto falling = Track({{0, eTangentKnot, 1000}, {1, eTangentKnot, 0}});
    // The wrapped difference is about 2^64, half of it 2^63.
    EXPECT_EQ(Value(falling, 0.5f).mValue, 1000u + (1ull << 63));
    for (int mode : {eTangentSmooth, eTangentFlat}) {
        auto spline = Track({{0, mode, ~0ull}, {1, mode, 3}, {2, mode, 0}, {3, mode, ~0ull}});
        for (float t : {0.25f, 1.5f, 2.75f}) {
            Value(spline, t);
            ComputedValue<U64> rate;
            const float c = 1.0f;
            spline.ComputeDerivativeValue(&rate, nullptr, t, &c);
        }
    }
    EXPECT_EQ(KeyframedU64Math::T(std::nanf("")), 0u);
    EXPECT_EQ(KeyframedU64Math::T(-1.0f), 0u);
    EXPECT_EQ(KeyframedU64Math::T(1e30f), ~0ull);
    EXPECT_EQ(KeyframedU64Math::T(1234.9f), 1234u);

    auto rising = Track({{0, eTangentKnot, 0}, {2, eTangentKnot, 1000}});
    ComputedValue<U64> rate;
    const float c = 1.0f;
    rising.ComputeDerivativeValue(&rate, nullptr, 1.0f, &c);
    EXPECT_EQ(rate.mValue, 500u);
}

TEST(KeyframedU64, StoredNames) {
    EXPECT_STREQ(MetaClassDescription_Typed<KeyframedValue<U64>>::GetMetaClassDescription()->mpTypeName,
                 "KeyframedValue<unsigned __int64>");
    KeyframedValue<U64> track;
    EXPECT_STREQ(track.GetSampleValueMetaClassDescription()->mpTypeName, "uint64");
}

}  // namespace keyframed_u64_test
