#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "CompressedStreamTestSupport.h"
#include "animation/CompressedTimeKeys.h"

namespace {

// A time track header: delta-width field width, sample-count field width, bound code width, bound index.
TestBitWriter TimeHeader(uint32_t wd, uint32_t wn, uint32_t wb, uint32_t index) {
    TestBitWriter w;
    w.Put(wd, 3).Put(wn - 1, 3).Put(wb, 4).Put(index, 3);
    return w;
}

std::vector<float> Times(CompressedTimeKeys& keys, int count) {
    std::vector<float> out(count);
    keys.GetSampleTimes(out.data(), count);
    return out;
}

TEST(CompressedTimeKeys, StoredTrackGivesKeysAtThirtiethsOfASecond) {
    ValueReadFixture read({0x04, 0x11, 0xA0, 0x01, 0x00});
    CompressedTimeKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context()), 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(CompressedTimeKeys::kFirstTime), 0xBD088889u);
    EXPECT_EQ(keys.GetSampleIndex(), 0);
    EXPECT_FLOAT_EQ(keys.GetPrevTime(), 0.0f);
    EXPECT_TRUE(keys.Validate(3));
    const std::vector<float> t = Times(keys, 3);
    // The stored times plus 1e-6.
    EXPECT_NEAR(t[0], 0.0f + 1e-6f, 1e-7f);
    EXPECT_NEAR(t[1], 1.0f / 30 + 1e-6f, 1e-7f);
    EXPECT_NEAR(t[2], 2.0f / 30 + 1e-6f, 1e-7f);
    // The bytes went into the animation's buffer.
    EXPECT_EQ(keys.GetStreamBytes(), read.Buffer());
}

TEST(CompressedTimeKeys, BlockRules) {
    struct Case {
        const char* what;
        TestBitWriter stream;
        int count;
        std::vector<float> times;
    };
    // Absolute block, D = 2, bound index 5 (1.0) with a 0-bit code (the full bound): codes 3, 0, 3 step by
    // 1, 0, 1 from -1/30.
    TestBitWriter absolute = TimeHeader(2, 2, 0, 5);
    absolute.Put(0, 1).Put(2, 2).Put(3, 2).Put(3, 2).Put(0, 2).Put(3, 2);
    // Relative block with D = 0: the first delta repeats 1/30; then an absolute block with D = 0 stops time.
    TestBitWriter relativeThenStill = TimeHeader(1, 2, 0, 0);
    relativeThenStill.Put(1, 1).Put(0, 1).Put(2, 2).Put(0, 1).Put(0, 1).Put(1, 2);
    // Raw float bounds (index 7): a relative block of D = 1, bound 0.5: code 1 adds +0.5 to the delta.
    TestBitWriter raw = TimeHeader(1, 1, 0, 7);
    raw.Put(1, 1).Put(1, 1).Put(1, 1).PutFloat(0.5f).Put(1, 1);
    const float third = 1.0f / 30;
    Case cases[] = {
        {"absolute", absolute, 3, {-third + 1, -third + 1, -third + 2}},
        {"relative D=0 repeats the delta, absolute D=0 holds", relativeThenStill, 3, {0, third, third}},
        {"raw float bound", raw, 1, {-third + third + 0.5f}},
    };
    for (Case& c : cases) {
        CompressedTimeKeys keys;
        keys.SetStream(c.stream.Bytes().data(), static_cast<uint32_t>(c.stream.Bytes().size()));
        EXPECT_TRUE(keys.Validate(c.count)) << c.what;
        const std::vector<float> t = Times(keys, c.count);
        for (int i = 0; i < c.count; ++i) EXPECT_NEAR(t[i], c.times[i] + 1e-6f, 1e-5f) << c.what << " " << i;
    }
}

TEST(CompressedTimeKeys, CountFieldOfZeroMeansTwoHundredFiftySixSamples) {
    // One relative block of N = 0 with D = 0: 256 samples at 1/30 steps, then a second block of N = 1, D = 0,
    // absolute (a sample at the same time).
    TestBitWriter w = TimeHeader(1, 8, 0, 0);
    w.Put(1, 1).Put(0, 1).Put(0, 8);
    w.Put(0, 1).Put(0, 1).Put(1, 8);
    CompressedTimeKeys keys;
    keys.SetStream(w.Bytes().data(), static_cast<uint32_t>(w.Bytes().size()));
    ASSERT_TRUE(keys.Validate(257));
    const std::vector<float> t = Times(keys, 257);
    EXPECT_NEAR(t[255], 255.0f / 30, 1e-3f);
    EXPECT_FLOAT_EQ(t[256], t[255]);
    // One more sample than the stream holds runs past its end.
    EXPECT_FALSE(keys.Validate(258));
}

TEST(CompressedTimeKeys, SetTimeFindsTheIntervalAndRewinds) {
    ValueReadFixture read({0x04, 0x11, 0xA0, 0x01, 0x00});
    CompressedTimeKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context()), 1);
    float t0 = -1, t1 = -1;
    struct Step {
        float time;
        int index;
        float t0, t1;
    };
    const float third = 1.0f / 30;
    const Step steps[] = {
        {-1.0f, 0, 0, 0},             // before the first sample
        {0.5f * third, 0, 0, third},  // forward
        {1.5f * third, 1, third, 2 * third},
        {5.0f, 2, 2 * third, 2 * third},  // past the last
        {0.25f * third, 0, 0, third},     // back: rewinds
        {third, 0, 0, third},             // at a key's time: the interval ending there
    };
    for (const Step& s : steps) {
        EXPECT_EQ(keys.SetTime(s.time, 3, t0, t1), s.index) << s.time;
        EXPECT_NEAR(t0, s.t0, 1e-6f) << s.time;
        EXPECT_NEAR(t1, s.t1, 1e-6f) << s.time;
    }
}

TEST(CompressedTimeKeys, DamagedStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
        int serializeIn;
        int count;  // samples the owner expects; -1: not validated
    };
    // A block claiming a delta width of 127.
    TestBitWriter wide = TimeHeader(7, 1, 0, 0);
    wide.Put(0, 1).Put(127, 7).Put(1, 1);
    std::vector<uint8_t> wideStored;
    AppendCompressedStream(wideStored, wide.Bytes());
    Case cases[] = {
        {"byte count past the end", {0x09, 0x11, 0xA0}, 0, -1},
        {"missing u16 count", {0xFF, 0x01}, 0, -1},
        {"nothing at all", {}, 0, -1},
        {"more samples than bits", {0x04, 0x11, 0xA0, 0x01, 0x00}, 1, 600},
        {"delta width above 32", wideStored, 1, 1},
    };
    for (Case& c : cases) {
        ValueReadFixture read(c.stored);
        CompressedTimeKeys keys;
        EXPECT_EQ(keys.SerializeIn(read.Context()), c.serializeIn) << c.what;
        if (c.count >= 0) {
            EXPECT_FALSE(keys.Validate(c.count)) << c.what;
        }
        float t0, t1;
        keys.SetTime(100.0f, c.count > 0 ? c.count : 1, t0, t1);  // stays inside the bytes
    }
}

TEST(CompressedTimeKeys, StorageTheContextRefusesFailsTheRead) {
    ValueReadFixture read({0x04, 0x11, 0xA0, 0x01, 0x00}, 2);
    CompressedTimeKeys keys;
    EXPECT_EQ(keys.SerializeIn(read.Context()), 0);
    EXPECT_EQ(read.Context().mUsed, 0);
}

TEST(CompressedTimeKeys, LongStreamsTakeTheSixteenBitCount) {
    TestBitWriter w = TimeHeader(0, 8, 0, 0);
    for (int i = 0; i < 40; ++i) w.Put(1, 1).Put(0, 8);  // relative, 256 samples each, no codes
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.resize(300, 0);
    std::vector<uint8_t> stored;
    AppendCompressedStream(stored, bytes);
    ASSERT_EQ(stored[0], 255);
    ValueReadFixture read(stored);
    CompressedTimeKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context()), 1);
    EXPECT_EQ(keys.GetStreamSize(), 300u);
    EXPECT_EQ(read.Stream().GetBytesLeftToRead(), 0u);
}

}  // namespace
