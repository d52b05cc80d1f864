#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/math/MathUtil.h"

TEST(MathUtil, QuadraticSolver) {
    float x1 = 9, x2 = 9;
    EXPECT_TRUE(QuadraticSolver(1, -3, 2, x1, x2));
    EXPECT_FLOAT_EQ(x1, 2.0f);
    EXPECT_FLOAT_EQ(x2, 1.0f);

    x1 = x2 = 9;
    EXPECT_FALSE(QuadraticSolver(1, 2, 1, x1, x2));  // a double root counts as none
    EXPECT_FALSE(QuadraticSolver(1, 0, 1, x1, x2));
    EXPECT_EQ(x1, 9.0f);
    EXPECT_EQ(x2, 9.0f);

    // Cancellation-free: a tiny root next to a large one keeps its precision.
    EXPECT_TRUE(QuadraticSolver(1, 1e4f, 1, x1, x2));
    EXPECT_NEAR(x2, -1e-4f, 1e-10f);
}

TEST(MathUtil, CubicSolver) {
    struct Case {
        const char* name;
        float c0, c1, c2, c3;
        int count;
        float r1, r2, r3;
    };
    const Case cases[] = {
        {"three roots", -6, 11, -6, 1, 3, 3, 2, 1},
        {"triple root at zero", 0, 0, 0, 1, 1, 0, 0, 0},
        {"double root", 2, -3, 0, 1, 2, -2, 1, 0},
        {"one real root", -8, 0, 0, 2, 1, 1.587401f, 0, 0},  // 2x^3 = 8
        {"one real root, q < 0", 1, 1, 0, 1, 1, -0.6823278f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float r1 = 9, r2 = 9, r3 = 9;
        EXPECT_EQ(CubicSolver(c.c0, c.c1, c.c2, c.c3, r1, r2, r3), c.count);
        EXPECT_NEAR(r1, c.r1, 1e-4f);
        EXPECT_NEAR(r2, c.r2, 1e-4f);
        EXPECT_NEAR(r3, c.r3, 1e-4f);
    }
}

TEST(MathUtil, TangentFrame) {
    // u grows along +X, v along +Z.
    Vector3 p0(0, 0, 0), p1(2, 0, 0), p2(0, 0, 3);
    Vector2 t0(0, 0), t1(1, 0), t2(0, 1);
    Vector3 t, b;
    GetTangentBinorm(p0, p1, p2, t0, t1, t2, t, b);
    EXPECT_EQ(t, Vector3(1, 0, 0));
    EXPECT_EQ(b, Vector3(0, 0, 1));
    EXPECT_EQ(GetTangent2(p0, p1, p2, t0, t1, t2), t);
    EXPECT_EQ(GetTangent1(p0, p1, p2, t0, t1, t2), b);

    GetTangentBinorm(p0, p1, p2, t0, t0, t2, t, b);  // degenerate mapping
    EXPECT_EQ(t, Vector3::Zero);
    EXPECT_EQ(b, Vector3::Zero);
    EXPECT_EQ(GetTangent1(p0, p1, p2, t0, t0, t2), Vector3::Zero);
}

TEST(MathUtil, ScalarQuantisation) {
    EXPECT_EQ(Compress(0.5f, 8, 0, 1), 127u);
    EXPECT_FLOAT_EQ(Decompress(127, 8, 0, 1), 127.0f / 255.0f);
    EXPECT_FLOAT_EQ(Decompress(127, 8, 1, 0), 127.0f / 255.0f);  // bounds swapped
    EXPECT_EQ(Compress(std::nanf(""), 8, 0, 1), 0u);
    EXPECT_EQ(Compress(std::numeric_limits<float>::infinity(), 8, 0, 1), 0u);
    EXPECT_EQ(Compress(5.0f, 8, 0, 1), 255u);  // clamped
    EXPECT_EQ(Compress(-5.0f, 8, 0, 1), 0u);
    EXPECT_EQ(Compress(0.7f, 8, 2, 2), 0u);        // empty range
    EXPECT_EQ(Decompress(0x1FF, 8, -1, 1), 1.0f);  // extra bits are masked off
    EXPECT_EQ(Compress(1.0f, 16, -1, 1), 65535u);
    EXPECT_EQ(Decompress(65535, 16, -1, 1), 1.0f);
}

TEST(MathUtil, Fixed16ToFloat) {
    EXPECT_EQ(Fixed16ToFloat(0x8000, 8), -128.0f);
    EXPECT_EQ(Fixed16ToFloat(0x0180, 8), 1.5f);
    EXPECT_EQ(Fixed16ToFloat(0xFF80, 8), -0.5f);
    EXPECT_EQ(Fixed16ToFloat(0x7FFF, 15), 32767.0f / 32768.0f);
    EXPECT_EQ(Fixed16ToFloat(0x0003, 0), 3.0f);
}

TEST(MathUtil, SphericalNormals) {
    Vector2 s = NormalToSpherical(Vector3(0, 0, 1));
    EXPECT_EQ(s, Vector2(0, 0));
    s = NormalToSpherical(Vector3(0, 0, -1));
    EXPECT_EQ(s.x, 0.0f);
    EXPECT_FLOAT_EQ(s.y, 3.14159265f);

    for (Vector3 n : {Vector3(1, 2, 3), Vector3(-0.3f, 0.1f, -0.9f), Vector3(0, -1, 0)}) {
        n.Normalize();
        Vector3 back = SphericalToNormal(NormalToSpherical(n));
        EXPECT_NEAR(back.x, n.x, 1e-6f);
        EXPECT_NEAR(back.y, n.y, 1e-6f);
        EXPECT_NEAR(back.z, n.z, 1e-6f);
    }

    int before = NormalToSphericalNaNCount();
    EXPECT_EQ(NormalToSpherical(Vector3(std::nanf(""), 0, 1)), Vector2(0, 0));
    EXPECT_EQ(NormalToSphericalNaNCount(), std::min(before + 1, 50));
}

TEST(MathUtil, HalfFloatKnownValues) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},                  // largest finite half
        {std::ldexp(1.0f, -24), 0x0001},     // smallest subnormal
        {std::ldexp(1.0f, -14), 0x0400},     // smallest normal
        {std::ldexp(1023.0f, -24), 0x03FF},  // largest subnormal
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(HalfToFloat(c.half), c.value) << c.value;
    }
}

TEST(MathUtil, HalfFloatRoundsToNearestEven) {
    struct Case {
        float value;
        uint16_t half;
    };
    const float ulp = std::ldexp(1.0f, -10);  // spacing of halves in [1, 2)
    const Case cases[] = {
        {1.0f + ulp * 0.5f, 0x3C00},     // tie: down to the even mantissa
        {1.0f + ulp * 1.5f, 0x3C02},     // tie: up to the even mantissa
        {1.0f + ulp * 0.5001f, 0x3C01},  // above the tie
        {65519.0f, 0x7BFF},              // below the overflow tie
        {65520.0f, 0x7C00},              // the tie rounds up to infinity
        {1e10f, 0x7C00},                 // overflow
        {0.333333333f, 0x3555},
        {std::ldexp(1.0f, -25), 0x0000},  // half the smallest subnormal: tie to even zero
        {std::ldexp(1.5f, -25), 0x0001},
        {std::ldexp(3.0f, -25), 0x0002},  // 1.5 subnormal units: tie up to 2
        {std::ldexp(1.0f, -30), 0x0000},
        {std::ldexp(2047.0f, -25), 0x0400},  // rounds up from subnormal into the normals
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;

    uint16_t nan = FloatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    EXPECT_TRUE(std::isnan(HalfToFloat(nan)));
    // A signalling-style NaN whose payload sits in the low bits stays a NaN.
    uint32_t bits = 0x7F800001u;
    float snan;
    std::memcpy(&snan, &bits, sizeof snan);
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(snan))));
}

TEST(MathUtil, EveryHalfRoundTrips) {
    for (uint32_t h = 0; h < 0x10000u; ++h) {
        if ((h & 0x7C00u) == 0x7C00u && (h & 0x3FFu) != 0) continue;  // NaNs
        uint16_t half = static_cast<uint16_t>(h);
        ASSERT_EQ(FloatToHalf(HalfToFloat(half)), half) << std::hex << h;
    }
}
