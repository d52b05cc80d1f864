#include <gtest/gtest.h>

#include <vector>

#include "../animation/CompressedStreamTestSupport.h"
#include "acting/CompressedPhonemeKeys.h"
#include "animation/ComputedValue.h"
#include "animation/KeyframedValue.h"

namespace compressed_phoneme_test {

std::vector<uint8_t> KeyTimes(int count) {
    TestBitWriter w;
    w.Put(1, 3).Put(8 - 1, 3).Put(0, 4).Put(0, 3);
    w.Put(1, 1).Put(0, 1).Put(static_cast<uint32_t>(count), 8);  // 0, 1/30, 2/30 ...
    return w.Bytes();
}

// Width fields of 3 bits, a block-size field of 4 bits, phoneme indices of `indexBits`.
TestBitWriter PhonemeHeader(uint32_t count, uint32_t indexBits) {
    TestBitWriter w;
    w.Put(count, 14).Put(3, 3).Put(3, 3).Put(3, 3).Put(3, 3).Put(4 - 1, 3).Put(indexBits, 3);
    return w;
}

void PhonemeBlock(TestBitWriter& w, const uint32_t widths[4], uint32_t size, float range) {
    for (int i = 0; i < 4; ++i) w.Put(widths[i], 3);
    w.Put(size, 4).PutFloat(range);
}

class PhonemeTrack {
public:
    PhonemeTrack(const TestBitWriter& stream, int count) : mStream(stream.Bytes()), mTimes(KeyTimes(count)) {
        mStream.resize(mStream.size() + 8, 0);
        mKeys.SetStreams(mStream.data(), static_cast<uint32_t>(mStream.size()), mTimes.data(),
                         static_cast<uint32_t>(mTimes.size()));
    }
    ComputedValue<PhonemeKey> At(float time) {
        ComputedValue<PhonemeKey> out;
        const float c = 0.75f;
        mKeys.ComputeValue(&out, nullptr, time, &c);
        return out;
    }
    CompressedPhonemeKeys mKeys;

private:
    std::vector<uint8_t> mStream;
    std::vector<uint8_t> mTimes;
};

constexpr float kDt = 1.0f / 30;

TEST(CompressedPhonemeKeys, TheTableAndAnEmptyTrack) {
    const char* names[] = {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default", "Neutral"};
    ASSERT_EQ(CompressedPhonemeKeys::kNumDefaultPhonemes, 13);
    for (int i = 0; i < 13; ++i) EXPECT_EQ(CompressedPhonemeKeys::GetPhoneme(i), Symbol(names[i])) << i;
    EXPECT_EQ(CompressedPhonemeKeys::GetPhoneme(13), Symbol("Neutral"));

    PhonemeTrack empty(PhonemeHeader(0, 4), 0);
    const ComputedValue<PhonemeKey> out = empty.At(1.0f);
    EXPECT_EQ(out.mValue.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST(CompressedPhonemeKeys, FieldsAndTheirDefaults) {
    // A block without fields: fades of R, hold 0, contribution 1; only the indices differ (the last is out of
    // the table). Then a block with every field 2 bits wide.
    TestBitWriter w = PhonemeHeader(4, 4);
    const uint32_t none[4] = {0, 0, 0, 0}, two[4] = {2, 2, 2, 2};
    PhonemeBlock(w, none, 2, 0.4f);
    w.Put(1, 4).Put(14, 4);
    PhonemeBlock(w, two, 2, 0.3f);
    w.Put(5, 4).Put(3, 2).Put(0, 2).Put(1, 2).Put(2, 2);
    w.Put(0, 4).Put(0, 2).Put(0, 2).Put(0, 2).Put(0, 2);
    PhonemeTrack track(w, 4);

    struct Case {
        float mTime;
        const char* mPhoneme;
        float mFadeIn, mHold, mFadeOut, mContribution;
    };
    const Case cases[] = {
        {0.5f * kDt, "EE", 0.4f, 0.0f, 0.4f, 1.0f},
        {1.5f * kDt, "Neutral", 0.4f, 0.0f, 0.4f, 1.0f},
        {2.5f * kDt, "MM", 0.3f, 0.0f, 0.1f, 2.0f / 3},
        {9.0f, "AA", 0.0f, 0.0f, 0.0f, 0.0f},
        {0.6f * kDt, "EE", 0.4f, 0.0f, 0.4f, 1.0f},  // earlier: decoded again from the first key
    };
    for (const Case& c : cases) {
        const ComputedValue<PhonemeKey> out = track.At(c.mTime);
        EXPECT_EQ(out.mValue.mPhoneme, Symbol(c.mPhoneme)) << c.mTime;
        EXPECT_FLOAT_EQ(out.mValue.mFadeInTime, c.mFadeIn) << c.mTime;
        EXPECT_FLOAT_EQ(out.mValue.mHoldTime, c.mHold) << c.mTime;
        EXPECT_FLOAT_EQ(out.mValue.mFadeOutTime, c.mFadeOut) << c.mTime;
        EXPECT_FLOAT_EQ(out.mValue.mTargetContribution, c.mContribution) << c.mTime;
        EXPECT_EQ(out.mContribution, 0.75f);
    }
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 0);

    // With an index width of 0 every key is "AA".
    TestBitWriter plain = PhonemeHeader(2, 0);
    PhonemeBlock(plain, none, 2, 1.0f);
    PhonemeTrack aa(plain, 2);
    EXPECT_EQ(aa.At(1.5f * kDt).mValue.mPhoneme, Symbol("AA"));
}

TEST(CompressedPhonemeKeys, SampleValuesLeaveTheDecoderAtTheLastKey) {
    TestBitWriter w = PhonemeHeader(3, 4);
    const uint32_t none[4] = {0, 0, 0, 0};
    PhonemeBlock(w, none, 3, 1.0f);
    w.Put(2, 4).Put(3, 4).Put(4, 4);
    PhonemeTrack track(w, 3);
    float times[3];
    int modes[3];
    PhonemeKey keys[3];
    EXPECT_EQ(track.mKeys.GetSampleValues(times, modes, keys), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(modes[i], eTangentFlat);
        EXPECT_EQ(keys[i].mPhoneme, CompressedPhonemeKeys::GetPhoneme(2 + i));
    }
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 2);
    EXPECT_EQ(track.At(times[2]).mValue.mPhoneme, Symbol("U"));
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 2);
}

TEST(CompressedPhonemeKeys, DamagedStreams) {
    // A width field announcing 40 bits stops decoding after the first key, which is held.
    TestBitWriter w;
    w.Put(2, 14).Put(6, 3).Put(3, 3).Put(3, 3).Put(3, 3).Put(4 - 1, 3).Put(4, 3);
    w.Put(0, 6).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 4).PutFloat(1.0f);
    w.Put(4, 4);
    w.Put(40, 6).Put(0, 3).Put(0, 3).Put(0, 3).Put(1, 4).PutFloat(1.0f);
    PhonemeTrack track(w, 2);
    EXPECT_EQ(track.At(1.5f * kDt).mValue.mPhoneme, Symbol("U"));
    EXPECT_TRUE(track.mKeys.IsHalted());

    std::vector<uint8_t> file;
    AppendCompressedStream(file, {0, 0, 0});
    AppendCompressedStream(file, KeyTimes(0));
    ValueReadFixture read(file);
    CompressedPhonemeKeys keys;
    EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure);
}

}  // namespace compressed_phoneme_test
