#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "foundation/math/Vector.h"

TEST(MathVector, AxisConstantsFollowTheLeftIsPlusXFrame) {
    EXPECT_EQ(Vector3::Left, Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::Right, Vector3(-1, 0, 0));
    EXPECT_EQ(Vector3::Up, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::Forward, Vector3(0, 0, 1));
    // Up x Forward is Left in this frame.
    EXPECT_EQ(Vector3::Up.Cross(Vector3::Forward), Vector3::Left);
}

TEST(MathVector, NormalisingANearZeroVectorLeavesItUnchanged) {
    EXPECT_EQ(Vector3(0, 0, 0).Normalized(), Vector3(0, 0, 0));
    Vector3 tiny(1e-11f, 0, 0);
    EXPECT_EQ(tiny.Normalized(), tiny);
    EXPECT_EQ(Vector2(3e-11f, 0).Normalized(), Vector2(3e-11f, 0));
    Vector3 n = Vector3(3, 0, 4).Normalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.z, 0.8f);
}

TEST(MathVector, Compress32EndsAndEmptyAxes) {
    Vector3 lo(-1, -2, -3), hi(1, 2, 3);
    EXPECT_EQ(lo.Compress32(lo, hi), 0u);
    EXPECT_EQ(hi.Compress32(lo, hi), 0xFFFFFFFFu);

    // An axis with max <= min encodes 0 and decodes to min.
    Vector3 flatLo(0, 5, 0), flatHi(1, 5, 1);
    Vector3 v(0.5f, 5, 0.5f);
    uint32_t code = v.Compress32(flatLo, flatHi);
    EXPECT_EQ((code >> 10) & 0x7FFu, 0u);
    Vector3 back;
    back.Decompress32(code, flatLo, flatHi);
    EXPECT_EQ(back.y, 5.0f);
}

TEST(MathVector, QuantisedCodesRoundTripWithinOneStep) {
    Vector3 lo(-10, 0, 2), hi(10, 4, 3);
    Vector3 v(3.3f, 1.7f, 2.9f);
    struct Case {
        const char* name;
        Vector3 steps;  // one field step per axis
        Vector3 back;
    };
    Vector3 b32, b24, b16;
    b32.Decompress32(v.Compress32(lo, hi), lo, hi);
    b24.Decompress24(v.Compress24(lo, hi), lo, hi);
    b16.Decompress16(v.Compress16(lo, hi), lo, hi);
    const Case cases[] = {
        {"32", Vector3(20.f / 1023, 4.f / 2047, 1.f / 2047), b32},
        {"24", Vector3(20.f / 255, 4.f / 255, 1.f / 255), b24},
        {"16", Vector3(20.f / 31, 4.f / 63, 1.f / 31), b16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Truncation: the decoded value is at most one step below and never above.
        EXPECT_LE(c.back.x, v.x + 1e-5f);
        EXPECT_GT(c.back.x, v.x - c.steps.x);
        EXPECT_LE(c.back.y, v.y + 1e-5f);
        EXPECT_GT(c.back.y, v.y - c.steps.y);
        EXPECT_LE(c.back.z, v.z + 1e-5f);
        EXPECT_GT(c.back.z, v.z - c.steps.z);
    }

    Vector2 lo2(0, -1), hi2(1, 1);
    Vector2 v2(1, -1);
    uint32_t code = v2.Compress(lo2, hi2);
    EXPECT_EQ(code, 0xFFFFu);
    Vector2 back2;
    back2.Decompress(code, lo2, hi2);
    EXPECT_NEAR(back2.x, 1.0f, 1e-6f);
    EXPECT_EQ(back2.y, -1.0f);
}

TEST(MathVector, TextForms) {
    EXPECT_EQ(Vector3(1, 2, 3).ToString(), "1.000000,2.000000,3.000000");
    EXPECT_EQ(Vector2(-0.5f, 2).ToString(), "-0.500000,2.000000");

    struct Case {
        const char* text;
        Vector3 expected;
    };
    const Case cases[] = {
        {"4,5", Vector3(4, 5, 5)},  // a missing comma repeats the remaining text
        {"2.5", Vector3(2.5f, 2.5f, 2.5f)},
        {"abc", Vector3(0, 0, 0)},  // nothing converts: zero
        {" 1.5, -2,3e1", Vector3(1.5f, -2, 30)},
        {"", Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Vector3 v(9, 9, 9);
        v.FromString(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    Vector2 v2;
    v2.FromString("7");
    EXPECT_EQ(v2, Vector2(7, 7));
}

TEST(MathVector, EquivalenceTolerances) {
    EXPECT_TRUE(Vector3::Equivalent(Vector3(1, 1, 1), Vector3(1, 1, 1.00005f)));
    EXPECT_FALSE(Vector3::Equivalent(Vector3(1, 1, 1), Vector3(1, 1, 1.0002f)));
    EXPECT_TRUE(Vector2::Equivalent(Vector2(1, 1), Vector2(1, 1.0009f)));
    EXPECT_FALSE(Vector2::Equivalent(Vector2(1, 1), Vector2(1, 1.0011f)));
}

TEST(MathRandom, PublishedSequenceFromDefaultSeeds) {
    Random::RandomNumberGenerator gen;
    EXPECT_EQ(gen.Xor128(), 3701687786u);
    EXPECT_EQ(gen.Xor128(), 458299110u);
    EXPECT_EQ(gen(), 2500872618u);
}

TEST(MathRandom, ZeroSeedsAreDerivedFromTheFirst) {
    Random::RandomNumberGenerator gen;
    gen.SetSeeds(1, 0, 0, 0);
    Random::RandomNumberGenerator::State s = gen.GetState();
    EXPECT_EQ(s.x, 1u);
    EXPECT_EQ(s.y, 1u);
    EXPECT_EQ(s.z, 1u);
    EXPECT_EQ(s.w, 1u);

    Random::RandomNumberGenerator derived(3, 0, 0, 0);
    s = derived.GetState();
    EXPECT_EQ(s.y, 9u);
    EXPECT_EQ(s.z, 27u);
    EXPECT_EQ(s.w, 81u);

    // Products wrap modulo 2^32.
    Random::RandomNumberGenerator wrapped(0x10000u, 0, 5, 0);
    s = wrapped.GetState();
    EXPECT_EQ(s.y, 0u);
    EXPECT_EQ(s.z, 5u);
    EXPECT_EQ(s.w, 0x50000u);

    Random::RandomNumberGenerator zero(0, 0, 0, 0);
    EXPECT_EQ(zero.Xor128(), 0u);
    EXPECT_EQ(zero.Xor128(), 0u);
}

TEST(MathRandom, StateRestoresTheSequence) {
    Random::RandomNumberGenerator gen(11, 22, 33, 44);
    gen.Xor128();
    Random::RandomNumberGenerator copy(gen.GetState());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gen.Xor128(), copy.Xor128());
}

TEST(MathRandom, RangeDrawsStayInsideTheClosedInterval) {
    Random::RandomNumberGenerator gen;
    TRange<float> range(2.0f, 5.0f);
    float lo = 10, hi = -10;
    for (int i = 0; i < 10000; ++i) {
        float v = range.Random(gen);
        ASSERT_GE(v, 2.0f);
        ASSERT_LE(v, 5.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 2.01f);
    EXPECT_GT(hi, 4.99f);

    EXPECT_EQ(TRange<float>(3.0f, 3.0f).Random(gen), 3.0f);

    // A draw of the largest word rounds up to 2^32, which gives max itself.
    // With x = 0 the next word is w ^ (w >> 19): all ones for this w.
    Random::RandomNumberGenerator::State top{0, 0, 0, 0xFFFFE000u};
    Random::RandomNumberGenerator edge(top);
    EXPECT_EQ(TRange<float>(2.0f, 5.0f).Random(edge), 5.0f);

    // Reversed bounds mirror the roles.
    float v = TRange<float>(5.0f, 2.0f).Random(gen);
    EXPECT_GE(v, 2.0f);
    EXPECT_LE(v, 5.0f);
}
