#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "CompressedStreamTestSupport.h"
#include "animation/ComputedValue.h"
#include "animation/CompressedTransformKeys.h"

namespace {

constexpr float kThirtieth = 1.0f / 30;

// A time track of `count` samples at 0, 1/30, 2/30 ...: one relative block whose deltas repeat 1/30.
std::vector<uint8_t> EvenTimes(uint32_t count) {
    TestBitWriter w;
    w.Put(1, 3).Put(7, 3).Put(0, 4).Put(0, 3);  // Wd 1, Wn 8, Wb 0, index 0
    w.Put(1, 1).Put(0, 1).Put(count, 8);
    return w.Bytes();
}

// Vector3 stream: raw float bounds, x bit-count field 1 bit wide (y, z 0), count field 3 bits.
TestBitWriter VectorHeader(uint32_t samples, uint32_t mode) {
    TestBitWriter w;
    w.Put(samples, 14).Put(1, 3).Put(0, 3).Put(0, 3).Put(0, 4).Put(15, 4).Put(2, 3).Put(mode, 2).Put(0, 1);
    return w;
}

// x keys 10, 20, 10, 20: one block (not accumulating) of four 1-bit codes with bound 10.
std::vector<uint8_t> ZigZagVector(uint32_t mode) {
    TestBitWriter w = VectorHeader(4, mode);
    w.Put(0, 1).Put(1, 1).Put(4, 3).PutFloat(10.0f);
    for (uint32_t code : {1u, 1u, 0u, 1u}) w.Put(code, 1);
    return w.Bytes();
}

std::vector<uint8_t> Stored(const std::vector<uint8_t>& values, const std::vector<uint8_t>& times) {
    std::vector<uint8_t> out;
    AppendCompressedStream(out, values);
    AppendCompressedStream(out, times);
    return out;
}

template <class Keys, class T>
ComputedValue<T> Eval(Keys& keys, float time, float contribution = 1.0f) {
    ComputedValue<T> out;
    keys.ComputeValue(&out, nullptr, time, &contribution);
    return out;
}

float X(CompressedVector3Keys2& keys, float time) { return Eval<CompressedVector3Keys2, Vector3>(keys, time).mValue.x; }

TEST(CompressedVector3Keys2, ReadsAndPlaysTheStoredKeys) {
    ValueReadFixture read(Stored(ZigZagVector(1), EvenTimes(4)));
    CompressedVector3Keys2 keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(keys.GetNumSamples(), 4);
    struct Case {
        float time, x;
    };
    const Case cases[] = {
        {-1.0f, 10},                 // before the first key: key 0
        {0.0f, 10},
        {0.5f * kThirtieth, 15},     // linear
        {1.25f * kThirtieth, 17.5f},
        {2.5f * kThirtieth, 15},
        {3 * kThirtieth, 20},
        {9.0f, 20},                  // past the last: the last
    };
    for (const Case& c : cases) EXPECT_NEAR(X(keys, c.time), c.x, 1e-3f) << c.time;
    const ComputedValue<Vector3> out = Eval<CompressedVector3Keys2, Vector3>(keys, 0.0f, 0.7f);
    EXPECT_FLOAT_EQ(out.mContribution, 0.7f);
}

TEST(CompressedVector3Keys2, EarlierTimesGiveWhatAFreshReadGives) {
    const std::vector<uint8_t> stored = Stored(ZigZagVector(2), EvenTimes(4));
    ValueReadFixture read(stored);
    CompressedVector3Keys2 played;
    ASSERT_EQ(played.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    const float times[] = {2.9f * kThirtieth, 2.2f * kThirtieth, 1.5f * kThirtieth, 0.4f * kThirtieth, 3.5f * kThirtieth,
                           0.1f * kThirtieth};
    for (float t : times) {
        ValueReadFixture again(stored);
        CompressedVector3Keys2 fresh;
        ASSERT_EQ(fresh.SerializeIn(again.Context(), 0), eMetaOpResultSuccess);
        EXPECT_FLOAT_EQ(X(played, t), X(fresh, t)) << t;
    }
}

TEST(CompressedVector3Keys2, InterpolationModes) {
    struct Case {
        const char* what;
        uint32_t mode;
        float time;
        float x;
    };
    const Case cases[] = {
        {"step holds the earlier key", 0, 1.9f * kThirtieth, 20},
        // Flat ends: p1 + (p2 - p1)(3u^2 - 2u^3), 0.15625 of the way at u = 0.25.
        {"flat at a quarter", 3, 1.25f * kThirtieth, 20 - 10 * 0.15625f},
        {"flat at the middle", 3, 1.5f * kThirtieth, 15},
        // Smooth: the keys around the interval: p0 = 10, p1 = 20, p2 = 10, p3 = 20 at u = 0.5 gives 15.
        {"smooth at the middle", 2, 1.5f * kThirtieth, 15},
        // The first interval of a smooth track uses key 0 for the key before it: p0 = p1 = 10, p2 = 20,
        // p3 = 10; at u = 0.5: (2 p1 + (p2 - p0) / 2 + (2 p0 - 5 p1 + 4 p2 - p3) / 4 + (3 p1 - p0 - 3 p2 + p3) / 8) / 2.
        {"smooth first interval", 2, 0.5f * kThirtieth, 15.625f},
    };
    for (const Case& c : cases) {
        ValueReadFixture read(Stored(ZigZagVector(c.mode), EvenTimes(4)));
        CompressedVector3Keys2 keys;
        ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess) << c.what;
        EXPECT_NEAR(X(keys, c.time), c.x, 1e-3f) << c.what;
    }
}

TEST(CompressedVector3Keys2, AdditiveAndEmpty) {
    ValueReadFixture read(Stored(ZigZagVector(1), EvenTimes(4)));
    CompressedVector3Keys2 keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    ComputedValue<Vector3> out = Eval<CompressedVector3Keys2, Vector3>(keys, 9.0f, 0.5f);
    EXPECT_FLOAT_EQ(out.mAdditiveValue.x, 10.0f);
    EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
    out = Eval<CompressedVector3Keys2, Vector3>(keys, 9.0f, 0.99999f);
    EXPECT_FLOAT_EQ(out.mAdditiveValue.x, 20.0f);

    TestBitWriter none = VectorHeader(0, 1);
    ValueReadFixture empty(Stored(none.Bytes(), {}));
    CompressedVector3Keys2 nothing;
    ASSERT_EQ(nothing.SerializeIn(empty.Context(), 0), eMetaOpResultSuccess);
    out = Eval<CompressedVector3Keys2, Vector3>(nothing, 1.0f, 0.7f);
    EXPECT_EQ(out.mValue, Vector3::Zero);
    EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
}

// Transform stream: raw float bounds; the bit-count fields of rotation w and translation x 1 bit wide, the
// others 0; count field 2 bits; linear mode.
TestBitWriter TransformHeader(uint32_t samples) {
    TestBitWriter w;
    w.Put(samples, 14);
    for (uint32_t width : {0u, 0u, 0u, 1u, 1u, 0u, 0u}) w.Put(width, 3);
    w.Put(0, 4).Put(15, 4).Put(1, 3).Put(1, 2).Put(0, 1);
    return w;
}

// One transform block: accumulate flag, rotation-w and translation-x bit counts, count, bound.
void TransformBlock(TestBitWriter& w, uint32_t accumulate, uint32_t wBits, uint32_t xBits, uint32_t count, float bound) {
    w.Put(accumulate, 1).Put(wBits, 1).Put(xBits, 1).Put(count, 2);
    if (wBits + xBits != 0) w.PutFloat(bound);
}

TEST(CompressedTransformKeys, BlocksAccumulateAndAllZeroBlocksReadNoBound) {
    // Block 1 (one sample): x += 1. Block 2 (two samples, all counts 0, accumulating): x += 1 twice.
    // Block 3 (count 0: one sample): x -= 1, w -= 1 (the rotation sum (0,0,0,0) becomes the identity).
    TestBitWriter w = TransformHeader(4);
    TransformBlock(w, 0, 0, 1, 1, 1.0f);
    w.Put(1, 1);
    TransformBlock(w, 1, 0, 0, 2, 0.0f);
    TransformBlock(w, 0, 1, 1, 0, 1.0f);
    w.Put(0, 1).Put(0, 1);
    ValueReadFixture read(Stored(w.Bytes(), EvenTimes(4)));
    CompressedTransformKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    const float expected[] = {1, 2, 3, 2};
    for (int i = 0; i < 4; ++i) {
        const ComputedValue<Transform> out = Eval<CompressedTransformKeys, Transform>(keys, i * kThirtieth, 0.25f);
        EXPECT_NEAR(out.mValue.mTrans.x, expected[i], 1e-5f) << i;
        EXPECT_EQ(out.mValue.mRot, Quaternion::kIdentity) << i;
        EXPECT_FLOAT_EQ(out.mContribution, 0.25f);
        EXPECT_FLOAT_EQ(out.mRotationContribution, 0.25f);
    }
    // Between two keys: linear translation.
    const ComputedValue<Transform> middle = Eval<CompressedTransformKeys, Transform>(keys, 2.5f * kThirtieth);
    EXPECT_NEAR(middle.mValue.mTrans.x, 2.5f, 1e-4f);

    keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    const ComputedValue<Transform> add = Eval<CompressedTransformKeys, Transform>(keys, 2 * kThirtieth, 0.5f);
    EXPECT_NEAR(add.mAdditiveValue.mTrans.x, 1.5f, 1e-5f);
    EXPECT_FLOAT_EQ(add.mContribution, 0.0f);
    EXPECT_FLOAT_EQ(add.mRotationContribution, 0.0f);
}

TEST(CompressedTransformKeys, RotationsBlendAndStayUnit) {
    // Rotation w code 0 with bound 0.5 moves w by -0.5 per key from the identity: key 0 (0,0,0,0.5) -> the
    // identity after normalising; accumulating keys keep moving w down, through zero to -1.
    TestBitWriter w = TransformHeader(2);
    TransformBlock(w, 0, 1, 0, 2, 0.5f);
    w.Put(0, 1).Put(0, 1);
    ValueReadFixture read(Stored(w.Bytes(), EvenTimes(2)));
    CompressedTransformKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    const Quaternion q = Eval<CompressedTransformKeys, Transform>(keys, 0.5f * kThirtieth).mValue.mRot;
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
}

TEST(CompressedTransformKeys, EmptyTrackAnswersZeroOrIdentity) {
    ValueReadFixture read(Stored(TransformHeader(0).Bytes(), {}));
    CompressedTransformKeys keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    ComputedValue<Transform> out = Eval<CompressedTransformKeys, Transform>(keys, 1.0f, 0.8f);
    EXPECT_EQ(out.mValue.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(out.mContribution, 0.0f);
    EXPECT_FLOAT_EQ(out.mRotationContribution, 0.0f);
    keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    out = Eval<CompressedTransformKeys, Transform>(keys, 1.0f, 0.8f);
    EXPECT_EQ(out.mAdditiveValue.mRot, Quaternion::kIdentity);
}

TEST(CompressedKeyStreams, DamagedStreamsAreRefused) {
    // Five samples announced, four stored.
    std::vector<uint8_t> shortValues = ZigZagVector(1);
    shortValues[0] = 5;
    // A bit count of 40 (the x field widened to 6 bits).
    TestBitWriter wide;
    wide.Put(1, 14).Put(6, 3).Put(0, 3).Put(0, 3).Put(0, 4).Put(15, 4).Put(2, 3).Put(1, 2).Put(0, 1);
    wide.Put(0, 1).Put(40, 6).Put(1, 3).PutFloat(1.0f).Put(0xFFFFFFFFu, 32).Put(0xFF, 8);
    struct Case {
        const char* what;
        std::vector<uint8_t> stored;
    };
    std::vector<uint8_t> countPastEnd = Stored(ZigZagVector(1), EvenTimes(4));
    countPastEnd[0] = 200;
    std::vector<uint8_t> truncated = Stored(ZigZagVector(1), EvenTimes(4));
    truncated.pop_back();
    const Case cases[] = {
        {"fewer samples than announced", Stored(shortValues, EvenTimes(5))},
        {"bit count above 32", Stored(wide.Bytes(), EvenTimes(1))},
        {"time track shorter than the samples", Stored(ZigZagVector(1), EvenTimes(3))},
        {"value byte count past the end", countPastEnd},
        {"time bytes cut short", truncated},
        {"header cut short", Stored({0x04, 0x00}, EvenTimes(1))},
    };
    for (const Case& c : cases) {
        ValueReadFixture read(c.stored);
        CompressedVector3Keys2 keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure) << c.what;
        // A refused value plays as an empty one.
        EXPECT_EQ(X(keys, 0.1f), 0.0f) << c.what;
    }
}

}  // namespace

namespace {

// A long transform track (300 keys, smooth, random 5-bit codes in blocks of 7) for seeking.
std::vector<uint8_t> LongTransformTrack() {
    TestBitWriter w;
    w.Put(300, 14);
    for (int c = 0; c < 7; ++c) w.Put(3, 3);
    w.Put(0, 4).Put(15, 4).Put(2, 3).Put(2, 2).Put(1, 1);
    uint32_t seed = 57;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int left = 300; left > 0; left -= 7) {
        const int block = left < 7 ? left : 7;
        w.Put(next() & 1, 1);
        for (int c = 0; c < 7; ++c) w.Put(5, 3);
        w.Put(uint32_t(block), 3).PutFloat(0.05f).Put(next() % 4, 2);
        for (int i = 0; i < block * 7; ++i) w.Put(next() & 31, 5);
    }
    TestBitWriter t;  // mostly 1/30 apart, some keys at the same time
    t.Put(1, 3).Put(7, 3).Put(0, 4).Put(0, 3);
    t.Put(1, 1).Put(0, 1).Put(100, 8).Put(0, 1).Put(0, 1).Put(3, 8).Put(1, 1).Put(0, 1).Put(197, 8);
    return Stored(w.Bytes(), t.Bytes());
}

TEST(CompressedKeyStreams, SeekingGivesWhatDecodingFromTheFirstKeyGives) {
    const std::vector<uint8_t> stored = LongTransformTrack();
    ValueReadFixture read(stored);
    CompressedTransformKeys played;
    ASSERT_EQ(played.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    EXPECT_EQ(played.TimeKeys().GetSeekCount(), 300 / CompressedTimeKeys::kSeekStep);
    uint32_t seed = 7;
    for (int i = 0; i < 120; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float time = float(seed >> 16 & 0x3FFF) / 16384.0f * 10.5f - 0.2f;
        ValueReadFixture again(stored);
        CompressedTransformKeys fresh;
        ASSERT_EQ(fresh.SerializeIn(again.Context(), 0), eMetaOpResultSuccess);
        const ComputedValue<Transform> a = Eval<CompressedTransformKeys, Transform>(played, time);
        const ComputedValue<Transform> b = Eval<CompressedTransformKeys, Transform>(fresh, time);
        ASSERT_EQ(a.mValue.mRot, b.mValue.mRot) << time;
        ASSERT_EQ(a.mValue.mTrans, b.mValue.mTrans) << time;
    }
    // A copy keeps its own seek state.
    CompressedTransformKeys copy(played);
    const ComputedValue<Transform> c = Eval<CompressedTransformKeys, Transform>(copy, 3.3f);
    const ComputedValue<Transform> d = Eval<CompressedTransformKeys, Transform>(played, 3.3f);
    EXPECT_EQ(c.mValue.mTrans, d.mValue.mTrans);
}

}  // namespace

namespace {

// A transform track through every kind of block the key decoder meets: a first key whose rotation sums to
// zero (the identity), twelve-bit codes, mixed widths from 0 to 32 (a 32-bit code with its top bit set
// included), an accumulating block of no bits, all codes 32 bits, and a last block of small codes whose
// final keys lie in the stream's last bytes; every interpolation mode.
std::vector<uint8_t> MixedWidthTransformTrack(uint32_t& samples) {
    struct Block {
        uint32_t accumulate;
        uint32_t widths[7];
        uint32_t count;
        float bound;
        uint32_t mode;
    };
    const Block blocks[] = {{0, {0, 0, 0, 1, 0, 0, 0}, 1, 1.0f, 1},
                            {0, {12, 12, 12, 12, 12, 12, 12}, 9, 0.05f, 1},
                            {1, {0, 1, 7, 31, 32, 5, 16}, 9, 0.01f, 2},
                            {1, {0, 0, 0, 0, 0, 0, 0}, 3, 0.0f, 3},
                            {0, {32, 32, 32, 32, 32, 32, 32}, 6, 0.02f, 1},
                            {1, {3, 3, 3, 3, 3, 3, 3}, 15, 0.002f, 0}};
    TestBitWriter w;
    samples = 0;
    for (const Block& b : blocks) samples += b.count;
    w.Put(samples, 14);
    for (int c = 0; c < 7; ++c) w.Put(6, 3);
    w.Put(0, 4).Put(15, 4).Put(3, 3).Put(1, 2).Put(1, 1);
    uint32_t seed = 91;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    bool first = true;
    for (const Block& b : blocks) {
        w.Put(b.accumulate, 1);
        uint32_t total = 0;
        for (uint32_t width : b.widths) {
            w.Put(width, 6);
            total += width;
        }
        w.Put(b.count, 4);
        if (total != 0) w.PutFloat(b.bound);
        w.Put(b.mode, 2);
        for (uint32_t i = 0; i < b.count; ++i)
            for (uint32_t width : b.widths) {
                if (width == 0) continue;
                // The first key's one code is 0: w moves by -1 from the identity's 1.
                const uint32_t code = first ? 0 : width == 32 ? next() | 0x80000000u : next() >> (32 - width);
                w.Put(code, width);
            }
        first = false;
    }
    return w.Bytes();
}

TEST(CompressedTransformKeys, TheFourLaneAndComponentDecodingGiveTheSameValues) {
    uint32_t samples = 0;
    const std::vector<uint8_t> values = MixedWidthTransformTrack(samples);
    const std::vector<uint8_t> times = EvenTimes(samples);
    const auto make = [&](CompressedTransformKeys& keys) {
        ASSERT_TRUE(keys.SetStreams(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size())));
    };
    CompressedTransformKeys components, lanes;
    make(components);
    make(lanes);
    // Forward at three evaluations per key, past the end, then back and forward again.
    std::vector<float> moments;
    for (uint32_t i = 0; i <= 3 * samples + 6; ++i) moments.push_back(float(i) / 90.0f);
    for (float t : {0.2f, 1.1f, 0.0f, 0.65f, -0.1f, 0.9f}) moments.push_back(t);
    // A copy made inside the mixed-width block, then played beside the original: it reads the block's codes
    // where the original does.
    std::unique_ptr<CompressedTransformKeys> copied;
    for (const float t : moments) {
        CompressedTransformKeys::LimitLanes(1);
        const ComputedValue<Transform> one = Eval<CompressedTransformKeys, Transform>(components, t);
        CompressedTransformKeys::LimitLanes(4);
        const ComputedValue<Transform> four = Eval<CompressedTransformKeys, Transform>(lanes, t);
        if (copied) {
            const ComputedValue<Transform> again = Eval<CompressedTransformKeys, Transform>(*copied, t);
            EXPECT_EQ(std::memcmp(&again.mValue, &four.mValue, sizeof(Transform)), 0) << "copy at " << t;
        } else if (t >= 12.0f / 30.0f) {
            copied = std::make_unique<CompressedTransformKeys>(lanes);
        }
        // Decoded afresh up to the time: the played value's keys came the same way.
        CompressedTransformKeys fresh;
        make(fresh);
        const ComputedValue<Transform> alone = Eval<CompressedTransformKeys, Transform>(fresh, t);
        EXPECT_EQ(std::memcmp(&one.mValue, &four.mValue, sizeof(Transform)), 0) << t;
        EXPECT_EQ(std::memcmp(&alone.mValue, &four.mValue, sizeof(Transform)), 0) << t;
    }
    // The first key's rotation summed to zero: the identity.
    const ComputedValue<Transform> first = Eval<CompressedTransformKeys, Transform>(lanes, 0.0f);
    EXPECT_EQ(first.mValue.mRot, Quaternion::kIdentity);
}

}  // namespace
