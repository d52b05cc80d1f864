#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "CompressedStreamTestSupport.h"
#include "animation/CompressedKeys.h"
#include "animation/KeyframedValue.h"
#include "animation/SingleValue.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"

namespace first_group_values_test {

template <class T>
ComputedValue<T> Compute(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

template <class T>
ComputedValue<T> Derive(AnimationValueInterfaceBase& value, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    value.ComputeDerivativeValue(&out, nullptr, time, &contribution);
    return out;
}

// Two float keys, 0 at 0 and 10 at 1, then the code byte.
std::vector<uint8_t> FloatFixture(uint8_t codes) {
    return {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0x80, 0x3F, codes};
}

TEST(CompressedFloatKeys, FixtureSegmentsFollowTheCodeByte) {
    struct Case {
        uint8_t codes;
        float expected;
    };
    // Knot-knot linear; smooth-knot spline (P0 = P1 = 0, P3 = 20); flat-flat spline (P0 = 10, P3 = 0); stepped.
    for (const Case& c : {Case{0x05, 2.5f}, Case{0x06, 1.796875f}, Case{0x0F, 1.5625f}, Case{0x04, 0.0f}}) {
        ValueReadFixture read(FloatFixture(c.codes));
        CompressedKeys<float> keys;
        ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
        EXPECT_EQ(keys.mOwnedArrays, 0);
        EXPECT_EQ(read.Context().mUsed, 20);  // 8 value bytes, 8 time bytes, the code byte rounded to 4
        const ComputedValue<float> out = Compute<float>(keys, 0.25f, 0.75f);
        EXPECT_FLOAT_EQ(out.mValue, c.expected) << int(c.codes);
        EXPECT_EQ(out.mContribution, 0.75f);
        EXPECT_EQ(Compute<float>(keys, -1.0f).mValue, 0.0f);
        EXPECT_EQ(Compute<float>(keys, 1.0f).mValue, 10.0f);
    }

    // No keys: the count alone, nothing taken from the buffer; the zero value with contribution 0.
    ValueReadFixture empty({0x00, 0x00});
    CompressedKeys<float> none;
    EXPECT_EQ(none.SerializeIn(empty.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(empty.Context().mUsed, 0);
    const ComputedValue<float> out = Compute<float>(none, 0.5f, 0.75f);
    EXPECT_EQ(out.mValue, 0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_FALSE(none.IsEmptyValue());

    // Additive: only float scales its result by a contribution below 0.99999.
    ValueReadFixture additive(FloatFixture(0x05));
    CompressedKeys<float> add;
    ASSERT_EQ(add.SerializeIn(additive.Context(), 0), eMetaOpResultSuccess);
    add.mFlags = AnimationValueInterfaceBase::eAdditive;
    const ComputedValue<float> half = Compute<float>(add, 1.0f, 0.5f);
    EXPECT_EQ(half.mAdditiveValue, 5.0f);
    EXPECT_EQ(half.mContribution, 0.0f);
}

TEST(CompressedFloatKeys, TruncatedAndHostileStreamsFailWithoutWriting) {
    const std::vector<uint8_t> whole = FloatFixture(0x05);
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        ValueReadFixture read(std::vector<uint8_t>(whole.begin(), whole.begin() + keep), 64);
        std::memset(read.MutableBuffer(), 0xAB, 64);
        CompressedKeys<float> keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure) << keep;
        EXPECT_EQ(keys.mNumSamples, 0) << keep;
        EXPECT_EQ(read.Context().mUsed, 0) << keep;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(read.Buffer()[i], 0xAB) << keep << " " << i;
    }
    // A buffer one piece short refuses before anything is taken or written.
    ValueReadFixture small(whole, 19);
    std::memset(small.MutableBuffer(), 0xAB, 19);
    CompressedKeys<float> keys;
    EXPECT_EQ(keys.SerializeIn(small.Context(), 0), eMetaOpResultFailure);
    EXPECT_EQ(small.Context().mUsed, 0);
    for (int i = 0; i < 19; ++i) ASSERT_EQ(small.Buffer()[i], 0xAB) << i;
    // A count far beyond the bytes that follow.
    ValueReadFixture huge({0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(keys.SerializeIn(huge.Context(), 0), eMetaOpResultFailure);
    EXPECT_EQ(huge.Context().mUsed, 0);
}

TEST(CompressedFloatKeys, CopiesOutliveTheAnimationBuffer) {
    auto read = std::make_unique<ValueReadFixture>(FloatFixture(0x05));
    CompressedKeys<float> keys;
    ASSERT_EQ(keys.SerializeIn(read->Context(), 0), eMetaOpResultSuccess);
    const MetaClassDescription* type = keys.GetMetaClassDescription();
    void* copy = type->New();
    type->Destroy(copy);
    type->CopyConstruct(copy, &keys);
    auto* copied = static_cast<CompressedKeys<float>*>(copy);
    EXPECT_EQ(copied->mOwnedArrays, eCompressedOwnsValues | eCompressedOwnsTimes | eCompressedOwnsCodes);
    // The source's arrays go with its buffer; the copy still evaluates from its own.
    keys.mpValues = nullptr;
    keys.mpTimes = nullptr;
    keys.mpTangentModes = nullptr;
    keys.mNumSamples = 0;
    read.reset();
    EXPECT_FLOAT_EQ(Compute<float>(*copied, 0.25f).mValue, 2.5f);
    type->Delete(copy);
}

TEST(CompressedFloatKeys, SegmentSearchMatchesAScanOnUnevenKeys) {
    const std::vector<std::vector<float>> layouts = {
        {0.0f, 1.0f},
        {0.0f, 0.1f, 0.2f, 5.0f, 5.0f, 5.0f, 9.0f, 10.0f},
        {0.0f, 9.0f, 9.5f, 9.75f, 9.875f, 10.0f},
        {-3.0f, -2.999f, 0.0f, 0.0f, 0.0f, 0.001f, 100.0f, 100.0f, 1000.0f},
    };
    for (const std::vector<float>& times : layouts) {
        const int n = static_cast<int>(times.size());
        for (float time = times.front(); time < times.back(); time += (times.back() - times.front()) / 997.0f) {
            int expected = 0;
            while (expected + 2 < n && times[size_t(expected) + 1] <= time) ++expected;
            EXPECT_EQ(CompressedKeysCore::FindSegment(times.data(), n, time), expected) << n << " " << time;
        }
        for (size_t i = 0; i + 1 < times.size(); ++i) {
            if (times[i] == times[i + 1]) continue;
            int expected = 0;
            while (expected + 2 < n && times[size_t(expected) + 1] <= times[i]) ++expected;
            EXPECT_EQ(CompressedKeysCore::FindSegment(times.data(), n, times[i]), expected) << "at key " << i;
        }
    }
    // Times out of order or not numbers: the segment stays among the keys.
    const std::vector<float> hostile = {5.0f, 1.0f, 0.0f / 0.0f, -7.0f, 3.0f, 9.0f};
    for (float time : {-100.0f, 0.0f, 2.0f, 4.0f, 8.0f, 0.0f / 0.0f}) {
        const int lo = CompressedKeysCore::FindSegment(hostile.data(), 6, time);
        EXPECT_GE(lo, 0);
        EXPECT_LE(lo, 4);
    }
}

TEST(CompressedBoolKeys, ByteValuesAndTheMiddleOfTheSegment) {
    // false at 0, then a stored 2 (non-zero: true) at 1; knot, knot.
    ValueReadFixture read({0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x80, 0x3F, 0x05});
    CompressedKeys<bool> keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(read.Stream().GetBytesLeftToRead(), 0u);
    EXPECT_EQ(keys.mOwnedArrays, 0);
    EXPECT_FALSE(Compute<bool>(keys, 0.49f).mValue);
    EXPECT_TRUE(Compute<bool>(keys, 0.5f).mValue);
    keys.mFlags = AnimationValueInterfaceBase::eAdditive;
    const ComputedValue<bool> out = Compute<bool>(keys, 1.0f, 0.25f);
    EXPECT_TRUE(out.mAdditiveValue);
    EXPECT_EQ(out.mContribution, 0.0f);
}

KeyframedValue<Color> ColorTrack(std::initializer_list<std::pair<float, Color>> keys, int mode) {
    KeyframedValue<Color> track;
    for (const auto& [time, value] : keys) {
        KeyframedValue<Color>::Sample& s = *track.mSamples.Push_Back();
        s.mTime = time;
        s.mTangentMode = mode;
        s.mValue = value;
    }
    track.Update();
    return track;
}

TEST(ColorValues, KeyframedSegmentsZeroAndRates) {
    KeyframedValue<Color> empty;
    for (int32_t flags : {0, int32_t(AnimationValueInterfaceBase::eAdditive)}) {
        empty.mFlags = flags;
        const ComputedValue<Color> out = Compute<Color>(empty, 1.0f, 0.5f);
        EXPECT_EQ(flags ? out.mAdditiveValue : out.mValue, Color(0, 0, 0, 0));
        EXPECT_EQ(out.mContribution, 0.0f);
    }
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(KeyframedValue<Color>().mMinVal, Color(0, 0, 0, 1));

    KeyframedValue<Color> linear = ColorTrack({{0.0f, Color(0, 0, 0, 0)}, {2.0f, Color(1, 2, 4, 8)}}, eTangentKnot);
    EXPECT_EQ(Compute<Color>(linear, 1.0f).mValue, Color(0.5f, 1, 2, 4));
    EXPECT_EQ(Derive<Color>(linear, 1.0f).mValue, Color(0.5f, 1, 2, 4));

    // Smooth keys 0, 1, 0, 1 on every channel. Segment 1..2: P0 = 0 (the key before), P1 = 1, P2 = 0, P3 = 1 (the
    // key after): A = 2, B = -3, C = 0, D = 1.
    KeyframedValue<Color> smooth = ColorTrack(
        {{0.0f, Color(0, 0, 0, 0)}, {1.0f, Color(1, 1, 1, 1)}, {2.0f, Color(0, 0, 0, 0)}, {3.0f, Color(1, 1, 1, 1)}},
        eTangentSmooth);
    EXPECT_FLOAT_EQ(Compute<Color>(smooth, 1.25f).mValue.g, 0.84375f);
    EXPECT_EQ(Compute<Color>(smooth, 1.0f).mValue, Color(1, 1, 1, 1));  // at t[lo]: P1
    EXPECT_FLOAT_EQ(Derive<Color>(smooth, 1.25f).mValue.a, -1.125f);    // (3 A s + 2 B) s + C

    KeyframedValue<Color> stepped = ColorTrack({{0.0f, Color(1, 1, 1, 1)}, {1.0f, Color(0, 0, 0, 0)}}, eTangentStepped);
    const ComputedValue<Color> rate = Derive<Color>(stepped, 0.5f, 0.7f);
    EXPECT_EQ(rate.mValue, Color(0, 0, 0, 0));
    EXPECT_EQ(rate.mContribution, 0.0f);

    // Additive colours are never scaled.
    linear.mFlags = AnimationValueInterfaceBase::eAdditive;
    EXPECT_EQ(Compute<Color>(linear, 2.0f, 0.5f).mAdditiveValue, Color(1, 2, 4, 8));
}

TEST(ColorValues, CompressedTracksRoundTripAndSingleValuesKeepAdditiveWhole) {
    Color values[2] = {Color(0, 0, 0, 0), Color(1, 2, 3, 4)};
    float times[2] = {0.0f, 1.0f};
    uint8_t codes[1] = {0x05};
    CompressedKeys<Color> source;
    source.mpValues = values;
    source.mpTimes = times;
    source.mpTangentModes = codes;
    source.mNumSamples = 2;
    const std::vector<uint8_t> bytes = WrittenBytes([&](MetaStream& out) {
        EXPECT_EQ(CompressedKeys<Color>::WriteStoredForm(&source, &out), eMetaOpResultSuccess);
    });
    source.mNumSamples = 0;
    EXPECT_EQ(bytes.size(), 2u + 2 * (16 + 4) + 1);
    ValueReadFixture read(bytes);
    CompressedKeys<Color> keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(keys.mOwnedArrays, 0);
    EXPECT_EQ(Compute<Color>(keys, 0.5f).mValue, Color(0.5f, 1, 1.5f, 2));

    ValueReadFixture none({0x00, 0x00});
    CompressedKeys<Color> empty;
    ASSERT_EQ(empty.SerializeIn(none.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(Compute<Color>(empty, 0.5f).mValue, Color(0, 0, 0, 0));

    SingleValue<Color> color;
    EXPECT_EQ(color.mValue, Color(0, 0, 0, 1));
    color.mValue = Color(1, 1, 1, 1);
    color.mFlags = AnimationValueInterfaceBase::eAdditive;
    EXPECT_EQ(Compute<Color>(color, 0, 0.5f).mAdditiveValue, Color(1, 1, 1, 1));
    SingleValue<float> number;
    number.mValue = 8.0f;
    number.mFlags = AnimationValueInterfaceBase::eAdditive;
    EXPECT_EQ(Compute<float>(number, 0, 0.5f).mAdditiveValue, 4.0f);
    EXPECT_EQ(Compute<float>(number, 0, 0.99999f).mAdditiveValue, 8.0f);
    EXPECT_EQ(number.GetMinTime(), 10000.0f);
}

// Handle tracks -------------------------------------------------------------------------------------------------

class HandleTracks : public ::testing::Test {
protected:
    void SetUp() override {
        const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        const char* names[3] = {"track_h1.prop", "track_h2.prop", "track_h3.prop"};
        for (int i = 0; i < 3; ++i) {
            mInfo[i] = HandleObjectInfo::Alloc(ResourceAddress(Symbol(names[i])), type, nullptr);
            ASSERT_NE(mInfo[i], nullptr);
            mHandle[i] = Handle<PropertySet>(mInfo[i]);
        }
        for (int i = 0; i < 3; ++i) mCount[i] = mInfo[i]->mHandleCount.load();
    }
    void ExpectCountsAsBefore() {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(mInfo[i]->mHandleCount.load(), mCount[i]) << i;
    }
    // The key whose handle `out` holds (0-based), -1 for the empty handle.
    int KeyOf(const HandleBase& handle) {
        for (int i = 0; i < 3; ++i)
            if (handle.GetHandleObjectInfo() == mInfo[i]) return i;
        return handle.GetHandleObjectInfo() == nullptr ? -1 : 99;
    }

    HandleObjectInfo* mInfo[3] = {};
    Handle<PropertySet> mHandle[3];
    int mCount[3] = {};
};

// The keyframed and the compressed track of the same keys: modes given as tangent modes.
struct HandleTrackPair {
    KeyframedValue<Handle<PropertySet>> keyframed;
    CompressedKeys<Handle<PropertySet>> compressed;

    HandleTrackPair(const Handle<PropertySet>* handles, const std::vector<int>& modes) {
        const int n = static_cast<int>(modes.size());
        compressed.mpValues = new Handle<PropertySet>[n];
        compressed.mpTimes = new float[n];
        compressed.mpTangentModes = new uint8_t[(n + 3) / 4]();
        compressed.mNumSamples = static_cast<uint16_t>(n);
        compressed.mOwnedArrays = eCompressedOwnsValues | eCompressedOwnsTimes | eCompressedOwnsCodes;
        for (int i = 0; i < n; ++i) {
            auto& s = *keyframed.mSamples.Push_Back();
            s.mTime = float(i);
            s.mTangentMode = modes[i];
            s.mValue = handles[i];
            compressed.mpValues[i] = handles[i];
            compressed.mpTimes[i] = float(i);
            compressed.mpTangentModes[i / 4] |= static_cast<uint8_t>((modes[i] - 1) << (2 * (i % 4)));
        }
        keyframed.Update();
    }
};

TEST_F(HandleTracks, KeyChoiceIsTheSameForKeyframedAndCompressedTracks) {
    const int K = eTangentKnot, S = eTangentStepped, M = eTangentSmooth, F = eTangentFlat;
    struct Case {
        const char* what;
        std::vector<int> modes;
        float time;
        int key;
    };
    const Case cases[] = {
        {"before the first key", {K, K, K}, -1.0f, 0},
        {"a knot hands over at its own time", {K, K, K}, 0.0f, 1},
        {"inside the first segment", {K, K, K}, 0.5f, 1},
        {"an inner key starts its segment", {K, K, K}, 1.0f, 2},
        {"at and after the last key", {K, K, K}, 2.0f, 2},
        {"after the last key", {K, K, K}, 7.0f, 2},
        {"stepped holds its own key", {S, S, S}, 0.99f, 0},
        {"stepped at the next key", {S, S, S}, 1.0f, 1},
        {"a flat later key keeps the earlier", {K, F}, 0.5f, 0},
        {"a flat later key at its time", {K, F}, 1.0f, 1},
        {"a smooth later key gives the key after it", {K, M, K}, 0.5f, 2},
        {"a smooth last key gives itself", {K, K, M}, 1.5f, 2},
        {"knot then stepped gives the later key", {K, S, K}, 0.25f, 1},
        {"stepped start ignores the later mode", {S, M, K}, 0.5f, 0},
    };
    for (const Case& c : cases) {
        HandleTrackPair pair(mHandle, c.modes);
        for (AnimationValueInterfaceBase* track :
             {static_cast<AnimationValueInterfaceBase*>(&pair.keyframed), static_cast<AnimationValueInterfaceBase*>(&pair.compressed)}) {
            const ComputedValue<Handle<PropertySet>> out = Compute<Handle<PropertySet>>(*track, c.time, 0.6f);
            EXPECT_EQ(KeyOf(out.mValue), c.key) << c.what << (track == &pair.compressed ? " (compressed)" : " (keyframed)");
            EXPECT_EQ(out.mContribution, 0.6f) << c.what;
        }
    }
    ExpectCountsAsBefore();
}

TEST_F(HandleTracks, EmptyAdditiveAndDerivative) {
    {
        HandleTrackPair none(mHandle, {});
        for (AnimationValueInterfaceBase* track : {static_cast<AnimationValueInterfaceBase*>(&none.keyframed),
                                                   static_cast<AnimationValueInterfaceBase*>(&none.compressed)}) {
            ComputedValue<Handle<PropertySet>> out;
            out.mValue = mHandle[0];
            const float c = 0.5f;
            track->ComputeValue(&out, nullptr, 1.0f, &c);
            EXPECT_EQ(KeyOf(out.mValue), -1);
            EXPECT_EQ(out.mContribution, 0.0f);
        }
        HandleTrackPair pair(mHandle, {eTangentKnot, eTangentKnot});
        pair.keyframed.mFlags = pair.compressed.mFlags = AnimationValueInterfaceBase::eAdditive;
        for (AnimationValueInterfaceBase* track : {static_cast<AnimationValueInterfaceBase*>(&pair.keyframed),
                                                   static_cast<AnimationValueInterfaceBase*>(&pair.compressed)}) {
            const ComputedValue<Handle<PropertySet>> out = Compute<Handle<PropertySet>>(*track, 0.5f, 0.5f);
            EXPECT_EQ(KeyOf(out.mAdditiveValue), 1);
            EXPECT_EQ(KeyOf(out.mValue), -1);
            EXPECT_EQ(out.mContribution, 0.0f);
        }

        struct Case {
            std::vector<int> modes;
            float time;
            int key;
            float contribution;
        };
        const Case rates[] = {
            {{eTangentKnot, eTangentKnot}, 0.5f, 1, 0.6f},
            {{eTangentKnot, eTangentKnot}, 1.0f, 1, 0.6f},    // the last key's time uses the last segment
            {{eTangentKnot, eTangentKnot}, 1.5f, -1, 0.0f},   // outside
            {{eTangentKnot, eTangentKnot}, -0.5f, -1, 0.0f},  // outside
            {{eTangentStepped, eTangentKnot}, 0.5f, -1, 0.0f},
            {{eTangentKnot, eTangentFlat}, 0.5f, 0, 0.6f},
            {{eTangentSmooth, eTangentSmooth, eTangentKnot}, 0.5f, 2, 0.6f},
        };
        for (const Case& c : rates) {
            HandleTrackPair rate(mHandle, c.modes);
            const ComputedValue<Handle<PropertySet>> out = Derive<Handle<PropertySet>>(rate.keyframed, c.time, 0.6f);
            EXPECT_EQ(KeyOf(out.mValue), c.key) << c.time;
            EXPECT_EQ(out.mContribution, c.contribution) << c.time;
        }

        // A key left undecided and not interpolating becomes stepped.
        HandleTrackPair unknown(mHandle, {eTangentKnot, eTangentKnot});
        unknown.keyframed.mSamples[0].mTangentMode = eTangentUnknown;
        unknown.keyframed.mSamples[0].mbInterpolateToNextKey = false;
        unknown.keyframed.Update();
        EXPECT_EQ(KeyOf(Compute<Handle<PropertySet>>(unknown.keyframed, 0.5f).mValue), 0);
    }
    ExpectCountsAsBefore();
}

TEST_F(HandleTracks, CopiesAndSingleValuesCountTheirHandles) {
    {
        HandleTrackPair pair(mHandle, {eTangentKnot, eTangentKnot, eTangentKnot});
        const MetaClassDescription* type = pair.compressed.GetMetaClassDescription();
        void* copy = type->New();
        type->Destroy(copy);
        type->CopyConstruct(copy, &pair.compressed);
        EXPECT_EQ(mInfo[1]->mHandleCount.load(), mCount[1] + 3);  // keyframed, compressed, copy
        auto* copied = static_cast<CompressedKeys<Handle<PropertySet>>*>(copy);
        EXPECT_EQ(KeyOf(Compute<Handle<PropertySet>>(*copied, 0.5f).mValue), 1);
        type->Delete(copy);
        EXPECT_EQ(mInfo[1]->mHandleCount.load(), mCount[1] + 2);

        AnimationValueInterfaceBase* clone = pair.keyframed.Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(KeyOf(Compute<Handle<PropertySet>>(*clone, 1.5f).mValue), 2);
        delete clone;

        SingleValue<Handle<PropertySet>> single;
        single.mValue = mHandle[2];
        const std::vector<uint8_t> bytes = WrittenBytes([&](MetaStream& out) {
            EXPECT_EQ(PerformMetaOperation(&single, single.GetMetaClassDescription(), nullptr, eMetaOpSerializeAsync,
                                           &Meta::MetaOperation_SerializeAsync, &out),
                      eMetaOpResultSuccess);
        });
        // One handle form (its name's symbol) and nothing of the name or flags of the value.
        uint64_t stored = 0;
        ASSERT_EQ(bytes.size(), sizeof stored);
        std::memcpy(&stored, bytes.data(), sizeof stored);
        EXPECT_EQ(stored, mHandle[2].GetObjectName().mCrc64);
        ValueReadFixture read(bytes);
        SingleValue<Handle<PropertySet>> loaded;
        EXPECT_EQ(loaded.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
        EXPECT_EQ(read.Stream().GetBytesLeftToRead(), 0u);
        EXPECT_TRUE(loaded.IsPoseValue());
        single.mFlags = AnimationValueInterfaceBase::eAdditive;
        const ComputedValue<Handle<PropertySet>> out = Compute<Handle<PropertySet>>(single, 3.0f, 0.5f);
        EXPECT_EQ(KeyOf(out.mAdditiveValue), 2);
        EXPECT_EQ(out.mContribution, 0.0f);
    }
    ExpectCountsAsBefore();
}

}  // namespace first_group_values_test
