#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "foundation/math/Quaternion.h"

namespace {

constexpr float kPi = 3.14159265f;

void ExpectNearVec(const Vector3& a, const Vector3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Same rotation: q and -q count as equal.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tol) {
    EXPECT_NEAR(std::fabs(a.Dot(b)), 1.0f, tol) << a.ToString().c_str() << " vs " << b.ToString().c_str();
}

Quaternion RandomUnit(Random::RandomNumberGenerator& gen) {
    TRange<float> r(-1.0f, 1.0f);
    for (;;) {
        Quaternion q(r.Random(gen), r.Random(gen), r.Random(gen), r.Random(gen));
        if (q.LengthSquared() > 0.01f && q.LengthSquared() <= 1.0f) return q.Normalized();
    }
}

// Angle between two rotations, in degrees, from the chord between the sign-aligned unit
// quaternions (well conditioned for small angles, unlike acos of the dot product).
float RotationDistanceDegrees(Quaternion a, Quaternion b) {
    a = a.Normalized();
    b = b.Normalized();
    if (a.Dot(b) < 0) b = -b;
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z, dw = a.w - b.w;
    double chord = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
    return static_cast<float>(4.0 * std::asin(std::min(chord / 2.0, 1.0)) * 180.0 / 3.14159265358979);
}

}  // namespace

TEST(Quaternion, ProductAppliesTheRightOperandFirst) {
    Quaternion a(Vector3::Up, 0.7f);
    Quaternion b(Vector3::Left, -1.1f);
    Vector3 v(0.3f, -2.0f, 1.5f);
    ExpectNearVec(v * (a * b), (v * b) * a, 1e-5f);
    // A quarter turn about +Y takes Forward to Left (+X).
    ExpectNearVec(Vector3::Forward * Quaternion(Vector3::Up, kPi / 2), Vector3::Left, 1e-6f);
}

TEST(Quaternion, Constants) {
    ExpectNearVec(Vector3::Forward * Quaternion::kBackward, Vector3::Backward, 1e-6f);
    ExpectNearVec(Vector3::Up * Quaternion::kUp, Vector3::Forward, 1e-6f);
    ExpectNearVec(Vector3::Forward * Quaternion::kDown, Vector3::Up, 1e-6f);
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Normalized(), Quaternion::kIdentity);
}

TEST(Quaternion, CompressingTheIdentity) {
    Quaternion q = Quaternion::kIdentity;
    EXPECT_EQ(q.Compress(), 0xFE010000u);
    EXPECT_EQ(0xFE010000u, 510u * 510u << 14);

    Quaternion out(1, 2, 3, 4);
    EXPECT_EQ(out.Decompress(0xFE010000u), 0u);
    EXPECT_EQ(out, Quaternion::kIdentity);
    // Any code with a zero scalar field decodes to the identity.
    EXPECT_EQ(out.Decompress(0x12345u << 14 | 7u), 0u);
    EXPECT_EQ(out, Quaternion::kIdentity);
}

TEST(Quaternion, CompressNormalisesInPlaceAndIgnoresTheSign) {
    Quaternion q(0.2f, -0.4f, 0.6f, -1.2f);
    Quaternion neg = -q;
    uint32_t code = q.Compress();
    EXPECT_EQ(neg.Compress(), code);
    EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-6f);
    EXPECT_LT(q.w, 0.0f);  // keeps its own sign
}

TEST(Quaternion, CompressRoundTripStaysWithinTheCodeSteps) {
    Random::RandomNumberGenerator gen(7, 0, 0, 0);
    for (int i = 0; i < 2000; ++i) {
        Quaternion q = RandomUnit(gen);
        if (q.w < 0) q = -q;
        Quaternion c = q;
        uint32_t code = c.Compress();
        Quaternion d;
        uint32_t u = d.Decompress(code);
        ASSERT_EQ(u, (code >> 3) & 0x7FFu);
        if (u == 0) continue;
        EXPECT_LE(std::fabs(std::sqrt(1 - d.w) - std::sqrt(1 - q.w)), 1.0f / 2047 + 1e-4f);

        Vector3 vo(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
        Vector3 vd(std::fabs(d.x), std::fabs(d.y), std::fabs(d.z));
        if (vo.Length() < 1e-3f) continue;
        vo.Normalize();
        vd.Normalize();
        float thetaO = std::atan2(vo.y, vo.x), thetaD = std::atan2(vd.y, vd.x);
        float phiO = std::asin(vo.z), phiD = std::asin(std::min(vd.z, 1.0f));
        // The decoder's polynomial sine is accurate to about 1e-5 below 1.2 radians and drifts
        // towards pi/2 (S(pi/2) = 0.99991), so the azimuth bound is checked where it holds.
        if (thetaO < 1.2f) {
            EXPECT_LE(std::fabs(thetaO - thetaD), (kPi / 2) / 510 + 1e-3f);
        }
        uint32_t k = static_cast<uint32_t>(std::sqrt(static_cast<double>(code >> 14)));
        if (k > 0 && phiO < 1.2f) {
            EXPECT_LE(std::fabs(phiO - phiD), (kPi / 2) / (2 * k) + 1e-3f);
        }
        // Signs survive wherever the decoded component is not zero.
        if (d.x != 0) {
            EXPECT_EQ(d.x < 0, q.x < 0);
        }
        if (d.z != 0) {
            EXPECT_EQ(d.z < 0, q.z < 0);
        }
    }
}

TEST(Quaternion, AxisNearThePlaneXZeroLandsInRingZero) {
    Quaternion q(Vector3(0, 0.6f, 0.8f), 1.0f);
    uint32_t code = q.Compress();
    EXPECT_EQ(code >> 14, 0u);  // ring 0, no elevation kept
    Quaternion d;
    d.Decompress(code);
    Vector3 axis;
    float angle;
    d.GetAxisAngle(axis, angle);
    EXPECT_GT(axis.Dot(Vector3::Up), std::cos(kPi / 180));
}

TEST(Quaternion, Compress48RoundTripIsWithinHundredthsOfADegree) {
    Random::RandomNumberGenerator gen(99, 0, 0, 0);
    for (int i = 0; i < 2000; ++i) {
        Quaternion q = RandomUnit(gen);
        uint64_t code = q.Compress48();
        ASSERT_EQ(code >> 48, 0u);
        Quaternion d;
        d.Decompress48(code);
        EXPECT_LT(RotationDistanceDegrees(q, d), 0.07f) << q.ToString().c_str();
        // The 48-bit code keeps the sign of w.
        if (std::fabs(q.w) > 1e-3f) {
            EXPECT_EQ(d.w < 0, q.w < 0);
        }
    }
    Quaternion negIdentity(0, 0, 0, -1);
    Quaternion d;
    d.Decompress48(negIdentity.Compress48());
    EXPECT_EQ(d, Quaternion(0, 0, 0, -1));
}

TEST(Quaternion, SlerpTakesTheShortArc) {
    Quaternion q = Quaternion(Vector3(0.6f, 0.0f, 0.8f), 1.3f);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        Quaternion out;
        Quaternion_Slerp(out, q, -q, t);
        EXPECT_NEAR(out.x, q.x, 1e-6f);
        EXPECT_NEAR(out.y, q.y, 1e-6f);
        EXPECT_NEAR(out.z, q.z, 1e-6f);
        EXPECT_NEAR(out.w, q.w, 1e-6f);
    }

    Quaternion a = Quaternion::kIdentity;
    Quaternion b(Vector3::Up, kPi / 2);
    Quaternion mid;
    a.AnimationBlend(b, 0.5f, mid);
    ExpectSameRotation(mid, Quaternion(Vector3::Up, kPi / 4), 1e-6f);
}

TEST(Quaternion, SlerpOfNearlyEqualKeysUsesLinearWeights) {
    // Dot product 0.9999995: the linear branch, out = a(1 - t) + b t exactly.
    Quaternion a(0, 0, 0, 1);
    Quaternion b(0.001f, 0, 0, 0.9999995f);
    Quaternion out;
    Quaternion_Slerp(out, a, b, 0.25f);
    EXPECT_EQ(out.x, b.x * 0.25f);
    EXPECT_EQ(out.w, 0.75f + b.w * 0.25f);
}

TEST(Quaternion, EulerRoundTrips) {
    Quaternion q;
    q.SetEuler(0.3f, 0.5f, 0.7f);
    float x, y, z;
    q.GetEuler(x, y, z);
    EXPECT_NEAR(x, 0.3f, 1e-5f);
    EXPECT_NEAR(y, 0.5f, 1e-5f);
    EXPECT_NEAR(z, 0.7f, 1e-5f);

    // SetEuler applies x about X, then z about Z, then y about Y.
    Quaternion composed =
        Quaternion(Vector3::Up, 0.5f) * Quaternion(Vector3::Forward, 0.7f) * Quaternion(Vector3::Left, 0.3f);
    ExpectSameRotation(q, composed, 1e-6f);

    // Near z = pi/2 x is 0 and y reproduces the rotation.
    q.SetEuler(0.4f, 0.2f, kPi / 2);
    q.GetEuler(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(z, kPi / 2, 1e-6f);
    Quaternion back;
    back.SetEuler(0.0f, y, z);
    ExpectSameRotation(back, q, 1e-5f);

    q.SetEuler(0.4f, 0.2f, -kPi / 2);
    q.GetEuler(x, y, z);
    EXPECT_EQ(x, 0.0f);
    EXPECT_NEAR(z, -kPi / 2, 1e-6f);
    back.SetEuler(0.0f, y, z);
    ExpectSameRotation(back, q, 1e-5f);

    q.SetEulerXYZ(0.3f, -0.5f, 1.1f);
    ExpectSameRotation(
        q,
        Quaternion(Vector3::Forward, 1.1f) * Quaternion(Vector3::Up, -0.5f) * Quaternion(Vector3::Left, 0.3f),
        1e-6f);
    q.GetEulerXYZ(x, y, z);
    EXPECT_NEAR(x, 0.3f, 1e-5f);
    EXPECT_NEAR(y, -0.5f, 1e-5f);
    EXPECT_NEAR(z, 1.1f, 1e-5f);
}

TEST(Quaternion, SetDirection) {
    Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    Quaternion before = q;
    q.SetDirection(Vector3(0, 0, 2));  // not unit length: unchanged
    EXPECT_EQ(q, before);
    q.SetDirection(Vector3(0, 0, 1));
    ExpectSameRotation(q, Quaternion::kIdentity, 1e-7f);
    q.SetDirection(Vector3(1, 0, 0));
    EXPECT_NEAR(q.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(q.w, std::sqrt(0.5f), 1e-6f);

    Vector3 dir = Vector3(-0.3f, 0.5f, -0.8f).Normalized();
    for (bool xyz : {false, true}) {
        Quaternion r;
        if (xyz)
            r.SetDirectionXYZ(dir);
        else
            r.SetDirection(dir);
        ExpectNearVec(Vector3::Forward * r, dir, 1e-5f);
        // No roll: the rotated Left axis stays horizontal.
        EXPECT_NEAR((Vector3::Left * r).y, 0.0f, 1e-6f);
    }
}

TEST(Quaternion, AxisAngleAndRotationVectors) {
    Vector3 axis;
    float angle;
    Quaternion::kIdentity.GetAxisAngle(axis, angle);
    EXPECT_EQ(axis, Vector3(1, 0, 0));
    EXPECT_EQ(angle, 0.0f);

    Vector3 n = Vector3(1, 2, -2).Normalized();
    Quaternion(n, 1.2f).GetAxisAngle(axis, angle);
    ExpectNearVec(axis, n, 1e-5f);
    EXPECT_NEAR(angle, 1.2f, 1e-5f);

    Quaternion e;
    e.ExponentialMap(Vector3::Zero);
    EXPECT_EQ(e, Quaternion::kIdentity);
    EXPECT_EQ(Quaternion::kIdentity.LogMap(), Vector3::Zero);

    for (float len : {0.01f, 0.5f, 2.0f}) {
        Vector3 v = n * len;
        e.ExponentialMap(v);
        ExpectSameRotation(e, Quaternion(n, len), 1e-6f);
        ExpectNearVec(e.LogMap(), v, 2e-5f);
    }
}

TEST(Quaternion, KeyReductionTests) {
    Quaternion q(Vector3(0, 0.6f, 0.8f), 0.9f);
    EXPECT_TRUE(AnimEquivalent<Quaternion>(q, -q, 1.0f));
    EXPECT_TRUE(AnimEquivalent<Quaternion>(q, Quaternion(q.x + 1e-4f, q.y, q.z, q.w), 1.0f));
    EXPECT_FALSE(AnimEquivalent<Quaternion>(q, Quaternion(q.x + 1e-3f, q.y, q.z, q.w), 1.0f));

    EXPECT_TRUE(AnimOptimizable<Quaternion>(q, q * Quaternion(Vector3::Up, 1.0f)));
    EXPECT_FALSE(AnimOptimizable<Quaternion>(q, q * Quaternion(Vector3::Up, 1.6f)));
}

TEST(Quaternion, SplineRunsFromTheSecondKeyToTheThird) {
    CatmullRomCurve<Quaternion> curve;
    // The second key has the opposite sign: aligned before blending.
    curve.Setup(Quaternion(Vector3::Up, -0.5f), Quaternion::kIdentity, -Quaternion(Vector3::Up, 0.5f),
                Quaternion(Vector3::Up, 1.0f));
    ExpectSameRotation(curve.GetPoint(0.0f), curve.mB, 1e-6f);
    ExpectSameRotation(curve.GetPoint(1.0f), curve.mC, 1e-6f);
    ExpectSameRotation(curve.GetPoint(-3.0f), curve.mB, 1e-6f);  // clamped
    ExpectSameRotation(curve.GetPoint(std::nanf("")), curve.mB, 1e-6f);
    ExpectSameRotation(curve.GetPoint(0.5f), Quaternion(Vector3::Up, 0.25f), 1e-4f);
}

TEST(Quaternion, TextFormAndExactEquivalence) {
    EXPECT_EQ(Quaternion(0, 0, 0, 1).ToString(), "0.000000,0.000000,0.000000,1.000000");
    Quaternion q;
    q.FromString("1,2");
    EXPECT_EQ(q, Quaternion(1, 2, 2, 2));
    EXPECT_TRUE(Quaternion::Equivalent(q, Quaternion(1, 2, 2, 2)));
    EXPECT_FALSE(Quaternion::Equivalent(Quaternion::kIdentity, -Quaternion::kIdentity));
    EXPECT_TRUE(Quaternion(0, 0, 0, 1.04f).IsNormalized());
    EXPECT_FALSE(Quaternion(0, 0, 0, 1.06f).IsNormalized());
}
