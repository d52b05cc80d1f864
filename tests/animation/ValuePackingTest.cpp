#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "animation/ValuePacking.h"

namespace {

TEST(ValuePacking, IdentityRotationIn64Bits) {
    const uint64_t code = Quaternion_Compress64(Quaternion::kIdentity);
    EXPECT_EQ(static_cast<uint32_t>(code), 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<uint32_t>(code >> 32), 0x7FEFFDFFu);
    const Quaternion q = Quaternion_Decompress64(code);
    EXPECT_FLOAT_EQ(q.x, -std::ldexp(1.0f, -20));
    EXPECT_FLOAT_EQ(q.y, -std::ldexp(1.0f, -22));
    EXPECT_FLOAT_EQ(q.z, -std::ldexp(1.0f, -22));
    EXPECT_EQ(q.w, 1.0f);
}

TEST(ValuePacking, RotationWithNegativeWPacksAsItsNegation) {
    const Quaternion q = Quaternion(0.3f, -0.5f, 0.1f, -0.8f).Normalized();
    EXPECT_EQ(Quaternion_Compress64(q), Quaternion_Compress64(-q));
    const Quaternion back = Quaternion_Decompress64(Quaternion_Compress64(q));
    EXPECT_NEAR(std::fabs(back.Dot(q)), 1.0f, 1e-5f);
    const Vector3 m(-1, -1, -1), r(2, 2, 2);
    EXPECT_EQ(Quaternion_Compress32(q, m, r), Quaternion_Compress32(-q, m, r));
    const Quaternion back32 = Quaternion_Decompress32(Quaternion_Compress32(q, m, r), m, r);
    EXPECT_NEAR(std::fabs(back32.Dot(q)), 1.0f, 5e-3f);
}

TEST(ValuePacking, RotationRoundTrips) {
    const Quaternion q = Quaternion(-0.2f, 0.4f, 0.6f, 0.5f).Normalized();
    const Quaternion q64 = Quaternion_Decompress64(Quaternion_Compress64(q));
    EXPECT_NEAR(q64.x, q.x, 3e-6f);
    EXPECT_NEAR(q64.y, q.y, 1e-6f);
    EXPECT_NEAR(q64.w, q.w, 1e-5f);
    const Vector3 m(-1, -1, -1), r(2, 2, 2);
    const Quaternion q32 = Quaternion_Decompress32(Quaternion_Compress32(q, m, r), m, r);
    EXPECT_NEAR(q32.x, q.x, 2.0f / 1023);
    EXPECT_NEAR(q32.z, q.z, 2.0f / 2047);
    EXPECT_NEAR(q32.w, q.w, 5e-3f);
}

// The ends of each vector form, and values outside the range or not numbers at all.
TEST(ValuePacking, VectorCodesAtTheEdges) {
    const Vector3 m(1.0f, -2.0f, 0.5f), r(2.0f, 4.0f, 1.0f);
    const Vector3 top(m.x + r.x, m.y + r.y, m.z + r.z), below(m.x - r.x, m.y - r.y, m.z - r.z);
    EXPECT_EQ(Vector3_Compress16(top, m, r), 0xFFFFu);
    EXPECT_EQ(Vector3_Compress16(below, m, r), 0u);
    EXPECT_EQ(Vector3_Compress32(top, m, r), 0xFFFFFFFFu);
    EXPECT_EQ(Vector3_Compress32(m, m, r), 0u);
    EXPECT_EQ(Vector3_Compress64(top, m, r), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Vector3_Compress64(below, m, r), 0u);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Vector3_Compress32(Vector3(nan, nan, nan), m, r), 0u);
    EXPECT_EQ(Vector3_Compress32(Vector3(inf, -inf, inf), m, r), 0x3FFu | 0x7FFu << 21);
    // A range of 0 divides to infinity or not a number: the top or 0, never an undefined conversion.
    EXPECT_EQ(Vector3_Compress16(Vector3(2.0f, -2.0f, 0.5f), m, Vector3(0, 0, 0)), 0x1Fu);
    // x not a number gives 0, y clamped to 1 the top code, z clamped to -1 gives 0.
    const uint64_t yTop = 0x7FFull << 10;
    EXPECT_EQ(Quaternion_Compress64(Quaternion(nan, 2.0f, -2.0f, 1.0f)), yTop << 32 | yTop);
}

TEST(ValuePacking, VectorRoundTrips) {
    const Vector3 m(-3.0f, 0.0f, 10.0f), r(6.0f, 1.0f, 5.0f), v(1.25f, 0.3f, 12.0f);
    struct Form {
        Vector3 decoded;
        float tolerance;
    };
    const Form forms[] = {
        {Vector3_Decompress64(Vector3_Compress64(v, m, r), m, r), 1e-5f},
        {Vector3_Decompress32(Vector3_Compress32(v, m, r), m, r), 6.0f / 1023},
        {Vector3_Decompress16(Vector3_Compress16(v, m, r), m, r), 6.0f / 31},
    };
    for (const Form& f : forms) {
        EXPECT_NEAR(f.decoded.x, v.x, f.tolerance);
        EXPECT_NEAR(f.decoded.y, v.y, f.tolerance);
        EXPECT_NEAR(f.decoded.z, v.z, f.tolerance);
    }
    // The top code decodes to the top of the range.
    const Vector3 top = Vector3_Decompress16(0xFFFF, m, r);
    EXPECT_FLOAT_EQ(top.x, 3.0f);
    EXPECT_FLOAT_EQ(top.z, 15.0f);
}

}  // namespace
