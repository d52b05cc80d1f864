#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CompressedStreamTestSupport.h"
#include "animation/CompressedQuaternionKeys2.h"
#include "animation/ComputedValue.h"

namespace compressed_rotation_test {

// A time track of `count` samples at 0, 1/30, 2/30 ...: relative blocks whose delta never changes.
std::vector<uint8_t> Thirtieths(int count) {
    TestBitWriter w;
    w.Put(1, 3).Put(8 - 1, 3).Put(0, 4).Put(0, 3);
    while (count > 0) {
        const int n = count > 255 ? 255 : count;
        w.Put(1, 1).Put(0, 1).Put(static_cast<uint32_t>(n), 8);
        count -= n;
    }
    return w.Bytes();
}

// Rotation stream header: widths of the four width fields all `widthBits`, range code width `rangeBits`,
// range index, block-size field width, initial mode, per-block modes.
TestBitWriter RotationHeader(uint32_t count, uint32_t widthBits, uint32_t rangeBits, uint32_t index,
                             uint32_t blockBits, uint32_t mode, bool blockModes = false) {
    TestBitWriter w;
    w.Put(count, 14);
    for (int i = 0; i < 4; ++i) w.Put(widthBits, 3);
    w.Put(rangeBits, 4).Put(index, 4).Put(blockBits - 1, 3).Put(mode, 2).Put(blockModes ? 1 : 0, 1);
    return w;
}

// A block header with the same width for x and 0 for y, z, w.
void Block(TestBitWriter& w, uint32_t widthBits, bool accumulate, uint32_t xWidth, uint32_t size, uint32_t blockBits) {
    w.Put(accumulate ? 1 : 0, 1).Put(xWidth, widthBits).Put(0, widthBits).Put(0, widthBits).Put(0, widthBits);
    w.Put(size, blockBits);
}

class Track {
public:
    Track(const TestBitWriter& rotation, int count) : mRotation(rotation.Bytes()), mTimes(Thirtieths(count)) {
        mRotation.resize(mRotation.size() + 8, 0);
        mKeys.SetStreams(mRotation.data(), static_cast<uint32_t>(mRotation.size()), mTimes.data(),
                         static_cast<uint32_t>(mTimes.size()));
    }
    ComputedValue<Quaternion> At(float time, float c = 1.0f) {
        ComputedValue<Quaternion> out;
        mKeys.ComputeValue(&out, nullptr, time, &c);
        return out;
    }
    CompressedQuaternionKeys2 mKeys;

private:
    std::vector<uint8_t> mRotation;
    std::vector<uint8_t> mTimes;
};

void ExpectRotation(const Quaternion& q, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(q.x, x, tolerance);
    EXPECT_NEAR(q.y, y, tolerance);
    EXPECT_NEAR(q.z, z, tolerance);
    EXPECT_NEAR(q.w, w, tolerance);
}

constexpr float kHalfRoot = 0.70710678f;

TEST(CompressedQuaternionKeys, NoSamplesGiveTheIdentityAtContributionZero) {
    for (bool additive : {false, true}) {
        Track track(RotationHeader(0, 1, 0, 6, 1, 1), 0);
        if (additive) track.mKeys.mFlags |= AnimationValueInterfaceBase::eAdditive;
        const ComputedValue<Quaternion> out = track.At(0.5f);
        ExpectRotation(additive ? out.mAdditiveValue : out.mValue, 0, 0, 0, 1);
        EXPECT_EQ(out.mContribution, 0.0f);
    }
}

TEST(CompressedQuaternionKeys, BlockRanges) {
    // One stepped sample whose x code is the top of a 1-bit field: x = R, so the rotation is (R, 0, 0, 1)
    // normalised.
    TestBitWriter table = RotationHeader(1, 1, 4, 6, 1, 0);
    Block(table, 1, false, 1, 1, 1);
    table.Put(15, 4).Put(1, 1);  // code 2^4 - 1 of table entry 6: exactly 1.0
    TestBitWriter raw = RotationHeader(1, 1, 4, 15, 1, 0);
    Block(raw, 1, false, 1, 1, 1);
    raw.PutFloat(0.5f).Put(1, 1);
    Track one(table, 1), half(raw, 1);
    const Quaternion a = one.At(0.0f).mValue, b = half.At(0.0f).mValue;
    ExpectRotation(a, kHalfRoot, 0, 0, kHalfRoot);
    const float n = 1.0f / std::sqrt(1.25f);
    ExpectRotation(b, 0.5f * n, 0, 0, n);
    EXPECT_FLOAT_EQ(CompressedQuaternionKeys2::kMaxBounds[6], 1.0f);
}

// A block of one moving sample, then a block of three samples with every width 0.
TestBitWriter StillBlockAfterAMove(bool accumulate) {
    TestBitWriter w = RotationHeader(4, 1, 4, 6, 2, 0);
    Block(w, 1, false, 1, 1, 2);
    w.Put(15, 4).Put(1, 1);
    Block(w, 1, accumulate, 0, 3, 2);  // no range field, no component fields
    return w;
}

TEST(CompressedQuaternionKeys, BlocksWithoutFieldsRepeatOrAddTheirDelta) {
    Track repeat(StillBlockAfterAMove(false), 4);
    Track add(StillBlockAfterAMove(true), 4);
    for (int i = 1; i < 4; ++i) {
        // Replacing the delta with zeros holds the rotation of the sample before the block.
        ExpectRotation(repeat.At((i + 0.5f) / 30.0f).mValue, kHalfRoot, 0, 0, kHalfRoot);
    }
    // Accumulating adds (1, 0, 0, 0) again at every sample, then normalises.
    Quaternion q(kHalfRoot, 0, 0, kHalfRoot);
    for (int i = 1; i < 4; ++i) {
        q = Quaternion(q.x + 1.0f, q.y, q.z, q.w).Normalized();
        const Quaternion got = add.At((i + 0.5f) / 30.0f).mValue;
        ExpectRotation(got, q.x, q.y, q.z, q.w);
    }
}

// Eight knot samples turning about x in steps.
TestBitWriter Turning(int count, uint32_t mode) {
    TestBitWriter w = RotationHeader(static_cast<uint32_t>(count), 3, 4, 3, 8, mode);
    Block(w, 3, true, 4, static_cast<uint32_t>(count), 8);
    w.Put(15, 4);
    for (int i = 0; i < count; ++i) w.Put(i == 0 ? 15 : 9, 4);  // x deltas: 0.5, then 0.1 each
    return w;
}

TEST(CompressedQuaternionKeys, RewindingMoreThanTwoSamplesDecodesAgain) {
    Track track(Turning(10, 1), 10);
    Track fresh(Turning(10, 1), 10);
    const float dt = 1.0f / 30;
    track.At(6.5f * dt);
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 8);
    track.At(6.1f * dt);  // same interval: nothing decoded again
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 8);
    const Quaternion back = track.At(5.5f * dt).mValue;  // three before the last decoded: reset
    EXPECT_EQ(track.mKeys.GetLastDecodedIndex(), 7);
    const Quaternion expected = fresh.At(5.5f * dt).mValue;
    ExpectRotation(back, expected.x, expected.y, expected.z, expected.w);
}

TEST(CompressedQuaternionKeys, ModesInterpolate) {
    const float dt = 1.0f / 30;
    Track knots(Turning(4, 1), 4), stepped(Turning(4, 0), 4), flat(Turning(4, 3), 4);
    const Quaternion s1 = stepped.At(1.1f * dt).mValue, s2 = stepped.At(2.1f * dt).mValue;
    ExpectRotation(stepped.At(1.9f * dt).mValue, s1.x, s1.y, s1.z, s1.w);
    EXPECT_GT(s2.x, s1.x);
    Quaternion mid;
    s1.AnimationBlend(s2, 0.5f, mid);
    ExpectRotation(knots.At(1.5f * dt).mValue, mid.x, mid.y, mid.z, mid.w, 1e-4f);
    // Flat ends: a spline with zero end tangents still meets both samples.
    ExpectRotation(flat.At(1.001f * dt).mValue, s1.x, s1.y, s1.z, s1.w, 1e-3f);
    ExpectRotation(flat.At(1.999f * dt).mValue, s2.x, s2.y, s2.z, s2.w, 1e-3f);
    // An additive track weakens its rotation from the identity.
    knots.mKeys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    const ComputedValue<Quaternion> weak = knots.At(1.5f * dt, 0.0f);
    ExpectRotation(weak.mAdditiveValue, 0, 0, 0, 1);
    EXPECT_EQ(weak.mContribution, 0.0f);
}

TEST(CompressedQuaternionKeys, DamagedStreamsHoldTheLastRotation) {
    // The second block announces an x width of 40 bits.
    TestBitWriter w = RotationHeader(3, 6, 4, 6, 1, 0);
    Block(w, 6, false, 1, 1, 1);
    w.Put(15, 4).Put(1, 1);
    Block(w, 6, false, 40, 1, 1);
    w.Put(15, 4);
    Track track(w, 3);
    const Quaternion last = track.At(2.0f / 30).mValue;
    EXPECT_TRUE(track.mKeys.IsHalted());
    ExpectRotation(last, kHalfRoot, 0, 0, kHalfRoot);

    // A stream too short for its header fails the read; a whole one reads into the animation's buffer.
    std::vector<uint8_t> shortFile;
    AppendCompressedStream(shortFile, {1, 2, 3, 4});
    AppendCompressedStream(shortFile, Thirtieths(1));
    ValueReadFixture shortRead(shortFile);
    CompressedQuaternionKeys2 refused;
    EXPECT_EQ(refused.SerializeIn(shortRead.Context(), 0), eMetaOpResultFailure);

    std::vector<uint8_t> file;
    TestBitWriter whole = RotationHeader(1, 1, 4, 6, 1, 0);
    Block(whole, 1, false, 1, 1, 1);
    whole.Put(15, 4).Put(1, 1);
    AppendCompressedStream(file, whole.Bytes());
    AppendCompressedStream(file, Thirtieths(1));
    ValueReadFixture read(file);
    CompressedQuaternionKeys2 keys;
    ASSERT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
    ComputedValue<Quaternion> out;
    const float c = 1.0f;
    keys.ComputeValue(&out, nullptr, 0.0f, &c);
    ExpectRotation(out.mValue, kHalfRoot, 0, 0, kHalfRoot);
}

}  // namespace compressed_rotation_test
